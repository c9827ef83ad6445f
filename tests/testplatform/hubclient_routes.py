"""Default answers of the platform client's endpoints: an empty environment with one user, and
temporary storage whose upload address is on the test platform itself."""
from __future__ import annotations

from .server import Recorded, Reply, TestPlatform

CURRENT_USER = {"id": 1, "first_name": "Ada", "last_name": "Byron", "email": "ada@example.com", "job_title": "Engineer"}
EMPTY_PAGE = {"count": 0, "results": []}


def install(platform: TestPlatform) -> None:
    def temporary_file(req: Recorded) -> Reply:
        name = req.json().get("file_name", "")
        return Reply(json={
            "temporary_upload_url": platform.url + "storage/upload/",
            "temporary_upload_kwargs": {"data": {"key": "uploads/" + name}},
            "temporary_download_url": platform.url + "storage/download/" + name,
        })

    platform.route("GET", "/users/current/", json=CURRENT_USER)
    platform.route("GET", "/apps/", json=EMPTY_PAGE)
    platform.route("GET", "/workspaces/", json=EMPTY_PAGE)
    platform.route("GET", r"/workspaces/\d+/entity_types/", json=EMPTY_PAGE, regex=True)
    platform.route("GET", r"/workspaces/\d+/entities/", json=EMPTY_PAGE, regex=True)
    platform.route("POST", "/storage/temporary_file/", temporary_file)
    platform.route("POST", "/storage/upload/", status=204)


if install not in TestPlatform.default_installers:
    TestPlatform.default_installers.append(install)

"""Default answers of the platform client's endpoints: an empty environment with one user, and
temporary storage whose upload address is on the test platform itself. `computation_job` plays one
computation job for a test."""
from __future__ import annotations

from typing import Any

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
    platform.route("GET", r"/workspaces/\d+/entities/\d+/(entities|siblings|revisions)/", json=EMPTY_PAGE, regex=True)
    platform.route("POST", "/storage/temporary_file/", temporary_file)
    platform.route("POST", "/storage/upload/", status=204)


def computation_job(platform: TestPlatform, polls: list[str | int | dict[str, Any]], *, workspace_id: int = 3,
                    entity_id: int = 5, job_id: int = 77, result: Any = None,
                    error: dict[str, Any] | None = None) -> dict[str, str]:
    """Plays one computation job of entity `entity_id`; returns the paths it answers.

    Creation answers 201 with the job's uid. Each read of the job takes the next entry of `polls` (the
    last one repeats): a text is the job's status (with `result` for "success", `error` for "failed",
    and no progress text otherwise), a dict the whole job record, an int a failing status of the read.
    """
    paths = {"create": f"/workspaces/{workspace_id}/entities/{entity_id}/jobs/", "read": f"/jobs/{job_id}/"}
    answered = [0]

    def read(_req: Recorded) -> Reply:
        entry = polls[min(answered[0], len(polls) - 1)]
        answered[0] += 1
        if isinstance(entry, int):
            return Reply(entry, json={"detail": "Not found."})
        if isinstance(entry, dict):
            return Reply(json=entry)
        record: dict[str, Any] = {"status": entry, "message": {}}
        if entry == "success":
            record["result"] = {} if result is None else result
        if entry == "failed":
            record["error"] = error or {"type": "RuntimeError", "message": "worker stopped"}
        return Reply(json=record)

    platform.route("POST", paths["create"], status=201, json={"uid": job_id})
    platform.route("GET", paths["read"], read)
    return paths


if install not in TestPlatform.default_installers:
    TestPlatform.default_installers.append(install)

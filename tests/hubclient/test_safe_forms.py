"""Outside values stay inside the part of the request they belong to, and the answers the platform
gets wrong are read soundly."""
import io

import pytest

from kalvos.core import _Context
from kalvos.errors import ComputeError

from _hub_support import only_request, page

HOSTILE_ID = "1/../../admin?x=1#"
ENCODED = "1%2F%2E%2E%2F%2E%2E%2Fadmin%3Fx%3D1%23"


@pytest.mark.parametrize("call, path", [
    (lambda a: a._request_entity(workspace_id=HOSTILE_ID, entity_id=5, include_params=True, privileged=False),
     f"/workspaces/{ENCODED}/entities/5/"),
    (lambda a: a._request_entity(workspace_id=3, entity_id=HOSTILE_ID, include_params=True, privileged=False),
     f"/workspaces/3/entities/{ENCODED}/"),
    (lambda a: a._request_entity_type(workspace_id=3, entity_type_id=HOSTILE_ID),
     f"/workspaces/3/entity_types/{ENCODED}/"),
    (lambda a: a._get_file_resource(workspace_id=3, source_id=HOSTILE_ID), f"/workspaces/3/files/{ENCODED}/"),
    (lambda a: a._get_job(HOSTILE_ID), f"/jobs/{ENCODED}/"),
    (lambda a: a._get_job(".."), "/jobs/%2E%2E/"),
    (lambda a: a.delete_entity(5, workspace_id=HOSTILE_ID), f"/workspaces/{ENCODED}/entities/5/"),
])
def test_text_ids_stay_one_path_segment(platform, api, call, path):
    platform.route("GET", ".*", status=404, regex=True)
    platform.route("DELETE", ".*", status=404, regex=True)
    with pytest.raises(Exception):
        call(api)
    assert [r.path for r in platform.requests] == [path]
    assert "x=1" not in platform.requests[0].raw_query


@pytest.mark.parametrize("call", [
    lambda a: a._request_entity(workspace_id=3, entity_id="5\udc80", include_params=True, privileged=False),
    lambda a: a._get_job("\udc80"),
    lambda a: a._get_file_by_source_id(workspace_id=3, source_id="17\udc80"),
], ids=["entity", "job", "download address"])
def test_a_text_id_with_a_lone_surrogate_is_refused_as_encoding_it_is(platform, api, call):
    platform.route("GET", ".*", status=404, regex=True)
    with pytest.raises(UnicodeEncodeError, match="surrogates not allowed"):
        call(api)
    assert platform.requests == []


def test_file_download_address_keeps_ids_in_their_segments(api):
    file = api._get_file_by_source_id(workspace_id=3, source_id="17/../../../secret")
    assert file.source == api.host + "workspaces/3/files/17%2F%2E%2E%2F%2E%2E%2F%2E%2E%2Fsecret/download/"


@pytest.mark.parametrize("view_type, raw", [
    ("web", "view_type=web"),
    ("", "view_type="),
    ("web&admin=1", "view_type=web%26admin%3D1"),
])
def test_view_type_is_one_query_value(platform, api, view_type, raw):
    upload, fields, download = api._generate_temporary_file_urls("report.html", view_type)
    req = only_request(platform, "POST", "/storage/temporary_file/")
    assert req.raw_query == raw and req.query == {"view_type": [view_type]}
    assert (fields, download) == ({"key": "uploads/report.html"}, platform.url + "storage/download/report.html")


def test_upload_carries_no_authorization(platform, api):
    assert api._upload_temporary_file(io.BytesIO(b"content"), "a.txt") == platform.url + "storage/download/a.txt"
    upload = only_request(platform, "POST", "/storage/upload/")
    assert upload.header("Authorization") is None
    assert upload.header("Content-Type").startswith("multipart/form-data")
    assert b"content" in upload.body and b"uploads/a.txt" in upload.body
    assert only_request(platform, "POST", "/storage/temporary_file/").json() == {"file_name": "a.txt"}


def test_upload_error_returns_no_address(platform, api):
    platform.route("POST", "/storage/upload/", status=403)
    with pytest.raises(OSError):
        api._upload_temporary_file(io.BytesIO(b"content"))


WRITES = [
    ("rename", "POST", "/workspaces/3/entities/5/rename/", lambda a: a.rename_entity(5, "n")),
    ("params", "PATCH", "/workspaces/3/entities/5/", lambda a: a.set_entity_params(5, {"a": 1})),
    ("delete", "DELETE", "/workspaces/3/entities/5/", lambda a: a.delete_entity(5)),
    ("temporary", "POST", "/storage/temporary_file/", lambda a: a._generate_temporary_file_urls()),
    ("upload-url", "POST", "/workspaces/3/entity_types/11/upload/", lambda a: a.generate_upload_url("T")),
    ("storage", "POST", "/storage/upload/", lambda a: a._upload_temporary_file(io.BytesIO(b"x"))),
]


@pytest.mark.parametrize("name, verb, path, call", WRITES, ids=[w[0] for w in WRITES])
def test_a_write_answered_503_is_sent_once(platform, api, name, verb, path, call):
    platform.route("GET", "/workspaces/3/entity_types/", json=page([{"id": 11, "class_name": "T"}]))
    platform.route(verb, path, status=503)
    with pytest.raises(Exception):
        call(api)
    assert len(platform.requests_to(verb, path)) == 1


@pytest.mark.parametrize("body, headers", [
    (b"<html>Bad Gateway</html>", {"Content-Type": "text/html"}),
    (b"", {}),
    (b"[1, 2]", {"Content-Type": "application/json"}),
])
def test_job_creation_error_without_json_details(platform, api, body, headers):
    platform.route("POST", "/workspaces/3/entities/5/jobs/", status=502, body=body, headers=headers)
    with pytest.raises(ComputeError) as info:
        api._create_entity_job(3, 5, "m", {})
    assert str(info.value) == "Computation job could not be created (details: None)"


@pytest.mark.parametrize("stamp, expected", [
    ("2024-01-02T03:04:05.250000Z", (2024, 1, 2, 3, 4, 5, 250000)),
    ("2024-01-02T03:04:05Z", (2024, 1, 2, 3, 4, 5, 0)),
])
def test_revision_timestamps(platform, api, stamp, expected):
    platform.route("GET", "/workspaces/3/entities/5/revisions/",
                   json=page([{"id": 1, "properties": {}, "created_at": stamp}]))
    revision = api.get_entity_revisions(5)[0]
    assert revision.created_date.timetuple()[:6] + (revision.created_date.microsecond,) == expected


@pytest.mark.parametrize("stamp", ["2024-01-02 03:04:05", "2024-01-02T03:04:05.5Zjunk", "yesterday"])
def test_malformed_revision_timestamp_raises(platform, api, stamp):
    platform.route("GET", "/workspaces/3/entities/5/revisions/",
                   json=page([{"id": 1, "properties": {}, "created_at": stamp}]))
    with pytest.raises(ValueError):
        api.get_entity_revisions(5)[0]
    assert len(_Context.api_local_cache) == 0

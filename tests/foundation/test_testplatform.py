"""The test platform itself: what later tests rely on when they read its record."""
import json
import urllib.request

from testplatform import Reply


def _send(url, method="GET", body=None, headers=None):
    req = urllib.request.Request(url, data=body, method=method, headers=headers or {})
    try:
        with urllib.request.urlopen(req) as resp:
            return resp.status, resp.read()
    except urllib.error.HTTPError as err:
        return err.code, err.read()


def test_records_method_path_query_headers_and_body(platform):
    platform.route("POST", "/api/things/", status=201, json={"ok": True})
    status, body = _send(platform.url + "api/things/?a=1&a=2&b=x%20y", "POST", b'{"k": 1}',
                         {"Content-Type": "application/json", "X-Probe": "yes"})
    assert (status, json.loads(body)) == (201, {"ok": True})
    [rec] = platform.requests
    assert (rec.method, rec.path) == ("POST", "/api/things/")
    assert rec.query == {"a": ["1", "2"], "b": ["x y"]}
    assert rec.header("x-probe") == "yes" and rec.json() == {"k": 1}


def test_unrouted_request_is_404_and_still_recorded(platform):
    status, body = _send(platform.url + "nowhere")
    assert status == 404 and "nowhere" in json.loads(body)["detail"]
    assert platform.requests_to("GET", "/nowhere")


def test_later_routes_win_and_limited_routes_run_out(platform):
    platform.route("GET", "/r", json={"v": "default"})
    platform.route("GET", "/r", json={"v": "once"}, times=1)
    seen = [json.loads(_send(platform.url + "r")[1])["v"] for _ in range(3)]
    assert seen == ["once", "default", "default"]


def test_responder_sees_the_request_and_regex_routes(platform):
    platform.route("GET", r"/items/(\d+)/", lambda rec: Reply(json={"path": rec.path}), regex=True)
    assert json.loads(_send(platform.url + "items/42/")[1]) == {"path": "/items/42/"}
    assert _send(platform.url + "items/x/")[0] == 404


def test_reset_drops_routes_and_record(platform):
    platform.route("GET", "/gone", json={})
    _send(platform.url + "gone")
    platform.reset()
    assert platform.requests == [] and _send(platform.url + "gone")[0] == 404

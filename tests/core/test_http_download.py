"""Downloads behind File.from_url: streamed to a file, retried from empty, credentials kept to their origin."""
import pytest

from kalvos.core import File, _HTTPError

from _http_support import RawServer, free_port, read_request_head


@pytest.fixture
def storage(other_origin):
    """A file store on another port than the platform: another origin."""
    return other_origin


def test_download_streams_the_whole_body(platform):
    body = bytes(range(256)) * 20_000  # 5 MB
    platform.route("GET", "/result.bin", body=body)
    f = File.from_url(platform.url + "result.bin", headers={"User-Agent": "ua", "Authorization": "Bearer t"})
    assert f.getvalue_binary() == body
    rec = platform.requests[0]
    assert (rec.header("user-agent"), rec.header("authorization")) == ("ua", "Bearer t")


def test_download_redirected_to_another_origin_leaves_the_credentials_behind(platform, storage):
    platform.route("GET", "/files/7/download/", status=302,
                   headers={"Location": storage.url + "bucket/obj?sig=abc"})
    storage.route("GET", "/bucket/obj", body=b"stored")
    f = File.from_url(platform.url + "files/7/download/",
                      headers={"User-Agent": "ua", "Authorization": "Bearer t", "Cookie": "c=1"})
    assert f.getvalue_binary() == b"stored"
    [rec] = storage.requests
    assert rec.raw_query == "sig=abc"
    assert rec.header("authorization") is None and rec.header("cookie") is None and rec.header("user-agent") == "ua"
    assert platform.requests[0].header("authorization") == "Bearer t"


@pytest.mark.parametrize("status", [404, 403, 500])
def test_error_status_raises_and_keeps_no_content(platform, status):
    platform.route("GET", "/missing", status=status, body=b"error page")
    f = File.from_url(platform.url + "missing")
    with pytest.raises(_HTTPError) as caught:
        f.getvalue_binary()
    assert caught.value.status_code == status and isinstance(caught.value, OSError)


def test_unavailable_storage_is_asked_again(platform):
    platform.route("GET", "/busy", body=b"finally")
    platform.route("GET", "/busy", status=503, body=b"not now", times=2)
    assert File.from_url(platform.url + "busy").getvalue_binary() == b"finally"
    assert len(platform.requests) == 3


def _truncated_then_whole(conn, index):
    read_request_head(conn)
    body = b"0123456789" * 1000
    head = b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % len(body)
    conn.sendall(head + (body[:4000] if index == 0 else body))


def test_broken_transfer_starts_the_file_again_from_empty():
    server = RawServer(_truncated_then_whole)
    try:
        data = File.from_url(server.url + "big").getvalue_binary()
    finally:
        server.close()
    assert data == b"0123456789" * 1000
    assert server.accepted == 2


def test_unreachable_host_is_a_connection_error():
    with pytest.raises(ConnectionError):
        File.from_url(f"http://127.0.0.1:{free_port()}/x").getvalue_binary()


def test_making_the_file_sends_nothing(platform):
    File.from_url(platform.url + "later")
    assert platform.requests == []

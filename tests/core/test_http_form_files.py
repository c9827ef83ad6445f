"""Form fields with files: every kind of file value in one body whose parts are larger than the transfer's
buffers, and the body sent again whole when a redirect repeats it."""
import io

from kalvos.core import _Context

from _http_support import multipart_parts

BIG = bytes(range(256)) * 1200 + b"end"  # 307,203 bytes: several transfer buffers, no round size
OTHER = b"\xff\x00" * 70001


def test_every_kind_of_file_value_arrives_whole_with_the_fields_first(platform):
    platform.route("POST", "/form", status=204)
    files = {
        "bytes": BIG,
        "empty": b"",
        "text": "caf\u00e9",
        "binary-stream": io.BytesIO(OTHER),
        "text-stream": io.StringIO("\u00e9\u00e9"),
        "number": 7,
        "tuple": ("data.csv", BIG[:1000], "text/csv"),
    }
    _Context.session.post(platform.url + "form", data={"key": "in/1", "gone": None, "many": ["a", "b"]}, files=files)
    [rec] = platform.requests
    parts = multipart_parts(rec.header("content-type"), rec.body)
    assert [(info["name"], info.get("filename"), info["content-type"], body) for info, body in parts] == [
        ("key", None, None, b"in/1"), ("many", None, None, b"a"), ("many", None, None, b"b"),
        ("bytes", "bytes", "application/octet-stream", BIG),
        ("empty", "empty", "application/octet-stream", b""),
        ("text", "text", "application/octet-stream", "caf\u00e9".encode()),
        ("binary-stream", "binary-stream", "application/octet-stream", OTHER),
        ("text-stream", "text-stream", "application/octet-stream", "\u00e9\u00e9".encode()),
        ("number", "number", "application/octet-stream", b"7"),
        ("tuple", "data.csv", "text/csv", BIG[:1000]),
    ]
    assert rec.header("content-length") == str(len(rec.body))
    assert rec.body.endswith(b"--\r\n")


def test_307_sends_the_form_again_from_its_start(platform):
    platform.route("POST", "/up", status=307, headers={"Location": "/up2"})
    platform.route("POST", "/up2", status=204)
    assert _Context.session_with_retries.post(platform.url + "up", data={"k": "v"},
                                              files={"file": BIG}).status_code == 204
    first, second = platform.requests
    assert second.body == first.body
    assert multipart_parts(second.header("content-type"), second.body)[1][1] == BIG

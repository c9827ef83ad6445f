"""Download results: construction checks, the file that is uploaded over the test platform, the archive,
the safe name and the way back."""
import io
import zipfile

import pytest

from kalvos.core import File, _Context
from kalvos.result import DownloadResult, _create_safe_file_name

from _result_support import APP_TOKEN, uploads


@pytest.mark.parametrize("kwargs, message", [
    ({"file_content": "x"}, "Provide a 'file_name'"),
    ({}, "Provide a 'file_name'"),
    ({"file_name": "a.txt"}, "Provide at least one of 'file_content' or 'zipped_files'"),
    ({"file_content": "x", "file_name": "a.txt", "zipped_files": {}},
     "Provide one of 'file_content' or 'zipped_files', not both"),
])
def test_construction_refusals(kwargs, message):
    with pytest.raises(ValueError) as err:
        DownloadResult(**kwargs)
    assert str(err.value) == message


def test_construction_stores_unchanged():
    res = DownloadResult("abc", "a b.txt", "latin-1")
    assert (res._file_content, res._file_name, res._encoding, res._zipped_files) == ("abc", "a b.txt", "latin-1", None)
    with pytest.raises(TypeError):
        DownloadResult("abc", "a.txt", "utf-8", {})


def moved(stream, position):
    stream.seek(position)
    return stream


@pytest.mark.parametrize("content, encoding, uploaded", [
    ("abc", "utf-8", b"abc"),
    ("", "utf-8", b""),
    ("é", "utf-8", b"\xc3\xa9"),
    ("é", "latin-1", b"\xe9"),
    (b"\x00\xff", "utf-8", b"\x00\xff"),
    (moved(io.StringIO("tëxt"), 4), "utf-8", "tëxt".encode()),
    (moved(io.BytesIO(b"bytes"), 5), "utf-8", b"bytes"),
    (moved(io.BytesIO(b"bytes"), 2), "utf-8", b"bytes"),
    (File.from_data(b"from a file"), "utf-8", b"from a file"),
], ids=["text", "empty", "utf-8", "latin-1", "bytes", "stringio-at-end", "bytesio-at-end", "bytesio-midway", "file"])
def test_single_content_uploaded_whole(in_app, content, encoding, uploaded):
    res = DownloadResult(content, "report.txt", encoding)
    assert res._serialize() == {"download": {"url": in_app.url + "storage/download/report.txt"}}
    assert uploads(in_app) == [("report.txt", uploaded)]
    upload = in_app.requests_to("POST", "/storage/upload/")[0]
    assert upload.header("Authorization") is None
    assert in_app.requests_to("POST", "/storage/temporary_file/")[0].header("Authorization") == f"Bearer {APP_TOKEN}"


def test_a_stream_is_uploaded_whole_every_time_and_keeps_its_position(in_app):
    stream = io.BytesIO(b"0123456789")
    stream.seek(4)
    res = DownloadResult(stream, "digits.bin")
    first, second = res._serialize(), res._serialize()
    assert first == second == {"download": {"url": in_app.url + "storage/download/digits.bin"}}
    assert uploads(in_app) == [("digits.bin", b"0123456789")] * 2
    assert stream.tell() == 4


def test_the_download_name_is_made_safe(in_app):
    DownloadResult(zipped_files={}, file_name="Q3 report (final)/draft.txt")._serialize()
    [(name, _)] = uploads(in_app)
    assert name == "Q3 report _final__draft.txt"


def zip_of(platform):
    [(_, body)] = uploads(platform)
    return zipfile.ZipFile(io.BytesIO(body))


def test_zipped_files(in_app):
    at_end = io.StringIO("ünïcode")
    at_end.read()
    entries = {
        "b/first.txt": at_end,
        "a?.bin": moved(io.BytesIO(b"\x00\x01"), 2),
        "from-file.txt": File.from_data("file text"),
    }
    res = DownloadResult(zipped_files=entries, file_name="my_file.zip", encoding="latin-1")
    assert res._serialize() == {"download": {"url": in_app.url + "storage/download/my_file.zip"}}
    archive = zip_of(in_app)
    assert archive.namelist() == ["b/first.txt", "a?.bin", "from-file.txt"]
    assert {i.compress_type for i in archive.infolist()} == {zipfile.ZIP_DEFLATED}
    assert archive.read("b/first.txt") == "ünïcode".encode("utf-8")
    assert archive.read("a?.bin") == b"\x00\x01"
    assert archive.read("from-file.txt") == b"file text"


def test_empty_archive(in_app):
    DownloadResult(zipped_files={}, file_name="none.zip")._serialize()
    assert zip_of(in_app).namelist() == []


@pytest.mark.parametrize("make, error", [
    (lambda: DownloadResult(bytearray(b"x"), "a.bin"), NotImplementedError),
    (lambda: DownloadResult(123, "a.bin"), NotImplementedError),
    (lambda: DownloadResult(zipped_files={"a.txt": io.StringIO("x"), "b.txt": "text"}, file_name="z.zip"),
     NotImplementedError),
    (lambda: DownloadResult(zipped_files={"a.txt": b"bytes"}, file_name="z.zip"), NotImplementedError),
    (lambda: DownloadResult("€", "a.txt", "latin-1"), UnicodeEncodeError),
    (lambda: DownloadResult("x", "a.txt", "no-such-encoding"), LookupError),
    (lambda: DownloadResult("x", b"a.txt"), TypeError),
], ids=["bytearray", "number", "zip-text", "zip-bytes", "unencodable", "unknown-encoding", "bytes-name"])
def test_refusals_before_any_request(in_app, make, error):
    res = make()
    with pytest.raises(error) as err:
        res._serialize()
    if error is NotImplementedError:
        assert err.value.args == ()
    assert in_app.requests == []


def test_outside_an_app_no_client_is_made(platform, monkeypatch):
    monkeypatch.setattr(_Context, "job_token", None)
    with pytest.raises(EnvironmentError, match="Token is not set"):
        DownloadResult("x", "a.txt")._serialize()
    assert platform.requests == []


def test_a_failed_upload_returns_no_address(in_app):
    in_app.route("POST", "/storage/upload/", status=500)
    with pytest.raises(OSError):
        DownloadResult("x", "a.txt")._serialize()


def test_deserialize_reads_the_address(in_app):
    in_app.route("GET", "/storage/download/a.txt", body=b"stored")
    file = DownloadResult._deserialize({"url": in_app.url + "storage/download/a.txt"}, api=None, workspace_id=0)
    assert isinstance(file, File) and file.getvalue_binary() == b"stored"
    with pytest.raises(KeyError):
        DownloadResult._deserialize({}, api=None, workspace_id=0)


@pytest.mark.parametrize("name, safe", [
    ("Q3 report (final)/draft.txt", "Q3 report _final__draft.txt"),
    ("résumé-2024.pdf", "résumé_2024.pdf"),
    ("a:b*c?.zip", "a_b_c_.zip"),
    ("..\\..\\etc/passwd", ".._.._etc_passwd"),
    ("tab\there\nnewline", "tab\there\nnewline"),
    ("数据 файл.csv", "数据 файл.csv"),
    ("", ""),
])
def test_safe_file_name(name, safe):
    assert _create_safe_file_name(name) == safe


def test_safe_file_name_needs_text():
    with pytest.raises(TypeError):
        _create_safe_file_name(b"a.txt")


class Growing(io.StringIO):
    """An entry whose value, once read, adds another entry to the archive's mapping."""

    def __init__(self, entries):
        super().__init__("x")
        self.entries = entries

    def getvalue(self):
        self.entries["late.txt"] = io.StringIO("late")
        return super().getvalue()


def test_a_mapping_changed_while_the_archive_is_written_fails_as_its_walk_fails(in_app):
    entries = {}
    entries["a.txt"] = Growing(entries)
    with pytest.raises(RuntimeError, match="dictionary changed size during iteration"):
        DownloadResult(zipped_files=entries, file_name="z.zip")._serialize()
    assert in_app.requests == []

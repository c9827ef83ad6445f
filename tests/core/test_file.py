"""File: kinds of content, the stream contract, copies, storage lifetime and URL fetching."""
import gc
import io
import json
import os
import pathlib
import signal
import subprocess
import sys
import textwrap
import threading
import xml.etree.ElementTree as ET
import zipfile

import pytest

from kalvos.core import File, _HTTPError

from testplatform import Reply


STORAGE_DIR = os.path.dirname(File().source)  # the probe's own file stays for the session


def stored_files():
    gc.collect()
    return sorted(os.listdir(STORAGE_DIR))


@pytest.fixture
def no_leftovers():
    """Fails the test when it leaves a temporary file behind."""
    before = stored_files()
    yield
    assert stored_files() == before


# -- kinds of content -------------------------------------------------------------------------------

@pytest.mark.parametrize("data, expected", [
    (b"\x00\x01binary\xff", b"\x00\x01binary\xff"),
    (bytearray(b"abc"), b"abc"),
    (memoryview(b"view"), b"view"),
    ("grün ✓", "grün ✓".encode("utf-8")),
    (b"", b""),
    ("", b""),
])
def test_from_data_holds_exactly_the_data(data, expected):
    f = File.from_data(data)
    assert f.getvalue_binary() == expected
    assert f.source_type == File.SourceType.DATA


def test_text_that_is_not_encodable_is_refused(no_leftovers):
    with pytest.raises(UnicodeEncodeError):
        File.from_data("lone \udc80 surrogate")


def test_from_data_makes_a_new_file_every_call():
    a, b = File.from_data(b"x"), File.from_data(b"x")
    assert a is not b and a.source != b.source


@pytest.mark.parametrize("data", [None, 5, ["a"], {"a": 1}])
def test_from_data_refuses_other_types(data, no_leftovers):
    with pytest.raises(TypeError) as info:
        File.from_data(data)
    assert type(data).__name__ in str(info.value)


def test_every_file_is_truthy_and_not_an_io_object(tmp_path):
    files = [File(), File.from_data(b""), File.from_path(tmp_path / "none"), File.from_url("http://127.0.0.1:9/x")]
    for f in files:
        assert f and isinstance(f, File)
        assert not isinstance(f, (io.IOBase, io.BytesIO, io.StringIO))


def test_source_types():
    assert {t.name for t in File.SourceType} == {"URL", "PATH", "DATA", "LOCAL"}
    assert File().source_type == File.SourceType.LOCAL
    assert File.from_path("x").source_type == File.SourceType.PATH
    assert File.from_url("http://127.0.0.1:9/x").source_type == File.SourceType.URL


# -- streams ----------------------------------------------------------------------------------------

def test_binary_stream_contract():
    f = File.from_data(b"0123456789")
    with f.open_binary() as s:
        assert s.readable() and s.seekable()
        assert s.read(4) == b"0123" and s.tell() == 4
        s.seek(8)
        assert s.read(5) == b"89"
        assert s.seek(0, os.SEEK_END) == 10
        s.seek(0)
        assert s.read() == b"0123456789"
    assert s.closed
    with f.open_binary() as again:
        assert again.tell() == 0 and again.read(1) == b"0"


def test_stream_closes_when_the_block_fails():
    f = File.from_data(b"abc")
    with pytest.raises(RuntimeError):
        with f.open_binary() as s:
            raise RuntimeError("inside")
    assert s.closed


def test_writes_on_a_new_file_become_its_content():
    f = File()
    with f.open_binary() as s:
        s.write(b"hello ")
        s.write(b"world")
    assert f.getvalue_binary() == b"hello world"


def test_stream_writes_at_the_start_without_truncating():
    f = File.from_data(b"abcdef")
    with f.open_binary() as s:
        s.write(b"XY")
    assert f.getvalue_binary() == b"XYcdef"


def test_content_written_at_source_is_read_back_through_the_stream():
    f = File()
    with zipfile.ZipFile(f.source, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("a.txt", "alpha")
    with f.open_binary() as s, zipfile.ZipFile(s) as z:
        assert z.read("a.txt") == b"alpha"


def test_stream_feeds_the_standard_readers():
    doc = File.from_data(json.dumps({"k": [1, 2]}))
    with doc.open_binary() as s:
        assert json.load(s) == {"k": [1, 2]}
    xml = File.from_data(b"<r><a>1</a><a>2</a></r>")
    with xml.open_binary() as s:
        assert [e.text for _, e in ET.iterparse(s) if e.tag == "a"] == ["1", "2"]
    archive = File()
    with archive.open_binary() as s, zipfile.ZipFile(s, "w") as z:
        z.writestr("b", "beta")
    with zipfile.ZipFile(io.BytesIO(archive.getvalue_binary())) as z:
        assert z.read("b") == b"beta"


def test_text_stream_writes_encoded_content():
    f = File()
    with f.open(encoding="utf-8") as s:
        s.write("naïve\n")
    assert f.getvalue_binary() == "naïve\n".encode("utf-8") and f.getvalue() == "naïve\n"


def test_getvalue_of_invalid_utf8_raises():
    with pytest.raises(UnicodeDecodeError):
        File.from_data(b"\xff\xfe").getvalue()


# -- copies -----------------------------------------------------------------------------------------

def test_copies_are_independent():
    original = File.from_data(b"shared")
    duplicate = original.copy()
    with original.open_binary() as s:
        s.write(b"CHANGE")
    assert duplicate.getvalue_binary() == b"shared"
    with duplicate.open_binary() as s:
        s.write(b"other!")
    assert original.getvalue_binary() == b"CHANGE"
    assert duplicate.source_type == File.SourceType.DATA and duplicate.source != original.source


def test_copy_of_a_path_file_is_a_snapshot(tmp_path):
    path = tmp_path / "in.bin"
    path.write_bytes(b"before")
    snapshot = File.from_path(path).copy()
    path.write_bytes(b"after")
    assert snapshot.getvalue_binary() == b"before"


# -- files at a path --------------------------------------------------------------------------------

def test_from_path_reads_when_read_not_when_made(tmp_path):
    path = tmp_path / "later.txt"
    f = File.from_path(str(path))
    path.write_text("arrived")
    assert f.getvalue() == "arrived"
    path.write_text("changed")
    assert f.getvalue_binary() == b"changed"


@pytest.mark.parametrize("convert", [str, pathlib.Path, os.fsencode])
def test_from_path_accepts_path_forms(tmp_path, convert):
    path = tmp_path / "p.bin"
    path.write_bytes(b"pp")
    f = File.from_path(convert(str(path)))
    assert f.getvalue_binary() == b"pp" and f.source == str(path)


@pytest.mark.parametrize("convert", [os.fsencode, os.fsdecode])
def test_from_path_takes_a_name_that_is_not_utf8(tmp_path, convert):
    path = os.fsencode(str(tmp_path)) + b"/caf\xe9.bin"
    with open(path, "wb") as out:
        out.write(b"latin-1 name")
    f = File.from_path(convert(path))
    assert f.getvalue_binary() == b"latin-1 name" and f.source == os.fsdecode(path)
    with f.open_binary() as stream:
        assert stream.read() == b"latin-1 name"
    os.remove(path)
    with pytest.raises(FileNotFoundError) as info:
        f.copy()
    assert info.value.filename == os.fsdecode(path)


@pytest.mark.parametrize("bad", [None, 3, ["a"]])
def test_from_path_refuses_non_paths(bad):
    with pytest.raises(TypeError) as info:
        File.from_path(bad)
    assert repr(bad) in str(info.value)


def test_missing_path_fails_on_read_and_copy_naming_it(tmp_path, no_leftovers):
    missing = str(tmp_path / "missing.bin")
    f = File.from_path(missing)
    for read in (f.getvalue_binary, f.open_binary, f.copy):
        with pytest.raises(FileNotFoundError) as info:
            read()
        assert info.value.filename == missing


def test_path_file_streams_do_not_write_to_the_callers_file(tmp_path):
    path = tmp_path / "mine.txt"
    path.write_bytes(b"keep")
    f = File.from_path(path)
    with f.open_binary() as s:
        with pytest.raises(io.UnsupportedOperation):
            s.write(b"XXXX")
    assert path.read_bytes() == b"keep"


def test_path_of_a_file_being_written_gives_the_complete_content():
    tmp = File()
    writer = tmp.open_binary()
    late = File.from_path(tmp.source)
    writer.write(b"complete")
    writer.close()
    del tmp, writer
    gc.collect()
    assert late.getvalue_binary() == b"complete"


def test_from_path_never_deletes_the_path(tmp_path):
    path = tmp_path / "stay.txt"
    path.write_text("x")
    f = File.from_path(path)
    f.getvalue()
    del f
    gc.collect()
    assert path.exists()


# -- storage lifetime -------------------------------------------------------------------------------

def test_dropped_files_release_their_storage(no_leftovers):
    big = File.from_data(b"x" * 100_000)
    copies = [big.copy() for _ in range(5)]
    assert all(c.getvalue_binary() == b"x" * 100_000 for c in copies)
    del big, copies


def test_source_stays_valid_after_its_file_is_dropped():
    f = File()
    path = f.source
    with open(path, "wb") as out:
        out.write(b"kept")
    del f
    gc.collect()
    assert File.from_path(path).getvalue_binary() == b"kept"


def run_python(code):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, env=env,
                          check=True)
    return done.stdout.split()


def test_storage_directory_is_removed_at_exit():
    directory, path = run_python("""
        import os
        from kalvos.core import File, _HTTPError
        f = File.from_data(b"x")
        kept = File(); kept.source
        print(os.path.dirname(kept.source), kept.source)
    """)
    assert not os.path.exists(path) and not os.path.exists(directory)


def test_forked_child_keeps_its_parents_storage():
    parent_dir, parent_path, child_dir, exists_after_child = run_python("""
        import os, sys
        from kalvos.core import File, _HTTPError
        f = File()
        print(os.path.dirname(f.source), f.source)
        sys.stdout.flush()
        pid = os.fork()
        if pid == 0:
            g = File()
            print(os.path.dirname(g.source))
            sys.stdout.flush()
            sys.exit(0)
        os.waitpid(pid, 0)
        print(os.path.exists(f.source))
    """)
    assert child_dir != parent_dir and exists_after_child == "True"
    assert not os.path.exists(child_dir)


def test_forked_child_dropping_an_inherited_file_leaves_its_content():
    assert run_python("""
        import gc, os
        from kalvos.core import File
        f = File.from_data(b"parent's")
        pid = os.fork()
        if pid == 0:
            del f
            gc.collect()
            os._exit(0)
        os.waitpid(pid, 0)
        print(f.getvalue())
    """) == ["parent's"]


# -- files at a URL ---------------------------------------------------------------------------------

def test_from_url_is_lazy_and_fetches_once(platform):
    platform.route("GET", "/doc", body=b"remote content")
    f = File.from_url(platform.url + "doc", headers={"Authorization": "Bearer t", "User-Agent": "probe"})
    assert platform.requests == []
    assert f.getvalue_binary() == b"remote content"
    with f.open_binary() as s:
        assert s.read() == b"remote content"
    assert f.getvalue() == "remote content" and f.copy().getvalue_binary() == b"remote content"
    assert len(platform.requests_to("GET", "/doc")) == 1
    sent = platform.requests[0]
    assert sent.header("Authorization") == "Bearer t" and sent.header("User-Agent") == "probe"
    assert f.source_type == File.SourceType.URL and f.source == platform.url + "doc"


def test_url_copy_fetches_at_once(platform):
    platform.route("GET", "/doc", body=b"abc")
    f = File.from_url(platform.url + "doc")
    duplicate = f.copy()
    assert len(platform.requests) == 1
    assert duplicate.source_type == File.SourceType.DATA and duplicate.getvalue_binary() == b"abc"


@pytest.mark.parametrize("status", [404, 500, 403])
def test_error_status_is_raised_not_kept(platform, status, no_leftovers):
    platform.route("GET", "/doc", status=status, body=b"<html>error page</html>")
    f = File.from_url(platform.url + "doc")
    for read in (f.getvalue_binary, f.open_binary, f.copy):
        with pytest.raises(_HTTPError) as info:
            read()
        assert info.value.status_code == status and str(status) in str(info.value)


def test_failed_fetch_is_tried_again_on_the_next_read(platform):
    platform.route("GET", "/doc", body=b"second time")
    platform.route("GET", "/doc", status=404, times=1)
    f = File.from_url(platform.url + "doc")
    with pytest.raises(_HTTPError):
        f.getvalue_binary()
    assert f.getvalue_binary() == b"second time"


def test_unreachable_url_raises_and_leaves_nothing(no_leftovers):
    f = File.from_url("http://127.0.0.1:9/nothing")
    with pytest.raises(ConnectionError) as info:
        f.getvalue_binary()
    assert "127.0.0.1" in str(info.value)


def test_signal_handler_ends_a_waiting_fetch_and_leaves_nothing(platform, no_leftovers):
    release, answered = threading.Event(), threading.Event()

    def respond(_rec):
        release.wait(10)
        answered.set()
        return Reply(body=b"late")

    class Interrupted(Exception):
        pass

    def on_alarm(signum, frame):
        raise Interrupted()

    platform.route("GET", "/slow", respond)
    f = File.from_url(platform.url + "slow")
    old = signal.signal(signal.SIGALRM, on_alarm)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.2)
        with pytest.raises(Interrupted):
            f.getvalue_binary()
        assert not answered.is_set()  # it ended while the server still held the answer back
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, old)
        release.set()


def test_redirect_to_another_origin_drops_authorization(platform, other_origin):
    other_origin.route("GET", "/file", body=b"moved content")
    platform.route("GET", "/doc", status=302, headers={"Location": other_origin.url + "file"})
    f = File.from_url(platform.url + "doc", headers={"Authorization": "Bearer secret", "User-Agent": "kit"})
    assert f.getvalue_binary() == b"moved content"
    assert platform.requests[0].header("Authorization") == "Bearer secret"
    arrived = other_origin.requests_to("GET", "/file")[0]
    assert arrived.header("Authorization") is None and arrived.header("User-Agent") == "kit"


def test_redirect_within_the_origin_keeps_authorization(platform):
    platform.route("GET", "/doc", status=301, headers={"Location": "/real"})
    platform.route("GET", "/real", body=b"here")
    f = File.from_url(platform.url + "doc", headers={"Authorization": "Bearer secret"})
    assert f.getvalue_binary() == b"here"
    assert platform.requests_to("GET", "/real")[0].header("Authorization") == "Bearer secret"


def test_large_body_arrives_whole(platform):
    body = bytes(range(256)) * 40_000  # about 10 MB
    platform.route("GET", "/big", body=body)
    assert File.from_url(platform.url + "big").getvalue_binary() == body


@pytest.mark.parametrize("url, headers, named", [
    (b"http://x/", None, "b'http://x/'"),
    (None, None, "None"),
    ("http://x/", "Authorization: x", "'Authorization: x'"),
    ("http://x/", {"Authorization": 5}, "5"),
    ("http://x/", {1: "x"}, "1"),
    ("http://x/", [("Authorization", "x")], "[('Authorization', 'x')]"),
])
def test_from_url_refuses_bad_arguments(url, headers, named):
    with pytest.raises(TypeError) as info:
        File.from_url(url, headers)
    assert named in str(info.value)

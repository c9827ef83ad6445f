"""File: kinds of content, the stream contract, copies, reading to the end and the storage's lifetime."""
import gc
import io
import json
import os
import pathlib
import subprocess
import sys
import textwrap
import threading
import xml.etree.ElementTree as ET
import zipfile

import pytest

from kalvos.core import File

from _http_support import run_python

# These tests fork: a sanitized interpreter forked while another thread allocates can hang.
pytestmark = pytest.mark.forks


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


@pytest.mark.parametrize("make", [
    lambda text: File.from_data(text),
    lambda text: File.from_url("http://127.0.0.1:9/x", headers={"X-Name": text}),
    lambda text: File.from_url("http://127.0.0.1:9/x", headers={text: "v"}),
    lambda text: File.from_url("http://127.0.0.1:9/" + text),
], ids=["data", "header-value", "header-name", "url"])
def test_text_that_is_not_encodable_is_refused(no_leftovers, make):
    text = "lone \udc80 surrogate"
    with pytest.raises(UnicodeEncodeError) as info:
        make(text)
    e = info.value
    assert (e.encoding, e.reason, e.object[e.start:e.end]) == ("utf-8", "surrogates not allowed", "\udc80")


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


@pytest.mark.parametrize("path, read, marker, end", [
    ("/proc/self/status", "getvalue_binary", b"Name:", b"\n"),  # stat() says 0 bytes
    ("/proc/self/status", "getvalue", "Name:", "\n"),
    ("/proc/self/cmdline", "getvalue_binary", b"python", b"\0"),
    ("/proc/self/maps", "getvalue_binary", b"[stack]", b"\n"),  # more than a page, still 0 by stat()
])
def test_files_whose_size_is_not_known_in_advance_read_to_the_end(path, read, marker, end):
    whole = getattr(File.from_path(path), read)()
    assert marker in whole and whole.endswith(end)


def test_file_growing_while_it_is_read_is_read_to_its_end(tmp_path):
    path = tmp_path / "fifo"
    os.mkfifo(path)
    chunk = b"0123456789" * 100_000

    def feed():
        with open(path, "wb") as w:
            for _ in range(5):
                w.write(chunk)

    writer = threading.Thread(target=feed)
    writer.start()
    data = File.from_path(path).getvalue_binary()
    writer.join()
    assert data == chunk * 5


@pytest.mark.parametrize("source", ["file", "fifo"])
def test_the_whole_content_is_held_once(tmp_path, source):
    # Peak memory of a child reading 64 MB beyond the content; a fifo tells no size, so its content
    # grows as it is read. A copy made to hand the content over shows as 64 MB more.
    [extra] = run_python("""
        import os, resource, sys, threading
        from kalvos.core import File

        N, path, source = 64 << 20, sys.argv[1], sys.argv[2]
        peak = lambda: resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
        chunk = b"f" * (1 << 20)

        def feed():
            with open(path, "wb") as w:
                for _ in range(N // len(chunk)):
                    w.write(chunk)

        if source == "fifo":
            os.mkfifo(path)
            threading.Thread(target=feed).start()
        else:
            feed()
        before = peak()
        data = File.from_path(path).getvalue_binary()
        assert len(data) == N
        print(peak() - before - N)
    """, str(tmp_path / "content"), source)
    assert int(extra) < 16 << 20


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


def run_python(code, *args, timeout=60, cwd=None, **env):
    """The words that `code` prints, run in a new interpreter with `args`; a hang fails at `timeout`."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(os.path.abspath(p) for p in sys.path), **env)
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(code), *args], capture_output=True, text=True,
                          env=env, cwd=cwd, timeout=timeout)
    assert done.returncode == 0, done.stderr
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


def test_relative_tmpdir_keeps_serving_after_chdir(tmp_path):
    (tmp_path / "rel").mkdir()
    out = run_python("""
        import os
        from kalvos.core import File
        f = File.from_data(b"kept")
        os.chdir("/")
        print(os.path.isabs(f.source), f.getvalue(), File.from_data(b"new").getvalue())
    """, cwd=tmp_path, TMPDIR="rel")
    assert out == ["True", "kept", "new"]


def test_worker_processes_remove_their_storage_as_they_end(tmp_path):
    out = run_python("""
        import multiprocessing, os

        from kalvos.core import File

        def work(_):
            return os.path.dirname(File.from_data(b"w").source)

        def single(queue):
            queue.put(work(0))

        if __name__ == "__main__":
            ctx = multiprocessing.get_context("fork")
            pool = ctx.Pool(2)
            dirs = set(pool.map(work, range(8)))
            pool.close()
            pool.join()
            queue = ctx.Queue()
            p = ctx.Process(target=single, args=(queue,))
            p.start()
            dirs.add(queue.get())
            p.join()
            print(len(dirs) >= 2, *sorted(d for d in dirs if os.path.exists(d)))
    """, TMPDIR=str(tmp_path))
    assert out == ["True"]
    assert os.listdir(tmp_path) == []


def test_first_use_removes_the_storage_of_ended_processes_only(tmp_path):
    make = "import os, sys\nfrom kalvos.core import File\nf = File()\nprint(os.path.dirname(f.source), flush=True)\n"
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(os.path.abspath(p) for p in sys.path), TMPDIR=str(tmp_path))
    # Ended without its exit handlers, as a killed process does.
    [ended] = run_python(make + "os._exit(0)", TMPDIR=str(tmp_path))
    live = subprocess.Popen([sys.executable, "-c", make + "sys.stdin.read()"], env=env, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, text=True)
    try:
        live_dir = live.stdout.readline().strip()
        foreign = [tmp_path / "kalvos-files-longer-name", tmp_path / "other"]  # not of the kit's name pattern
        for d in foreign:
            d.mkdir()
            (d / ".lock").write_text("")
        [newcomer] = run_python(make, TMPDIR=str(tmp_path))
        assert not os.path.exists(ended)
        assert os.path.isdir(live_dir) and os.listdir(live_dir)
        assert all(d.is_dir() for d in foreign)
        assert not os.path.exists(newcomer)  # it ended normally
    finally:
        live.communicate("")
    assert not os.path.exists(live_dir)

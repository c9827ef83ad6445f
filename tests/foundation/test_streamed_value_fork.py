"""A value written out on the background writer's thread while app code forks: the child has no such
thread, so it writes its own pieces and neither waits on the parent's lock nor joins its thread."""
import subprocess
import sys
import textwrap

import pytest

CHILD = textwrap.dedent("""
    import base64, os, sys
    from kalvos.external.remote_runner import _StreamedDict
    data = bytes(range(256)) * 12000
    text = base64.b64encode(data).decode()
    fork_at = int(sys.argv[1])

    class Forking(_StreamedDict):
        pid = None

        def stream_dict_value(self, key, **kwargs):
            for n, i in enumerate(range(0, len(text), 400_000)):
                if n == fork_at and Forking.pid is None:
                    Forking.pid = os.fork()
                    if Forking.pid:  # the child writes the shared file first
                        _, status = os.waitpid(Forking.pid, 0)
                        print(os.waitstatus_to_exitcode(status), flush=True)
                yield text[i:i + 400_000]

    # A document not in UTF-8 takes its chunks from stream_dict_value, app code in a subclass.
    got = Forking.from_dict({"v": "x"}, encoding="utf-16").get_value_as_file("v", base64_decode=True)
    if Forking.pid == 0:
        os._exit(0 if got.getvalue_binary() == data else 3)
""")


@pytest.mark.forks
@pytest.mark.parametrize("fork_at", [0, 4], ids=["before-the-first-piece", "with-a-piece-in-flight"])
def test_a_child_forked_while_a_value_is_written_writes_its_own(fork_at):
    run = subprocess.run([sys.executable, "-c", CHILD, str(fork_at)], capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr[-3000:]
    assert run.stdout.split() == ["0"]

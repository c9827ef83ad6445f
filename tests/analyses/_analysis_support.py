"""What the analysis tests share: the worker job fixtures of the runner tests, the job document as the
worker receives it, and a File whose read streams can be watched."""
import os

from _runner_support import clock, job, multipart_parts  # noqa: F401 (fixtures)
from _runner_support import uploaded_document as sent_document  # noqa: F401

from kalvos.core import File


def documents(platform, paths):
    return [dict((n, c) for n, (_, c) in multipart_parts(u.header("content-type"), u.body).items())
            for u in platform.requests_to("POST", paths["upload"])]


class WatchedFile:
    """A File with its read streams kept, to see which were closed."""

    def __init__(self, data):
        self.file = File.from_data(data)
        self.streams = []
        original = self.file.open_binary

        def open_binary():
            stream = original()
            self.streams.append(stream)
            return stream

        self.file.open_binary = open_binary


PROGRAM_TABLE = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(__file__))),
                             "modulesupport", "analyses", "program_table.hpp")


def program_rows():
    """(word, class name, is a script variant) of each row of the program variants' table, the rows the
    build makes their modules from."""
    import re
    row = re.compile(r'^    \{"(\w+)", "(\w+)", "[^"]*", (nullptr|"[^"]*"), (?:true|false)\},$')
    with open(PROGRAM_TABLE) as f:
        rows = [m.groups() for m in map(row.match, f.read().splitlines()) if m]
    assert rows, PROGRAM_TABLE
    return [(word, name, example != "nullptr") for word, name, example in rows]

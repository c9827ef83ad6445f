"""The base64 "body" of the one-file runners against base64.b64encode: the input's bytes as whatever
bytes-like object its getvalue_binary() returns, and the errors of what is none."""
import array
import base64
import random

import pytest

from kalvos.external.drivewave import DrivewaveAnalysis
from kalvos.external.retainwall import RetainwallAnalysis


class Given:
    """An input file whose bytes are `value` as given."""

    def __init__(self, value):
        self.value = value

    def getvalue_binary(self):
        return self.value


def released():
    view = memoryview(b"abc")
    view.release()
    return view


def outcome(make):
    try:
        return make()
    except Exception as e:  # noqa: BLE001 (the error is the outcome compared)
        return type(e), str(e)


def generated(seed=1729):
    rng = random.Random(seed)
    for _ in range(40):
        data = rng.randbytes(rng.choice([0, 1, 2, 3, 4, 57, 1000, rng.randrange(5000)]))
        yield data
        yield bytearray(data)
        if data:
            start = rng.randrange(len(data))
            yield memoryview(data)[start:]
            yield memoryview(data)[start::2]  # not contiguous past one byte
    yield bytes(range(256)) * 4097  # past the size written without the lock
    yield array.array("i", range(-3, 3))
    yield released()
    for value in ("text", 7, None, [1, 2], Given(b"x")):
        yield value


@pytest.mark.parametrize("cls", [DrivewaveAnalysis, RetainwallAnalysis])
def test_the_body_is_b64encode_of_the_input(cls):
    for value in generated():
        expected = outcome(lambda: base64.b64encode(value).decode("utf-8"))
        got = outcome(lambda: cls(Given(value))._job_content["body"])
        assert got == expected, (type(value), value if not isinstance(value, (bytes, bytearray)) else len(value))
        assert type(got) is type(expected)

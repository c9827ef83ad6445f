"""The template identifier check."""
import pytest

from kalvos.utils import _validate_jinja_identifier


@pytest.mark.parametrize("identifier", ["a", "_", "A1", "snake_case", "a.b", "_x1.y_2.Z3", "a._b"])
def test_accepts_dotted_identifiers(identifier):
    assert _validate_jinja_identifier(identifier) is True


@pytest.mark.parametrize("identifier", ["", "1a", "a-b", "a b", " a", "a..b", "a.", ".a", "a.1b", "a\n", "é",
                                        "a\x00b", "a\ud800", "\udc80.b", None, 5, b"a"])
def test_rejects_everything_else(identifier):
    assert _validate_jinja_identifier(identifier) is False

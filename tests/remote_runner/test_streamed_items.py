"""Reading items of the streamed result dictionary: one read of the document for each item, the names
kept from the first, and a new value each time."""
import io

import pytest

from kalvos.core import File
from kalvos.external.remote_runner import _StreamedDict


class CountedDocument:
    """Stands for the File of a _StreamedDict and counts the streams opened on it."""

    def __init__(self, data):
        self.data, self.opened = data, 0

    def open_binary(self):
        self.opened += 1
        return io.BytesIO(self.data)


def test_items_read_the_document_once_each():
    doc = CountedDocument(b'{"a": [1, {"b": 2}], "c": "x", "a": [3]}')
    d = _StreamedDict(doc)
    first = d["a"]
    assert first == [3] and doc.opened == 1  # the names come from the same read
    assert list(d.keys()) == ["a", "c"] and "c" in d and doc.opened == 1
    first.append(4)
    assert d["a"] == [3] and d["c"] == "x" and doc.opened == 3  # a new value for each read
    with pytest.raises(KeyError):
        d["b"]
    assert doc.opened == 3


@pytest.mark.parametrize("document", [b'[1, 2]', b'{"a": 1', b'{"a": 1} x', b''])
def test_an_item_of_a_document_that_is_no_object_is_a_value_error(document):
    d = _StreamedDict(File.from_data(document))
    with pytest.raises(ValueError):
        d["a"]
    assert d._keys is None

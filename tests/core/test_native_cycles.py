"""Native objects that hold Python objects take part in garbage collection: a cycle through what they hold
is freed by the collector instead of living for the rest of the process."""
import gc
import io
import weakref

import pytest

from kalvos.core import _Context, _MultipartEncoder

from _http_support import run_python


class _File(io.BytesIO):
    pass


class _Encoder(_MultipartEncoder):
    pass


def _encoder_through_its_file(_platform, cls=_MultipartEncoder):
    file = _File(b"content")
    encoder = cls({"a": "b"}, file)
    file.owner = encoder
    return encoder


def _encoder_through_its_fields(_platform):
    fields = {"a": "b"}
    encoder = _MultipartEncoder(fields, io.BytesIO(b"content"))
    fields["encoder"] = encoder
    return encoder


def _response_through_its_headers(platform):
    platform.route("GET", "/r", body=b"x")
    response = _Context.session.get(platform.url + "r")
    response.headers.owner = response
    return response


def _section_walk_through_its_parser(_platform):
    from kalvos.external.xsecta.xsecta import XsectaOutputFileParser

    parser = XsectaOutputFileParser(io.BytesIO(b"<results/>"))
    walk = parser.section_results()
    parser.walk = walk
    return walk


def _page_iterator_through_its_function(_platform):
    from kalvos import hubclient

    class Pages:
        def __call__(self, limit, offset):
            return 0, []

    pages = Pages()
    pages.iterator = hubclient._iter_paginated_response(pages)
    return pages.iterator


def _chunks_through_their_stream(_platform):
    from kalvos.external.remote_runner import _StreamedDict

    stream = _File(b'{"a": "value"}')
    stream.chunks = _StreamedDict._stream_between_strings(stream, b'"a": "', b'"')
    return stream.chunks


def _chunks_through_their_dict(_platform):
    from kalvos.external.remote_runner import _StreamedDict

    streamed = _StreamedDict.from_dict({"a": "value"})
    streamed.chunks = streamed.stream_dict_value("a")
    next(streamed.chunks)  # the open stream and the inner walk held as well
    return streamed.chunks


@pytest.mark.parametrize("make", [
    _encoder_through_its_file,
    _encoder_through_its_fields,
    lambda platform: _encoder_through_its_file(platform, _Encoder),
    _response_through_its_headers,
    _section_walk_through_its_parser,
    _page_iterator_through_its_function,
    _chunks_through_their_stream,
    _chunks_through_their_dict,
], ids=["encoder-file", "encoder-fields", "encoder-subclass-file", "response-headers", "section-walk-parser",
        "page-iterator-function", "chunks-stream", "chunks-dict"])
def test_a_cycle_through_a_native_object_is_collected(platform, make):
    gc.collect()
    alive = weakref.ref(make(platform))
    gc.collect()
    assert alive() is None


def test_objects_that_hold_no_value_yet_survive_a_collection():
    # __new__ alone makes an instance without a native value; the collector must pass it by.
    out = run_python("""
        import gc
        from kalvos.core import _MultipartEncoder, _Response
        held = [_MultipartEncoder.__new__(_MultipartEncoder), _Response.__new__(_Response)]
        gc.collect()
        print("collected", len(held))
    """)
    assert out == ["collected", "2"]

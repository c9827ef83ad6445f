"""Word-processor templates: the components and their forms, and rendering over the wire."""
import base64
import io
import json

import pytest

from kalvos.core import File, _Context
from kalvos.errors import InternalError, WordFileError
from kalvos.external import word as wd
from kalvos.external.word import (WordFileComponent, WordFileImage, WordFileResult, WordFileTag, WordFileTemplate,
                                  render_word_file)

from _documents_support import in_app, kit_requests, road  # noqa: F401 (fixtures)

FILL = "fillwordfile/v3/jobs/"
DOCX = b"PK\x03\x04 word/document.xml \x00\xfe" * 30
PNG = b"\x89PNG\r\n\x1a\n" + bytes(range(200))
INVALID = ("The identifier is invalid. The identifier should be a string that starts with a letter or underscore, "
           "followed by zero or more letters, digits, or underscores. This initial string can then be followed by "
           "zero or more occurrences of a dot (.) followed by another string with the same composition.")


def rendering(road):
    road.service(FILL, lambda payload, body: (b"rendered:" + payload[:20], {"ignored": True}))


def test_module_declarations():
    assert wd.__all__ == ["render_word_file", "WordFileComponent", "WordFileImage", "WordFileResult", "WordFileTag",
                          "WordFileTemplate"]
    order = [n for n in vars(wd) if n in {"WordFileComponent", "WordFileTag", "WordFileImage", "WordFileResult",
                                          "WordFileTemplate", "render_word_file", "_create_fill_word_file_request_body",
                                          "_call_fill_word_file_addon"}]
    assert order == ["WordFileComponent", "WordFileTag", "WordFileImage", "WordFileResult", "WordFileTemplate",
                     "render_word_file", "_create_fill_word_file_request_body", "_call_fill_word_file_addon"]
    assert WordFileResult.__doc__ is None


def test_component_base_is_abstract_and_its_body_is_reachable():
    with pytest.raises(TypeError, match="abstract"):
        WordFileComponent("x")

    class Partial(WordFileComponent):
        def _serialize(self):
            return super()._serialize()

    with pytest.raises(TypeError, match="abstract"):
        Partial("x")

    class Mine(Partial):
        def __init__(self, identifier):
            super().__init__(identifier)

    mine = Mine("x")
    assert mine.identifier == "x"
    with pytest.raises(NotImplementedError):
        mine._serialize()


@pytest.mark.parametrize("component, form", [
    (WordFileTag("x", 1), {"x": {"value": 1}}),
    (WordFileTag(identifier="t", value=[1, "é", None]), {"t": {"value": [1, "é", None]}}),
    (WordFileImage(io.BytesIO(PNG), "img"),
     {"img": {"value": base64.b64encode(PNG).decode(), "type": "image", "width": None, "height": None}}),
    (WordFileImage(io.BytesIO(PNG), "img", width=100),
     {"img": {"value": base64.b64encode(PNG).decode(), "type": "image", "width": 100, "height": None}}),
    (WordFileImage(io.BytesIO(b""), "empty", 1, 2), {"empty": {"value": "", "type": "image", "width": 1, "height": 2}}),
], ids=["tag", "tag-list", "image", "image-width", "image-empty"])
def test_component_forms(component, form):
    got = component._serialize()
    assert got == form
    assert [list(v) for v in got.values()] == [list(v) for v in form.values()]


def test_a_tag_serialises_its_current_value_and_an_image_its_content_at_construction():
    tag = WordFileTag("x", 1)
    tag.value = 2
    assert tag._serialize() == {"x": {"value": 2}}
    stream = io.BytesIO(PNG)
    stream.seek(50)
    image = WordFileImage(stream, "img")
    assert image.file_content == base64.b64encode(PNG).decode() and stream.tell() == 50
    stream.write(b"later")
    assert image.file_content == base64.b64encode(PNG).decode()
    with pytest.raises(TypeError):
        WordFileImage(io.StringIO("text"), "img")


def test_image_from_path_matches_a_stream_and_closes_the_file(tmp_path, monkeypatch):
    path = tmp_path / "logo.png"
    path.write_bytes(PNG)
    opened = []

    class Mine(WordFileImage):
        def __init__(self, file, identifier, width=None, height=None):
            opened.append(file)
            super().__init__(file, identifier, width, height)

    image = Mine.from_path(path, "logo", 10)
    assert type(image) is Mine and (image.width, image.height) == (10, None)
    assert image.file_content == WordFileImage(io.BytesIO(PNG), "logo").file_content
    assert opened[0].closed
    with pytest.raises(FileNotFoundError):
        WordFileImage.from_path(tmp_path / "missing.png", "x")


def test_render_word_file_travels_the_road_and_sends_one_ascii_payload(road, platform, other_origin):
    rendering(road)
    template = io.BytesIO(DOCX)
    template.seek(11)
    components = [WordFileTag("name", "Zoë ☃"), WordFileImage(io.BytesIO(PNG), "sig.logo", height=20),
                  WordFileTag("n", None)]
    result = render_word_file(template, components)
    assert template.tell() == 11

    assert road.events[:5] == [("reserve", "slot-1"), ("upload", "slot-1"), ("reserve", "slot-2"), ("service", FILL),
                               ("download", "slot-1")]
    payload = road.files["slot-1"]
    payload.decode("ascii")
    expected = {"file_content": base64.b64encode(DOCX).decode(),
                "tags": {"name": {"value": "Zoë ☃"},
                         "sig.logo": {"value": base64.b64encode(PNG).decode(), "type": "image", "width": None,
                                      "height": 20},
                         "n": {"value": None}}}
    assert payload == json.dumps(expected).encode()
    [body] = road.bodies[FILL]
    assert list(body) == ["download_url", "result_upload_url", "result_upload_kwargs", "result_download_url"]
    assert body == {"download_url": other_origin.url + "temp/download/slot-1",
                    "result_upload_url": other_origin.url + "temp/upload/",
                    "result_upload_kwargs": {"key": "slot-2", "policy": "p-slot-2"},
                    "result_download_url": other_origin.url + "temp/download/slot-2"}
    assert isinstance(result, File) and result.getvalue_binary() == b"rendered:" + payload[:20]
    assert kit_requests(platform) == [("POST", "/storage/temporary_file/"), ("POST", "/storage/temporary_file/"),
                                      ("POST", "/" + FILL)]
    assert all(r.header("authorization") is None for r in other_origin.requests)


def test_template_from_path_at_its_end_renders_whole_twice(road, tmp_path):
    rendering(road)
    path = tmp_path / "t.docx"
    path.write_bytes(DOCX)
    template = WordFileTemplate.from_path(path, [])
    assert template._file.tell() == len(DOCX)
    with pytest.raises(WordFileError, match="^Render template first before trying to get results$"):
        template.result
    first = template.render()
    second = template.render()
    for key in ("slot-1", "slot-3"):
        assert road.uploaded_json(key) == {"file_content": base64.b64encode(DOCX).decode(), "tags": {}}
    assert template._file.tell() == len(DOCX)
    assert isinstance(second, WordFileResult) and template.result is second and first is not second
    assert second.file_content.startswith(b"rendered:")


def test_from_path_passes_buffer_and_components_by_position(tmp_path):
    path = tmp_path / "t.docx"
    path.write_bytes(b"abc")

    class Mine(WordFileTemplate):
        def __init__(self, file, components, /):
            super().__init__(file, components)

    components = []
    made = Mine.from_path(str(path), components)
    assert type(made) is Mine and made._file.getvalue() == b"abc" and made._components is components


@pytest.mark.parametrize("identifier", ["a", "_x1_", "a.b_2.c", "Name.sub"])
def test_valid_identifiers_render(road, identifier):
    rendering(road)
    render_word_file(io.BytesIO(DOCX), [WordFileTag(identifier, 1)])
    assert list(road.uploaded_json("slot-1")["tags"]) == [identifier]


@pytest.mark.parametrize("components, error, message", [
    ([WordFileTag("1a", 1)], ValueError, INVALID),
    ([WordFileTag("a-b", 1)], ValueError, INVALID),
    ([WordFileTag("a b", 1)], ValueError, INVALID),
    ([WordFileTag("a..b", 1)], ValueError, INVALID),
    ([WordFileTag("a.", 1)], ValueError, INVALID),
    ([WordFileTag("", 1)], ValueError, INVALID),
    ([WordFileTag("a\n", 1)], ValueError, INVALID),
    ([WordFileTag("é", 1)], ValueError, INVALID),
    ([WordFileTag(3, 1)], ValueError, INVALID),
    ([WordFileTag("x", 1), WordFileImage(io.BytesIO(PNG), "x")], WordFileError, "There are two equal tags: x"),
    ([WordFileTag("x", object())], TypeError, "Object of type object is not JSON serializable"),
], ids=["digit", "hyphen", "blank", "two-dots", "end-dot", "empty", "newline", "non-ascii", "not-text", "twice",
        "not-json"])
def test_refused_components_send_nothing(road, platform, other_origin, components, error, message):
    rendering(road)
    template = WordFileTemplate(io.BytesIO(DOCX), components)
    with pytest.raises(error) as caught:
        template.render()
    assert str(caught.value) == message
    assert kit_requests(platform) == [] and other_origin.requests == []
    assert template._result is None


def test_a_failing_template_stream_sends_nothing(road, platform):
    class Unseekable(io.RawIOBase):
        def readable(self):
            return True

        def tell(self):
            raise OSError("no position")

    with pytest.raises(OSError, match="no position"):
        render_word_file(Unseekable(), [])
    with pytest.raises(TypeError):
        render_word_file(io.StringIO("text"), [])
    assert platform.requests == []


@pytest.mark.parametrize("error, raised", [("TemplateSyntaxError", WordFileError), ("Other", InternalError)])
def test_service_errors(road, platform, error, raised):
    platform.addon(FILL, error=error, message="unexpected '}'")
    template = WordFileTemplate(io.BytesIO(DOCX), [])
    with pytest.raises(raised):
        template.render()
    assert template._result is None


def test_a_failed_render_keeps_the_earlier_result(road, platform):
    rendering(road)
    template = WordFileTemplate(io.BytesIO(DOCX), [])
    first = template.render()
    platform.addon(FILL, error="TemplateSyntaxError")
    with pytest.raises(WordFileError):
        template.render()
    assert template.result is first


def test_word_file_result_takes_its_content_by_keyword_only():
    with pytest.raises(TypeError):
        WordFileResult(b"x")
    with pytest.raises(ValueError, match="^This result does not have file_content$"):
        WordFileResult().file_content
    assert WordFileResult(file_content=b"").file_content == b""


def test_no_token_sends_nothing(platform, monkeypatch):
    monkeypatch.setattr(_Context, "job_token", None)
    with pytest.raises(EnvironmentError, match="^Token is not set$"):
        render_word_file(io.BytesIO(DOCX), [])
    assert platform.requests == []


def test_module_names_are_read_when_the_call_runs(monkeypatch):
    calls = []
    monkeypatch.setattr(wd, "_validate_jinja_identifier", lambda identifier: True)
    monkeypatch.setattr(wd, "_post_on_addon_endpoint",
                        lambda path, body, *, timeout, error_mapping: calls.append((path, timeout, error_mapping)))

    class FakeAPI:
        def _upload_temporary_file(self, stream):
            calls.append(json.loads(stream.read()))
            return "down"

        def _generate_temporary_file_urls(self):
            return "up", {}, "result"

    monkeypatch.setattr(wd, "API", FakeAPI)
    body = wd._create_fill_word_file_request_body(template=io.BytesIO(b"t"), components=[WordFileTag("not valid", 1)])
    assert body == {"download_url": "down", "result_upload_url": "up", "result_upload_kwargs": {},
                    "result_download_url": "result"}
    assert wd._call_fill_word_file_addon(body) is None
    assert calls == [{"file_content": "dA==", "tags": {"not valid": {"value": 1}}},
                     (FILL, 60, {"TemplateSyntaxError": WordFileError})]

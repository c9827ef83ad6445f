"""Label and ImageResult."""
import base64
import io

import pytest

from kalvos.core import File
from kalvos.geometry import Point
from kalvos.views import ImageResult, Label


def test_label_holds_point_and_text():
    p = Point(1.5, 2)
    label = Label(p, "clay")
    assert label.point is p and label.text == "clay"


@pytest.mark.parametrize("args, fragment", [(((1, 2), "t"), "must be a Point"), ((Point(0, 0), 5), "must be a str")])
def test_label_refuses_bad_arguments(args, fragment):
    with pytest.raises(TypeError, match=fragment):
        Label(*args)


@pytest.mark.parametrize("image, content", [
    (io.BytesIO(b"\x89PNG"), b"\x89PNG"),
    (io.StringIO("<svg/>"), b"<svg/>"),
    (File.from_data(b"jpeg"), b"jpeg"),
])
def test_image_result_serialises_its_content(image, content):
    result = ImageResult(image)
    assert result._view_type_name == "image"
    assert base64.b64decode(result._serialize()["image"]) == content


def test_image_result_refuses_other_values():
    with pytest.raises(TypeError, match="bytes"):
        ImageResult(b"raw")


@pytest.mark.parametrize("text", ["#ff00\udc80", "\udc80" * 6, "\u00e9" * 3])
def test_a_colour_text_beyond_ascii_is_refused_as_malformed(text):
    from kalvos.core import Color
    with pytest.raises(ValueError, match="^Invalid hex color .*: expected 6 hexadecimal digits"):
        Color.from_hex(text)

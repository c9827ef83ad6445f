from io import BytesIO, StringIO
from typing import Union

from .core import File
from .geometry import Point

class Label:
    point: Point
    text: str
    def __init__(self, point: Point, text: str) -> None: ...

class ImageResult:
    _view_type_name: str
    image: Union[File, BytesIO, StringIO]
    def __init__(self, image: Union[File, BytesIO, StringIO]) -> None: ...
    def _serialize(self) -> dict: ...

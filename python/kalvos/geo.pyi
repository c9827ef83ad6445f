import base64 as base64
import functools as functools
import math as math
import os as os
import warnings as warnings
from abc import ABC as ABC, abstractmethod as abstractmethod
from io import BytesIO as BytesIO, StringIO as StringIO
from typing import Any, Dict as Dict, List as List, Optional as Optional, Tuple as Tuple, Union as Union, cast as cast

import matplotlib.pyplot as plt  # type: ignore[import]
import numpy as np
import pandas as pd  # type: ignore[import]
from matplotlib.patches import Rectangle as Rectangle  # type: ignore[import]
from munch import Munch as Munch, munchify as munchify, unmunchify as unmunchify  # type: ignore[import]

from kalvos.core import Color as Color, File as File, ISCLOSE_ATOL as ISCLOSE_ATOL, ISCLOSE_RTOL as ISCLOSE_RTOL
from kalvos.core import _post_on_addon_endpoint as _post_on_addon_endpoint
from kalvos.errors import GEFClassificationError as GEFClassificationError, GEFParsingError as GEFParsingError
from kalvos.geometry import (
    CircularExtrusion as CircularExtrusion,
    Group as Group,
    Line as Line,
    Material as Material,
    Point as Point,
    Polygon as Polygon,
    Polyline as Polyline,
    TransformableObject as TransformableObject,
)
from kalvos.views import Label as Label

GEFParsingException = GEFParsingError

class Soil:
    name: str
    properties: Munch
    _color: Color
    def __init__(self, name: str, color: Color, properties: Union[dict, Munch] = None) -> None: ...
    @classmethod
    def from_dict(cls, d: Union[dict, Munch]) -> "Soil": ...
    def __eq__(self, other: Any) -> bool: ...
    __hash__: None  # type: ignore[assignment]
    @property
    def color(self) -> Color: ...
    def update_properties(self, properties: Union[dict, Munch]) -> None: ...
    def serialize(self) -> dict: ...

class UndefinedSoil(Soil):
    def __init__(self) -> None: ...

class SoilLayer:
    soil: Soil
    top_of_layer: float
    bottom_of_layer: float
    properties: Munch
    def __init__(self, soil: Soil, top_of_layer: float, bottom_of_layer: float,
                 properties: Union[dict, Munch] = None) -> None: ...
    @classmethod
    def from_dict(cls, soil_layer_dict: Union[dict, Munch]) -> "SoilLayer": ...
    @property
    def thickness(self) -> float: ...
    def serialize(self) -> dict: ...
    def update_soil_properties(self, properties: Union[dict, Munch]) -> None: ...
    def update_properties(self, properties: Union[dict, Munch]) -> None: ...

class SoilLayout:
    layers: List[SoilLayer]
    def __init__(self, soil_layers: List[SoilLayer]) -> None: ...
    @classmethod
    def from_dict(cls, soil_layout_dict: Union[Dict[str, List], Munch]) -> "SoilLayout": ...
    def serialize(self) -> dict: ...
    @property
    def top(self) -> float: ...
    @property
    def bottom(self) -> float: ...
    @property
    def number_of_layers(self) -> int: ...
    def append(self, layer: SoilLayer) -> None: ...
    def filter_unique_soils(self) -> List[Soil]: ...

class PositionalSoilLayout(SoilLayout):
    x: float
    def __init__(self, x: float, soil_layers: List[SoilLayer]) -> None: ...
    @classmethod
    def from_dict(cls, positional_soil_layout_dict: Union[dict, Munch]) -> "PositionalSoilLayout": ...  # type: ignore[override]
    def serialize(self) -> dict: ...

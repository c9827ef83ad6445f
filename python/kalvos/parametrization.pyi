import copy as copy
import datetime as datetime
import logging
import math as math
import numbers as numbers
import warnings as warnings
from abc import ABC, abstractmethod as abstractmethod
from collections import OrderedDict
from inspect import getfullargspec as getfullargspec, signature as signature
from typing import Any, Callable, Dict, List, Literal as Literal, Optional, Sequence, Tuple, Type as Type, Union
from typing import cast as cast

import numpy as np
from munch import Munch, munchify as munchify  # type: ignore[import]

from .core import ISCLOSE_ATOL as ISCLOSE_ATOL, Color as Color, _OrderedClass, _removed_argument_deprecation
from .errors import UserError as UserError, _ParamNotFoundError as _ParamNotFoundError
from .geometry import GeoPoint as GeoPoint, GeoPolygon as GeoPolygon, GeoPolyline as GeoPolyline
from .hubclient import API as API, Entity as Entity, FileResource as FileResource, _API

# ---------------------------------------------------------------------------------------------------
# Module top level

__all__ = [
    "ActionButton",
    "BooleanField",
    "ColorField",
    "DateField",
    "DownloadButton",
    "HiddenField",
    "Image",
    "IntegerField",
    "Interaction",
    "LineBreak",
    "MapSelectInteraction",
    "NumberField",
    "OptimizationButton",
    "OutputField",
    "Page",
    "Parametrization",
    "KalvosParametrization",
    "Section",
    "SetParamsButton",
    "Step",
    "Tab",
    "Text",
    "TextAreaField",
    "TextField",
]

logger: logging.Logger

MinMaxType = Union[float, Callable]
ValueType = Union[float, str, bool, Callable]
VisibleType = Union[bool, Callable]

_DATE_FORMAT: str
_DATETIME_FORMAT: str
_PARAMS_BLACKLIST: set

# ---------------------------------------------------------------------------------------------------
# Attribute container

class _AttrGroup:
    _attrs: OrderedDict
    def __init__(self) -> "None": ...
    def __getattr__(self, name: "str") -> "Any": ...
    def __setattr__(self, name: "str", value: "Any") -> "None": ...

# ---------------------------------------------------------------------------------------------------
# Field base

class Field(ABC):
    def __init__(
        self,
        *,
        ui_name: "str",
        name: "Optional[str]" = None,
        prefix: "Optional[str]" = None,
        suffix: "Optional[str]" = None,
        default: "Any" = None,
        flex: "Optional[int]" = None,
        visible: "VisibleType" = True,
        description: "Optional[str]" = None,
    ): ...
    @property
    @abstractmethod
    def _type(self) -> "str": ...
    @classmethod
    def _handle_visible_constraint(
        cls,
        constraint: "VisibleType",
        params: "Munch",
        dynamic_array_name: "Optional[str]" = None,
        *,
        entity_id: "int",
        entity_name: "str",
        workspace_id: "int",
    ) -> "Tuple[Optional[Union[bool, List[bool]]], Optional[dict]]": ...
    @classmethod
    def _get_visibility(
        cls,
        visible: "VisibleType",
        params: "Munch",
        dynamic_array_name: "Optional[str]",
        *,
        entity_id: "int",
        entity_name: "str",
        workspace_id: "int",
    ) -> "Union[bool, List[bool]]": ...
    @staticmethod
    def _get_valid_visible_evaluation(
        operand: "VisibleType", params: "Munch", *, entity_id: "int", entity_name: "str", workspace_id: "int"
    ) -> "Union[bool, List[bool]]": ...
    @classmethod
    def _get_min_max(
        cls,
        constraint: "Optional[MinMaxType]",
        params: "Munch",
        dynamic_array_name: "Optional[str]" = None,
        *,
        entity_id: "int",
        entity_name: "str",
        workspace_id: "int",
    ) -> "Optional[Union[float, list]]": ...
    @staticmethod
    def _get_valid_min_max_evaluation(
        operand: "Callable",
        params: "Munch",
        *,
        entity_id: "int",
        entity_name: "str",
        workspace_id: "int",
    ) -> "Optional[float]": ...
    @abstractmethod
    def _specific_validation(self, value: "Any", params: "Union[dict, Munch]") -> "None": ...
    @abstractmethod
    def _generate_entity_type(self, name: "str") -> "dict": ...
    @abstractmethod
    def _generate(
        self,
        name: "str",
        params: "Munch",
        *,
        entity_id: "int",
        entity_name: "str",
        workspace_id: "int",
        dynamic_array_name: "Optional[str]" = None,
    ) -> "Dict[str, Union[dict, list]]": ...
    def _default_generate(
        self,
        name: "str",
        params: "Munch",
        *,
        entity_id: "int",
        entity_name: "str",
        workspace_id: "int",
        dynamic_array_name: "Optional[str]" = None,
    ) -> "dict": ...

# ---------------------------------------------------------------------------------------------------
# Form root and groups

class Parametrization(metaclass=_OrderedClass):
    __fields__: Tuple[str, ...]
    _width: Optional[int]
    def __init__(self, *, width: "Optional[int]" = None): ...
    def _validate_field_name(self, parametrization: "list") -> "None": ...
    def _generate_entity_type(self) -> "list": ...
    def _generate(
        self, params: "Munch", entity_id: "int", entity_name: "str", workspace_id: "int"
    ) -> "Dict[str, Union[dict, list]]": ...

KalvosParametrization = Parametrization

class _Group(_AttrGroup):
    def __init__(
        self,
        title: "str",
        description: "Optional[str]" = None,
        visible: "Union[bool, Callable]" = True,
    ): ...
    @property
    @abstractmethod
    def _type(self) -> "str": ...
    @abstractmethod
    def _specific_validation(self, name: "str") -> "None": ...
    def _generate_entity_type(self, name: "str") -> "dict": ...
    def _generate(
        self, name: "str", params: "Munch", *, entity_id: "int", entity_name: "str", workspace_id: "int"
    ) -> "Dict[str, Union[dict, list]]": ...

class Page(_Group):
    _type: str
    def __init__(
        self,
        title: "str",
        *,
        views: "Optional[Union[str, Sequence[str]]]" = None,
        description: "Optional[str]" = None,
        visible: "Union[bool, Callable]" = True,
        width: "Optional[int]" = None,
    ): ...
    def _specific_validation(self, name: "str") -> "None": ...
    def _generate_entity_type(self, name: "str") -> "dict": ...

class Step(Page):
    _type: str
    def __init__(
        self,
        title: "str",
        *,
        views: "Optional[Union[str, Sequence[str]]]" = None,
        description: "Optional[str]" = None,
        enabled: "Union[bool, Callable]" = True,
        previous_label: "Optional[str]" = None,
        next_label: "Optional[str]" = None,
        on_next: "Optional[Callable]" = None,
        width: "Optional[int]" = None,
    ): ...
    def _generate_entity_type(self, name: "str") -> "dict": ...
    def _generate(
        self, name: "str", params: "Munch", *, entity_id: "int", entity_name: "str", workspace_id: "int"
    ) -> "Dict[str, Union[dict, list]]": ...
    @classmethod
    def _handle_step_enabled_constraint(
        cls,
        constraint: "Union[bool, Callable]",
        params: "Munch",
        *,
        entity_id: "int",
        entity_name: "str",
        workspace_id: "int",
    ) -> "Tuple[Optional[bool], Optional[dict]]": ...
    @staticmethod
    def _get_step_enabled(
        operand: "Union[bool, Callable]",
        params: "Munch",
        *,
        entity_id: "int",
        entity_name: "str",
        workspace_id: "int",
    ) -> "bool": ...

class Tab(_Group):
    _type: str
    def __init__(
        self,
        title: "str",
        *,
        description: "Optional[str]" = None,
        visible: "Union[bool, Callable]" = True,
    ): ...
    def _specific_validation(self, name: "str") -> "None": ...

class Section(_Group):
    _type: str
    def __init__(
        self,
        title: "str",
        *,
        description: "Optional[str]" = None,
        visible: "Union[bool, Callable]" = True,
    ): ...
    def _specific_validation(self, name: "str") -> "None": ...

# ---------------------------------------------------------------------------------------------------
# Module functions and the field-type table

def _get_key_recursive(params: "Union[dict, Munch]", key: "str") -> "Any": ...
def _set_key_recursive(params: "Union[dict, Munch]", key: "str", value: "Any") -> "None": ...
def _add_key_recursive(dictionary: "dict", keys: "Union[str, List[str]]", value: "Any") -> "dict": ...

_FIELD_TYPE_MAPPING: Dict[str, Type[Field]]

def _serialize_params(params: "Union[dict, Munch]") -> "dict": ...
def _deserialize_params(
    param_types: "Optional[dict]", params: "Union[dict, Munch]", workspace_id: "Optional[int]" = None, api: "Optional[_API]" = None
) -> "Munch": ...
def _deserialize_summary(summary: "dict") -> "Munch": ...

# ---------------------------------------------------------------------------------------------------
# Fields, buttons, interactions, lookups, dynamic arrays and tables

# ---------------------------------------------------------------------------------------------------
# Interactions and action buttons

class Interaction(ABC):
    @abstractmethod
    def __init__(self, view: "str", selection: "Optional[Sequence[str]]" = None): ...
    @property
    @abstractmethod
    def _type(self) -> "str": ...
    @abstractmethod
    def _serialize(self) -> "dict": ...

class MapSelectInteraction(Interaction):
    _type: str
    def __init__(
        self, view: "str", *, selection: "Optional[Sequence[str]]" = None, min_select: "int" = 1, max_select: "Optional[int]" = None
    ): ...
    def _serialize(self) -> "dict": ...

class _ActionButton(ABC):
    def __init__(
        self,
        ui_name: "str",
        method: "str",
        longpoll: "bool",
        visible: "VisibleType",
        always_available: "bool",
        flex: "Optional[int]",
        description: "Optional[str]",
        interaction: "Optional[Interaction]" = None,
    ): ...
    @property
    @abstractmethod
    def _button_type(self) -> "str": ...
    def _generate_entity_type(self, name: "str") -> "dict": ...
    def _generate(
        self, name: "str", params: "Munch", *, entity_id: "int", entity_name: "str", workspace_id: "int"
    ) -> "dict": ...

class DownloadButton(_ActionButton):
    _button_type: str
    def __init__(
        self,
        ui_name: "str",
        method: "str",
        longpoll: "bool" = False,
        *,
        visible: "VisibleType" = True,
        always_available: "bool" = False,
        flex: "Optional[int]" = None,
        description: "Optional[str]" = None,
        interaction: "Optional[Interaction]" = None,
    ): ...

class ActionButton(_ActionButton):
    _button_type: str
    def __init__(
        self,
        ui_name: "str",
        method: "str",
        longpoll: "bool" = True,
        *,
        visible: "VisibleType" = True,
        always_available: "bool" = False,
        flex: "Optional[int]" = None,
        description: "Optional[str]" = None,
        interaction: "Optional[Interaction]" = None,
    ): ...

AnalyseButton = ActionButton

class OptimizationButton(_ActionButton):
    _button_type: str
    def __init__(
        self,
        ui_name: "str",
        method: "str",
        longpoll: "bool" = True,
        *,
        visible: "VisibleType" = True,
        always_available: "bool" = False,
        flex: "Optional[int]" = None,
        description: "Optional[str]" = None,
        interaction: "Optional[Interaction]" = None,
    ): ...

OptimiseButton = OptimizationButton

class SetParamsButton(_ActionButton):
    _button_type: str
    def __init__(
        self,
        ui_name: "str",
        method: "str",
        longpoll: "bool" = True,
        *,
        visible: "VisibleType" = True,
        always_available: "bool" = False,
        flex: "Optional[int]" = None,
        description: "Optional[str]" = None,
        interaction: "Optional[Interaction]" = None,
    ): ...

# ---------------------------------------------------------------------------------------------------
# Value fields

class ColorField(Field):
    _type: str
    def __init__(
        self,
        ui_name: "str",
        name: "Optional[str]" = None,
        *,
        default: "Optional[Color]" = None,
        flex: "Optional[int]" = None,
        visible: "VisibleType" = True,
        description: "Optional[str]" = None,
    ): ...
    def _specific_validation(self, value: "Any", params: "Union[dict, Munch]") -> "None": ...
    def _generate_entity_type(self, name: "str") -> "dict": ...
    def _generate(
        self,
        name: "str",
        params: "Munch",
        *,
        entity_id: "int",
        entity_name: "str",
        workspace_id: "int",
        dynamic_array_name: "Optional[str]" = None,
    ) -> "dict": ...
    @staticmethod
    def _serialize_param(value: "Color") -> "Dict[str, int]": ...
    @staticmethod
    def _deserialize_param(value: "Any", workspace_id: "Optional[int]" = None, api: "Optional[_API]" = None) -> "Optional[Color]": ...

class DateField(Field):
    _type: str
    def __init__(
        self,
        ui_name: "str",
        name: "Optional[str]" = None,
        *,
        default: "Optional[datetime.date]" = None,
        flex: "Optional[int]" = None,
        visible: "VisibleType" = True,
        description: "Optional[str]" = None,
    ): ...
    def _specific_validation(self, value: "Any", params: "Union[dict, Munch]") -> "None": ...
    def _generate_entity_type(self, name: "str") -> "dict": ...
    def _generate(
        self,
        name: "str",
        params: "Munch",
        *,
        entity_id: "int",
        entity_name: "str",
        workspace_id: "int",
        dynamic_array_name: "Optional[str]" = None,
    ) -> "dict": ...
    @staticmethod
    def _serialize_param(value: "datetime.date") -> "str": ...
    @staticmethod
    def _deserialize_param(
        value: "Any", workspace_id: "Optional[int]" = None, api: "Optional[_API]" = None
    ) -> "Optional[datetime.date]": ...

class NumberField(Field):
    _type: str
    def __init__(
        self,
        ui_name: "str",
        name: "Optional[str]" = None,
        prefix: "Optional[str]" = None,
        *,
        suffix: "Optional[str]" = None,
        default: "Optional[float]" = None,
        step: "Optional[float]" = None,
        min: "Optional[MinMaxType]" = None,
        max: "Optional[MinMaxType]" = None,
        num_decimals: "Optional[int]" = None,
        visible: "VisibleType" = True,
        flex: "Optional[int]" = None,
        variant: "str" = "standard",
        description: "Optional[str]" = None,
    ): ...
    def _validate_parameters(self) -> "None": ...
    def _specific_validation(self, value: "Any", params: "Optional[Union[dict, Munch]]" = None) -> "None": ...
    def _generate_entity_type(self, name: "str") -> "dict": ...
    def _generate(
        self,
        name: "str",
        params: "Munch",
        *,
        entity_id: "int",
        entity_name: "str",
        workspace_id: "int",
        dynamic_array_name: "Optional[str]" = None,
    ) -> "Dict[str, Union[dict, list]]": ...
    def _handle_min_max_constraint(
        self,
        params: "Munch",
        dynamic_array_name: "Optional[str]" = None,
        *,
        origin: "str",
        entity_id: "int",
        entity_name: "str",
        workspace_id: "int",
    ) -> "Tuple[Optional[Union[float, list]], Optional[dict]]": ...
    def _handle_min_constraint(
        self, params: "Munch", dynamic_array_name: "Optional[str]" = None, *, entity_id: "int", entity_name: "str",
        workspace_id: "int",
    ) -> "Tuple[Optional[Union[float, list]], Optional[dict]]": ...
    def _handle_max_constraint(
        self, params: "Munch", dynamic_array_name: "Optional[str]" = None, *, entity_id: "int", entity_name: "str",
        workspace_id: "int",
    ) -> "Tuple[Optional[Union[float, list]], Optional[dict]]": ...

class IntegerField(NumberField):
    _type: str
    def __init__(
        self,
        ui_name: "str",
        name: "Optional[str]" = None,
        prefix: "Optional[str]" = None,
        *,
        suffix: "Optional[str]" = None,
        default: "Optional[int]" = None,
        step: "Optional[int]" = None,
        min: "Optional[MinMaxType]" = None,
        max: "Optional[MinMaxType]" = None,
        visible: "VisibleType" = True,
        flex: "Optional[int]" = None,
        description: "Optional[str]" = None,
    ): ...

# ---------------------------------------------------------------------------------------------------
# Text, output and boolean fields

class TextField(Field):
    _type: str
    def __init__(
        self,
        ui_name: "str",
        name: "Optional[str]" = None,
        prefix: "Optional[str]" = None,
        *,
        suffix: "Optional[str]" = None,
        default: "Optional[str]" = None,
        visible: "VisibleType" = True,
        flex: "Optional[int]" = None,
        description: "Optional[str]" = None,
    ): ...
    def _specific_validation(self, value: "Any", params: "Optional[Union[dict, Munch]]" = None) -> "None": ...
    def _generate_entity_type(self, name: "str") -> "dict": ...
    def _generate(
        self,
        name: "str",
        params: "Munch",
        *,
        entity_id: "int",
        entity_name: "str",
        workspace_id: "int",
        dynamic_array_name: "Optional[str]" = None,
    ) -> "Dict[str, Any]": ...

class OutputField:
    _type: str
    def __init__(
        self,
        ui_name: "str",
        *,
        value: "Optional[ValueType]" = None,
        prefix: "Optional[str]" = None,
        suffix: "Optional[str]" = None,
        visible: "VisibleType" = True,
        flex: "Optional[int]" = None,
        description: "Optional[str]" = None,
    ): ...
    def _generate_entity_type(self, name: "str") -> "dict": ...
    def _generate(
        self,
        name: "str",
        params: "Munch",
        *,
        entity_id: "int",
        entity_name: "str",
        workspace_id: "int",
        dynamic_array_name: "Optional[str]" = None,
    ) -> "Dict[str, Any]": ...
    def _handle_value(
        self, params: "Munch", dynamic_array_name: "Optional[str]" = None, *, entity_id: "int", entity_name: "str",
        workspace_id: "int",
    ) -> "Tuple[Union[list, Any], Optional[dict]]": ...

class LineBreak:
    _type: str
    def __init__(self) -> "None": ...
    def _generate_entity_type(self, name: "str") -> "dict": ...
    def _generate(
        self,
        name: "str",
        params: "Munch",
        *,
        entity_id: "int",
        entity_name: "str",
        workspace_id: "int",
        dynamic_array_name: "Optional[str]" = None,
    ) -> "Dict[str, Any]": ...

class BooleanField(Field):
    _type: str
    def __init__(
        self,
        ui_name: "str",
        name: "Optional[str]" = None,
        *,
        default: "Optional[bool]" = None,
        visible: "VisibleType" = True,
        flex: "Optional[int]" = None,
        always_available: "bool" = False,
        description: "Optional[str]" = None,
    ): ...
    def _specific_validation(self, value: "Any", params: "Optional[Union[dict, Munch]]" = None) -> "None": ...
    def _generate_entity_type(self, name: "str") -> "dict": ...
    def _generate(
        self,
        name: "str",
        params: "Munch",
        *,
        entity_id: "int",
        entity_name: "str",
        workspace_id: "int",
        dynamic_array_name: "Optional[str]" = None,
    ) -> "Dict[str, Any]": ...

ToggleButton = BooleanField

# ---------------------------------------------------------------------------------------------------
# Text area and static content

class TextAreaField(Field):
    _type: str
    def __init__(
        self,
        ui_name: "str",
        name: "Optional[str]" = None,
        default: "Optional[str]" = None,
        visible: "VisibleType" = True,
        flex: "int" = 100,
        *,
        description: "Optional[str]" = None,
    ): ...
    def _generate_entity_type(self, name: "str") -> "dict": ...
    def _generate(
        self,
        name: "str",
        params: "Munch",
        *,
        entity_id: "int",
        entity_name: "str",
        workspace_id: "int",
        dynamic_array_name: "Optional[str]" = None,
    ) -> "Dict[str, Any]": ...
    def _specific_validation(self, value: "Any", params: "Optional[Union[dict, Munch]]" = None) -> "None": ...

TextAreaInput = TextAreaField

class Text(Field):
    _type: str
    def __init__(self, value: "str", *, visible: "VisibleType" = True, flex: "int" = 100): ...
    def _specific_validation(self, value: "Any", params: "Union[dict, Munch]") -> "None": ...
    def _generate_entity_type(self, name: "str") -> "Dict[str, Any]": ...
    def _generate(
        self,
        name: "str",
        params: "Munch",
        *,
        entity_id: "int",
        entity_name: "str",
        workspace_id: "int",
        dynamic_array_name: "Optional[str]" = None,
    ) -> "Dict[str, Any]": ...

class Image(Field):
    _type: str
    def __init__(
        self,
        path: "str",
        *,
        align: "Literal['left', 'center', 'right']" = "center",
        caption: "Optional[str]" = None,
        flex: "int" = 100,
        max_width: "Optional[int]" = None,
        visible: "VisibleType" = True,
    ): ...
    def _specific_validation(self, value: "Any", params: "Union[dict, Munch]") -> "None": ...
    def _generate_entity_type(self, name: "str") -> "Dict[str, Any]": ...
    def _generate(
        self,
        name: "str",
        params: "Munch",
        *,
        entity_id: "int",
        entity_name: "str",
        workspace_id: "int",
        dynamic_array_name: "Optional[str]" = None,
    ) -> "Dict[str, Any]": ...

class HiddenField:
    _type: str
    def __init__(self, ui_name: "str", name: "Optional[str]" = None): ...
    def _generate_entity_type(self, name: "str") -> "dict": ...
    def _generate(
        self,
        name: "str",
        params: "Munch",
        *,
        entity_id: "int",
        entity_name: "str",
        workspace_id: "int",
        dynamic_array_name: "Optional[str]" = None,
    ) -> "Dict[str, Any]": ...

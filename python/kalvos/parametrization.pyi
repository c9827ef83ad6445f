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
from munch import Munch, munchify as munchify

from .core import ISCLOSE_ATOL as ISCLOSE_ATOL, Color as Color, _OrderedClass, _removed_argument_deprecation
from .errors import UserError as UserError, _ParamNotFoundError as _ParamNotFoundError
from .geometry import GeoPoint as GeoPoint, GeoPolygon as GeoPolygon, GeoPolyline as GeoPolyline
from .hubclient import API as API, Entity as Entity, FileResource as FileResource, _API

# ---------------------------------------------------------------------------------------------------
# Module top level

__all__: List[str]

logger: logging.Logger

MinMaxType = Union[float, "Lookup", "FunctionLookup", "RowLookup", Callable]
ValueType = Union[float, str, bool, "BoolOperator", "Lookup", "FunctionLookup", "RowLookup", Callable]
VisibleType = Union[bool, "BoolOperator", "Lookup", "FunctionLookup", "DynamicArrayConstraint", "RowLookup", Callable]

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
        name: "str" = None,
        prefix: "str" = None,
        suffix: "str" = None,
        default: "Any" = None,
        flex: "int" = None,
        visible: "VisibleType" = True,
        description: "str" = None,
    ): ...
    @property
    @abstractmethod
    def _type(self) -> "str": ...
    @classmethod
    def _handle_visible_constraint(
        cls,
        constraint: "VisibleType",
        params: "Munch",
        dynamic_array_name: "str" = None,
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
        dynamic_array_name: "str" = None,
        *,
        entity_id: "int",
        entity_name: "str",
        workspace_id: "int",
    ) -> "Optional[Union[float, list]]": ...
    @staticmethod
    def _get_valid_min_max_evaluation(
        operand: "Union[Lookup, FunctionLookup, RowLookup, Callable]",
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
        dynamic_array_name: "str" = None,
    ) -> "Dict[str, Union[dict, list]]": ...
    def _default_generate(
        self,
        name: "str",
        params: "Munch",
        *,
        entity_id: "int",
        entity_name: "str",
        workspace_id: "int",
        dynamic_array_name: "str" = None,
    ) -> "dict": ...

# ---------------------------------------------------------------------------------------------------
# Form root and groups

class Parametrization(metaclass=_OrderedClass):
    _width: Optional[int]
    def __init__(self, *, width: "int" = None): ...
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
        description: "str" = None,
        visible: "Union[bool, BoolOperator, Lookup, FunctionLookup, Callable]" = True,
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
        views: "Union[str, Sequence[str]]" = None,
        description: "str" = None,
        visible: "Union[bool, BoolOperator, Lookup, FunctionLookup, Callable]" = True,
        width: "int" = None,
    ): ...
    def _specific_validation(self, name: "str") -> "None": ...
    def _generate_entity_type(self, name: "str") -> "dict": ...

class Step(Page):
    _type: str
    def __init__(
        self,
        title: "str",
        *,
        views: "Union[str, Sequence[str]]" = None,
        description: "str" = None,
        enabled: "Union[bool, BoolOperator, Lookup, FunctionLookup, Callable]" = True,
        previous_label: "str" = None,
        next_label: "str" = None,
        on_next: "Callable" = None,
        width: "int" = None,
    ): ...
    def _generate_entity_type(self, name: "str") -> "dict": ...
    def _generate(
        self, name: "str", params: "Munch", *, entity_id: "int", entity_name: "str", workspace_id: "int"
    ) -> "Dict[str, Union[dict, list]]": ...
    @classmethod
    def _handle_step_enabled_constraint(
        cls,
        constraint: "Union[bool, BoolOperator, Lookup, FunctionLookup, Callable]",
        params: "Munch",
        *,
        entity_id: "int",
        entity_name: "str",
        workspace_id: "int",
    ) -> "Tuple[Optional[bool], Optional[dict]]": ...
    @staticmethod
    def _get_step_enabled(
        operand: "Union[bool, BoolOperator, Lookup, FunctionLookup, Callable]",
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
        description: "str" = None,
        visible: "Union[bool, BoolOperator, Lookup, FunctionLookup, Callable]" = True,
    ): ...
    def _specific_validation(self, name: "str") -> "None": ...

class Section(_Group):
    _type: str
    def __init__(
        self,
        title: "str",
        *,
        description: "str" = None,
        visible: "Union[bool, BoolOperator, Lookup, FunctionLookup, Callable]" = True,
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
    param_types: "Optional[dict]", params: "Union[dict, Munch]", workspace_id: "int" = None, api: "_API" = None
) -> "Munch": ...
def _deserialize_summary(summary: "dict") -> "Munch": ...

# ---------------------------------------------------------------------------------------------------
# Fields, buttons, interactions, lookups, dynamic arrays and tables

# ---------------------------------------------------------------------------------------------------
# Interactions and action buttons

class Interaction(ABC):
    @abstractmethod
    def __init__(self, view: "str", selection: "Sequence[str]" = None): ...
    @property
    @abstractmethod
    def _type(self) -> "str": ...
    @abstractmethod
    def _serialize(self) -> "dict": ...

class MapSelectInteraction(Interaction):
    _type: str
    def __init__(
        self, view: "str", *, selection: "Sequence[str]" = None, min_select: "int" = 1, max_select: "int" = None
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
        interaction: "Interaction" = None,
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
        flex: "int" = None,
        description: "str" = None,
        interaction: "Interaction" = None,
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
        flex: "int" = None,
        description: "str" = None,
        interaction: "Interaction" = None,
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
        flex: "int" = None,
        description: "str" = None,
        interaction: "Interaction" = None,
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
        flex: "int" = None,
        description: "str" = None,
        interaction: "Interaction" = None,
    ): ...

# ---------------------------------------------------------------------------------------------------
# Value fields

class ColorField(Field):
    _type: str
    def __init__(
        self,
        ui_name: "str",
        name: "str" = None,
        *,
        default: "Color" = None,
        flex: "int" = None,
        visible: "VisibleType" = True,
        description: "str" = None,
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
        dynamic_array_name: "str" = None,
    ) -> "dict": ...
    @staticmethod
    def _serialize_param(value: "Color") -> "Dict[str, int]": ...
    @staticmethod
    def _deserialize_param(value: "Any", workspace_id: "int" = None, api: "_API" = None) -> "Optional[Color]": ...

class DateField(Field):
    _type: str
    def __init__(
        self,
        ui_name: "str",
        name: "str" = None,
        *,
        default: "datetime.date" = None,
        flex: "int" = None,
        visible: "VisibleType" = True,
        description: "str" = None,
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
        dynamic_array_name: "str" = None,
    ) -> "dict": ...
    @staticmethod
    def _serialize_param(value: "datetime.date") -> "str": ...
    @staticmethod
    def _deserialize_param(
        value: "Any", workspace_id: "int" = None, api: "_API" = None
    ) -> "Optional[datetime.date]": ...

class NumberField(Field):
    _type: str
    def __init__(
        self,
        ui_name: "str",
        name: "str" = None,
        prefix: "str" = None,
        *,
        suffix: "str" = None,
        default: "float" = None,
        step: "float" = None,
        min: "MinMaxType" = None,
        max: "MinMaxType" = None,
        num_decimals: "int" = None,
        visible: "VisibleType" = True,
        flex: "int" = None,
        variant: "str" = "standard",
        description: "str" = None,
    ): ...
    def _validate_parameters(self) -> "None": ...
    def _specific_validation(self, value: "Any", params: "Union[dict, Munch]" = None) -> "None": ...
    def _generate_entity_type(self, name: "str") -> "dict": ...
    def _generate(
        self,
        name: "str",
        params: "Munch",
        *,
        entity_id: "int",
        entity_name: "str",
        workspace_id: "int",
        dynamic_array_name: "str" = None,
    ) -> "Dict[str, Union[dict, list]]": ...
    def _handle_min_max_constraint(
        self,
        params: "Munch",
        dynamic_array_name: "str" = None,
        *,
        origin: "str",
        entity_id: "int",
        entity_name: "str",
        workspace_id: "int",
    ) -> "Tuple[Optional[Union[float, list]], Optional[dict]]": ...
    def _handle_min_constraint(
        self, params: "Munch", dynamic_array_name: "str" = None, *, entity_id: "int", entity_name: "str",
        workspace_id: "int",
    ) -> "Tuple[Optional[Union[float, list]], Optional[dict]]": ...
    def _handle_max_constraint(
        self, params: "Munch", dynamic_array_name: "str" = None, *, entity_id: "int", entity_name: "str",
        workspace_id: "int",
    ) -> "Tuple[Optional[Union[float, list]], Optional[dict]]": ...

class IntegerField(NumberField):
    _type: str
    def __init__(
        self,
        ui_name: "str",
        name: "str" = None,
        prefix: "str" = None,
        *,
        suffix: "str" = None,
        default: "int" = None,
        step: "int" = None,
        min: "MinMaxType" = None,
        max: "MinMaxType" = None,
        visible: "VisibleType" = True,
        flex: "int" = None,
        description: "str" = None,
    ): ...

# ---------------------------------------------------------------------------------------------------
# Text, output and boolean fields

class TextField(Field):
    _type: str
    def __init__(
        self,
        ui_name: "str",
        name: "str" = None,
        prefix: "str" = None,
        *,
        suffix: "str" = None,
        default: "str" = None,
        visible: "VisibleType" = True,
        flex: "int" = None,
        description: "str" = None,
    ): ...
    def _specific_validation(self, value: "Any", params: "Union[dict, Munch]" = None) -> "None": ...
    def _generate_entity_type(self, name: "str") -> "dict": ...
    def _generate(
        self,
        name: "str",
        params: "Munch",
        *,
        entity_id: "int",
        entity_name: "str",
        workspace_id: "int",
        dynamic_array_name: "str" = None,
    ) -> "Dict[str, Any]": ...

class OutputField:
    _type: str
    def __init__(
        self,
        ui_name: "str",
        *,
        value: "ValueType" = None,
        prefix: "str" = None,
        suffix: "str" = None,
        visible: "VisibleType" = True,
        flex: "int" = None,
        description: "str" = None,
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
        dynamic_array_name: "str" = None,
    ) -> "Dict[str, Any]": ...
    def _handle_value(
        self, params: "Munch", dynamic_array_name: "str" = None, *, entity_id: "int", entity_name: "str",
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
        dynamic_array_name: "str" = None,
    ) -> "Dict[str, Any]": ...

class BooleanField(Field):
    _type: str
    def __init__(
        self,
        ui_name: "str",
        name: "str" = None,
        *,
        default: "bool" = None,
        visible: "VisibleType" = True,
        flex: "int" = None,
        always_available: "bool" = False,
        description: "str" = None,
    ): ...
    def _specific_validation(self, value: "Any", params: "Union[dict, Munch]" = None) -> "None": ...
    def _generate_entity_type(self, name: "str") -> "dict": ...
    def _generate(
        self,
        name: "str",
        params: "Munch",
        *,
        entity_id: "int",
        entity_name: "str",
        workspace_id: "int",
        dynamic_array_name: "str" = None,
    ) -> "Dict[str, Any]": ...

ToggleButton = BooleanField

# ---------------------------------------------------------------------------------------------------
# Text area and static content

class TextAreaField(Field):
    _type: str
    def __init__(
        self,
        ui_name: "str",
        name: "str" = None,
        default: "str" = None,
        visible: "VisibleType" = True,
        flex: "int" = 100,
        *,
        description: "str" = None,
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
        dynamic_array_name: "str" = None,
    ) -> "Dict[str, Any]": ...
    def _specific_validation(self, value: "Any", params: "Union[dict, Munch]" = None) -> "None": ...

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
        dynamic_array_name: "str" = None,
    ) -> "Dict[str, Any]": ...

class Image(Field):
    _type: str
    def __init__(
        self,
        path: "str",
        *,
        align: "Literal['left', 'center', 'right']" = "center",
        caption: "str" = None,
        flex: "int" = 100,
        max_width: "int" = None,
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
        dynamic_array_name: "str" = None,
    ) -> "Dict[str, Any]": ...

class HiddenField:
    _type: str
    def __init__(self, ui_name: "str", name: "str" = None): ...
    def _generate_entity_type(self, name: "str") -> "dict": ...
    def _generate(
        self,
        name: "str",
        params: "Munch",
        *,
        entity_id: "int",
        entity_name: "str",
        workspace_id: "int",
        dynamic_array_name: "str" = None,
    ) -> "Dict[str, Any]": ...

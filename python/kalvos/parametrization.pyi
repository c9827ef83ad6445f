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
    "And",
    "AutocompleteField",
    "BooleanField",
    "BoolOperator",
    "ChildEntityManager",
    "ChildEntityMultiSelectField",
    "ChildEntityOptionField",
    "ColorField",
    "DateField",
    "DownloadButton",
    "DynamicArray",
    "DynamicArrayConstraint",
    "EntityMultiSelectField",
    "EntityOptionField",
    "FileField",
    "FunctionLookup",
    "GeometryMultiSelectField",
    "GeometrySelectField",
    "GeoPointField",
    "GeoPolygonField",
    "GeoPolylineField",
    "HiddenField",
    "Image",
    "IntegerField",
    "Interaction",
    "IsEqual",
    "IsFalse",
    "IsNotEqual",
    "IsNotNone",
    "IsTrue",
    "LineBreak",
    "Lookup",
    "MapSelectInteraction",
    "MultiFileField",
    "MultiSelectField",
    "Not",
    "NumberField",
    "OptimizationButton",
    "OptionField",
    "OptionListElement",
    "Or",
    "OutputField",
    "Page",
    "Parametrization",
    "KalvosParametrization",
    "RowLookup",
    "Section",
    "SetParamsButton",
    "SiblingEntityOptionField",
    "SiblingEntityMultiSelectField",
    "Step",
    "Tab",
    "Table",
    "Text",
    "TextAreaField",
    "TextField",
]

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

# --- choice fields -----------------------------------------------------------------------------------

class OptionListElement:
    def __init__(
        self,
        value: "Union[float, str]",
        label: "Optional[str]" = None,
        visible: "Any" = True,
    ): ...
    @property
    def label(self) -> "str": ...
    @property
    def value(self) -> "Union[float, str]": ...
    def _is_visible(self, params: "Union[dict, Munch]") -> "bool": ...
    def _serialize(self, params: "Union[dict, Munch]") -> "dict": ...

class _SelectField(Field, ABC):
    @property
    @abstractmethod
    def _type(self) -> "str": ...
    def __init__(
        self,
        *,
        ui_name: "str",
        name: "Optional[str]",
        prefix: "Optional[str]",
        suffix: "Optional[str]",
        options: "Union[List[Union[float, str, OptionListElement]], Callable]",
        default: "Optional[Union[List[Union[float, str]], float, str]]",
        flex: "Optional[int]",
        visible: "VisibleType",
        multiple: "bool" = True,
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
    @staticmethod
    def _sanitize_and_check_options(
        options: "List[Union[float, str, OptionListElement]]", field_name: "str" = ""
    ) -> "List[OptionListElement]": ...
    def _handle_options_constraint(
        self,
        params: "Munch",
        dynamic_array_name: "Optional[str]" = None,
        *,
        entity_id: "int",
        entity_name: "str",
        workspace_id: "int",
    ) -> "Tuple[list, Optional[dict]]": ...

class OptionField(_SelectField):
    _type: str
    def __init__(
        self,
        ui_name: "str",
        options: "Union[List[Union[float, str, OptionListElement]], Callable]",
        name: "Optional[str]" = None,
        prefix: "Optional[str]" = None,
        suffix: "Optional[str]" = None,
        default: "Optional[Union[float, str]]" = None,
        visible: "VisibleType" = True,
        flex: "Optional[int]" = None,
        *,
        description: "Optional[str]" = None,
        variant: "str" = "standard",
        autoselect_single_option: "bool" = False,
    ): ...

class MultiSelectField(_SelectField):
    _type: str
    def __init__(
        self,
        ui_name: "str",
        options: "Union[List[Union[float, str, OptionListElement]], Callable]",
        name: "Optional[str]" = None,
        prefix: "Optional[str]" = None,
        suffix: "Optional[str]" = None,
        default: "Optional[List[Union[float, str]]]" = None,
        visible: "VisibleType" = True,
        flex: "Optional[int]" = None,
        *,
        description: "Optional[str]" = None,
    ): ...

MultipleSelectField = MultiSelectField

class AutocompleteField(_SelectField):
    _type: str
    def __init__(
        self,
        ui_name: "str",
        options: "Union[List[Union[float, str, OptionListElement]], Callable]",
        name: "Optional[str]" = None,
        prefix: "Optional[str]" = None,
        suffix: "Optional[str]" = None,
        default: "Optional[Union[float, str]]" = None,
        visible: "VisibleType" = True,
        flex: "Optional[int]" = None,
        *,
        description: "Optional[str]" = None,
    ): ...

# --- entity fields -----------------------------------------------------------------------------------

class _EntityField(Field, ABC):
    def __init__(
        self,
        *,
        ui_name: "str",
        name: "Optional[str]" = None,
        visible: "VisibleType" = True,
        flex: "Optional[int]" = None,
        entity_type_names: "Optional[List[str]]" = None,
        description: "Optional[str]" = None,
    ): ...
    @abstractmethod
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
    ) -> "Dict[str, Any]": ...

class _EntitySelectField(_EntityField, ABC):
    @property
    @abstractmethod
    def _type(self) -> "str": ...
    def _specific_validation(self, value: "Any", params: "Union[dict, Munch]") -> "None": ...
    @staticmethod
    def _serialize_param(value: "Entity") -> "int": ...
    @staticmethod
    def _deserialize_param(
        value: "Any", workspace_id: "Optional[int]" = None, api: "Optional[_API]" = None
    ) -> "Optional[Entity]": ...

class EntityOptionField(_EntitySelectField):
    _type: str
    def __init__(
        self,
        ui_name: "str",
        entity_type_names: "List[str]",
        *,
        name: "Optional[str]" = None,
        visible: "VisibleType" = True,
        flex: "Optional[int]" = None,
        description: "Optional[str]" = None,
    ): ...

class _EntityOptionField(_EntitySelectField, ABC):
    @property
    @abstractmethod
    def _type(self) -> "str": ...
    def __init__(
        self,
        ui_name: "str",
        name: "Optional[str]" = None,
        visible: "VisibleType" = True,
        flex: "Optional[int]" = None,
        *,
        entity_type_names: "Optional[List[str]]" = None,
        description: "Optional[str]" = None,
    ): ...

class ChildEntityOptionField(_EntityOptionField):
    _type: str

class SiblingEntityOptionField(_EntityOptionField):
    _type: str

class _EntityMultiField(_EntityField, ABC):
    @property
    @abstractmethod
    def _type(self) -> "str": ...
    def _specific_validation(self, value: "Any", params: "Union[dict, Munch]") -> "None": ...
    @staticmethod
    def _serialize_param(value: "List[Entity]") -> "List[int]": ...
    @staticmethod
    def _deserialize_param(
        value: "Any", workspace_id: "Optional[int]" = None, api: "Optional[_API]" = None
    ) -> "List[Entity]": ...

class _EntityMultiSelectField(_EntityMultiField, ABC):
    @property
    @abstractmethod
    def _type(self) -> "str": ...
    def __init__(
        self,
        ui_name: "str",
        name: "Optional[str]" = None,
        visible: "VisibleType" = True,
        flex: "Optional[int]" = None,
        *,
        entity_type_names: "Optional[List[str]]" = None,
        description: "Optional[str]" = None,
    ): ...

class EntityMultiSelectField(_EntityMultiField):
    _type: str
    def __init__(
        self,
        ui_name: "str",
        entity_type_names: "List[str]",
        *,
        name: "Optional[str]" = None,
        visible: "VisibleType" = True,
        flex: "Optional[int]" = None,
        description: "Optional[str]" = None,
    ): ...

class ChildEntityMultiSelectField(_EntityMultiSelectField):
    _type: str

class ChildEntityManager(Field):
    _type: str
    def __init__(self, entity_type_name: "str", *, visible: "VisibleType" = True): ...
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

class SiblingEntityMultiSelectField(_EntityMultiSelectField):
    _type: str

# --- file and geometry selection fields --------------------------------------------------------------

class _FileField(Field, ABC):
    def __init__(
        self,
        ui_name: "str",
        file_types: "Optional[Sequence[str]]" = None,
        *,
        max_size: "Optional[int]" = None,
        name: "Optional[str]" = None,
        visible: "VisibleType" = True,
        flex: "Optional[int]" = None,
        description: "Optional[str]" = None,
    ): ...
    @abstractmethod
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
    ) -> "Dict[str, Any]": ...

class FileField(_FileField):
    _type: str
    def _specific_validation(self, value: "Any", params: "Union[dict, Munch]") -> "None": ...
    @staticmethod
    def _serialize_param(value: "FileResource") -> "int": ...
    @staticmethod
    def _deserialize_param(
        value: "Any", workspace_id: "Optional[int]" = None, api: "Optional[_API]" = None
    ) -> "Optional[FileResource]": ...

class MultiFileField(_FileField):
    _type: str
    def _specific_validation(self, value: "Any", params: "Union[dict, Munch]") -> "None": ...
    @staticmethod
    def _serialize_param(value: "List[FileResource]") -> "List[int]": ...
    @staticmethod
    def _deserialize_param(
        value: "Any", workspace_id: "Optional[int]" = None, api: "Optional[_API]" = None
    ) -> "List[FileResource]": ...

class _GeometryField(Field, ABC):
    @property
    @abstractmethod
    def _type(self) -> "str": ...
    def __init__(
        self,
        ui_name: "str",
        *,
        name: "Optional[str]" = None,
        default: "Optional[Union[str, List[str]]]" = None,
        visible: "VisibleType" = True,
        flex: "Optional[int]" = None,
        description: "Optional[str]" = None,
        view: "Optional[str]" = None,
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
    ) -> "dict": ...

class GeometrySelectField(_GeometryField):
    _type: str

class GeometryMultiSelectField(_GeometryField):
    _type: str
    def __init__(
        self,
        ui_name: "str",
        *,
        name: "Optional[str]" = None,
        default: "Optional[List[str]]" = None,
        visible: "VisibleType" = True,
        flex: "Optional[int]" = None,
        description: "Optional[str]" = None,
        view: "Optional[str]" = None,
        min_select: "int" = 1,
        max_select: "Optional[int]" = None,
    ): ...
    def _generate_entity_type(self, name: "str") -> "dict": ...
    def _specific_validation(self, value: "Any", params: "Optional[Union[dict, Munch]]" = None) -> "None": ...

# --- geographic fields -------------------------------------------------------------------------------

class _GeoField(Field):
    @abstractmethod
    def __init__(
        self,
        ui_name: "str",
        *,
        name: "Optional[str]" = None,
        default: "Any" = None,
        visible: "VisibleType" = True,
        description: "Optional[str]" = None,
    ): ...
    def _specific_validation(self, value: "Any", params: "Union[dict, Munch]") -> "None": ...
    @staticmethod
    def _serialize_param(value: "Any") -> "Optional[Union[dict, list]]": ...
    @staticmethod
    def _deserialize_param(value: "Any", workspace_id: "Optional[int]" = None, api: "Optional[_API]" = None) -> "Any": ...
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

class GeoPointField(_GeoField):
    _type: str
    def __init__(
        self,
        ui_name: "str",
        *,
        name: "Optional[str]" = None,
        default: "Optional[GeoPoint]" = None,
        visible: "VisibleType" = True,
        description: "Optional[str]" = None,
    ): ...
    @staticmethod
    def _serialize_param(value: "GeoPoint") -> "dict": ...  # type: ignore[override]
    @staticmethod
    def _deserialize_param(
        value: "Any", workspace_id: "Optional[int]" = None, api: "Optional[_API]" = None
    ) -> "Optional[GeoPoint]": ...

class GeoPolylineField(_GeoField):
    _type: str
    def __init__(
        self,
        ui_name: "str",
        *,
        name: "Optional[str]" = None,
        default: "Optional[GeoPolyline]" = None,
        visible: "VisibleType" = True,
        description: "Optional[str]" = None,
    ): ...
    @staticmethod
    def _serialize_param(value: "GeoPolyline") -> "List[dict]": ...  # type: ignore[override]
    @staticmethod
    def _deserialize_param(
        value: "Any", workspace_id: "Optional[int]" = None, api: "Optional[_API]" = None
    ) -> "Optional[GeoPolyline]": ...

class GeoPolygonField(_GeoField):
    _type: str
    def __init__(
        self,
        ui_name: "str",
        *,
        name: "Optional[str]" = None,
        default: "Optional[GeoPolygon]" = None,
        visible: "VisibleType" = True,
        description: "Optional[str]" = None,
    ): ...
    @staticmethod
    def _serialize_param(value: "GeoPolygon") -> "List[dict]": ...  # type: ignore[override]
    @staticmethod
    def _deserialize_param(
        value: "Any", workspace_id: "Optional[int]" = None, api: "Optional[_API]" = None
    ) -> "Optional[GeoPolygon]": ...

class _GeoMultiField(_GeoField):
    @abstractmethod
    def __init__(
        self,
        ui_name: "str",
        *,
        name: "Optional[str]" = None,
        default: "Optional[Union[List[GeoPoint], List[GeoPolyline], List[GeoPolygon]]]" = None,
        visible: "VisibleType" = True,
        description: "Optional[str]" = None,
    ): ...
    def _specific_validation(self, value: "Any", params: "Optional[Union[dict, Munch]]" = None) -> "None": ...

class _GeoMultiPointField(_GeoMultiField):
    _type: str
    def __init__(
        self,
        ui_name: "str",
        *,
        name: "Optional[str]" = None,
        default: "Optional[List[GeoPoint]]" = None,
        visible: "VisibleType" = True,
        description: "Optional[str]" = None,
    ): ...
    @staticmethod
    def _serialize_param(value: "List[GeoPoint]") -> "List[dict]": ...  # type: ignore[override]
    @staticmethod
    def _deserialize_param(
        value: "Any", workspace_id: "Optional[int]" = None, api: "Optional[_API]" = None
    ) -> "List[GeoPoint]": ...

class _GeoMultiPolylineField(_GeoMultiField):
    _type: str
    def __init__(
        self,
        ui_name: "str",
        *,
        name: "Optional[str]" = None,
        default: "Optional[List[GeoPolyline]]" = None,
        visible: "VisibleType" = True,
        description: "Optional[str]" = None,
    ): ...
    @staticmethod
    def _serialize_param(value: "List[GeoPolyline]") -> "List[List[dict]]": ...  # type: ignore[override]
    @staticmethod
    def _deserialize_param(
        value: "Any", workspace_id: "Optional[int]" = None, api: "Optional[_API]" = None
    ) -> "List[GeoPolyline]": ...

class _GeoMultiPolygonField(_GeoMultiField):
    _type: str
    def __init__(
        self,
        ui_name: "str",
        *,
        name: "Optional[str]" = None,
        default: "Optional[List[GeoPolygon]]" = None,
        visible: "VisibleType" = True,
        description: "Optional[str]" = None,
    ): ...
    @staticmethod
    def _serialize_param(value: "List[GeoPolygon]") -> "List[List[dict]]": ...  # type: ignore[override]
    @staticmethod
    def _deserialize_param(
        value: "Any", workspace_id: "Optional[int]" = None, api: "Optional[_API]" = None
    ) -> "List[GeoPolygon]": ...

# --- lookups and operators ---------------------------------------------------------------------------

class Lookup:
    def __repr__(self) -> "str": ...
    def __init__(self, target: "str"): ...
    def _evaluate(self, params: "Munch") -> "Any": ...

class FunctionLookup:
    def __repr__(self) -> "str": ...
    def __init__(self, func: "Callable", *func_args: "Any", **kwargs: "Any"): ...
    def _evaluate(self, params: "Munch") -> "Any": ...

class RowLookup:
    def __repr__(self) -> "str": ...
    def __init__(self, target: "str"): ...
    def _evaluate(self, row_params: "Munch") -> "Any": ...

class BoolOperator(ABC):
    @abstractmethod
    def _evaluate(self, params: "Munch") -> "bool": ...

class And(BoolOperator):
    def __init__(self, *operands: "Union[Lookup, BoolOperator, bool]"): ...
    def _evaluate(self, params: "Munch") -> "bool": ...

class Or(BoolOperator):
    def __init__(self, *operands: "Union[Lookup, BoolOperator, bool]"): ...
    def _evaluate(self, params: "Munch") -> "bool": ...

class Not(BoolOperator):
    def __init__(self, operand: "Union[Lookup, BoolOperator, bool]"): ...
    def _evaluate(self, params: "Munch") -> "bool": ...

class IsEqual(BoolOperator):
    def __init__(self, operand1: "Any", operand2: "Any"): ...
    def _evaluate(self, params: "Munch") -> "bool": ...

def _check_string_in_params(params: "Munch", *operands: "Any") -> "None": ...

class IsNotEqual(IsEqual):
    def _evaluate(self, params: "Munch") -> "bool": ...

class IsTrue(IsEqual):
    def __init__(self, operand: "Any"): ...

class IsFalse(IsEqual):
    def __init__(self, operand: "Any"): ...

class IsNotNone(IsNotEqual):
    def __init__(self, operand: "Any"): ...

class DynamicArrayConstraint:
    def __repr__(self) -> "str": ...
    def __init__(self, dynamic_array_name: "str", operand: "Union[Lookup, BoolOperator, FunctionLookup]"): ...
    def _evaluate(self, params: "Munch") -> "Union[List[bool], List[int], List[float], bool, int, float]": ...

class DynamicArray(_AttrGroup):
    _type: str
    def __init__(
        self,
        ui_name: "str",
        min: "Optional[Union[int, Lookup, FunctionLookup, Callable]]" = None,
        max: "Optional[Union[int, Lookup, FunctionLookup, Callable]]" = None,
        copylast: "Optional[bool]" = None,
        visible: "Union[bool, BoolOperator, Lookup, FunctionLookup, Callable]" = True,
        default: "Optional[List[dict]]" = None,
        *,
        name: "Optional[str]" = None,
        description: "Optional[str]" = None,
        row_label: "Optional[str]" = None,
    ): ...
    def _generate_entity_type(self, name: "str") -> "dict": ...
    def _generate(
        self, name: "str", params: "Munch", *, entity_id: "int", entity_name: "str", workspace_id: "int"
    ) -> "dict": ...
    def _handle_min_max_constraint(
        self, params: "Munch", *, origin: "str", entity_id: "int", entity_name: "str", workspace_id: "int"
    ) -> "Tuple[Optional[float], Optional[dict]]": ...
    def _handle_min_constraint(
        self, params: "Munch", *, entity_id: "int", entity_name: "str", workspace_id: "int"
    ) -> "Tuple[Optional[float], Optional[dict]]": ...
    def _handle_max_constraint(
        self, params: "Munch", *, entity_id: "int", entity_name: "str", workspace_id: "int"
    ) -> "Tuple[Optional[float], Optional[dict]]": ...

class Table(Field, _AttrGroup):
    _type: str
    _SUPPORTED_FIELDS: set
    def __init__(
        self,
        ui_name: "str",
        name: "Optional[str]" = None,
        *,
        default: "Optional[List[dict]]" = None,
        visible: "VisibleType" = True,
        description: "Optional[str]" = None,
    ): ...
    def _specific_validation(self, value: "Any", params: "Optional[Union[dict, Munch]]" = None) -> "None": ...
    def _validate_column(self, field_name: "str") -> "None": ...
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

TableInput = Table

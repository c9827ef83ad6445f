"""The module's top level: public names, aliases, imports as globals, type aliases, constants."""
import collections
import importlib
import inspect
import logging
import subprocess
import sys
import typing

import pytest

import kalvos.parametrization as p

OLD_NAMES = [
    ("AnalyseButton", "ActionButton"),
    ("OptimiseButton", "OptimizationButton"),
    ("ToggleButton", "BooleanField"),
    ("MultipleSelectField", "MultiSelectField"),
    ("TableInput", "Table"),
    ("TextAreaInput", "TextAreaField"),
    ("KalvosParametrization", "Parametrization"),
]


PUBLIC_NAMES = [
    "ActionButton", "And", "AutocompleteField", "BooleanField", "BoolOperator", "ChildEntityManager",
    "ChildEntityMultiSelectField", "ChildEntityOptionField", "ColorField", "DateField", "DownloadButton",
    "DynamicArray", "DynamicArrayConstraint", "EntityMultiSelectField", "EntityOptionField", "FileField",
    "FunctionLookup", "GeometryMultiSelectField", "GeometrySelectField", "GeoPointField", "GeoPolygonField",
    "GeoPolylineField", "HiddenField", "Image", "IntegerField", "Interaction", "IsEqual", "IsFalse",
    "IsNotEqual", "IsNotNone", "IsTrue", "LineBreak", "Lookup", "MapSelectInteraction", "MultiFileField",
    "MultiSelectField", "Not", "NumberField", "OptimizationButton", "OptionField", "OptionListElement", "Or",
    "OutputField", "Page", "Parametrization", "KalvosParametrization", "RowLookup", "Section",
    "SetParamsButton", "SiblingEntityOptionField", "SiblingEntityMultiSelectField", "Step", "Tab", "Table",
    "Text", "TextAreaField", "TextField",
]


def test_all_lists_the_public_names_in_their_order():
    assert isinstance(p.__all__, list)
    assert p.__all__ == PUBLIC_NAMES and len(p.__all__) == 57
    hidden = {old for old, _ in OLD_NAMES} - {"KalvosParametrization"}
    assert not hidden & set(p.__all__)


@pytest.mark.parametrize("old, new", OLD_NAMES)
def test_old_names_are_the_same_class(old, new):
    assert getattr(p, old) is getattr(p, new)


def test_old_name_builds_the_class():
    form = p.KalvosParametrization(width=60)
    assert type(form) is p.Parametrization
    assert form._width == 60


@pytest.mark.parametrize(
    "name, module, attr",
    [
        ("copy", "copy", None),
        ("datetime", "datetime", None),
        ("math", "math", None),
        ("numbers", "numbers", None),
        ("warnings", "warnings", None),
        ("ABC", "abc", "ABC"),
        ("abstractmethod", "abc", "abstractmethod"),
        ("OrderedDict", "collections", "OrderedDict"),
        ("signature", "inspect", "signature"),
        ("getfullargspec", "inspect", "getfullargspec"),
        ("Union", "typing", "Union"),
        ("Literal", "typing", "Literal"),
        ("np", "numpy", None),
        ("Munch", "munch", "Munch"),
        ("munchify", "munch", "munchify"),
        ("UserError", "kalvos.errors", "UserError"),
        ("_ParamNotFoundError", "kalvos.errors", "_ParamNotFoundError"),
        ("_OrderedClass", "kalvos.core", "_OrderedClass"),
        ("Color", "kalvos.core", "Color"),
        ("GeoPoint", "kalvos.geometry", "GeoPoint"),
        ("Entity", "kalvos.hubclient", "Entity"),
        ("_API", "kalvos.hubclient", "_API"),
        ("API", "kalvos.hubclient", "API"),
        ("FileResource", "kalvos.hubclient", "FileResource"),
    ],
)
def test_imports_are_module_globals(name, module, attr):
    source = importlib.import_module(module)
    assert getattr(p, name) is (source if attr is None else getattr(source, attr))


def test_logger_bears_the_module_name():
    assert p.logger is logging.getLogger("kalvos.parametrization")


@pytest.mark.parametrize(
    "alias, members",
    [
        ("MinMaxType", [float, "Lookup", "FunctionLookup", "RowLookup", typing.Callable]),
        ("ValueType", [float, str, bool, "BoolOperator", "Lookup", "FunctionLookup", "RowLookup", typing.Callable]),
        (
            "VisibleType",
            [bool, "BoolOperator", "Lookup", "FunctionLookup", "DynamicArrayConstraint", "RowLookup", typing.Callable],
        ),
    ],
)
def test_type_aliases_are_unions_with_forward_references(alias, members):
    union = getattr(p, alias)
    assert typing.get_origin(union) is typing.Union
    expected = [typing.ForwardRef(m) if isinstance(m, str) else m for m in members]
    assert list(typing.get_args(union)) == expected


def test_constants():
    assert p._PARAMS_BLACKLIST == {"name", "filename"} and isinstance(p._PARAMS_BLACKLIST, set)
    assert p._DATE_FORMAT == "%Y-%m-%d"
    assert p._DATETIME_FORMAT == "%Y-%m-%dT%H:%M:%S"


def test_field_type_table_holds_only_converting_fields_in_order():
    table = p._FIELD_TYPE_MAPPING
    rows = [("geo_point", "GeoPointField"), ("geo_polyline", "GeoPolylineField"), ("geo_polygon", "GeoPolygonField"),
            ("geo_multi_point", "_GeoMultiPointField"), ("geo_multi_polyline", "_GeoMultiPolylineField"),
            ("geo_multi_polygon", "_GeoMultiPolygonField"), ("color", "ColorField"), ("date", "DateField"),
            ("generic_entity", "EntityOptionField"), ("child_entity", "ChildEntityOptionField"),
            ("sibling_entity", "SiblingEntityOptionField"), ("multi_generic_entity", "EntityMultiSelectField"),
            ("multi_child_entity", "ChildEntityMultiSelectField"),
            ("multi_sibling_entity", "SiblingEntityMultiSelectField"), ("file", "FileField"),
            ("multi_file", "MultiFileField")]
    assert type(table) is dict and list(table) == [key for key, _ in rows]
    for key, name in rows:
        assert table[key] is getattr(p, name) and table[key]._type == key
    assert "number" not in table


def test_star_import_binds_exactly_the_public_names():
    ns = {}
    exec("from kalvos.parametrization import *", ns)
    names = set(ns) - {"__builtins__"}
    assert names == set(p.__all__)
    assert "KalvosParametrization" in names
    assert not names & {"ToggleButton", "_FIELD_TYPE_MAPPING", "VisibleType", "_get_key_recursive", "Field"}


def test_import_with_warnings_as_errors_keeps_the_callers_filters():
    code = (
        "import sys, warnings\n"
        "warnings.simplefilter('error')\n"
        "before = list(warnings.filters)\n"
        "import kalvos.parametrization\n"
        "assert warnings.filters == before, 'filters changed'\n"
        "print('ok')\n"
    )
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert result.stdout.strip() == "ok", result.stderr


# numpy and munch stand-ins that warn when imported, found first on the path; the module's other
# imports load before them.
WARNING_IMPORTS = """
import pathlib, sys, tempfile, warnings
import kalvos.core, kalvos.errors, kalvos.geometry, kalvos.hubclient
folder = pathlib.Path(tempfile.mkdtemp())
(folder / "numpy.py").write_text("import warnings\\nwarnings.warn('numpy stand-in')\\n")
(folder / "munch.py").write_text(
    "import warnings\\nwarnings.warn('munch stand-in', DeprecationWarning)\\n"
    "Munch = dict\\ndef munchify(x):\\n    return x\\n")
for name in ("numpy", "munch"):
    sys.modules.pop(name, None)
sys.path.insert(0, str(folder))
warnings.simplefilter("error")
before = list(warnings.filters)
import kalvos.parametrization as p
assert p.np.__file__.startswith(str(folder)) and p.Munch is dict, "the stand-ins were not imported"
assert warnings.filters == before, "filters changed"
print("ok")
"""


def test_warnings_of_numpy_and_munch_at_import_stay_inside():
    result = subprocess.run([sys.executable, "-c", WARNING_IMPORTS], capture_output=True, text=True)
    assert result.stdout.strip() == "ok", result.stderr


DOCUMENTED = [
    "_AttrGroup.__init__", "_AttrGroup.__getattr__", "_AttrGroup.__setattr__",
    "Parametrization", "Parametrization._validate_field_name", "Parametrization._generate_entity_type",
    "Parametrization._generate",
    "_Group.__init__", "_Group._type", "_Group._specific_validation", "_Group._generate_entity_type",
    "_Group._generate",
    "Page", "Page._specific_validation", "Page._generate_entity_type",
    "Step", "Step._generate_entity_type", "Step._generate", "Step._handle_step_enabled_constraint",
    "Step._get_step_enabled",
    "Tab.__init__", "Tab._specific_validation", "Section.__init__", "Section._specific_validation",
    "Field.__init__", "Field._type", "Field._handle_visible_constraint", "Field._get_visibility",
    "Field._get_valid_visible_evaluation", "Field._get_min_max", "Field._get_valid_min_max_evaluation",
    "Field._specific_validation", "Field._generate_entity_type", "Field._generate", "Field._default_generate",
    "_get_key_recursive", "_set_key_recursive", "_add_key_recursive", "_serialize_params",
    "_deserialize_params", "_deserialize_summary",
]


@pytest.mark.parametrize("dotted", DOCUMENTED)
def test_documented_declarations_carry_their_documentation(dotted):
    owner, _, member = dotted.partition(".")
    obj = getattr(p, owner)
    if member:
        obj = inspect.getattr_static(obj, member)
        obj = obj.fget if isinstance(obj, property) else getattr(obj, "__func__", obj)
    assert (obj.__doc__ or "").strip()


@pytest.mark.parametrize("cls", ["_AttrGroup", "_Group", "Tab", "Section", "Field"])
def test_classes_without_a_docstring(cls):
    assert getattr(p, cls).__doc__ is None


# ---- module globals are read when an operation runs, so a rebound name takes effect ----------------


class AppError(Exception):
    pass


class NotThere(Exception):
    pass


class Store(collections.OrderedDict):
    pass


class HiddenGroups(p.Field):
    @classmethod
    def _handle_visible_constraint(cls, constraint, params, *, entity_id, entity_name, workspace_id):
        return False, None


class StepsOff(p.Step):
    @classmethod
    def _handle_step_enabled_constraint(cls, constraint, params, *, entity_id, entity_name, workspace_id):
        return False, None


def nothing_found(params, key):
    raise p._ParamNotFoundError(key)


def color_read_back():
    return type(p._deserialize_params({"c": {"type": "color"}}, {"c": {"r": 1, "g": 2, "b": 3}}).c).__name__


class RowsWord:
    _type = "rows"


class RowMarker:
    def _evaluate(self, params):
        raise AssertionError("a row operand outside a dynamic array is not evaluated")


def row_operand_outside_an_array(operand):
    with pytest.warns(UserWarning, match="is used on a field which is not part of a dynamic array"):
        return p.Field._handle_visible_constraint(operand, {}, entity_id=1, entity_name="e", workspace_id=2)


def plain(params):
    return True


def visibility_record(error_class):
    def failing(params, **kwargs):
        raise error_class("shown to the user")

    return p.Field._handle_visible_constraint(failing, {}, entity_id=1, entity_name="e", workspace_id=2)[1]


def missing_key_error():
    with pytest.raises(Exception) as info:
        p._get_key_recursive({}, "a")
    return type(info.value)


@pytest.mark.parametrize(
    "name, value, probe, expected",
    [
        ("UserError", AppError, lambda: visibility_record(AppError)["message"], "shown to the user"),
        ("_ParamNotFoundError", NotThere, missing_key_error, NotThere),
        ("OrderedDict", Store, lambda: type(p.Tab("T")._attrs), Store),
        ("signature", lambda cb: "(params, **kwargs)", lambda: p.Tab("T", visible=plain)._visible, plain),
        ("RowLookup", RowMarker, lambda: row_operand_outside_an_array(RowMarker()), (True, None)),
        # the operators tell their operands apart by the module's classes too, per row as well
        ("Lookup", p.RowLookup, lambda: p.IsTrue(p.RowLookup("t"))._evaluate({"t": True}), True),
        ("Lookup", p.RowLookup, lambda: p.DynamicArrayConstraint("a", p.IsTrue(p.RowLookup("$row.t")))._evaluate(
            {"a": [{"t": True}, {"t": False}]}), [True, False]),
        ("DynamicArray", RowsWord, lambda: type(p._deserialize_params(
            {"arr": {"type": "rows", "sub_types": {"c": {"type": "color"}}}},
            {"arr": [{"c": {"r": 1, "g": 2, "b": 3}}]}).arr[0].c).__name__, "Color"),
        ("_get_key_recursive", nothing_found, color_read_back, "Munch"),
        ("_set_key_recursive", lambda params, key, value: None, color_read_back, "Munch"),
        ("Field", HiddenGroups, lambda: p.Tab("T")._generate("t", {}, entity_id=1, entity_name="e",
                                                              workspace_id=2)["parametrization"]["visible"], False),
        ("Field", HiddenGroups, lambda: p.ActionButton("B", "m")._generate(
            "b", {}, entity_id=1, entity_name="e", workspace_id=2)["parametrization"]["visible"], False),
        ("Step", StepsOff, lambda: p.Step("S")._generate("s", {}, entity_id=1, entity_name="e",
                                                         workspace_id=2)["parametrization"]["enabled"], False),
    ],
)
def test_operations_read_module_globals_when_they_run(monkeypatch, name, value, probe, expected):
    monkeypatch.setattr(p, name, value, raising=False)
    assert probe() == expected


# A numpy that cannot load: its own ImportError reaches the importer, and the filters are restored.
# One failure is raised by a stand-in module, the other by the import system itself (no traceback).
FAILING_IMPORT = """
import pathlib, sys, tempfile, warnings
import kalvos.core, kalvos.errors, kalvos.geometry, kalvos.hubclient
how = sys.argv[1]
sys.modules.pop("numpy", None)
if how == "stand-in":
    folder = pathlib.Path(tempfile.mkdtemp())
    (folder / "numpy.py").write_text("raise ImportError('this numpy cannot load')\\n")
    sys.path.insert(0, str(folder))
    expected = "this numpy cannot load"
else:
    sys.modules["numpy"] = None
    expected = "numpy"
before = list(warnings.filters)
try:
    import kalvos.parametrization
except ImportError as exc:
    chain = [exc] + [e for e in (exc.__cause__, exc.__context__) if e is not None]
    assert any(expected in str(e) for e in chain), repr(chain)
else:
    raise AssertionError("imported without numpy")
assert warnings.filters == before, "filters changed"
print("ok")
"""


@pytest.mark.parametrize("how", ["stand-in", "missing"])
def test_a_failing_import_of_numpy_reaches_the_importer(how):
    result = subprocess.run([sys.executable, "-c", FAILING_IMPORT, how], capture_output=True, text=True)
    assert result.stdout.strip() == "ok", result.stderr

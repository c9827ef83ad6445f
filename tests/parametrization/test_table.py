"""Table: column rules, static and runtime descriptions."""
import warnings

import pytest

import kalvos.parametrization as p
from kalvos.errors import UserError

from fields_testing import raising, returning

CTX = {"entity_id": 1, "entity_name": "e", "workspace_id": 2}
KEYS = ["name", "description", "parametrization_path", "type", "ui_name", "options", "default", "column_fields",
        "visible", "callback_exceptions"]


def caught(call):
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        out = call()
    return out, [str(w.message) for w in seen]


def every_kind():
    table = p.Table("Planets", default=[{"name": "Earth"}])
    table.name = p.TextField("Planet")
    table.period = p.NumberField("Period", suffix="years")
    table.count = p.IntegerField("Moons")
    table.ringed = p.BooleanField("Rings")
    table.kind = p.OptionField("Kind", ["rock", "gas"])
    table.star = p.AutocompleteField("Star", ["Sun"])
    return table


def test_every_supported_column_kind():
    table = every_kind()
    described, warned = caught(lambda: table._generate_entity_type("s.planets"))
    assert warned == []
    assert list(described) == KEYS
    assert described["type"] == "table" and described["default"] is table._default
    assert [c["parametrization_path"] for c in described["column_fields"]] == [
        "name", "period", "count", "ringed", "kind", "star"]
    out, warned = caught(lambda: table._generate("s.planets", {}, **CTX))
    runtime = out["parametrization"]
    assert list(runtime) == KEYS and runtime["visible"] is True
    assert runtime["column_fields"][4]["options"] == [
        {"label": "rock", "value": "rock", "visible": True}, {"label": "gas", "value": "gas", "visible": True}]
    assert out["callback_exceptions"] == [] and warned == []
    assert p.TableInput is p.Table


def test_defaults_are_new_lists():
    assert p.Table("T")._default == [] and p.Table("T")._default is not p.Table("T")._default
    with pytest.raises(TypeError):
        p.Table("T", "n", [])


def test_unsupported_and_private_columns():
    class Wider(p.TextField):
        pass

    table = p.Table("T")
    table.text = p.TextField("Text")
    table.date = p.DateField("Date")
    table.wide = Wider("Wide")
    table._hidden = p.DateField("Hidden")
    described, warned = caught(lambda: table._generate_entity_type("t"))
    assert [c["parametrization_path"] for c in described["column_fields"]] == ["text"]
    assert warned == [
        "Field of type '<class 'kalvos.parametrization.DateField'>' not allowed in a table, 'date' will be ignored.",
        f"Field of type '{Wider!s}' not allowed in a table, 'wide' will be ignored."]
    _, warned = caught(lambda: table._generate("t", {}, **CTX))
    assert len(warned) == 4  # again in the runtime walk


def test_no_columns_warns():
    _, warned = caught(lambda: p.Table("T")._generate("sec.t", {}, **CTX))
    assert warned == ["No columns defined on table 'sec.t'!"]


@pytest.mark.parametrize("column, text", [
    (lambda: p.NumberField("N", name="a.b"),
     "Setting 'name' using dot-notation of a field within a table is not supported. Please fix field 't.c'."),
    (lambda: p.OptionField("O", ["a"], autoselect_single_option=True),
     "Setting 'autoselect_single_option=True' for an OptionField within a table is not supported. Please fix "
     "field 't.c'."),
])
def test_refused_columns(column, text):
    table = p.Table("T")
    table.c = column()
    with pytest.raises(ValueError) as raised:
        table._generate_entity_type("t")
    assert str(raised.value) == text


@pytest.mark.parametrize("column, count", [
    (lambda: p.NumberField("N", default=0), 0), (lambda: p.BooleanField("B", default=False), 0),
    (lambda: p.TextField("T", default=""), 0), (lambda: p.NumberField("N", default=5), 1),
    (lambda: p.NumberField("N", min=1, max=2, flex=3), 3), (lambda: p.TextField("T", visible=False), 1),
    (lambda: p.OptionField("O", [p.OptionListElement("a", visible=False), p.OptionListElement("b", visible=False)]),
     2),
    (lambda: p.OptionField("O", [1, 2]), 1), (lambda: p.OptionField("O", ["1", "2"]), 0),
    (lambda: p.AutocompleteField("O", ["a"]), 0),
])
def test_ignored_settings_warn(column, count):
    table = p.Table("T")
    table.c = column()
    _, warned = caught(lambda: table._generate_entity_type("t"))
    assert len(warned) == count


def test_callback_options_with_numbers_warn_at_runtime():
    table = p.Table("T")
    table.c = p.OptionField("O", returning([1, 2]))
    assert caught(lambda: table._generate_entity_type("t"))[1] == []
    _, warned = caught(lambda: table._generate("t", {}, **CTX))
    assert warned == ["Consider fixing field 't.c': Using a number as an option value within a table can lead to "
                      "unexpected behavior when copy-pasting data. Using a string value instead will behave most "
                      "robust."]


def test_callback_errors():
    table = p.Table("T", visible=raising(KeyError("x")))
    table.c = p.TextField("C", visible=raising(UserError("hidden")))
    out, _ = caught(lambda: table._generate("sec.t", {}, **CTX))
    assert out["parametrization"]["callback_exceptions"] == [
        {"label": "T", "parametrization_path": "sec.t", "message": "hidden"}, {"origin": "visible", "message": None}]
    assert out["callback_exceptions"] == [
        {"label": "T", "parametrization_path": "sec.t", "message": "hidden"},
        {"label": "T", "parametrization_path": "sec.t", "message": None}]
    assert out["parametrization"]["visible"] is None
    inside, _ = caught(lambda: table._generate("t", {"rows": [{}]}, **CTX, dynamic_array_name="rows"))
    assert inside["callback_exceptions"] == [] and len(inside["parametrization"]["callback_exceptions"]) == 2


def test_table_in_a_dynamic_array():
    array = p.DynamicArray("Rows")
    array.table = every_kind()
    out = array._generate("rows", {"rows": [{}, {}]}, **CTX)
    assert out["parametrization"]["arrayItems"][0]["visible"] == [True, True]

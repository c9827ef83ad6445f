"""SoilLayout and PositionalSoilLayout: construction, text and dictionary forms, append, unique soils."""
import munch
import pytest
from munch import Munch

import kalvos.geo as geo
from kalvos.core import Color
from kalvos.errors import GEFParsingError
from kalvos.geo import PositionalSoilLayout, Soil, SoilLayer, SoilLayout


def layer(name, top, bottom, **props):
    return SoilLayer(Soil(name, Color(1, 2, 3), {"s": name}), top, bottom, props or None)


def form(count=3):
    return {"layers": [{"soil": {"name": f"S{i % 2}", "color": (i, 0, 0), "properties": {"k": i, "t": "x"}},
                        "top_of_layer": -100 * i, "bottom_of_layer": -100 * (i + 1),
                        "properties": {"qc": 1.5 * i, "flag": i % 2 == 0, "none": None}} for i in range(count)]}


def test_layout_keeps_the_given_list_and_reports_its_extent():
    layers = [layer("A", 0, -1000), layer("B", -1000, -2500.0)]
    layout = SoilLayout(layers)
    assert layout.layers is layers and SoilLayout(soil_layers=layers).layers is layers
    assert (layout.top, layout.bottom, layout.number_of_layers) == (0, -2500.0, 2)
    empty = SoilLayout([])
    assert empty.number_of_layers == 0 and empty.serialize() == {"layers": []}
    for prop in ("top", "bottom"):
        with pytest.raises(IndexError):
            getattr(empty, prop)


def test_layout_text_form_lists_the_layer_texts():
    first, second = layer("A", 0, -1), layer("B", -1, -2.0)
    assert repr(SoilLayout([])) == "SoilLayout(layers=[[]])"
    assert repr(SoilLayout([first, second])) == f"SoilLayout(layers=[{[repr(first), repr(second)]}])"
    assert repr(PositionalSoilLayout(5, [first])).startswith("SoilLayout(layers=[[\"SoilLayer(soil='Soil(name=A")


def test_dictionary_form_round_trip_keeps_order_values_and_types():
    source = form(5)
    layout = SoilLayout.from_dict(source)
    assert source == form(5)  # the given form is left as it was
    assert layout.number_of_layers == 5 and type(layout.layers) is list
    assert [type(l) for l in layout.layers] == [SoilLayer] * 5
    assert layout.serialize() == source
    assert type(layout.serialize()["layers"][0]["properties"]) is dict
    assert layout.layers[0].properties.flag is True and type(layout.layers[1].soil.properties) is Munch


def test_dictionary_form_read_from_munch_tuples_and_iterators():
    source = form(3)
    from_munch = SoilLayout.from_dict(munch.munchify(source))
    from_tuple = SoilLayout.from_dict({"layers": tuple(source["layers"]), "x": 1, "other": "kept"})
    from_iter = SoilLayout.from_dict({"layers": iter(source["layers"])})
    assert from_munch.serialize() == from_tuple.serialize() == from_iter.serialize() == source
    assert SoilLayout.from_dict({"layers": []}).layers == []


def test_nested_property_values_go_through_munch():
    source = {"layers": [{"soil": {"name": "A", "color": (0, 0, 0), "properties": {"n": {"deep": [1, {"x": 2}]}}},
                          "top_of_layer": 0, "bottom_of_layer": -1, "properties": {"t": (1, {"y": 3})}}]}
    [read] = SoilLayout.from_dict(source).layers
    assert read.soil.properties.n.deep[1].x == 2 and read.properties.t[1].y == 3
    assert SoilLayout([read]).serialize() == source


@pytest.mark.parametrize("bad, error, args", [
    ({}, KeyError, ("layers",)),
    ({"layers": [{"soil": {"name": "A", "color": [0, 0, 0]}, "top_of_layer": 0, "bottom_of_layer": 0}]},
     KeyError, ("properties",)),
    ({"layers": 5}, TypeError, None),
    ({"layers": [5]}, TypeError, None),
])
def test_dictionary_form_errors_build_nothing(bad, error, args):
    with pytest.raises(error) as caught:
        SoilLayout.from_dict(bad)
    assert args is None or caught.value.args == args


def test_from_dict_builds_the_class_it_is_called_on():
    class Mine(SoilLayout):
        def __init__(self, soil_layers):
            super().__init__(soil_layers)
            self.seen = len(soil_layers)

    layout = Mine.from_dict(form(2))
    assert type(layout) is Mine and layout.seen == 2


def test_walk_uses_the_modules_replacements(monkeypatch):
    """Replacing the module's names or the kit's operations makes the walks call them, per layer."""
    calls = []

    class MyLayer(SoilLayer):
        @classmethod
        def from_dict(cls, d):
            calls.append("layer")
            return super().from_dict(d)

        def serialize(self):
            return {"mine": self.top_of_layer}

    class MySoil(Soil):
        @classmethod
        def from_dict(cls, d):
            calls.append("soil")
            return super().from_dict(d)

    monkeypatch.setattr(geo, "SoilLayer", MyLayer)
    monkeypatch.setattr(geo, "Soil", MySoil)
    layout = SoilLayout.from_dict(form(2))
    assert calls == ["layer", "soil", "layer", "soil"]
    assert [type(l) for l in layout.layers] == [MyLayer] * 2 and type(layout.layers[0].soil) is MySoil
    assert layout.serialize() == {"layers": [{"mine": 0}, {"mine": -100}]}
    monkeypatch.undo()

    # An entry that is not a layer, a layer with its own serialize, and a soil subclass that serialises itself.
    class Odd:
        def serialize(self):
            return "odd"

    class SoilOwnForm(Soil):
        def serialize(self):
            return {"own": self.name}

    special = layer("A", 0, -1)
    special.serialize = lambda: "instance"
    plain = SoilLayer(SoilOwnForm("B", Color(0, 0, 0)), -1, -2)
    assert SoilLayout([Odd(), special, plain]).serialize()["layers"] == [
        "odd", "instance", {"soil": {"own": "B"}, "top_of_layer": -1, "bottom_of_layer": -2, "properties": {}}]


def test_replaced_munch_functions_are_called(monkeypatch):
    seen = []
    monkeypatch.setattr(geo, "munchify", lambda m: seen.append(("in", dict(m))) or Munch(m, wrapped=True))
    monkeypatch.setattr(geo, "unmunchify", lambda m: seen.append(("out", dict(m))) or {"plain": True})
    soil = Soil("A", Color(0, 0, 0), {"a": 1})
    assert soil.properties.wrapped and Soil("B", Color(0, 0, 0)).properties == {"wrapped": True}
    assert soil.serialize()["properties"] == {"plain": True}
    assert ("in", {"a": 1}) in seen and ("in", {}) in seen


def test_append_takes_layers_only():
    layers = [layer("A", 0, -1)]
    layout = SoilLayout(layers)
    below = layer("B", -5, -7)
    layout.append(below)
    assert layers[-1] is below and layout.bottom == -7
    with pytest.raises(GEFParsingError) as caught:
        layout.append(below.serialize())
    assert str(caught.value) == (
        "SoilClassification.append: Appended object should be an instance of SoilLayer but is dict")
    with pytest.raises(geo.GEFParsingException, match="but is UndefinedSoil$"):
        layout.append(geo.UndefinedSoil())
    assert layout.number_of_layers == 2


def test_unique_soils_keep_the_uppermost_object_of_each_name():
    a1, b, a2, c = (Soil(n, Color(i, 0, 0)) for i, n in enumerate("ABAC"))
    layout = SoilLayout([SoilLayer(s, 0, -1) for s in (a1, b, a2, c, b)])
    unique = layout.filter_unique_soils()
    assert [s.name for s in unique] == ["A", "B", "C"] and unique[0] is a1 and unique[1] is b
    unique.append(a2)
    assert layout.number_of_layers == 5 and SoilLayout([]).filter_unique_soils() == []


# -- PositionalSoilLayout --------------------------------------------------------------------------

def test_positional_layout_keeps_x_and_serialises_it_after_the_layers():
    layers = [layer("A", 0, -1)]
    pos = PositionalSoilLayout(0, layers)
    assert pos.layers is layers and pos.x == 0 and type(pos.x) is int
    out = pos.serialize()
    assert list(out) == ["layers", "x"] and out["x"] == 0
    twin = PositionalSoilLayout(x=2.5, soil_layers=layers)
    twin.append(layer("B", -1, -2))
    assert pos.number_of_layers == 2


def test_positional_form_reads_back_as_often_as_it_is_opened():
    stored = PositionalSoilLayout(12, SoilLayout.from_dict(form(2)).layers).serialize()
    first = PositionalSoilLayout.from_dict(stored)
    second = PositionalSoilLayout.from_dict(stored)
    assert stored["x"] == 12 and first.x == second.x == 12
    assert first.serialize() == second.serialize() == stored
    assert PositionalSoilLayout.from_dict(munch.munchify(stored)).x == 12
    # The plain layout ignores "x" and leaves it in place.
    plain = SoilLayout.from_dict(stored)
    assert type(plain) is SoilLayout and not hasattr(plain, "x") and "x" in stored


@pytest.mark.parametrize("bad, missing", [({"layers": []}, "x"), ({"x": 1}, "layers")])
def test_positional_form_reports_a_missing_key_and_keeps_the_dictionary(bad, missing):
    before = dict(bad)
    with pytest.raises(KeyError) as caught:
        PositionalSoilLayout.from_dict(bad)
    assert caught.value.args == (missing,) and bad == before


def test_positional_subclass_and_cooperative_base():
    order = []

    class Mixin(SoilLayout):
        def __init__(self, soil_layers):
            order.append("mixin")
            super().__init__(soil_layers)

        def serialize(self):
            return dict(super().serialize(), mixin=True)

    class Mine(PositionalSoilLayout, Mixin):
        pass

    built = Mine.from_dict({"x": 3, "layers": form(1)["layers"]})
    assert type(built) is Mine and order == ["mixin"] and built.x == 3
    assert list(built.serialize()) == ["layers", "mixin", "x"]

"""Soil, UndefinedSoil and SoilLayer: equality, text and dictionary forms, shared and copied state."""
import pytest
from munch import Munch

import kalvos.geo as geo
from kalvos.core import Color
from kalvos.geo import Soil, SoilLayer, UndefinedSoil


def clay(**props):
    return Soil("Clay", Color(10, 20, 30), props or None)


# -- Soil ------------------------------------------------------------------------------------------

def test_soils_equal_by_name_alone_and_are_unhashable():
    assert Soil("Clay", Color(1, 1, 1), {"a": 1}) == Soil("Clay", Color(2, 2, 2), {"b": 2})
    assert Soil("Clay", Color(1, 1, 1)) != Soil("Sand", Color(1, 1, 1))
    assert Soil.__hash__ is None
    with pytest.raises(TypeError):
        hash(clay())
    with pytest.raises(AttributeError):
        clay() == 5  # no `name`: the comparison fails instead of answering False


def test_color_is_the_given_object_and_read_only():
    c = Color(1, 2, 3)
    soil = Soil("Clay", c)
    assert soil.color is c and soil._color is c
    with pytest.raises(AttributeError):
        soil.color = Color(0, 0, 0)


def test_properties_are_an_attribute_copy_of_the_given_map():
    given = {"gamma": 18, "nested": {"phi": 30}, "list": [{"c": 1}]}
    soil = Soil("Clay", Color(0, 0, 0), given)
    given["gamma"] = 0
    given["nested"]["phi"] = 0
    assert soil.properties.gamma == 18 and soil.properties.nested.phi == 30 and soil.properties.list[0].c == 1
    assert type(soil.properties) is Munch
    assert Soil("Clay", Color(0, 0, 0)).properties == {} and type(Soil("x", Color(0, 0, 0), None).properties) is Munch
    soil.update_properties({"only": 1})
    assert soil.properties == {"only": 1}


def test_text_form_shows_the_name_unquoted_and_plain_properties():
    assert repr(Soil("Clay", Color(1, 2, 3))) == f"Soil(name=Clay, color={Color(1, 2, 3)}, properties={{}})"
    assert repr(Soil("Sand", Color(1, 2, 3), Munch(a="x", n=Munch(b=1)))).endswith(
        "properties={'a': 'x', 'n': {'b': 1}})")


@pytest.mark.parametrize("form, properties", [
    ({"name": "Clay", "color": [1, 2, 3]}, {}),
    ({"name": "Clay", "color": (1, 2, 3), "properties": None}, {}),
    ({"name": "Clay", "color": (1, 2, 3), "properties": {"a": {"b": 1}}, "extra": 1}, {"a": {"b": 1}}),
    (Munch(name="Clay", color=[1, 2, 3], properties=Munch(a=1.5)), {"a": 1.5}),
], ids=["absent", "null", "nested-and-extra-key", "munch"])
def test_soil_dictionary_form_reads_back(form, properties):
    soil = Soil.from_dict(form)
    assert (soil.name, soil.color, soil.properties) == ("Clay", Color(1, 2, 3), properties)
    assert soil.serialize() == {"name": "Clay", "color": (1, 2, 3), "properties": properties}
    assert list(soil.serialize()) == ["name", "color", "properties"]
    assert type(soil.serialize()["properties"]) is dict


@pytest.mark.parametrize("form, error, args", [
    ({"color": [1, 2, 3]}, KeyError, ("name",)),
    ({}, KeyError, ("name",)),
    ({"name": "Clay"}, KeyError, ("color",)),
    ({"name": "Clay", "color": 5}, TypeError, None),
    ({"name": "Clay", "color": [1, 2]}, TypeError, None),
    ({"name": "Clay", "color": [1, 2, 300]}, ValueError, None),
])
def test_soil_form_errors(form, error, args):
    with pytest.raises(error) as caught:
        Soil.from_dict(form)
    assert args is None or caught.value.args == args


def test_serialized_form_is_independent_of_the_soil():
    soil = clay(a={"b": 1})
    form = soil.serialize()
    form["properties"]["a"]["b"] = 2
    assert soil.properties.a.b == 1


# -- UndefinedSoil ---------------------------------------------------------------------------------

def test_undefined_soil():
    one, two = UndefinedSoil(), UndefinedSoil()
    assert (one.name, one.color.rgb, one.properties) == ("Undefined soil layer", (0, 0, 0), {})
    assert UndefinedSoil.__mro__ == (UndefinedSoil, Soil, object)
    assert one.properties is not two.properties and one.color is not two.color
    one.properties.x = 1
    assert "x" not in two.properties
    assert one == two == Soil("Undefined soil layer", Color(9, 9, 9))
    with pytest.raises(TypeError):
        hash(one)
    form = two.serialize()
    assert form == {"name": "Undefined soil layer", "color": (0, 0, 0), "properties": {}}
    back = Soil.from_dict(form)
    assert type(back) is Soil and back == two


@pytest.mark.parametrize("args, kwargs", [(("Clay",), {}), ((), {"name": "x"})])
def test_undefined_soil_takes_no_arguments(args, kwargs):
    with pytest.raises(TypeError):
        UndefinedSoil(*args, **kwargs)


def test_undefined_soil_calls_the_next_constructor_in_the_mro_with_two_positionals():
    seen = []

    class Recorder(Soil):
        def __init__(self, *args, **kwargs):
            seen.append((args, kwargs))
            super().__init__(*args, **kwargs)

    class Mine(UndefinedSoil, Recorder):
        pass

    soil = Mine()
    [(args, kwargs)] = seen
    assert kwargs == {} and args[0] == "Undefined soil layer" and args[1] == Color(0, 0, 0) and len(args) == 2
    assert soil.properties == {}


# -- SoilLayer -------------------------------------------------------------------------------------

@pytest.mark.parametrize("top, bottom, thickness", [
    (0, -1000, 1000), (-1000, 0, 1000), (5, 5, 0), (0.0, -1000, 1000.0), (-2.5, -0.5, 2.0),
])
def test_thickness_is_the_absolute_difference_in_the_levels_type(top, bottom, thickness):
    got = SoilLayer(clay(), top, bottom).thickness
    assert got == thickness and type(got) is type(thickness)
    with pytest.raises(AttributeError):
        SoilLayer(clay(), top, bottom).thickness = 1


def test_soils_compare_their_names_read_in_order():
    log = []

    class Logged(Soil):
        name = property(lambda self: log.append(self.tag) or "x", lambda self, v: None)

    first, second = Logged("x", Color(0, 0, 0)), Logged("x", Color(0, 0, 0))
    first.tag, second.tag = "first", "second"
    assert first == second and log == ["first", "second"]


class LoggedLevels(SoilLayer):
    """Levels read through properties that log each reading."""

    def __init__(self, *args, log, **kwargs):
        self.log = log
        super().__init__(*args, **kwargs)

    top_of_layer = property(lambda self: self.log.append("top") or self._top, lambda self, v: setattr(self, "_top", v))
    bottom_of_layer = property(lambda self: self.log.append("bottom") or self._bottom,
                               lambda self, v: setattr(self, "_bottom", v))


def test_thickness_reads_the_top_before_the_bottom():
    # app code in a level's reading sees them read in the order the difference names them
    log = []
    layer = LoggedLevels(clay(), 0, -2, log=log)
    log.clear()
    assert layer.thickness == 2 and log == ["top", "bottom"]
    log.clear()
    layout = geo.SoilLayout([layer, LoggedLevels(clay(), -2, -3, log=log)])
    layout.filter_layers_on_thickness(0.5)
    assert log[:2] == ["top", "bottom"]


@pytest.mark.parametrize("top, bottom, props, tail", [
    (0, -1000, None, "top_of_layer=0, bottom_of_layer=-1000, properties={})"),
    (0.0, -1000.0, {"q": 1.5}, "top_of_layer=0.0, bottom_of_layer=-1000.0, properties={'q': 1.5})"),
    (-1000, 0.5, Munch(a=Munch(b="t")), "top_of_layer=-1000, bottom_of_layer=0.5, properties={'a': {'b': 't'}})"),
])
def test_layer_text_form(top, bottom, props, tail):
    soil = clay()
    assert repr(SoilLayer(soil, top, bottom, props)) == f"SoilLayer(soil='{soil!r}', {tail}"
    assert repr(SoilLayer(soil, top, bottom)).startswith("SoilLayer(soil='Soil(name=Clay, ")


def test_layers_share_a_given_soil_but_not_soils_read_from_forms():
    soil = clay(a=1)
    first, second = SoilLayer(soil, 0, -1), SoilLayer(soil, -1, -2)
    first.update_soil_properties({"b": 2})
    assert second.soil.properties == {"b": 2} and first.properties == {}
    read = [SoilLayer.from_dict(layer.serialize()) for layer in (first, second)]
    assert read[0].soil is not read[1].soil and read[0].soil == read[1].soil
    read[0].update_soil_properties({"c": 3})
    assert read[1].soil.properties == {"b": 2}
    first.update_properties({"own": 1})
    assert soil.properties == {"b": 2} and second.properties == {}


def test_layer_properties_never_share_the_given_object():
    given = Munch(a=1)
    layer = SoilLayer(clay(), 0, -1, given)
    assert layer.properties == given and layer.properties is not given


def test_layers_have_no_equality_of_their_own():
    soil = clay()
    layer = SoilLayer(soil, 0, -1)
    twin = SoilLayer(soil, 0, -1)
    assert layer != twin and [layer].count(twin) == 0 and [twin, layer].index(layer) == 1


@pytest.mark.parametrize("form, properties", [
    ({"soil": {"name": "Clay", "color": [1, 2, 3]}, "top_of_layer": 0, "bottom_of_layer": -1000,
      "properties": None}, {}),
    (Munch(soil=Munch(name="Clay", color=(1, 2, 3)), top_of_layer=0, bottom_of_layer=-1000,
           properties=Munch(q=Munch(r=1)), other="kept"), {"q": {"r": 1}}),
], ids=["null-properties", "munch-nested-extra"])
def test_layer_dictionary_form_round_trip(form, properties):
    layer = SoilLayer.from_dict(form)
    assert type(layer) is SoilLayer and type(layer.soil) is Soil
    assert (layer.soil.name, layer.top_of_layer, layer.bottom_of_layer, layer.properties) == ("Clay", 0, -1000, properties)
    out = layer.serialize()
    assert list(out) == ["soil", "top_of_layer", "bottom_of_layer", "properties"]
    assert out["properties"] == properties and type(out["properties"]) is dict
    assert SoilLayer.from_dict(out).serialize() == out


@pytest.mark.parametrize("missing", ["soil", "top_of_layer", "bottom_of_layer", "properties"])
def test_layer_form_needs_all_four_keys_looked_up_in_order(missing):
    form = {"soil": {"name": "Clay", "color": [1, 2, 3]}, "top_of_layer": 0, "bottom_of_layer": -1,
            "properties": {}}
    del form[missing]
    with pytest.raises(KeyError) as caught:
        SoilLayer.from_dict(form)
    assert caught.value.args == (missing,)
    with pytest.raises(KeyError) as caught:
        SoilLayer.from_dict({"soil": {"color": [1, 2, 3]}})  # the soil's map fails before the levels
    assert caught.value.args == ("name",)


def test_subclasses_are_built_by_from_dict_through_their_constructor():
    calls = []

    class MySoil(Soil):
        def __init__(self, name, color, properties=None):
            calls.append("soil")
            super().__init__(name.upper(), color, properties)

    class MyLayer(SoilLayer):
        pass

    assert type(MySoil.from_dict({"name": "clay", "color": [0, 0, 0]})) is MySoil and calls == ["soil"]
    assert MySoil.from_dict({"name": "clay", "color": [0, 0, 0]}).name == "CLAY"
    layer = MyLayer.from_dict({"soil": {"name": "c", "color": [0, 0, 0]}, "top_of_layer": 1, "bottom_of_layer": 0,
                               "properties": {"a": 1}})
    assert type(layer) is MyLayer and layer.properties == {"a": 1}

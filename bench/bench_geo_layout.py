"""Soil layout dictionary form: SoilLayout.from_dict, then serialize, of 5,000 layers with properties,
against a pure-Python transcription of the soil, layer and layout forms measured in the same run.
Target: each ratio at most 0.3.

The baseline is what a user would write without the kit: three small classes whose from_dict and
serialize do what the forms say (munchify of the properties in, unmunchify out, a Color from its channels),
the plain way. It is the fair peer because it is the obvious Python for the same forms, with no checks
(the kit checks names, levels and colours, which only favours it), and it gives the same dictionaries
(checked before any timing). Each comparison runs both sides once a round, in alternating order, over 5
rounds or more (bench/_timing.py); the times and ratios printed are medians.
"""
from munch import munchify, unmunchify

from kalvos.core import Color
from kalvos.geo import SoilLayout

from _timing import compare, report

LAYERS = 5000


# -- the pure-Python transcription ----------------------------------------------------------------

class Soil:
    def __init__(self, name, color, properties=None):
        self.name = name
        self._color = color
        self.properties = munchify(properties) if properties is not None else munchify({})

    @classmethod
    def from_dict(cls, d):
        return cls(d["name"], Color(*d["color"]), d.get("properties", None))

    @property
    def color(self):
        return self._color

    def serialize(self):
        return {"name": self.name, "color": self.color.rgb, "properties": unmunchify(self.properties)}


class SoilLayer:
    def __init__(self, soil, top_of_layer, bottom_of_layer, properties=None):
        self.soil = soil
        self.top_of_layer = top_of_layer
        self.bottom_of_layer = bottom_of_layer
        self.properties = munchify(properties) if properties is not None else munchify({})

    @classmethod
    def from_dict(cls, soil_layer_dict):
        return cls(Soil.from_dict(soil_layer_dict["soil"]), soil_layer_dict["top_of_layer"],
                   soil_layer_dict["bottom_of_layer"], soil_layer_dict["properties"])

    def serialize(self):
        return {"soil": self.soil.serialize(), "top_of_layer": self.top_of_layer,
                "bottom_of_layer": self.bottom_of_layer, "properties": unmunchify(self.properties)}


class PySoilLayout:
    def __init__(self, soil_layers):
        self.layers = soil_layers

    @classmethod
    def from_dict(cls, soil_layout_dict):
        soil_layers = []
        for d in soil_layout_dict["layers"]:
            soil_layers.append(SoilLayer.from_dict(d))
        return cls(soil_layers)

    def serialize(self):
        return {"layers": [layer.serialize() for layer in self.layers]}


def layout_form():
    names = ["Clay", "Sand", "Peat", "Silt", "Gravel"]
    return {"layers": [
        {"soil": {"name": names[i % 5], "color": [i % 256, 100, 200],
                  "properties": {"gamma_dry": 17.0, "gamma_wet": 19.0, "phi": 30.0, "cohesion": 0, "ui_name": names[i % 5]}},
         "top_of_layer": -20 * i, "bottom_of_layer": -20 * (i + 1),
         "properties": {"qc": 1.25 * i, "rf": 0.02, "fs": 0.1, "u2": None, "corrected": True}}
        for i in range(LAYERS)]}


def main():
    source = layout_form()
    kit, py = SoilLayout.from_dict(source), PySoilLayout.from_dict(source)
    assert kit.serialize() == py.serialize()
    read = compare(lambda: SoilLayout.from_dict(source), lambda: PySoilLayout.from_dict(source))
    write = compare(kit.serialize, py.serialize)
    print(f"from_dict of {LAYERS} layers: kit {read.kit * 1e3:.1f} ms, Python {read.base * 1e3:.1f} ms")
    report("from_dict, kit time / Python", read.ratio, 0.3, digits=3, rounds=read.rounds)
    print(f"serialize of {LAYERS} layers: kit {write.kit * 1e3:.1f} ms, Python {write.base * 1e3:.1f} ms")
    report("serialize, kit time / Python", write.ratio, 0.3, digits=3, rounds=write.rounds)


if __name__ == "__main__":
    main()

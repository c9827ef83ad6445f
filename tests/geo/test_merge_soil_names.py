"""The merge compares the names of two different soil objects; equal names merge, whatever their width."""
import pytest

from kalvos.core import Color
from kalvos.geo import Soil, SoilLayer, SoilLayout


def fresh(text):
    """An equal text that is another object, so the names are compared and not just matched by identity."""
    return "".join(list(text))


@pytest.mark.parametrize("upper, lower, merged", [
    ("Sand", "Sand", True),
    ("Sand", "Sanx", False),
    ("Sand", "San", False),
    ("Klei \xe4", "Klei \xe4", True),
    ("Klei \xe4", "Klei \xe5", False),
    ("\u7c98\u571fa", "\u7c98\u571fa", True),
    ("\u7c98\u571fa", "\u7c98\u571fb", False),
    ("\u6ce5\U0001F600", "\u6ce5\U0001F600", True),
    ("\u6ce5\U0001F600", "\u6ce5\U0001F601", False),
    ("a", "\xe4", False),
    ("\u0101", "\U00010101", False),
])
@pytest.mark.parametrize("operation", ["update_layers", "_merge_adjacent_same_soil_layers"])
def test_two_soil_objects_of_one_name(upper, lower, merged, operation):
    layout = SoilLayout([SoilLayer(Soil(fresh(upper), Color(0, 0, 0)), 0, -1.0, {"v": 1.0}),
                         SoilLayer(Soil(fresh(lower), Color(0, 0, 0)), -1.0, -4.0, {"v": 3.0})])
    getattr(layout, operation)()
    if merged:
        [layer] = layout.layers
        assert (layer.bottom_of_layer, layer.properties["v"]) == (-4.0, 2.5)
    else:
        assert [l.soil.name for l in layout.layers] == [upper, lower]

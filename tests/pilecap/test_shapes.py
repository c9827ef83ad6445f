"""Pile shapes: kinds, dimension checks and rows."""

import math

import pytest

from kalvos.errors import ModelError
from kalvos.external import pilecap as p

S = p._PileShape._Shape

# class, arguments, (number, name), rows
WRITTEN = [
    (p.RectPile, (1, 2), S.RECT, [(1, "Width [m)"), (2, "Length [m)")]),
    (p.RectEnlPile, (0.8, 0.9, 0.3, 0.4, 0.5), S.RECT_ENL,
     [(0.8, "Base width [m)"), (0.9, "Base length [m)"), (0.3, "Base height [m)"), (0.4, "Shaft width [m)"),
      (0.5, "Shaft length [m)")]),
    (p.SectionPile, (0.3, 0.4), S.SECTION, [(0.3, "Width [m)"), (0.4, "Length [m)")]),
    (p.UserPile, (1.2, 0.1), S.USER_DEFINED, [(1.2, "Circumference of pile [m)"), (0.1, "Pile area [m)")]),
    (p.RoundPile, (0.4,), S.ROUND, [(0.4, "Diameter [m)")]),
    (p.TaperPile, (0.25, 0.01), S.TAPER, [(0.25, "Diameter [m)"), (0.01, "Increase in diameter [m/m)")]),
    (p.HollowPile, (0.4, 8), S.HOLLOW, [(0.4, "External diameter [m)"), (0.384, "Internal diameter [m)")]),
    (p.HollowOpenPile, (0.4, 8), S.HOL_OPEN, [(0.4, "External diameter [m)"), (0.384, "Internal diameter [m)")]),
    (p.LostTipPile, (0.5, 0.4), S.LOST_TIP, [(0.5, "Base diameter [m)"), (0.4, "Pile diameter [m)")]),
    (p.RoundEnlPile, (0.6, 0.4, 0.5), S.ROUND_ENL,
     [(0.6, "Base diameter [m)"), (0.4, "Pile diameter [m)"), (0.5, "Base height [m)")]),
    (p.DrivenBasePile, (0.6, 0.4, 0.5), S.DRIVEN,
     [(0.6, "Base diameter [m)"), (0.4, "Pile diameter [m)"), (0.5, "Base height [m)")]),
    (p.HShapedPile, (0.3, 0.3, 12, 30), S.H,
     [(0.3, "Height H-shape [m)"), (0.3, "Width H-shape [m)"), (0.012, "Thickness web [m)"),
      (0.03, "Thickness flange [m)")]),
]


@pytest.mark.parametrize("cls, args, kind, rows", WRITTEN, ids=[w[0].__name__ for w in WRITTEN])
def test_shape_documents(cls, args, kind, rows):
    shape = cls(*args)
    assert shape._shape is kind
    first = shape._serialize()
    assert first == {"num": kind.value[0], "name": kind.value[1], "data": rows}
    assert list(first) == ["num", "name", "data"]
    assert all(type(got) is type(want) for (got, _), (want, _) in zip(first["data"], rows))
    assert shape._serialize() is not first


def test_each_kind_answered_by_one_class():
    assert sorted(k.value for _, _, k, _ in WRITTEN) == sorted(k.value for k in S)


def test_class_tree_and_docs():
    assert issubclass(p.SectionPile, p.RectPile) and issubclass(p.DrivenBasePile, p.RoundEnlPile)
    assert issubclass(p.RoundEnlPile, p.LostTipPile) and not issubclass(p.HollowOpenPile, p.HollowPile)
    assert p.SectionPile.__doc__ == " Section pile. "
    assert p.DrivenBasePile.__doc__ == " Round pile with in situ formed base. "
    assert p.RoundPile.__doc__ is None
    assert p.RoundPile(diameter=0.4).diameter == 0.4
    with pytest.raises(TypeError):
        p.RoundPile()


@pytest.mark.parametrize("cls, args, message", [
    (p.RectEnlPile, (0.5, 0.9, 0.3, 0.5, 0.4), "'shaft_width' must be smaller than 'base_width' (currently 0.5 >= 0.5)"),
    (p.RectEnlPile, (0.5, 0.9, 0.3, 0.6, 1.0), "'shaft_width' must be smaller than 'base_width' (currently 0.6 >= 0.5)"),
    (p.RectEnlPile, (0.5, 0.4, 0.3, 0.4, 0.4),
     "'shaft_length' must be smaller than 'base_length' (currently 0.4 >= 0.4)"),
    (p.HollowPile, (0.3, 150),
     "'wall_thickness' must be smaller than half of 'external_diameter' (currently 0.15 >= 0.15)"),
    (p.HollowOpenPile, (0.02, 10),
     "'wall_thickness' must be smaller than half of 'external_diameter' (currently 0.01 >= 0.01)"),
    (p.LostTipPile, (0, 0), "'pile_diameter' must be smaller than 'base_diameter' (currently 0 >= 0)"),
    (p.RoundEnlPile, (2, 3, 1), "'pile_diameter' must be smaller than 'base_diameter' (currently 3 >= 2)"),
    (p.DrivenBasePile, (0.4, 0.4, 1), "'pile_diameter' must be smaller than 'base_diameter' (currently 0.4 >= 0.4)"),
    (p.HShapedPile, (0.3, 0.3, 300, 150), "'thickness_web' must be smaller than 'width' (currently 0.3 >= 0.3)"),
    (p.HShapedPile, (0.3, 0.3, 12, 150),
     "'thickness_flange' must be smaller than half of 'height' (currently 0.15 >= 0.15)"),
    (p.HShapedPile, (0.3, 0.00001, 0.01, 1), "'thickness_web' must be smaller than 'width' (currently 1e-05 >= 1e-05)"),
])
def test_dimension_relations_refused(cls, args, message):
    with pytest.raises(ModelError) as e:
        cls(*args)
    assert str(e.value) == message


@pytest.mark.parametrize("cls, args, values", [
    (p.RoundPile, (0,), [0]),
    (p.LostTipPile, (0.5, -0.1), [0.5, -0.1]),
    (p.HShapedPile, (0.3, 0.3, 12, 149), [0.3, 0.3, 0.012, 0.149]),
    (p.HollowPile, (math.nan, 8), [math.nan, math.nan]),
    (p.RectEnlPile, (-1, -1, -1, -2, -2), [-1, -1, -1, -2, -2]),
])
def test_signs_and_nan_pass(cls, args, values):
    written = [value for value, _ in cls(*args)._data]
    # compared as text: nan matches nan, and an integer does not pass for a float
    assert [repr(v) for v in written] == [repr(v) for v in values]


def test_dimensions_are_writable_and_read_when_written():
    pile = p.HollowPile(0.4, 8)
    pile.wall_thickness = 500  # no longer checked
    assert pile.internal_diameter == 0.4 - 1.0
    assert pile._serialize()["data"][1][0] == 0.4 - 1.0
    h = p.HShapedPile(0.3, 0.3, 12, 30)
    assert (h.thickness_web, h.thickness_flange) == (12, 30)


def test_abstract_shapes_refuse_instantiation():
    with pytest.raises(TypeError, match="abstract"):
        p._PileShape()

    class OnlyKind(p._PileShape):
        @property
        def _shape(self):
            return S.ROUND

    with pytest.raises(TypeError, match="abstract"):
        OnlyKind()

    class Complete(OnlyKind):
        _data = [(1, "x [m)")]

    assert Complete()._serialize() == {"num": 0, "name": "Round pile", "data": [(1, "x [m)")]}

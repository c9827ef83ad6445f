"""Point and Vector."""
import math

import pytest

from kalvos.core import ISCLOSE_ATOL, ISCLOSE_RTOL
from kalvos.geometry import Point, Vector


def test_tolerances():
    assert ISCLOSE_ATOL == ISCLOSE_RTOL == 1e-9
    assert math.isclose(1.0, 1.0 + 5e-10, rel_tol=ISCLOSE_RTOL, abs_tol=ISCLOSE_ATOL)


def test_point_keeps_coordinates_as_given():
    p = Point(1, 2.5)
    assert (p.x, p.y, p.z) == (1, 2.5, 0) and type(p.x) is int
    assert Point(0, 0, 1).z == 1


@pytest.mark.parametrize("a, b, equal", [
    (Point(1, 2), Point(1.0, 2.0), True),
    (Point(1, 2), Point(1 + 1e-12, 2), True),
    (Point(1e6, 0), Point(1e6 + 1e-4, 0), True),  # relative tolerance
    (Point(1, 2), Point(1 + 1e-6, 2), False),
    (Point(1, 2), Point(1, 2, 1), False),
])
def test_point_equality_is_tolerant(a, b, equal):
    assert (a == b) is equal and (a != b) is not equal


def test_point_is_unhashable_since_equality_is_tolerant():
    with pytest.raises(TypeError):
        hash(Point(1, 2))


@pytest.mark.parametrize("args", [("1", 2), (1, None), (1, 2, [3]), (True, 1)])
def test_point_refuses_non_numbers(args):
    with pytest.raises(TypeError, match="must be a number"):
        Point(*args)


@pytest.mark.parametrize("a, b, product", [
    ((1, 0, 0), (0, 1, 0), (0, 0, 1)),
    ((0, 1, 0), (1, 0, 0), (0, 0, -1)),
    ((0, 0, 2), (1, 0, 0), (0, 2, 0)),
    ((1, 0, 0), (1, 0, 0), (0, 0, 0)),
    ((-1, 0, 0), (1, 0, 0), (0, 0, 0)),
])
def test_cross_is_right_handed(a, b, product):
    assert Vector(*a).cross(Vector(*b)) == Vector(*product)


def test_vector_arithmetic():
    v = Vector(0, 2, 0)
    assert v.normalize() == Vector(0, 1, 0) and v == Vector(0, 2, 0)
    assert v.normalize() * 1.5 == Vector(0, 1.5, 0) and 3 * v == Vector(0, 6, 0)
    n = Vector(3, 4, 12).normalize()
    assert math.isclose(math.hypot(n.x, n.y, n.z), 1.0)
    assert type(Vector(1, 2, 3).x) is float


def test_vector_equality():
    assert Vector(0, 0, 1e-12) == Vector(0, 0, 0)
    assert Vector(0, 0, 1e-6) != Vector(0, 0, 0)
    assert Vector(1, 2, 3) != (1, 2, 3)


def test_normalizing_a_zero_vector_raises():
    with pytest.raises(ValueError, match="length is zero"):
        Vector(0, 0, 0).normalize()


@pytest.mark.parametrize("make", [lambda: Vector(*(1, 2)), lambda: Vector(*(1, 2, 3, 4))])
def test_wrong_item_count_is_a_type_error(make):
    with pytest.raises(TypeError):
        make()


def test_bad_operands():
    with pytest.raises(TypeError, match="must be a number"):
        Vector("1", 0, 0)
    with pytest.raises(TypeError, match="expects a Vector"):
        Vector(1, 0, 0).cross((0, 1, 0))
    with pytest.raises(TypeError):
        Vector(1, 0, 0) * "2"

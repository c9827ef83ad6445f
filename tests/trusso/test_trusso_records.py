"""The wire records: the instruction list, points, circular arcs and the five-part reference record."""
import pytest

from kalvos.external.trusso import (CircleArc, _InstructionList, _Point3D, _ReferenceAngle, _ReferenceAxis,
                                    _ReferenceData, _ReferencePlane, _ReferencePoint, _ReferenceVector)

from _trusso_support import ZERO, same, wire


def test_instruction_list_keeps_pairs_in_recording_order():
    lst = _InstructionList()
    same(wire(lst.serialize()), {"Functions": [], "Properties": []})
    params = {"x": 1}
    lst.add_function("Add", params)
    lst.add_function("Add", {"x": 1})
    lst.add_property("Reference", 1)
    lst.add_property("Reference", 2)
    first = lst.serialize()
    assert first["Functions"] == [("Add", params), ("Add", {"x": 1})] and first["Functions"][0][1] is params
    same(wire(first), {"Functions": [["Add", {"x": 1}], ["Add", {"x": 1}]],
                       "Properties": [["Reference", 1], ["Reference", 2]]})
    assert lst.serialize() == first and lst.serialize() is not first
    lst.add_function("Later", {})
    assert [n for n, _ in lst.serialize()["Functions"]] == ["Add", "Add", "Later"]
    assert len(first["Functions"]) == 2  # a record already handed out does not grow


@pytest.mark.parametrize("xyz, record", [
    ((1, 2, 3), {"x": 1, "y": 2, "z": 3}),
    ([1.5, -2.0, 0.0, 99], {"x": 1.5, "y": -2.0, "z": 0.0}),
], ids=["tuple-of-ints", "longer-list"])
def test_point_from_a_sequence(xyz, record):
    same(wire(_Point3D.from_tuple(xyz).serialize()), record)


def test_point_from_a_short_sequence_fails_with_its_index_error():
    with pytest.raises(IndexError):
        _Point3D.from_tuple((1, 2))

    class Tagged(_Point3D):
        pass

    assert type(Tagged.from_tuple((1, 2, 3))) is Tagged


def test_circle_arc_record_keeps_the_values_as_given():
    same(wire(CircleArc((0, 0, 0), (0, 0, 1), -1.5)._serialize()),
         {"Center": {"x": 0, "y": 0, "z": 0}, "NormalVector": {"x": 0, "y": 0, "z": 1}, "Alfa": -1.5})
    with pytest.raises(IndexError):
        CircleArc((0, 0), (0, 0, 1), 1.0)._serialize()


def zero_record(**own):
    record = {"Point": {"P": ZERO}, "Vector": {"P1": ZERO, "P2": ZERO}, "Axis": {"P1": ZERO, "P2": ZERO},
              "Plane": {"P1": ZERO, "P2": ZERO, "P3": ZERO}, "Beta": {"Beta": 0.0}}
    record.update(own)
    return record


P = [{"x": 1, "y": 2, "z": 3}, {"x": 4, "y": 5, "z": 6}, {"x": 7, "y": 8, "z": 9}]


@pytest.mark.parametrize("reference, record", [
    (None, zero_record()),
    (_ReferencePoint(1, 1, 2, 3), zero_record(Point={"P": P[0]})),
    (_ReferenceVector(2, (1, 2, 3), [4, 5, 6, 0]), zero_record(Vector={"P1": P[0], "P2": P[1]})),
    (_ReferenceAxis(3, (1, 2, 3), (4, 5, 6)), zero_record(Axis={"P1": P[0], "P2": P[1]})),
    (_ReferencePlane(4, (1, 2, 3), (4, 5, 6), (7, 8, 9)), zero_record(Plane={"P1": P[0], "P2": P[1], "P3": P[2]})),
    (_ReferenceAngle(0, 0.5), zero_record(Beta={"Beta": 0.5})),
], ids=["none", "point", "vector", "axis", "plane", "angle-with-id-0"])
def test_reference_record_carries_its_own_part_and_zeros_elsewhere(reference, record):
    if reference is None:
        same(wire(_ReferenceData().serialize()), record)
        return
    first = reference._serialize()
    same(wire(first), record)
    assert reference._serialize() == first and reference._serialize() is not first


def test_reference_record_fails_with_the_access_error_of_a_bad_part():
    with pytest.raises(TypeError):
        _ReferenceVector(1, 5, (0, 0, 1))._serialize()
    with pytest.raises(AttributeError):
        _ReferenceData(point=object()).serialize()

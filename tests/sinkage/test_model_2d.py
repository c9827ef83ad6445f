"""The 2D model: construction from the bottom boundary, pl-lines, layers, reuse of equal records, the
numbered document, validation, non-uniform loads and verticals."""
import pytest

from kalvos.errors import ModelError

from _sinkage_support import as_json, flat, job, model_2d, valid_2d  # noqa: F401 (fixture)


def test_worked_example_document():
    m = model_2d()
    p3, p4, p5, p6 = flat(m, 4.0) + flat(m, 5.0)
    pl = m.create_pl_line([p3, p4], is_phreatic=True)
    m.create_layer([p5, p6], "Sand", pl, 0)
    doc = m._generate_input()
    assert list(doc)[18:25] == ["model_type", "points", "curves", "boundaries", "pl_lines", "layers", "phreatic_line"]
    assert len(doc) == 34 and list(doc)[-1] == "dissipation_calculation"
    assert as_json({k: doc[k] for k in list(doc)[18:25]}) == as_json({
        "model_type": 1,
        "points": [[0.0, 0.0, 0], [100.0, 0.0, 0], [0.0, 4.0, 0], [100.0, 4.0, 0], [0.0, 5.0, 0], [100.0, 5.0, 0]],
        "curves": [[1, 2], [5, 6], [3, 4]], "boundaries": [[1], [2]], "pl_lines": [[3]],
        "layers": [{"material": "Sand", "boundary_top": 1, "boundary_bottom": 0, "pl_top": 1, "pl_bottom": 0}],
        "phreatic_line": 1})


def test_a_new_model():
    m = model_2d()
    assert (len(m._points), len(m._boundaries), m._pl_lines, m._layers, m._phreatic_line) == (2, 1, [], [], 0)
    doc = m._serialize()
    assert (doc["curves"], doc["boundaries"], doc["pl_lines"], doc["layers"]) == ([(1, 2)], [[1]], [], [])


def test_shared_curves_are_one_object_and_numbered_by_their_first_occurrence():
    m = model_2d(bottom=[(0, 0), (50, 0), (100, 0)])
    bottom = m._boundaries[0]
    pl = m.create_pl_line([m._points[0], m._points[1], m.create_point(100, 5)], is_phreatic=True)
    assert pl.curves[0] is bottom.curves[0]
    assert [c is bottom.curves[0] for c in m._curves] == [True, False, True, False]
    # A top boundary sharing the bottom's first curve: both boundaries number it 1.
    m.create_layer([m._points[0], m._points[1], m.create_point(100, 3)], "Sand", pl, 0)
    doc = m._serialize()
    assert doc["boundaries"] == [[1, 2], [1, 4]] and doc["pl_lines"] == [[1, 6]]
    # Equal pl-lines are reused; a repeated call does not mark a phreatic line.
    again = m.create_pl_line([m.create_point(0, 0), m.create_point(50, 0), m.create_point(100, 5)])
    assert again is pl and len(m._pl_lines) == 1


def test_boundaries_are_kept_sorted_by_area():
    m = model_2d()
    ten = m._create_boundary(flat(m, 10.0))
    five = m._create_boundary(flat(m, 5.0))
    assert m._boundaries == [m._boundaries[0], five, ten] and m._boundaries[1] is five
    assert m._create_boundary(flat(m, 5.0)) is five and len(m._boundaries) == 3


@pytest.mark.parametrize("xs, ys, message", [
    ((0.5, 100.0), (0, 0), "First and last points must be on the left and right boundary limits respectively"),
    ((0.0, 99.9), (0, 0), "First and last points must be on the left and right boundary limits respectively"),
    ((0, 0, 100), (1, 1, 1), "Curve cannot consist of duplicate points"),
    ((0, 50, 40, 100), (0, 0, 0, 0), "Points of the {kind} must be ascending in X-direction"),
], ids=["first-off-limit", "last-off-limit", "duplicate", "descending"])
@pytest.mark.parametrize("kind", ["boundary", "pl-line"])
def test_point_list_checks_leave_the_model_unchanged(kind, xs, ys, message):
    m = valid_2d()
    before = as_json(m._serialize())
    points = [m.create_point(x, y) for x, y in zip(xs, ys)]
    with pytest.raises(ModelError) as caught:
        if kind == "pl-line":
            m.create_pl_line(points)
        else:
            m.create_layer(points, "Peat", 0, 0)
    assert str(caught.value) == message.format(kind=kind) and caught.value.__context__ is None
    del m._points[-len(points):]
    assert as_json(m._serialize()) == before


def test_other_limits_and_a_vertical_step():
    m = model_2d(bottom=[(-10.0, 0.0), (50.0, 0.0)], limits=(-10.0, 50.0))
    m.create_layer([m.create_point(-10.0, 0.0), m.create_point(-10.0, 3.0), m.create_point(50.0, 3.0)], "Sand", 0, 0)
    with pytest.raises(ModelError, match="^First and last"):
        model_2d(limits=(-10.0, 50.0))


@pytest.mark.parametrize("material, top, bottom, message", [
    ("nope", 5, 0, "Material with name 'nope' does not exist"),
    ("Sand", 5, 0, "'pl_line_top' must be 0 or 99 or of type _PlLine created with 'create_pl_line'"),
    ("Sand", 0, 1, "'pl_line_bottom' must be 0 or 99 or of type _PlLine created with 'create_pl_line'"),
    ("Sand", 0, 99, "Interpolation value for pl-line (99) cannot be assigned to bottom of geometry."),
])
def test_layer_checks(material, top, bottom, message):
    m = model_2d()
    with pytest.raises(ModelError) as caught:
        m.create_layer(flat(m, 5.0), material, top, bottom)
    assert str(caught.value) == message
    assert (len(m._boundaries), m._layers) == (1, [])


def test_a_second_layer_may_interpolate_at_its_bottom():
    m = valid_2d()
    layer = m.create_layer(flat(m, 8.0), "Peat", 99, 99)
    assert layer.pl_line_bottom == 99 and m._serialize()["layers"][1]["pl_top"] == 99


def test_a_top_boundary_equal_to_the_bottom_is_refused_and_taken_back():
    m = model_2d()
    # Less area above level 0 than the bottom boundary: it sorts first and becomes its own bottom.
    with pytest.raises(ModelError, match=r"^Boundary top is similar to boundary bottom\.$"):
        m.create_layer(flat(m, -3.0), "Sand", 0, 0)
    assert len(m._boundaries) == 1 and m._boundaries[0].points[0].y == 0.0
    pl = m.create_pl_line(flat(m, 4.0), is_phreatic=True)
    layer = m.create_layer(flat(m, 5.0), "Sand", pl, 0)
    assert layer.boundary_bottom is m._boundaries[0]
    doc = m._serialize()
    assert doc["boundaries"] == [[1], [2]] and doc["layers"][0]["boundary_bottom"] == 0
    # A repeated top boundary is the held one: nothing is added or removed.
    with pytest.raises(ModelError, match="^Boundary top is similar"):
        m.create_layer(flat(m, 5.0), "Peat", 0, 0)
    assert len(m._boundaries) == 2 and len(m._layers) == 1


def test_a_second_phreatic_line_is_refused_but_kept():
    m = model_2d()
    first = m.create_pl_line(flat(m, 4.0), is_phreatic=True)
    with pytest.raises(ModelError, match="^Phreatic line is already set: 1$"):
        m.create_pl_line(flat(m, 6.0), is_phreatic=True)
    assert len(m._pl_lines) == 2 and m._phreatic_line == 1 and m._pl_lines[0] is first
    assert m.create_pl_line(flat(m, 6.0)) is m._pl_lines[1]


@pytest.mark.parametrize("build, message", [
    (lambda m: None, "Model should have at least 1 layer."),
    (lambda m: m.create_layer(flat(m, 5.0), "Sand", 99, 0),
     "pl_line_top for top layer cannot have interpolation value (99): 99"),
    (lambda m: m.create_layer(flat(m, 5.0), "Sand", 0, 0), "No phreatic line is set for the model."),
])
def test_validation(job, build, message):
    m = model_2d()
    build(m)
    with pytest.raises(ModelError) as caught:
        m.generate_input_file()
    assert str(caught.value) == message and caught.value.__context__ is None
    assert job.requests == []


def test_lower_layers_may_interpolate_at_their_top():
    m = model_2d()
    pl = m.create_pl_line(flat(m, 4.0), is_phreatic=True)
    m.create_layer(flat(m, 5.0), "Sand", 99, 0)
    m.create_layer(flat(m, 8.0), "Peat", pl, pl)
    before = as_json(m._serialize())
    assert m._validate() is None and m._validate() is None
    assert as_json(m._serialize()) == before
    assert m._serialize()["layers"] == [
        {"material": "Sand", "boundary_top": 1, "boundary_bottom": 0, "pl_top": 99, "pl_bottom": 0},
        {"material": "Peat", "boundary_top": 2, "boundary_bottom": 1, "pl_top": 1, "pl_bottom": 1}]


@pytest.mark.parametrize("x, message", [
    (-0.5, "Vertical with x-coordinate -0.5 is smaller than left limit of geometry (0.0)."),
    (100.5, "Vertical with x-coordinate 100.5 is greater than right limit of geometry (100.0)."),
])
def test_vertical_limits(x, message):
    m = model_2d()
    with pytest.raises(ModelError) as caught:
        m.create_vertical(x)
    assert str(caught.value) == message and m.verticals == []


def test_verticals_are_unique_and_ascending():
    m = model_2d()
    fifty = m.create_vertical(50.0)
    for x in (55.0, 45.0, 0.0, 100.0):
        m.create_vertical(x)
    assert m.create_vertical(50) is fifty and fifty.x == 50.0
    assert m._serialize()["verticals"] == [{"x": x} for x in (0.0, 45.0, 50.0, 55.0, 100.0)]


def loaded():
    m = model_2d()
    pl = m.create_pl_line(flat(m, 4.0), is_phreatic=True)
    m.create_layer(flat(m, 10.0, xs=(0.0, 25, 75, 100.0)), "Sand", pl, 0)
    return m


def test_non_uniform_loads_snap_to_boundary_and_load_points():
    m = loaded()
    points = [(25, 10.0), (50.0, 12.0), (75, 10.0)]
    first = m.create_non_uniform_load("embankment", points)
    assert first.points is points
    m.create_non_uniform_load("x" * 25, [(50.0, 12.0), (100.0, 10)], time=-1)
    m.create_non_uniform_load("dot", [(25.0, 10)])
    docs = m._serialize()["non_uniform_loads"]
    assert [d["name"] for d in docs] == ["embankment", "x" * 25, "dot"]
    assert as_json(docs[0]) == as_json({"name": "embankment", "points": points, "time": 0, "end_time": 0,
                                        "gamma_dry": 10.0, "gamma_wet": 10.0, "temporary": False})


@pytest.mark.parametrize("name, points, kwargs, message", [
    ("x" * 26, [(25, 10.0)], {}, "Name of non-uniform load can be max 25 characters long (is 26 for " + "x" * 26 + ")."),
    ("taken", [(3.0, 3.0)], {}, "Non-uniform load with name 'taken' already exists."),
    ("q", [(25, 10.0), (40.0, 11.0), (60.0, 10.0)], {},
     "Last point of non-uniform load (60.0, 10.0) is not in points or in points of non-uniform load."),
    ("q", [(1.0, 1.0), (60.0, 10.0)], {},
     "First point of non-uniform load (1.0, 1.0) is not in points or in points of non-uniform load."),
    ("q", [(25, 10.0), (75, 10.0)], {"time": 5}, "time (5) cannot exceed end_time (0)."),
    ("q", [(25, 10.0), (75, 10.0)], {"time": 5, "end_time": 4, "temporary": True}, "time (5) cannot exceed end_time (4)."),
    ("q", [(25, 10.0), (80, 1.0), (75, 10.0)], {},
     "Points not monotonic ascending for x-coordinate: [(25, 10.0), (80, 1.0), (75, 10.0)]"),
], ids=["long-name", "duplicate", "last-between-points", "first-off", "time", "temporary-time", "descending"])
def test_non_uniform_load_checks(name, points, kwargs, message):
    m = loaded()
    m.create_non_uniform_load("taken", [(25, 10.0)])
    with pytest.raises(ModelError) as caught:
        m.create_non_uniform_load(name, points, **kwargs)
    assert str(caught.value) == message
    assert list(m._non_uniform_loads) == ["taken"]


def test_a_load_before_its_layer_is_refused_and_points_must_be_tuples():
    m = model_2d()
    with pytest.raises(ModelError, match="^Last point"):
        m.create_non_uniform_load("early", [(0.0, 0.0), (50.0, 10.0)])
    with pytest.raises(TypeError):
        m.create_non_uniform_load("list", [[0.0, 0.0]])
    with pytest.raises(IndexError):
        m.create_non_uniform_load("empty", [])
    with pytest.raises(ModelError, match="^First point"):
        m.create_non_uniform_load("pts", [m._points[0]])

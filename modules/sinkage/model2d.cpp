// Model2D: a cross-section of points, curves, boundaries, pl-lines and layers. Equal curves,
// boundaries and pl-lines are reused. Boundaries and pl-lines are few, and their lists are the model
// document's, which the app can change in every way a list allows: they are walked on every call for
// an equal one, so one the app took out is never given back. For curves, which are many, the model
// keeps a hash index of what it holds (keyed and confirmed by the curves' own hash and equality),
// updated only when a call succeeds.
#include "sinkage_module.hpp"

namespace kalvos::sinkage {

namespace {

// The order of the example matters. The constructor gives the bottom boundary, and the layers then
// go upwards, since each new layer takes the top of the previous one as its bottom. The pl-lines
// come first because create_layer needs them as arguments.
const char* kDoc2D =
    "Model for a 2D Sinkage analysis.\n\n"
    "    Example usage:\n\n"
    "    .. code-block:: python\n\n"
    "        drain = VerticalDrain(DrainType.SAND_WALL, range_from=10.0, range_to=90.0, bottom_position=1.0,\n"
    "                              center_to_center=1.0, width_diameter=0.1, start_of_drainage=0.0,\n"
    "                              phreatic_level_in_drain=0.0)\n"
    "        model = Model2D(CalculationModel.NEN_KOPPEJAN, ConsolidationModel.TERZAGHI,\n"
    "                        [(0.0, 0.0), (100.0, 0.0)], vertical_drain=drain)\n"
    "        p1 = model.create_point(0.0, 4.0)\n"
    "        p2 = model.create_point(100.0, 4.0)\n"
    "        p3 = model.create_point(0.0, 6.0)\n"
    "        p4 = model.create_point(100.0, 6.0)\n"
    "        p5 = model.create_point(0.0, 8.0)\n"
    "        p6 = model.create_point(50.0, 10.0)\n"
    "        p7 = model.create_point(100.0, 8.0)\n"
    "        pl_1 = model.create_pl_line([p1, p2], is_phreatic=True)\n"
    "        pl_2 = model.create_pl_line([p3, p4])\n"
    "        model.create_layer([model.create_point(0.0, 2.0), model.create_point(100.0, 2.0)], \"Sand\", pl_1, pl_1)\n"
    "        model.create_layer([p3, p4], \"Soft Clay\", pl_2, pl_1)\n"
    "        model.create_layer([p5, p6, p7], \"Peat\", pl_2, pl_2)\n"
    "        model.create_vertical(25.0)\n"
    "        model.create_vertical(50.0)\n"
    "        model.create_vertical(75.0)\n"
    "        model.create_non_uniform_load(\"embankment\", [(0.0, 8.0), (50.0, 12.0), (100.0, 8.0)])\n"
    "        model.set_calculation_times(10, 100, 1000, 10000)\n"
    "        input_file = model.generate_input_file()\n    ";

// The lookups on the index use the PyDict functions of the C API, which need a real dict. Checking
// here turns a replaced attribute into a TypeError that names it.
py::object index_of(py::handle self, const char* name) {
    py::object index = kt::get(self, name);
    if (!PyDict_Check(index.ptr())) kt::raise_type_error(std::string("the model's ") + name + " must be a dict");
    return index;
}
py::object curve_index(py::handle self) { return index_of(self, "_curve_index"); }

// The held record equal to `key`, or an empty object.
py::object held(py::handle index, py::handle key) {
    // Returns a borrowed reference, or null. Null without an error set means the key is absent,
    // and null with one means that hashing or comparing the key raised, which must not pass for a
    // miss.
    PyObject* found = PyDict_GetItemWithError(index.ptr(), key.ptr());
    if (!found && PyErr_Occurred()) throw py::error_already_set();
    // Borrowing a null pointer gives the empty object, which callers test as false.
    return py::reinterpret_borrow<py::object>(found);
}

// Key and value are the same object, so looking up a newly made equal curve leads to the one held.
// If an equal record is already there, setdefault leaves it alone, and the first one stays the
// shared one.
void remember(py::handle index, py::handle record) {
    if (!PyDict_SetDefault(index.ptr(), record.ptr(), record.ptr())) throw py::error_already_set();
}

// The first element of `held` that equals `record` (the held one as left operand), or an empty object.
py::object first_equal(py::handle held, py::handle record) {
    // Walks in list order and compares with Python equality, so a class's own __eq__ decides. It
    // stops at the first match and leaves the rest uncompared.
    py::object it = kt::steal(PyObject_GetIter(held.ptr()));
    while (PyObject* raw = PyIter_Next(it.ptr())) {
        py::object element = py::reinterpret_steal<py::object>(raw);
        if (eq(element, record)) return element;
    }
    // Tells an iterator that failed from one that ran out. Otherwise a failure would be taken for
    // "no equal element" and a duplicate would be added.
    if (PyErr_Occurred()) throw py::error_already_set();
    return py::object();
}

// Indexes the curves of a curve list the model now holds that are not yet held.
void commit_curves(py::handle self, py::handle curve_list) {
    // Called once the boundary or pl-line is in the model's list. Curves made for a call refused
    // before that point stay out of the index.
    py::object curves_index = curve_index(self);
    for (py::handle curve : as_list(kt::get<"_curves">(curve_list))) remember(curves_index, curve);
}

// A curve list through `points`; a connection failure becomes the ModelError `message`.
py::object curve_list_through(py::handle self, py::handle points, py::handle cls, const char* message) {
    // Outside the try block on purpose: an error about the boundary limits keeps its own message
    // and is not turned into the one about ascending points. The method is fetched from self, so a
    // subclass can override it.
    py::object curves = kt::get<"_create_curves">(self)(points);
    try {
        return py::reinterpret_borrow<py::object>(cls)(curves);
    } catch (py::error_already_set& e) {
        // An AssertionError from the class's constructor is the failure that gets translated.
        // Other Python errors go on unchanged.
        if (!e.matches(PyExc_AssertionError)) throw;
    }
    // Reached after a caught AssertionError. There is no return after it, so model_error has to
    // throw.
    model_error(py::str(message));
}

// What place_boundary hands back. When added is true the caller has to finish the job, either by
// indexing the curves with commit_curves or by taking the boundary out with withdraw_boundary.
struct Placed {
    py::object boundary;
    bool added;  // appended to _boundaries by this call, its curves not yet indexed
};

// The key the boundaries are sorted by: each one's area_above_horizontal() at its default level, looked
// up on the boundary as it is now, so an app's override is what sorts it.
py::handle boundary_area_key() {
    // Made once, on the first call. The release gives up ownership, so no destructor drops the
    // reference after the interpreter has shut down. The returned handle stays valid for the life
    // of the process.
    static PyObject* const key =
        kt::get(py::module_::import("operator"), "methodcaller")(py::str("area_above_horizontal")).release().ptr();
    return key;
}

// The boundary through `points`: a held equal one, or a new one appended to _boundaries, which is then
// sorted stably by every boundary's area, asked afresh on each call (the app may have reordered the list
// or changed a boundary since), so among equal areas the new one comes last.
Placed place_boundary(py::handle self, py::handle points) {
    // Built before the list is touched, so points that are refused leave _boundaries as it was.
    py::object boundary = curve_list_through(self, points, created_classes().defining_class("_Boundary"),
                                             "Points of the boundary must be ascending in X-direction");
    py::object boundaries = kt::get<"_boundaries">(self);
    // A match returns early, without appending or sorting.
    if (py::object existing = first_equal(boundaries, boundary)) return {existing, false};
    kt::get(boundaries, "append")(boundary);
    // With held areas 200 and 800, a new boundary of area 600 ends up in the middle. The new one
    // is therefore not necessarily the last element afterwards, which matters to
    // withdraw_boundary.
    kt::get(boundaries, "sort")(py::arg("key") = boundary_area_key());
    return {boundary, true};
}

// Takes back a boundary that place_boundary added.
void withdraw_boundary(py::handle self, py::handle boundary) {
    // Searches for the boundary because sorting may have moved it away from the end. Taking one
    // element out keeps the others in order, so no new sort is needed.
    py::object boundaries = kt::get<"_boundaries">(self);
    for (Py_ssize_t i = kt::len(boundaries) - 1; i >= 0; --i) {
        // Compared by identity, so that exactly the object that was added goes and not another one
        // that merely equals it.
        if (kt::getitem(boundaries, py::int_(i)).is(boundary)) {
            kt::check(PySequence_DelItem(boundaries.ptr(), i));
            return;
        }
    }
}

// Python's bool is a subclass of int, so it counts here too. True is then refused by
// is_pressure_code, while False equals 0 and passes.
bool is_int(py::handle v) { return PyLong_Check(v.ptr()); }
bool is_pressure_code(py::handle v) { return eq(v, py::int_(0)) || eq(v, py::int_(99)); }

// Keeps the first of equal maxima, since a later y has to be strictly greater. Points at y 8, 10
// and 8 give 10. It serves both drain limits: the bottom of the first layer and the top of the
// last.
py::object highest_y(py::handle boundary) {
    py::object best;
    for (py::handle p : kt::get<"points">(boundary)) {
        py::object y = kt::get<"y">(p);
        if (!best || gt(y, best)) best = y;
    }
    // An empty list of points raises the ValueError that Python's own max() would.
    if (!best) kt::raise_value_error("max() arg is an empty sequence");
    return best;
}

// Callers pass 0 for the first layer and -1 for the last, counted from the end as in Python. The
// check for an empty list comes first, so the user gets a ModelError and not an index error.
py::object layer_at(py::handle self, Py_ssize_t index) {
    py::object layers = kt::get<"_layers">(self);
    if (kt::len(layers) == 0) model_error(py::str("Create at least 1 layer"));
    return kt::getitem(layers, py::int_(index));
}

}  // namespace

// Adds the methods that build the cross-section to the builder of bind_model_2d. Points become
// curves in _create_curves, curves become a boundary or pl-line in curve_list_through, and the
// curves are indexed once that result is in the model.
void add_model_2d_construction(kt::ClassBuilder& b) {
    b.method("create_point", {kt::arg("self"), kt::arg("x").ann("float"), kt::arg("y").ann("float")},
             [](py::handle self, py::handle x, py::handle y) {
                 // Points are not reused as curves are: two calls with the same coordinates append
                 // two points.
                 py::object p = py::reinterpret_borrow<py::object>(created_classes().defining_class("_Point"))(x, y);
                 kt::get(kt::get<"_points">(self), "append")(p);
                 return p;
             },
             {"_Point", " Create a point with given x and y coordinates.\n\n        :param x: in [m]\n"
                        "        :param y: in [m]\n"
                        "        :return: _Point which can be used to create boundaries for layers or pl-lines.\n        "})
        .method("create_pl_line",
                {kt::arg("self"), kt::arg("points").ann("List[_Point]"), kt::arg("is_phreatic", py::bool_(false)).ann("bool")},
                [](py::handle self, py::handle points, py::handle is_phreatic) -> py::object {
                    // Made before the search because the comparison needs a complete pl-line. If
                    // an equal one is held, this new one is dropped and its curves are not
                    // indexed.
                    py::object line = curve_list_through(self, points, created_classes().defining_class("_PlLine"),
                                                         "Points of the pl-line must be ascending in X-direction");
                    py::object lines = kt::get<"_pl_lines">(self);
                    if (py::object existing = first_equal(lines, line)) return existing;
                    kt::get(lines, "append")(line);
                    // Held from here on, also when the phreatic mark is refused below.
                    commit_curves(self, line);
                    if (kt::truthy(is_phreatic)) {
                        py::object current = kt::get<"_phreatic_line">(self);
                        // Zero, set by the constructor, stands for no phreatic line yet. Any other
                        // value means an earlier call has marked one, and a second is refused.
                        if (ne(current, py::int_(0))) model_error(cat({"Phreatic line is already set: ", current}));
                        // Stores the position counted from 1. The line was just appended, so the
                        // length of the list is its number: marking the second pl-line stores 2.
                        // Starting at 1 keeps a real line apart from the 0 for none.
                        kt::set(self, "_phreatic_line", py::int_(kt::len(lines)));
                    }
                    return line;
                },
                {"_PlLine"})
        .method("create_layer",
                {kt::arg("self"), kt::arg("boundary_top").ann("List[_Point]"), kt::arg("material").ann("str"),
                 kt::arg("pl_line_top").ann("Union[_PlLine, int]"), kt::arg("pl_line_bottom").ann("Union[_PlLine, int]")},
                [](py::handle self, py::handle boundary_top, py::handle material, py::handle pl_line_top,
                   py::handle pl_line_bottom) {
                    // The checks on material and pl-lines come before place_boundary, so a call
                    // they refuse leaves the boundaries and layers unchanged.
                    if (!kt::contains(kt::get<"_materials">(self), material))
                        model_error(cat({"Material with name '", material, "' does not exist"}));
                    // Of the integers, 0 and 99 are accepted. A value that is not an integer is
                    // taken as a pl-line and passed on as given.
                    if (is_int(pl_line_top) && !is_pressure_code(pl_line_top))
                        model_error(py::str("'pl_line_top' must be 0 or 99 or of type _PlLine created with 'create_pl_line'"));
                    if (is_int(pl_line_bottom) && !is_pressure_code(pl_line_bottom))
                        model_error(
                            py::str("'pl_line_bottom' must be 0 or 99 or of type _PlLine created with 'create_pl_line'"));
                    py::object layers = kt::get<"_layers">(self);
                    const bool first = kt::len(layers) == 0;
                    // Applies to the first layer, whose bottom is the bottom of the geometry. From
                    // the second layer on, 99 is accepted for the bottom as well.
                    if (first && eq(pl_line_bottom, py::int_(99)))
                        model_error(py::str("Interpolation value for pl-line (99) cannot be assigned to bottom of geometry."));
                    // The new top is placed before the bottom is read. For the first layer, the
                    // bottom is the boundary with the smallest area after sorting. If the new top
                    // itself sorts to the front, it becomes its own bottom and the next check
                    // refuses the call. Later layers rest on the top of the last layer, whatever
                    // the order of the boundaries.
                    Placed top = place_boundary(self, boundary_top);
                    py::object bottom = first ? kt::getitem(kt::get<"_boundaries">(self), py::int_(0))
                                              : kt::get<"boundary_top">(kt::getitem(layers, py::int_(-1)));
                    if (eq(top.boundary, bottom)) {
                        // A boundary this call added goes again, so no later layer rests on it.
                        if (top.added) withdraw_boundary(self, top.boundary);
                        model_error(py::str("Boundary top is similar to boundary bottom."));
                    }
                    py::object layer = py::reinterpret_borrow<py::object>(created_classes().defining_class("_Layer"))(
                        top.boundary, bottom, material, pl_line_top, pl_line_bottom);
                    // The layer joins the list once its constructor has succeeded. Its top is then
                    // the bottom of the next layer.
                    kt::get(layers, "append")(layer);
                    // Left until the layer is in place, so that a refused layer adds no curves to
                    // the index. A reused boundary needs no such step.
                    if (top.added) commit_curves(self, top.boundary);
                    return layer;
                },
                {"_Layer"})
        .property("_curves",
                  [](py::handle self) {
                      // Builds a new list on each access, with the curves of the boundaries first
                      // and those of the pl-lines after them. A curve shared by a boundary and a
                      // pl-line appears once for each. Changing the returned list does not change
                      // the model.
                      py::list out;
                      // PyList_SetSlice clips both positions to the length of the list, so writing
                      // to the slice at PY_SSIZE_T_MAX appends the whole curve list in one step.
                      for (const char* lists : {"_boundaries", "_pl_lines"})
                          for (py::handle cl : as_list(kt::get(self, lists)))
                              kt::check(PyList_SetSlice(out.ptr(), PY_SSIZE_T_MAX, PY_SSIZE_T_MAX,
                                                        as_list(kt::get<"_curves">(cl)).ptr()));
                      return out;
                  },
                  nullptr, {"List[_Curve]"})
        .method("_create_curves", {kt::arg("self"), kt::arg("points").ann("List[_Point]")},
                [](py::handle self, py::handle points) {
                    py::object limits = kt::get<"_limits">(self);
                    // The comparison is exact, with no tolerance. With limits (0.0, 100.0), a last
                    // point at x = 99.9 is refused. The points have to run from left to right
                    // already, since nothing is sorted here.
                    if (ne(kt::get<"x">(kt::getitem(points, py::int_(0))), kt::getitem(limits, py::int_(0))) ||
                        ne(kt::get<"x">(kt::getitem(points, py::int_(-1))), kt::getitem(limits, py::int_(1))))
                        model_error(py::str("First and last points must be on the left and right boundary limits "
                                            "respectively"));
                    py::object create = kt::get<"_create_curve">(self);
                    py::list curves;
                    // Joins each point to the next, so n points give n - 1 curves: p5, p6, p7
                    // become (p5, p6) and (p6, p7). A single point gives no curve.
                    for (Py_ssize_t i = 0; i + 1 < kt::len(points); ++i)
                        curves.append(create(kt::getitem(points, py::int_(i)), kt::getitem(points, py::int_(i + 1))));
                    return curves;
                },
                {"List[_Curve]"})
        .method("_create_curve", {kt::arg("self"), kt::arg("p1").ann("_Point"), kt::arg("p2").ann("_Point")},
                [](py::handle self, py::handle p1, py::handle p2) -> py::object {
                    // The new curve serves as the key to search with. If an equal one is held,
                    // that one is returned, so neighbouring boundaries and pl-lines share it.
                    // Otherwise the new curve goes back without being indexed, which is left to
                    // commit_curves.
                    py::object curve = py::reinterpret_borrow<py::object>(created_classes().defining_class("_Curve"))(p1, p2);
                    if (py::object existing = held(curve_index(self), curve)) return existing;
                    return curve;
                },
                {"_Curve"})
        .method("_create_boundary", {kt::arg("self"), kt::arg("points").ann("List[_Point]")},
                [](py::handle self, py::handle points) {
                    // Nothing more has to be checked after the boundary is placed, so its curves
                    // are indexed at once. The constructor uses this for the bottom boundary.
                    Placed placed = place_boundary(self, points);
                    if (placed.added) commit_curves(self, placed.boundary);
                    return placed.boundary;
                },
                {"_Boundary"})
        .property("_min_vertical_drains",
                  [](py::handle self) { return highest_y(kt::get<"boundary_bottom">(layer_at(self, 0))); }, nullptr,
                  {"float"})
        .property("_max_vertical_drains",
                  [](py::handle self) { return highest_y(kt::get<"boundary_top">(layer_at(self, -1))); }, nullptr,
                  {"float"});
}

// Fills one builder from several functions and then binds the class. _Model has to be bound
// beforehand, as it is looked up as the base.
void bind_model_2d(py::module_& m) {
    py::object f = py::bool_(false);
    kt::ClassBuilder b(kModule, "Model2D");
    b.doc(kDoc2D).method(
        "__init__",
        {kt::arg("self"), kt::arg("calculation_model").ann("CalculationModel"),
         kt::arg("consolidation_model").ann("ConsolidationModel"),
         kt::arg("boundary_bottom").ann("List[Tuple[float, float]]"),
         kt::arg("create_default_materials", py::bool_(true)).ann("bool"), kt::kwonly("natural_strain", f).ann("bool"),
         kt::kwonly("limits", py::make_tuple(0.0, 100.0)).ann("Tuple[float, float]"),
         kt::kwonly("water_unit_weight", py::float_(9.81)).ann("float"),
         kt::kwonly("verticals_discretization", py::int_(100)).ann("int"),
         kt::kwonly("verticals_z_coordinate", py::float_(0.0)).ann("float"), kt::kwonly("maintain_profile", f).ann("bool"),
         kt::kwonly("profile_time", py::int_(0)).ann("int"),
         kt::kwonly("profile_unit_weight_above_phreatic_level", py::float_(10.0)).ann("float"),
         kt::kwonly("profile_unit_weight_below_phreatic_level", py::float_(10.0)).ann("float"),
         kt::kwonly("end_of_settlement_calculation", py::int_(10000)).ann("int"),
         kt::kwonly("stress_distribution_loads", f).ann("bool"),
         kt::kwonly("vertical_drain", py::none()).ann("Optional[VerticalDrain]")},
        [](py::handle self, py::handle calculation_model, py::handle consolidation_model, py::handle boundary_bottom,
           py::handle create_default_materials, py::handle natural_strain, py::handle limits,
           py::handle water_unit_weight, py::handle verticals_discretization, py::handle verticals_z_coordinate,
           py::handle maintain_profile, py::handle profile_time, py::handle profile_unit_weight_above_phreatic_level,
           py::handle profile_unit_weight_below_phreatic_level, py::handle end_of_settlement_calculation,
           py::handle stress_distribution_loads, py::handle vertical_drain) {
            // Runs first because building the bottom boundary below reads _limits, which this
            // constructor does not set itself. The limits argument is handed to the base class
            // here.
            kt::super_attr(created_classes().defining_class("Model2D"), self, "__init__")(
                calculation_model, consolidation_model, create_default_materials,
                py::arg("natural_strain") = natural_strain, py::arg("limits") = limits,
                py::arg("water_unit_weight") = water_unit_weight,
                py::arg("verticals_discretization") = verticals_discretization,
                py::arg("verticals_z_coordinate") = verticals_z_coordinate,
                py::arg("maintain_profile") = maintain_profile, py::arg("profile_time") = profile_time,
                py::arg("profile_unit_weight_above_phreatic_level") = profile_unit_weight_above_phreatic_level,
                py::arg("profile_unit_weight_below_phreatic_level") = profile_unit_weight_below_phreatic_level,
                py::arg("end_of_settlement_calculation") = end_of_settlement_calculation,
                py::arg("stress_distribution_loads") = stress_distribution_loads,
                py::arg("vertical_drain") = vertical_drain);
            // Each name gets a list of its own. They have to exist before the bottom boundary is
            // made, since create_point appends to _points and place_boundary searches and extends
            // _boundaries.
            for (const char* name : {"_points", "_pl_lines", "_boundaries", "_layers"})
                kt::set(self, name, py::list());
            // Starts empty along with the lists, and place_boundary and create_pl_line both depend
            // on it through _create_curve.
            kt::set(self, "_curve_index", py::dict());
            kt::set(self, "_phreatic_line", py::int_(0));
            // Fetched from self, so an override in a subclass is used for the bottom points too.
            // They go into _points ahead of those the user creates later.
            py::object create_point = kt::get<"create_point">(self);
            py::list points;
            py::object it = kt::steal(PyObject_GetIter(boundary_bottom.ptr()));
            while (PyObject* raw = PyIter_Next(it.ptr())) {
                py::object pair = py::reinterpret_steal<py::object>(raw);
                // Each entry of boundary_bottom has to unpack into an x and a y.
                auto [x, y] = unpack2(pair);
                points.append(create_point(x, y));
            }
            // An iterator that raised must not pass for a shorter boundary, so the error is
            // rethrown before any boundary is made.
            if (PyErr_Occurred()) throw py::error_already_set();
            // Gives the model its first boundary, on which the first layer can rest. With the
            // default limits, [(0.0, 0.0), (100.0, 0.0)] gives one curve. Points that miss the
            // limits make the constructor itself fail.
            kt::get<"_create_boundary">(self)(points);
        },
        {"None"});
    // All three calls extend the same builder, so they have to come before build_abstract makes
    // the class from it.
    add_model_2d_construction(b);
    add_model_2d_document(b);
    add_model_2d_loads(b);
    created_classes().bind(m, "Model2D", b.build_abstract(kt::bases(created_classes().defining_class("_Model"))));
}

}  // namespace kalvos::sinkage

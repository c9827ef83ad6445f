// SoilLayer2D: one soil between a top and a bottom profile, with properties of its own and optional
// piezometric lines; its stored form, boundaries, heights, polygons and view geometry.
#include "layout_2d.hpp"
#include "polyline/polyline_access.hpp"

#include <cmath>
#include <string>

namespace kalvos::geo {

namespace {

using namespace layout2d;

// The layer's own end check: relative tolerance 1e-9, no absolute one.
bool ends_close(py::handle a, py::handle b) {
    const double x = number(a), y = number(b);
    // The equality test comes first because it settles what the tolerance cannot: two equal
    // infinities differ by NaN. The tolerance scales with the larger magnitude, so 10 and
    // 10.000000005 match (limit about 1e-8), while 0 and 1e-12 do not (limit 1e-21). A NaN fails
    // both tests.
    return x == y || std::fabs(x - y) <= 1e-9 * std::max(std::fabs(x), std::fabs(y));
}

// Every point of the upper envelope lies on the top profile.
void check_top_above_bottom(py::handle top, py::handle bottom) {
    // Where the bottom rises above the top, the upper envelope follows the bottom and leaves the
    // top profile. With a flat top at 0 and a bottom running from -1 at x = 0 to 1 at x = 10, the
    // envelope contains (10, 1), which is not on the top, so the layer is refused. Profiles that
    // merely touch pass.
    py::object upper = envelope(top, bottom, false);
    // The result has three outcomes: 1 accepts, 0 refuses, and a negative value means the fast
    // test gave no answer, so the points are then tested one by one through the profile's own
    // Python method.
    int fast = kalvos::polyline::all_points_on(top.ptr(), upper.ptr());
    bool ok = fast == 1;
    if (fast < 0) {
        // Starts as true and is cleared by the first point off the profile, so the rest need not
        // be tested.
        ok = true;
        py::object on = kt::get<"point_is_on_polyline">(top);
        for (py::handle p : kt::get<"points">(upper))
            if (!kt::truthy(on(p))) {
                ok = false;
                break;
            }
    }
    if (!ok) kt::raise_value_error("Top profile lies (partly) below bottom profile of layer");
}

// The checks on the profiles come before the first attribute is set, so a refused layer has none
// of its fields. The profile objects are stored as given, without copying.
void init_layer_2d(py::handle self, py::handle soil, py::handle top_profile, py::handle bottom_profile,
                py::handle properties, py::handle piezo_line_top, py::handle piezo_line_bottom) {
    py::object top_start = kt::get<"x">(kt::get<"start_point">(top_profile));
    py::object bottom_start = kt::get<"x">(kt::get<"start_point">(bottom_profile));
    // Only the x values have to agree. The y values at an end may differ, which gives the layer a
    // vertical side there.
    if (!ends_close(top_start, bottom_start))
        kt::raise_value_error(
            "Top and bottom of soil layer 2D do not have identical start points. top_profile.start_point.x: " +
            kt::text_of(top_start) + ", bottom_profile.start_point.x: " + kt::text_of(bottom_start));
    py::object top_end = kt::get<"x">(kt::get<"end_point">(top_profile));
    py::object bottom_end = kt::get<"x">(kt::get<"end_point">(bottom_profile));
    if (!ends_close(top_end, bottom_end))
        kt::raise_value_error(
            "Top and bottom of soil layer 2D do not have identical end points. top_profile.end_point.x: " +
            kt::text_of(top_end) + ", bottom_profile.end_point.x: " + kt::text_of(bottom_end));
    // Runs after the end checks, so both profiles are known to span the same x range when their
    // envelope is taken.
    check_top_above_bottom(top_profile, bottom_profile);
    kt::set(self, "soil", soil);
    kt::set(self, "top_profile", top_profile);
    kt::set(self, "bottom_profile", bottom_profile);
    kt::set(self, "piezo_line_top", piezo_line_top);
    kt::set(self, "piezo_line_bottom", piezo_line_bottom);
    kt::set(self, "properties", properties.is_none() ? empty_attrdict() : to_attrdict(properties));
}

// The nested serialize methods are looked up on the objects, so an override on the soil, a profile
// or a line takes effect.
py::object serialize_layer_2d(py::handle self) {
    py::dict out;
    kt::put<"soil">(out, kt::get<"serialize">(kt::get<"soil">(self))());
    kt::put<"top_profile">(out, kt::get<"serialize">(kt::get<"top_profile">(self))());
    kt::put<"bottom_profile">(out, kt::get<"serialize">(kt::get<"bottom_profile">(self))());
    kt::put<"properties">(out, from_attrdict(kt::get<"properties">(self)));
    py::object top = kt::get<"piezo_line_top">(self);
    // A line that is None gets no key at all, rather than a key holding None. layer_2d_from_dict
    // relies on this: it tests for the key's presence and builds a PiezoLine from whatever is
    // stored under it.
    if (!top.is_none()) kt::put<"piezo_line_top">(out, kt::get<"serialize">(top)());
    py::object bottom = kt::get<"piezo_line_bottom">(self);
    if (!bottom.is_none()) kt::put<"piezo_line_bottom">(out, kt::get<"serialize">(bottom)());
    return out;
}


py::object layer_2d_from_dict(py::handle cls, py::handle d) {
    py::object soil = kt::get<"from_dict">(global<"Soil">())(kt::getitem(d, kt::interned<"soil">()));
    py::object deserialize = kt::get<"_deserialize">(global<"Polyline">());
    py::object top = deserialize(kt::getitem(d, kt::interned<"top_profile">()));
    py::object bottom = deserialize(kt::getitem(d, kt::interned<"bottom_profile">()));
    // The only key read with a default: when it is missing, None goes on to the constructor, which
    // turns it into an empty attrdict.
    py::object properties = kt::get<"get">(d)(py::str("properties"), py::none());
    // The two arrays run in parallel: piezo[k] belongs to keys[k], and the constructor call below
    // expects the top line before the bottom one. An entry whose key is absent stays None.
    py::object piezo[2] = {py::none(), py::none()};
    PyObject* keys[2] = {kt::interned<"piezo_line_top">(), kt::interned<"piezo_line_bottom">()};
    for (int k = 0; k < 2; ++k)
        if (kt::check(PySequence_Contains(d.ptr(), keys[k])))
            piezo[k] = kt::get<"from_dict">(global<"PiezoLine">())(kt::getitem(d, keys[k]));
    // Goes through the class rather than filling an instance directly, so stored profiles face the
    // same end and envelope checks as new ones, and a subclass constructor runs.
    return cls(soil, top, bottom, properties, piezo[0], piezo[1]);
}

// A profile with a vertical step has several hits at one x. The flag picks the first or the last
// of them, and the callers use the first for the top profile and the last for the bottom one. An x
// outside the profile leaves nothing to index, so the lookup raises.
py::object y_at(py::handle profile, py::handle x, bool first) {
    py::object hits = kt::get<"intersections_with_x_location">(profile)(x);
    return kt::get<"y">(kt::getitem(hits, py::int_(first ? 0 : -1)));
}

py::list layer_polygons(py::handle self) {
    py::object top = kt::get<"top_profile">(self), bottom = kt::get<"bottom_profile">(self);
    // Copied into a list of its own so that it can be counted and indexed. The loop below relies
    // on the intersections running from the start of the profiles to their end.
    py::list intersections = kt::steal(PySequence_List(kt::get<"intersections_with_polyline">(bottom)(top).ptr()));
    py::list polygons;
    py::object previous = py::none();
    const Py_ssize_t n = PyList_GET_SIZE(intersections.ptr());
    py::object polygon_cls = global<"Polygon">();
    // The bound is inclusive because n intersections separate n + 1 regions: two touching points
    // give three rounds. The first round begins at the profiles' start points and the last closes
    // at their end points, so a layer without intersections is handled as one region.
    for (Py_ssize_t i = 0; i <= n; ++i) {
        py::object next = i < n ? kt::getitem(intersections, py::int_(i)) : py::none();
        py::object start = previous.is_none() ? kt::get<"start_point">(top) : previous;
        py::object end = next.is_none() ? kt::get<"end_point">(top) : next;
        py::list points = kt::steal(PySequence_List(kt::get<"points">(
            kt::get<"get_polyline_between">(top)(start, end, py::arg("inclusive") = true)).ptr()));
        // The bottom has its own start and end points because the profiles may begin or end at
        // different heights. At an intersection both profiles use the same point.
        py::object bstart = previous.is_none() ? kt::get<"start_point">(bottom) : previous;
        py::object bend = next.is_none() ? kt::get<"end_point">(bottom) : next;
        py::list bottom_points = kt::steal(PySequence_List(kt::get<"points">(
            kt::get<"get_polyline_between">(bottom)(bstart, bend, py::arg("inclusive") = true)).ptr()));
        // The points are held while the comparisons run app code: the lists are ours, but gc reaches them.
        for (Py_ssize_t k = PyList_GET_SIZE(bottom_points.ptr()) - 1; k >= 0; --k) {
            // The comparisons below can run Python code that shortens the list, so the index is
            // checked again before the unchecked item access.
            if (k >= PyList_GET_SIZE(bottom_points.ptr())) break;
            py::object p = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(bottom_points.ptr(), k));
            const Py_ssize_t size = PyList_GET_SIZE(points.ptr());
            // Drops a point equal to the current first or last point of the outline, as happens
            // where the profiles meet. With a top of (0,0), (10,0) and a bottom of (0,0), (5,-1),
            // (10,0), only (5,-1) is added and the result is a triangle. The size is reread in
            // each round because appending moves the last point.
            if (size > 0 &&
                (equal(p, kt::getitem(points, py::int_(0))) || equal(p, kt::getitem(points, py::int_(size - 1)))))
                continue;
            points.append(p);
        }
        // Fewer than three points enclose no area, so such a region yields no polygon.
        if (PyList_GET_SIZE(points.ptr()) > 2) {
            try {
                polygons.append(polygon_cls(points));
            } catch (py::error_already_set& e) {
                // Polygon's ValueError is taken to mean that the outline forms no usable polygon,
                // and the region is skipped. Any other exception goes on to the caller.
                if (!e.matches(PyExc_ValueError)) throw;
            }
        }
        // The intersection that closed this region opens the next one, so neighbouring regions
        // share that point and leave no gap.
        previous = next;
    }
    return polygons;
}

py::object visualize(py::handle self, py::handle visualize_border, py::handle opacity, py::handle material) {
    py::object material_cls = global<"Material">();
    py::object border_material = material_cls(py::str("soil_border"), py::arg("color") = global<"Color">()(255, 0, 0),
                                              py::arg("metalness") = 0, py::arg("roughness") = 1);
    py::list geometry, labels;
    py::object soil = kt::get<"soil">(self);
    // A truthy material is used as given, and opacity then has no effect. Otherwise a material is
    // built from the soil's colour, and opacity applies to that.
    py::object used = py::reinterpret_borrow<py::object>(material);
    if (!kt::truthy(material))
        used = material_cls(py::str("soil_material"), py::arg("color") = kt::get<"color">(soil),
                            py::arg("opacity") = opacity);
    const bool border = kt::truthy(visualize_border);
    py::object point_cls = global<"Point">();
    // Asks for the polygons through the Python method, so an override decides what is drawn. The
    // loop sets the material on the returned polygons themselves, and they share one material
    // object.
    for (py::handle polygon : kt::get<"polygons">(self)()) {
        kt::set(polygon, "material", used);
        geometry.append(polygon);
        // The centroid is unpacked into Point's positional arguments, like Point(*centroid) in
        // Python, so the number of coordinates is left to the centroid.
        py::tuple centre = kt::steal(PySequence_Tuple(kt::get<"centroid">(polygon).ptr()));
        py::object label_point = kt::steal(PyObject_Call(point_cls.ptr(), centre.ptr(), nullptr));
        labels.append(global<"Label">()(label_point, kt::get<"name">(soil)));
        if (!border) continue;
        py::list points = kt::steal(PySequence_List(kt::get<"points">(polygon).ptr()));
        const Py_ssize_t count = PyList_GET_SIZE(points.ptr());
        // An outline without points has no first point to close the ring with. Its polygon and
        // label have already been added and stay.
        if (count == 0) continue;
        // Repeating the first point closes the ring. The count was taken before this, so it equals
        // the number of sides: four corners become five entries and four tubes, the last running
        // from the fourth corner back to the first.
        points.append(kt::getitem(points, py::int_(0)));
        py::object line_cls = global<"Line">(), tube_cls = global<"CircularExtrusion">();
        // The second condition rereads the list's size, because building the points and tubes runs
        // Python code that could shorten the list.
        for (Py_ssize_t i = 0; i < count && i + 1 < PyList_GET_SIZE(points.ptr()); ++i) {
            // held: the coordinates run app code, and gc reaches the list
            py::object a = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(points.ptr(), i));
            py::object b = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(points.ptr(), i + 1));
            py::object start = point_cls(kt::get<"x">(a), kt::get<"y">(a), 1);
            py::object end = point_cls(kt::get<"x">(b), kt::get<"y">(b), 1);
            geometry.append(tube_cls(0.05, line_cls(start, end), py::arg("material") = border_material));
        }
    }
    // The labels stay outside the group as a plain list. SoilLayout2D takes this pair apart by
    // position, so the order matters.
    return py::make_tuple(global<"Group">()(geometry), labels);
}

}  // namespace

void declare_soil_layer_2d(py::module_& m) {
    kt::ClassBuilder b(kModule, "SoilLayer2D");
    b.method("__init__",
             {kt::arg("self"), kt::arg("soil").ann("Soil"), kt::arg("top_profile").ann("Polyline"),
              kt::arg("bottom_profile").ann("Polyline"), kt::arg("properties", py::none()).ann("Union[dict, Munch]"),
              kt::arg("piezo_line_top", py::none()).ann("PiezoLine"),
              kt::arg("piezo_line_bottom", py::none()).ann("PiezoLine")},
             init_layer_2d, {"None", "A 2D representation of a soil layer. A Soil layer 2d always consists of a soil and a top "
                                  "and bottom profile. Optionally, properties and top and bottom pl lines can be added. "
                                  "Top and bottom profiles can overlap, but not intersect. The layer can have one or "
                                  "multiple ranges with zero thickness, but the top profile may never lie below the "
                                  "bottom profile. Top and bottom profiles need to be monotonic ascending in x-direction."})
        .method("serialize", {kt::arg("self")}, serialize_layer_2d, {"dict"})
        .class_method("from_dict", {kt::arg("cls"), kt::arg("soil_layer_dict").ann("Union[dict, Munch]")},
                      layer_2d_from_dict, {"SoilLayer2D"})
        .property("left_boundary",
                  [](py::handle self) { return kt::get<"x">(kt::get<"start_point">(kt::get<"bottom_profile">(self))); },
                  nullptr, {"float"})
        .property("right_boundary",
                  [](py::handle self) { return kt::get<"x">(kt::get<"end_point">(kt::get<"bottom_profile">(self))); },
                  nullptr, {"float"})
        .method("__repr__", {kt::arg("self")},
                [](py::handle self) {
                    return py::str("<SoilLayer type='{}'>").format(kt::get<"name">(kt::get<"soil">(self)));
                },
                {"str"})
        .method("update_soil_properties", {kt::arg("self"), kt::arg("properties").ann("Union[dict, Munch]")},
                [](py::handle self, py::handle properties) {
                    // Reaches the soil's own update method, while update_properties below replaces
                    // the dict of the layer itself.
                    kt::get<"update_properties">(kt::get<"soil">(self))(properties);
                },
                {"None", "Replace the current soil properties dict with a new one."})
        .method("update_properties", {kt::arg("self"), kt::arg("properties").ann("Union[dict, Munch]")},
                [](py::handle self, py::handle properties) { kt::set(self, "properties", to_attrdict(properties)); },
                {"None", "Replace the current properties dict with the provided new one. For backwards compatibility, "
                         "this function is kept with this functionality."})
        .method("polygons", {kt::arg("self")}, layer_polygons,
                {"List[Polygon]", "Generate a list of polygons representing this soil layer. For every region of this "
                                  "soil layout that has a non-zero thickness, a polygon is generated."})
        .method("visualize_geometry",
                {kt::arg("self"), kt::arg("visualize_border", py::bool_(false)).ann("bool"),
                 kt::arg("opacity", py::int_(1)).ann("float"), kt::arg("material", py::none()).ann("Material")},
                visualize, {"Tuple[Group, List[Label]]"})
        .method("height_at_x", {kt::arg("self"), kt::arg("x").ann("float")},
                [](py::handle self, py::handle x) {
                    // Built on the two coordinate methods, so overriding either changes the height
                    // as well. With the top at 2 and the bottom at -1 the result is 3. At a
                    // vertical step it uses the first top hit and the last bottom hit.
                    py::object top = kt::get<"top_y_coordinate">(self)(x);
                    py::object bottom = kt::get<"bottom_y_coordinate">(self)(x);
                    return kt::steal(PyNumber_Subtract(top.ptr(), bottom.ptr()));
                },
                {"float", "Returns the height at a specific x location."})
        .method("top_y_coordinate", {kt::arg("self"), kt::arg("x").ann("float")},
                [](py::handle self, py::handle x) { return y_at(kt::get<"top_profile">(self), x, true); },
                {"float", "Determine the y-coordinate along the top boundary, belonging to the x value used as input."})
        .method("bottom_y_coordinate", {kt::arg("self"), kt::arg("x").ann("float")},
                [](py::handle self, py::handle x) { return y_at(kt::get<"bottom_profile">(self), x, false); },
                {"float"});
    m.attr("SoilLayer2D") = b.build_plain();
}

}  // namespace kalvos::geo

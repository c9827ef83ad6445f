// SoilLayout2D: a stack of 2D layers, bottom layer first, sharing their left and right boundaries;
// built from 1D layouts, combined along a seam and split by polylines. Every operation ends in the
// constructor, so its checks guard every layout the kit makes.
#include "layout_2d.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace kalvos::geo {

namespace {

using namespace layout2d;

void init_layout(py::handle self, py::handle soil_layers, py::handle piezo_lines) {
    // The argument is measured, indexed and then iterated, so it has to be a sequence; a generator
    // would not do.
    const Py_ssize_t n = kt::len(soil_layers);
    if (n == 0) kt::raise_value_error("soil layers are empty");
    // The first layer sets the reference for the whole stack: the other layers, and the piezo
    // lines further down, are compared with its boundaries and not with each other.
    py::object first = kt::getitem(soil_layers, py::int_(0));
    py::object left = kt::get<"left_boundary">(first), right = kt::get<"right_boundary">(first);
    py::object previous_top = py::none();
    Py_ssize_t i = 0;
    for (py::handle layer : soil_layers) {
        if (!close(kt::get<"left_boundary">(layer), left))
            kt::raise_value_error("Left boundary of SoilLayer2D does not match with the SoilLayout2D");
        if (!close(kt::get<"right_boundary">(layer), right))
            kt::raise_value_error("Right boundary of SoilLayer2D does not match with the SoilLayout2D");
        // Neighbours must share one line, so the stack has no gap or overlap. The first layer has
        // nothing beneath it and is skipped: three layers mean two comparisons. The number in the
        // message counts from 0, so layer 1 is the second from the bottom.
        if (!previous_top.is_none() && !kt::truthy(kt::get<"is_equal_to">(kt::get<"bottom_profile">(layer))(previous_top)))
            kt::raise_value_error("Bottom profile of layer " + std::to_string(i) +
                                  " does not coincide with top profile of previous layer");
        previous_top = kt::get<"top_profile">(layer);
        ++i;
    }
    // None and an empty list both become a new list, while a list with entries is kept as the same
    // object.
    py::object lines = kt::truthy(piezo_lines) ? py::reinterpret_borrow<py::object>(piezo_lines) : py::list();
    // A line has to start at the left boundary and end at the right one. Only its x values are
    // checked, so it may lie at any height.
    for (py::handle line : lines)
        if (!close(kt::get<"x">(kt::get<"start_point">(line)), left) || !close(kt::get<"x">(kt::get<"end_point">(line)), right))
            kt::raise_value_error("Not all pl lines span the entire soil layout from left to right boundary.");
    // The fields are set once the checks have passed, so a refused layout carries none of them.
    // The layers are stored as the very object given.
    kt::set(self, "left_boundary", left);
    kt::set(self, "right_boundary", right);
    kt::set(self, "piezo_lines", lines);
    kt::set(self, "layers", soil_layers);
}

py::object from_positional(py::handle cls, py::handle layouts, py::handle top_profile, py::handle piezo_lines) {
    // Checked before anything is read from the positions. The code below depends on their
    // matching: it takes the number of layers from the first position and uses that index in the
    // others.
    global<"_check_soil_layouts">()(layouts);
    if (!kt::truthy(kt::get<"is_monotonic_ascending_x">(top_profile)(false)))
        kt::raise_value_error("X values of top profile points are not ascending");
    py::list soil_layers;
    py::list positions = kt::steal(PySequence_List(layouts.ptr()));
    py::object first_layers = kt::get<"layers">(kt::getitem(positions, py::int_(0)));
    const Py_ssize_t n = kt::len(first_layers);
    py::object point_cls = global<"Point">();
    // Each position's x and layers are read once here, instead of once per layer in the loop
    // below.
    std::vector<std::pair<py::object, py::list>> columns;  // (x, layers) of every position
    for (py::handle layout : positions)
        columns.emplace_back(kt::get<"x">(layout), kt::steal(PySequence_List(kt::get<"layers">(layout).ptr())));
    for (Py_ssize_t i = 0; i < n; ++i) {
        py::list tops, bottoms;
        // Layer i becomes a line with one point per position. Tops of -1 at x = 0 and -3 at x = 10
        // give the line (0,-1), (10,-3), so levels between positions are interpolated.
        for (auto& [x, layers] : columns) {
            py::object l = kt::getitem(layers, py::int_(i));
            tops.append(point_cls(x, kt::get<"top_of_layer">(l)));
            bottoms.append(point_cls(x, kt::get<"bottom_of_layer">(l)));
        }
        // Soil and properties come from the first position alone; the other positions contribute
        // only their levels.
        py::object layer = kt::getitem(first_layers, py::int_(i));
        // The last index is the uppermost layer, and it takes the top profile itself, so the stack
        // ends exactly at the surface even where the given level is lower. Tops beneath it are cut
        // to the lower of the two lines: a level of 2 under a surface at 0 becomes 0.
        py::object top = i == n - 1 ? py::reinterpret_borrow<py::object>(top_profile)
                                    : envelope(polyline(tops), top_profile, true);
        // The same cut on the bottom keeps it from rising above the surface. A layer wholly above
        // the surface gets both lines on it, and so has zero thickness there instead of being left
        // out.
        py::object bottom = envelope(polyline(bottoms), top_profile, true);
        soil_layers.append(global<"SoilLayer2D">()(kt::get<"soil">(layer), top, bottom, kt::get<"properties">(layer)));
    }
    return cls(soil_layers, piezo_lines);
}

// Climbs one side of the layout from the lowest point to the surface. Callers that need it running
// downwards reverse the result.
py::object boundary_polyline(py::handle self, bool left) {
    py::list points;
    Py_ssize_t i = 0;
    for (py::handle layer : kt::get<"layers">(self)) {
        // Only the lowest layer contributes its bottom point, since the constructor made sure that
        // other bottoms coincide with the top beneath them. It also gives the comparison below a
        // point to look at.
        if (i == 0)
            points.append(left ? kt::get<"start_point">(kt::get<"bottom_profile">(layer))
                               : kt::get<"end_point">(kt::get<"bottom_profile">(layer)));
        py::object top = kt::get<"top_profile">(layer);
        py::object p = left ? kt::get<"start_point">(top) : kt::get<"end_point">(top);
        // A layer with no thickness at this side would repeat the previous point. Side points at
        // -5, -3, -3 and 0 come out as -5, -3, 0.
        if (!equal(p, kt::getitem(points, py::int_(-1)))) points.append(p);
        ++i;
    }
    return polyline(points);
}

Py_ssize_t overlap_count(py::handle a, py::handle b) { return kt::len(kt::get<"find_overlaps">(a)(b)); }

py::object combine_all(py::handle cls, py::tuple layouts) {
    const Py_ssize_t n = PyTuple_GET_SIZE(layouts.ptr());
    if (n < 2) kt::raise_value_error("Combine soil_layouts_2d needs at least 2 SoilLayout2D instances");
    // Folds from left to right, so each layout must touch what has been combined so far. If A and
    // C meet only through B, the order A, B, C works and A, C, B raises.
    py::object combined = kt::getitem(layouts, py::int_(0));
    // Looked up on cls, so a subclass can replace the pairwise step.
    py::object step = kt::get<"_combine_top_bottom_layouts">(cls);
    for (Py_ssize_t i = 1; i < n; ++i) {
        py::object other = kt::getitem(layouts, py::int_(i));
        // The tests decide which layout is passed as the upper one, since step takes the top
        // layout first. If the new bottom meets the combined top in exactly one overlap, the new
        // layout goes on top; in the reverse situation it goes underneath. Layouts that only share
        // a side are tried last, with the new one as top.
        if (overlap_count(kt::get<"top_profile">(combined), kt::get<"bottom_profile">(other)) == 1)
            combined = step(other, combined);
        else if (overlap_count(kt::get<"bottom_profile">(combined), kt::get<"top_profile">(other)) == 1)
            combined = step(combined, other);
        else if (close(kt::get<"right_boundary">(combined), kt::get<"left_boundary">(other)) ||
                 close(kt::get<"left_boundary">(combined), kt::get<"right_boundary">(other)))
            combined = step(other, combined);
        else
            kt::raise_value_error("Combined soil layout 2d's have no intersection");
    }
    return combined;
}

py::object combine_pair(py::handle cls, py::handle top_layout, py::handle bottom_layout) {
    // Runs up the left side of the bottom layout, along its top and down the right side. With the
    // sides included, layouts standing next to each other can also meet along a vertical edge.
    py::object upper = combine(combine(kt::get<"get_left_boundary_polyline">(bottom_layout)(),
                                       kt::get<"top_profile">(bottom_layout)),
                               reversed(kt::get<"get_right_boundary_polyline">(bottom_layout)()));
    // The counterpart for the top layout runs down its left side, along its bottom and up its
    // right side. The directions match at a shared side: with the bottom layout over x 0 to 10 and
    // the top layout over 10 to 20, both lines run downwards at x = 10.
    py::object lower = combine(combine(reversed(kt::get<"get_left_boundary_polyline">(top_layout)()),
                                       kt::get<"bottom_profile">(top_layout)),
                               kt::get<"get_right_boundary_polyline">(top_layout)());
    py::object seams = kt::get<"find_overlaps">(upper)(lower);
    // One seam is needed because both loops below work along a single shared line. No contact, or
    // contact in separate stretches, is refused.
    if (kt::len(seams) != 1) kt::raise_value_error("Two soil layouts to combine should have exactly one intersection.");
    py::object seam = kt::getitem(seams, py::int_(0));
    // The bottom layout's layers come first, as the constructor expects the stack from the bottom
    // up. Copying into a new list keeps the appends below away from the object the helper
    // returned.
    py::list layers = kt::steal(PySequence_List(global<"_loop_through_bottom_layout">()(bottom_layout, top_layout, seam).ptr()));
    for (py::handle l : global<"_loop_through_top_layout">()(bottom_layout, top_layout, seam)) layers.append(l);
    // Only layers are handed over, so the combined layout starts with an empty list of piezo
    // lines. The constructor verifies that the extended layers fit together.
    return cls(layers);
}

// The largest finite coordinate magnitude of the polyline's points.
double reach_of(py::handle line) {
    // Stays 0 when no coordinate is finite. Infinities are left out because a single one would
    // make the slack in count_below infinite, and no point would then count as below.
    double m = 0.0;
    for (py::handle q : kt::get<"points">(line))
        for (double v : {number(kt::get<"x">(q)), number(kt::get<"y">(q))})
            if (std::isfinite(v)) m = std::max(m, std::fabs(v));
    return m;
}

// Points of `points` strictly below `p`, met on a boundary of magnitude `reach`. A crossing computed
// where p itself lies on the boundary carries the rounding of the boundary's coordinates: within the
// closeness slack at that magnitude it is p, not below it.
Py_ssize_t count_below(py::handle points, py::handle p, double reach) {
    const double y = number(kt::get<"y">(p));
    // Read from the module at each call, so this test uses the tolerances currently set there.
    const double rtol = number(global<"ISCLOSE_RTOL">()), atol = number(global<"ISCLOSE_ATOL">());
    // The slack follows the larger of y and the boundary's reach. If the relative tolerance were
    // 1e-9, a boundary reaching 100000 would give 0.0001 even for y = 2, unless the absolute
    // tolerance is larger.
    const double slack = std::max(rtol * std::max(std::fabs(y), reach), atol);
    Py_ssize_t k = 0;
    for (py::handle q : points) {
        const double qy = number(kt::get<"y">(q));
        if (qy < y && y - qy > slack) ++k;
    }
    return k;
}

py::object split_into_two(py::handle self, py::handle polyline_) {
    // The line has to run from left to right, because its first and last crossings are used below
    // as the left and right ends of the cut.
    if (!kt::truthy(kt::get<"is_monotonic_ascending_x">(polyline_)(false)))
        kt::raise_value_error(
            "A SoilLayout2D can only be split by a polyline that is monotonic ascending in x direction");
    py::object top_profile = kt::get<"top_profile">(self), bottom_profile = kt::get<"bottom_profile">(self);
    py::object left_edge = kt::get<"get_left_boundary_polyline">(self)();
    py::object right_edge = kt::get<"get_right_boundary_polyline">(self)();
    py::object concatenate = kt::get<"_concatenate">(global<"Polyline">());
    // Grows into a closed ring: along the bottom, up the right side, back along the top and down
    // the left side. The order and the two reversals make each piece begin where the one before it
    // ended.
    py::object own_boundary = bottom_profile;
    for (py::object next : {right_edge, reversed(top_profile), reversed(left_edge)}) own_boundary = concatenate(own_boundary, next);
    const double reach = reach_of(own_boundary);
    for (py::object end : {kt::get<"start_point">(polyline_), kt::get<"end_point">(polyline_)}) {
        py::object hits = kt::get<"intersections_with_x_location">(own_boundary)(kt::get<"x">(end));
        // An odd number of crossings below a point means it is inside the ring. For a layout from
        // -5 to 0, an end at y = -2 has one crossing below and is refused, one at 3 has two and
        // one at -8 has none. An end left or right of the layout has no hits and passes.
        if (count_below(hits, end, reach) % 2 == 1)
            kt::raise_value_error("Start point or end point of split line lies within the soil_layout to split");
    }
    py::object intersections = kt::get<"intersections_with_polyline">(polyline_)(own_boundary);
    const Py_ssize_t count = kt::len(intersections);
    // A cut needs a place to enter and a place to leave, so fewer than two crossings cannot divide
    // the layout.
    if (count < 2)
        kt::raise_value_error(
            "A SoilLayout2D can only be split by a polyline that has at least 2 intersections with its boundary; " +
            std::to_string(count) + " intersections found.");
    // Trims the line to the stretch between its first and last crossing and drops the parts
    // outside. Crossings in between stay within the trimmed line.
    py::object split_line =
        kt::get<"get_polyline_between">(polyline_)(kt::getitem(intersections, py::int_(0)),
                                                   kt::getitem(intersections, py::int_(-1)), true);
    py::object start = kt::get<"start_point">(split_line), end = kt::get<"end_point">(split_line);
    auto on = [](py::handle profile, py::handle p) { return kt::truthy(kt::get<"point_is_on_polyline">(profile)(p)); };
    // These give the part of a profile left of the cut's start and the part right of its end. The
    // branches below apply them to the profile that the point was found on.
    auto before = [&](py::handle profile) { return kt::getitem(kt::get<"split">(profile)(start), py::int_(0)); };
    auto after = [&](py::handle profile) { return kt::getitem(kt::get<"split">(profile)(end), py::int_(1)); };
    py::object left = kt::get<"left_boundary">(self), right = kt::get<"right_boundary">(self);
    py::object x0 = kt::get<"x">(start), x1 = kt::get<"x">(end);
    // top_cut is the ceiling of the bottom layout and bottom_cut the floor of the top layout. Both
    // start as the bare split line and are lengthened where it does not reach across the part they
    // bound.
    py::object bottom_cut = split_line, top_cut = split_line;  // cut out the top and the bottom layout
    // The cut enters at the top or left and leaves at the bottom or right. Right of its end the
    // top layout rests on the old bottom profile, and left of its start the bottom layout still
    // reaches the old surface. A cut that runs to a side needs no extension there.
    if ((on(top_profile, start) || on(left_edge, start)) && (on(bottom_profile, end) || on(right_edge, end))) {
        if (less(x1, right)) bottom_cut = combine(split_line, after(bottom_profile));
        if (greater(x0, left)) top_cut = combine(before(top_profile), split_line);
    } else if ((on(top_profile, end) || on(right_edge, end)) && (on(bottom_profile, start) || on(left_edge, start))) {
        // The mirrored case: the cut comes in at the bottom or left and goes out at the top or
        // right, so the two profiles change roles.
        if (greater(x0, left)) bottom_cut = combine(before(bottom_profile), split_line);
        if (less(x1, right)) top_cut = combine(split_line, after(top_profile));
    } else if (on(top_profile, start) && on(top_profile, end)) {
        // Both ends lie on the surface, so the cut is a trough. The bottom layout keeps the old
        // surface on either side of it, while the top layout's floor is the split line alone, from
        // x0 to x1.
        top_cut = combine(combine(before(top_profile), split_line), after(top_profile));
    } else {
        // What remains is treated as both ends lying on the bottom profile. The top layout keeps
        // the old bottom on either side, and the bottom layout is the part under the split line.
        bottom_cut = combine(combine(before(bottom_profile), split_line), after(bottom_profile));
    }
    py::list bottom_layers, top_layers;
    for (py::handle layer : kt::get<"layers">(self)) {
        py::object lb = kt::get<"bottom_profile">(layer), lt = kt::get<"top_profile">(layer);
        // Layers are cut by moving both of their lines. With a layer from -5 to 0 and the cut at
        // -2, the bottom part becomes -5 to -2 and the top part -2 to 0. The outer envelope then
        // keeps the lines within the layout's own bottom or top profile.
        py::object b_bottom = envelope(envelope(lb, top_cut, true), bottom_profile, false);
        py::object b_top = envelope(envelope(lt, top_cut, true), bottom_profile, false);
        py::object t_bottom = envelope(envelope(lb, bottom_cut, false), top_profile, true);
        py::object t_top = envelope(envelope(lt, bottom_cut, false), top_profile, true);
        // A layer wholly on the other side of the cut ends up with equal lines and is dropped from
        // this part. A layer from -8 to -5 under a cut at -2 gets -2 twice in the top part. The
        // remaining layers keep their order from the bottom up.
        if (!kt::truthy(kt::get<"is_equal_to">(b_bottom)(b_top))) bottom_layers.append(new_layer(layer, b_top, b_bottom));
        if (!kt::truthy(kt::get<"is_equal_to">(t_bottom)(t_top))) top_layers.append(new_layer(layer, t_top, t_bottom));
    }
    // The parts are built with the module's SoilLayout2D, whatever the class of self. If a part
    // ends up without layers, the constructor raises ValueError, which split_all treats as a line
    // that does not split this layout.
    py::object layout_cls = global<"SoilLayout2D">();
    py::object bottom_layout = layout_cls(bottom_layers);
    py::object top_layout = layout_cls(top_layers);
    return py::make_tuple(bottom_layout, top_layout);
}

// Applies the lines one after another to the pieces made so far. Two lines that each cross
// everything give four pieces; if the second crosses only one of the two halves, there are three.
// Without any lines the returned list is empty.
py::object split_all(py::handle self, py::tuple split_lines) {
    py::list working;
    working.append(self);
    py::list result;
    for (py::handle line : split_lines) {
        // A new list for each line is necessary: working refers to the previous result, which is
        // being iterated while this one is filled.
        result = py::list();
        for (py::handle layout : working) {
            try {
                py::object parts = kt::get<"_split_into_top_and_bottom">(layout)(line);
                result.append(kt::getitem(parts, py::int_(0)));
                result.append(kt::getitem(parts, py::int_(1)));
            } catch (py::error_already_set& e) {
                // A ValueError means the line does not divide this piece, so the piece is kept
                // whole in its place. Other exceptions are passed on.
                if (!e.matches(PyExc_ValueError)) throw;
                result.append(layout);
            }
        }
        working = result;
    }
    return result;
}

}  // namespace

void declare_soil_layout_2d(py::module_& m) {
    kt::ClassBuilder b(kModule, "SoilLayout2D");
    b.doc("A 2D representation of a soil body build up from layers.\n\n"
          ":param soil_layers: 2D soil layers. Starting from the bottom layer\n"
          ":param piezo_lines: list of piezo lines")
        .method("__init__",
                {kt::arg("self"), kt::arg("soil_layers").ann("List[SoilLayer2D]"),
                 kt::arg("piezo_lines", py::none()).ann("List[PiezoLine]")},
                init_layout, {"None"})
        .class_method("from_positional_soil_layouts",
                      {kt::arg("cls"), kt::arg("positional_soil_layouts").ann("List[PositionalSoilLayout]"),
                       kt::arg("top_profile").ann("Polyline"), kt::arg("piezo_lines", py::none()).ann("List[PiezoLine]")},
                      from_positional, {"SoilLayout2D"})
        .class_method("from_single_soil_layout",
                      {kt::arg("cls"), kt::arg("soil_layout").ann("SoilLayout"), kt::arg("left_boundary").ann("float"),
                       kt::arg("right_boundary").ann("float"), kt::arg("top_profile").ann("Polyline"),
                       kt::arg("piezo_lines", py::none()).ann("List[PiezoLine]")},
                      [](py::handle cls, py::handle soil_layout, py::handle left_boundary, py::handle right_boundary,
                         py::handle top_profile, py::handle piezo_lines) {
                          py::object positional = global<"PositionalSoilLayout">();
                          py::object layers = kt::get<"layers">(soil_layout);
                          // The same layers placed at both boundaries give horizontal lines: a
                          // level of -2 becomes (left, -2), (right, -2). The surface still follows
                          // top_profile, because the general method does the cutting.
                          py::list layouts;
                          layouts.append(positional(left_boundary, layers));
                          layouts.append(positional(right_boundary, layers));
                          return kt::get<"from_positional_soil_layouts">(cls)(layouts, top_profile, piezo_lines);
                      },
                      {"SoilLayout2D"})
        .class_method("combine_soil_layouts_2d", {kt::arg("cls"), kt::varargs("soil_layouts_2d").ann("SoilLayout2D")},
                      combine_all,
                      {"SoilLayout2D", "Combine multiple SoilLayout2D's in into one big SoilLayout2D. All layers will be "
                                       "continued (with zero thickness) to the new right and left boundaries."})
        .class_method("from_dict", {kt::arg("cls"), kt::arg("soil_layout_2d_dict").ann("Union[dict, Munch]")},
                      [](py::handle cls, py::handle d) {
                          // Only the layers are read, matching serialize, which writes nothing
                          // else. The boundaries are derived again by the constructor, and the
                          // layout's list of piezo lines starts empty.
                          py::object data = kt::getitem(d, kt::interned<"layers">());
                          py::object reader = kt::get<"from_dict">(global<"SoilLayer2D">());
                          py::list layers;
                          for (py::handle l : data) layers.append(reader(l));
                          return cls(layers);
                      },
                      {"SoilLayout2D"})
        .method("serialize", {kt::arg("self")},
                [](py::handle self) {
                    py::list layers;
                    for (py::handle l : kt::get<"layers">(self)) layers.append(kt::get<"serialize">(l)());
                    py::dict out;
                    kt::put<"layers">(out, layers);
                    return out;
                },
                {"dict"})
        .property("top_profile",
                  [](py::handle self) { return kt::get<"top_profile">(kt::getitem(kt::get<"layers">(self), py::int_(-1))); },
                  nullptr, {"Polyline"})
        .property("bottom_profile",
                  [](py::handle self) {
                      // The stack starts at the bottom, so the first layer holds the lowest line;
                      // top_profile reads the last layer for the same reason.
                      return kt::get<"bottom_profile">(kt::getitem(kt::get<"layers">(self), py::int_(0)));
                  },
                  nullptr, {"Polyline"})
        .method("visualize_geometry",
                {kt::arg("self"), kt::arg("visualize_border", py::bool_(false)).ann("bool"),
                 kt::arg("opacity", py::int_(1)).ann("float")},
                [](py::handle self, py::handle visualize_border, py::handle opacity) {
                    py::list geometry, labels;
                    for (py::handle layer : kt::get<"layers">(self)) {
                        // No material is passed on, so the layer falls back on its default and is
                        // drawn in its soil's colour.
                        py::object pair = kt::get<"visualize_geometry">(layer)(visualize_border, opacity);
                        geometry.append(kt::getitem(pair, py::int_(0)));
                        // The labels of all layers go into one flat list, while the geometry stays
                        // nested with one group per layer.
                        for (py::handle l : kt::getitem(pair, py::int_(1))) labels.append(l);
                    }
                    return py::make_tuple(global<"Group">()(geometry), labels);
                },
                {"Tuple[Group, List[Label]]"})
        .class_method("_combine_top_bottom_layouts",
                      {kt::arg("cls"), kt::arg("top_soil_layout").ann("SoilLayout2D"),
                       kt::arg("bottom_soil_layout").ann("SoilLayout2D")},
                      combine_pair,
                      {"SoilLayout2D", "This method is called by the combine_soil_layouts_2d and does that actual combining."})
        .method("split", {kt::arg("self"), kt::varargs("split_lines").ann("Polyline")}, split_all,
                {"List['SoilLayout2D']"})
        .method("_split_into_top_and_bottom", {kt::arg("self"), kt::arg("polyline").ann("Polyline")}, split_into_two,
                {"Tuple['SoilLayout2D', 'SoilLayout2D']"})
        .method("get_left_boundary_polyline", {kt::arg("self")},
                [](py::handle self) { return boundary_polyline(self, true); }, {"Polyline"})
        .method("get_right_boundary_polyline", {kt::arg("self")},
                [](py::handle self) { return boundary_polyline(self, false); }, {"Polyline"});
    m.attr("SoilLayout2D") = b.build_plain();
}

}  // namespace kalvos::geo

// The module functions under the 2D layouts: the two loops and five tracers that continue every layer
// of two combined layouts to their common boundaries along the seam (argument `seem`, as the
// functions have always spelt it), and the check of positional layouts.
#include "layout_2d.hpp"

#include <string>

namespace kalvos::geo {

namespace {

using namespace layout2d;

// The order is bottom first, then top, which is how loop() reads the parts a follower returns.
py::object pair(py::handle bottom, py::handle top) { return py::make_tuple(bottom, top); }

// Both follower kinds cut the other layout's path at one end of the seam: the left ones keep piece
// 0, the right ones piece 1.
py::object split_piece(py::handle path, py::handle point, Py_ssize_t index) {
    return kt::getitem(kt::get<"split">(path)(point), py::int_(index));
}

// The stretch of the guide between two points, as the first overlap of their straight line with it.
py::object connection(py::handle from, py::handle to, py::handle guide) {
    // The order of the two points gives the line its direction: follow_left passes the end of its
    // piece first, follow_right the end of the layer's profile, so each stretch runs on from what
    // precedes it.
    py::list ends;
    ends.append(from);
    ends.append(to);
    return kt::getitem(kt::get<"find_overlaps">(polyline(ends))(guide), py::int_(0));
}

// Left followers: the path of the other layout up to the seam's start, then along the own edge to
// the layer's profile starts.
py::object follow_left(py::handle edge, py::handle path, py::handle layer, py::handle seem) {
    py::object piece = split_piece(path, kt::get<"start_point">(seem), 0);
    // The guide holds the own edge and the seam together, because the stretch to a profile's start
    // is looked up on both. It is the same for the two profiles, so it is built once.
    py::object guide = combine(edge, seem);
    py::object piece_end = kt::get<"end_point">(piece);
    py::object ends[2];
    const char* names[2] = {"bottom_profile", "top_profile"};
    for (int k = 0; k < 2; ++k) {
        py::object start = kt::get<"start_point">(kt::get(layer, names[k]));
        // A piece that already ends at the profile's start is used alone, since there is no
        // stretch to bridge. With a piece ending at (0, 5), a top profile starting at (0, 5) gets
        // the piece, while a bottom profile starting at (0, 2) gets the piece and then the stretch
        // from (0, 5) to (0, 2).
        ends[k] = equal(piece_end, start) ? piece : combine(piece, connection(piece_end, start, guide));
    }
    return pair(ends[0], ends[1]);
}

// Right followers: from the layer's profile ends along the own edge to the seam's end, then the path
// of the other layout beyond it.
py::object follow_right(py::handle edge, py::handle path, py::handle layer, py::handle seem) {
    py::object piece = split_piece(path, kt::get<"end_point">(seem), 1);
    py::object guide = combine(edge, seem);
    py::object piece_start = kt::get<"start_point">(piece);
    py::object ends[2];
    const char* names[2] = {"bottom_profile", "top_profile"};
    for (int k = 0; k < 2; ++k) {
        // The parts are joined in the direction away from the layer, the reverse of follow_left:
        // first the stretch, then the piece. For a profile ending at (10, 2) and a piece starting
        // at (10, 5), the stretch from (10, 2) to (10, 5) comes before the piece; when the two
        // points are equal the piece stands alone.
        ends[k] = polyline(py::list());
        py::object end = kt::get<"end_point">(kt::get(layer, names[k]));
        if (!equal(end, piece_start)) ends[k] = combine(ends[k], connection(end, piece_start, guide));
        ends[k] = combine(ends[k], piece);
    }
    return pair(ends[0], ends[1]);
}

// Continues a layer of the bottom layout to the left. The right boundary is joined behind the
// bottom profile so that the path goes on past the profile's end, and the seam's start can be
// split off there too.
py::object follow_left_top(py::handle bottom_left_boundary, py::handle top_soil_layout, py::handle layer, py::handle seem) {
    py::object path = combine(kt::get<"bottom_profile">(top_soil_layout),
                              kt::get<"get_right_boundary_polyline">(top_soil_layout)());
    return follow_left(bottom_left_boundary, path, layer, seem);
}

// Mirror of follow_left_top: the left boundary comes before the bottom profile, and is reversed so
// that it leads into that profile's start. follow_right then keeps what lies beyond the seam's
// end.
py::object follow_right_top(py::handle bottom_right_boundary, py::handle top_soil_layout, py::handle layer, py::handle seem) {
    py::object path = combine(reversed(kt::get<"get_left_boundary_polyline">(top_soil_layout)()),
                              kt::get<"bottom_profile">(top_soil_layout));
    return follow_right(bottom_right_boundary, path, layer, seem);
}

// Here the path begins with the top profile, so the right boundary has to be reversed to carry on
// from its end, where follow_left_top takes it as it is.
py::object follow_left_bottom(py::handle top_left_boundary, py::handle bottom_soil_layout, py::handle layer, py::handle seem) {
    py::object path = combine(kt::get<"top_profile">(bottom_soil_layout),
                              reversed(kt::get<"get_right_boundary_polyline">(bottom_soil_layout)()));
    return follow_left(top_left_boundary, path, layer, seem);
}

// The left boundary is used unreversed, as it has to lead into the start of the top profile;
// follow_right_top needs it the other way round.
py::object follow_right_bottom(py::handle top_right_boundary, py::handle bottom_soil_layout, py::handle layer,
                               py::handle seem) {
    py::object path = combine(kt::get<"get_left_boundary_polyline">(bottom_soil_layout)(),
                              kt::get<"top_profile">(bottom_soil_layout));
    return follow_right(top_right_boundary, path, layer, seem);
}

// Gives the layer's own part of the new profiles, the middle one between what the left and right
// followers return.
py::object follow_old(py::handle layer, py::handle seem) {
    py::object out[2];
    const char* names[2] = {"bottom_profile", "top_profile"};
    for (int k = 0; k < 2; ++k) {
        py::object profile = kt::get(layer, names[k]);
        py::object shared = kt::get<"find_overlaps">(profile)(seem);
        // A profile is joined with its overlap just when there is exactly one. With no overlap, or
        // with two or more, it is passed on unchanged.
        out[k] = kt::len(shared) == 1 ? combine(profile, kt::getitem(shared, py::int_(0))) : profile;
    }
    return pair(out[0], out[1]);
}

// One loop: every layer of `own` continued to the boundaries the two layouts share.
py::object loop(py::handle bottom, py::handle top, py::handle seem, bool own_is_bottom) {
    py::object bl = kt::get<"left_boundary">(bottom), tl = kt::get<"left_boundary">(top);
    py::object br = kt::get<"right_boundary">(bottom), tr = kt::get<"right_boundary">(top);
    // The shared extent is the outermost of both layouts. With bottom from -5 to 10 and top from 0
    // to 20, new_left is -5 and new_right is 20: bottom layers are then extended on the right
    // alone, top layers on the left alone.
    py::object new_left = less(bl, tl) ? bl : tl;
    py::object new_right = greater(br, tr) ? br : tr;
    py::handle own = own_is_bottom ? bottom : top, other = own_is_bottom ? top : bottom;
    // The followers are looked up by their module names, so a rebound name takes effect on the
    // next call. The names cross over: layers of the bottom layout follow the top one's profile,
    // and the reverse. All three are fetched once, before the first layer, even if no extension
    // turns out to be needed.
    py::object left_follower = own_is_bottom ? global<"_follow_left_portion_of_top_profile">()
                                             : global<"_follow_left_portion_of_bottom_profile">();
    py::object right_follower = own_is_bottom ? global<"_follow_right_portion_of_top_profile">()
                                              : global<"_follow_right_portion_of_bottom_profile">();
    py::object old_follower = global<"_follow_old_layer_profiles">();
    py::list out;
    for (py::handle layer : kt::get<"layers">(own)) {
        py::object new_bottom = polyline(py::list()), new_top = polyline(py::list());
        // Adds one follower's result to the end of both new profiles. A rebound follower may
        // return something other than a tuple, so the result is converted first, and a length
        // other than 2 raises a TypeError before either profile changes.
        auto append = [&](py::object parts) {
            py::tuple bt = kt::steal(PySequence_Tuple(parts.ptr()));
            if (PyTuple_GET_SIZE(bt.ptr()) != 2)
                kt::raise_type_error("a layer follower must return a pair (bottom, top), not " + kt::repr_text(parts));
            new_bottom = combine(new_bottom, PyTuple_GET_ITEM(bt.ptr(), 0));
            new_top = combine(new_top, PyTuple_GET_ITEM(bt.ptr(), 1));
        };
        // The calls must stay in the order left, old, right, because each result is joined behind
        // the previous ones. A layout that already reaches the shared boundary skips that side, as
        // the comparison is strict.
        if (greater(kt::get<"left_boundary">(own), new_left))
            append(left_follower(kt::get<"get_left_boundary_polyline">(own)(), other, layer, seem));
        append(old_follower(layer, seem));
        if (less(kt::get<"right_boundary">(own), new_right))
            append(right_follower(kt::get<"get_right_boundary_polyline">(own)(), other, layer, seem));
        // new_layer takes the top before the bottom, the opposite of the pairs above; swapping
        // them would turn the layer upside down.
        out.append(new_layer(layer, new_top, new_bottom));
    }
    return out;
}

// Raises a ValueError at the first rule broken, and returns nothing when all hold. The order of
// the layouts and the continuity of their layers are checked first, then each later layout is
// compared with the first one.
void check_soil_layouts(py::handle soil_layouts) {
    py::list layouts = kt::steal(PySequence_List(soil_layouts.ptr()));
    if (PyList_GET_SIZE(layouts.ptr()) < 2)
        kt::raise_value_error("A SoilLayout2D needs at least 2 positional soil layouts.");
    py::object previous_x = py::none();
    // The layouts are held while app code runs: the list is ours, but gc still reaches it.
    for (Py_ssize_t k = 0; k < PyList_GET_SIZE(layouts.ptr()); ++k) {
        py::object layout = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(layouts.ptr(), k));
        py::object x = kt::get<"x">(layout);
        // Equal positions pass, since just a smaller x is refused: 0, 5, 5 is accepted and 0, 5, 3
        // raises.
        if (!previous_x.is_none() && less(x, previous_x))
            kt::raise_value_error("X locations of positional soil layouts are not ascending.");
        previous_x = x;
        py::object previous_top = py::none();
        for (py::handle layer : kt::get<"layers">(layout)) {
            // Layers are listed from the bottom up, so each bottom must be close to the top before
            // it. Layers from -10 to -5 and -5 to 0 pass; listed the other way round, the bottom
            // -10 meets the previous top 0 and raises. The first layer of a layout has nothing to
            // meet.
            if (!previous_top.is_none() && !close(kt::get<"bottom_of_layer">(layer), previous_top))
                kt::raise_value_error("SoilLayout is not ordered from bottom to top or not continuous");
            previous_top = kt::get<"top_of_layer">(layer);
        }
    }
    py::list reference = kt::steal(PySequence_List(kt::get<"layers">(kt::getitem(layouts, py::int_(0))).ptr()));
    const Py_ssize_t count = PyList_GET_SIZE(reference.ptr());
    for (Py_ssize_t k = 1; k < PyList_GET_SIZE(layouts.ptr()); ++k) {
        py::object layout = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(layouts.ptr(), k));
        py::list layers = kt::steal(PySequence_List(kt::get<"layers">(layout).ptr()));
        // Equal counts are settled before the layers are compared, so index i exists in both lists
        // below.
        if (PyList_GET_SIZE(layers.ptr()) != count)
            kt::raise_value_error("Number of soil layers is not identical in all soil layouts for soil layout at " +
                                  kt::text_of(kt::get<"x">(layout)));
        for (Py_ssize_t i = 0; i < count; ++i) {
            py::object ref = kt::getitem(reference, py::int_(i)), layer = kt::getitem(layers, py::int_(i));
            // Layers are matched by position, and the index in the messages counts from 0. Their
            // levels are not compared, so a layer may lie at different depths in different
            // layouts.
            if (!equal(kt::get<"properties">(ref), kt::get<"properties">(layer)))
                kt::raise_value_error("Soil layer " + std::to_string(i) + " is not identical in all soil layouts");
            py::object rs = kt::get<"soil">(ref), ls = kt::get<"soil">(layer);
            // The soils are compared by name and properties instead of as whole objects, so other
            // fields they hold do not count.
            if (!equal(kt::get<"name">(rs), kt::get<"name">(ls)) || !equal(kt::get<"properties">(rs), kt::get<"properties">(ls)))
                kt::raise_value_error("The soil in layer " + std::to_string(i) +
                                      " is not identical in all soil layouts");
        }
    }
}

// Binds one function as an attribute of the module, the place where loop() finds the followers
// again.
void def(py::module_& m, const char* name, std::vector<kt::Param> params, kt::Body body, const char* returns,
         const char* doc = "") {
    m.attr(name) = kt::make_function({kModule, name, std::move(params), std::move(body), returns, doc});
}

}  // namespace

// The order of these declarations does not matter to the loops, which look the followers up when
// they are called.
void declare_layout_2d_steps(py::module_& m) {
    // Builds a new list at each call, since def() moves its parameters into the function it makes.
    auto layouts_args = [] {
        return std::vector<kt::Param>{kt::arg("bottom_soil_layout").ann("SoilLayout2D"),
                                      kt::arg("top_soil_layout").ann("SoilLayout2D"), kt::arg("seem").ann("Polyline")};
    };
    def(m, "_loop_through_bottom_layout", layouts_args(),
        [](py::handle bottom_soil_layout, py::handle top_soil_layout, py::handle seem) {
            return loop(bottom_soil_layout, top_soil_layout, seem, true);
        },
        "List[SoilLayer2D]",
        "Loop over the layers of the bottom soil layout and extend them, if necessary, to the new left or right "
        "boundary, following the appropriate section of the top soil layout.");
    def(m, "_loop_through_top_layout", layouts_args(),
        [](py::handle bottom_soil_layout, py::handle top_soil_layout, py::handle seem) {
            return loop(bottom_soil_layout, top_soil_layout, seem, false);
        },
        "List[SoilLayer2D]",
        "Loop over the layers of the top soil layout and extend them, if necessary, to the new left or right "
        "boundary, following the appropriate section of the bottom soil layout.");
    // The first two parameter names differ between the followers, and callers may pass them by
    // keyword. Their order, edge, other layout, layer, seam, must match the positional call in
    // loop().
    auto follower_args = [](const char* edge, const char* other) {
        return std::vector<kt::Param>{kt::arg(edge).ann("Polyline"), kt::arg(other).ann("SoilLayout2D"),
                                      kt::arg("layer").ann("SoilLayer2D"), kt::arg("seem").ann("Polyline")};
    };
    def(m, "_follow_left_portion_of_top_profile", follower_args("bottom_left_boundary", "top_soil_layout"),
        [](py::handle bottom_left_boundary, py::handle top_soil_layout, py::handle layer, py::handle seem) {
            return follow_left_top(bottom_left_boundary, top_soil_layout, layer, seem);
        },
        "Tuple[Polyline, Polyline]",
        "This method extends a soil layer of the bottom soil layout along the bottom of the top soil layout, all the "
        "way to the new left boundary.");
    def(m, "_follow_right_portion_of_top_profile", follower_args("bottom_right_boundary", "top_soil_layout"),
        [](py::handle bottom_right_boundary, py::handle top_soil_layout, py::handle layer, py::handle seem) {
            return follow_right_top(bottom_right_boundary, top_soil_layout, layer, seem);
        },
        "Tuple[Polyline, Polyline]");
    def(m, "_follow_left_portion_of_bottom_profile", follower_args("top_left_boundary", "bottom_soil_layout"),
        [](py::handle top_left_boundary, py::handle bottom_soil_layout, py::handle layer, py::handle seem) {
            return follow_left_bottom(top_left_boundary, bottom_soil_layout, layer, seem);
        },
        "Tuple[Polyline, Polyline]");
    def(m, "_follow_right_portion_of_bottom_profile", follower_args("top_right_boundary", "bottom_soil_layout"),
        [](py::handle top_right_boundary, py::handle bottom_soil_layout, py::handle layer, py::handle seem) {
            return follow_right_bottom(top_right_boundary, bottom_soil_layout, layer, seem);
        },
        "Tuple[Polyline, Polyline]");
    // This follower takes no edge and no other layout, as it stays within the layer's own profiles
    // and the seam.
    def(m, "_follow_old_layer_profiles", {kt::arg("layer").ann("SoilLayer2D"), kt::arg("seem").ann("Polyline")},
        [](py::handle layer, py::handle seem) { return follow_old(layer, seem); }, "Tuple[Polyline, Polyline]",
        "This function adds the top and bottom profiles of the old layer to the new layer profiles.");
    def(m, "_check_soil_layouts", {kt::arg("soil_layouts")},
        [](py::handle soil_layouts) { check_soil_layouts(soil_layouts); }, "");
}

}  // namespace kalvos::geo

// The replacement of one block of thin layers: either the block's dominant soil over its extent, or
// the block absorbed by a neighbour stretched over it. The filter decides its blocks with the same
// rule natively while the module's function is this one.
#include "geo_module.hpp"

#include <algorithm>
#include <optional>

namespace kalvos::geo {

// Null until declare_replacement_function has run. It identifies the module's own function, so
// that a different function bound under the same name can be recognised.
PyObject* g_replacement = nullptr;

namespace {



// The class is looked up at each call, so the layer is built by whatever SoilLayer the module has
// bound at that time.
py::object new_layer(py::handle soil, py::handle top, py::handle bottom, py::handle properties) {
    return global<"SoilLayer">()(soil, top, bottom, properties);
}

// Neither this nor `last` checks the size, so the block must hold at least one layer. Both return
// owned references, which keep the layer alive while app code runs.
py::object first(const py::list& block) { return py::reinterpret_borrow<py::object>(PyList_GET_ITEM(block.ptr(), 0)); }
py::object last(const py::list& block) {
    return py::reinterpret_borrow<py::object>(PyList_GET_ITEM(block.ptr(), PyList_GET_SIZE(block.ptr()) - 1));
}

// The block's dominant soil, from its top to its bottom, with the properties of its thickest layer of
// that soil (the upper one on a tie).
py::object dominant_layer(const py::list& block) {
    // Ours, so comparisons cannot change them; their items are held all the same while app code runs,
    // as gc still reaches the lists.
    py::list layers = kt::steal(PySequence_List(block.ptr()));
    auto layer_at = [&](Py_ssize_t i) { return py::reinterpret_borrow<py::object>(PyList_GET_ITEM(layers.ptr(), i)); };
    const Py_ssize_t n = PyList_GET_SIZE(layers.ptr());
    Fields fields;
    // Distinct soils in order of first appearance, found by comparison because soils are
    // unhashable. The order matters later, since it settles ties.
    py::list unique;
    auto unique_at = [&](Py_ssize_t k) { return py::reinterpret_borrow<py::object>(PyList_GET_ITEM(unique.ptr(), k)); };
    for (Py_ssize_t i = 0; i < n && i < PyList_GET_SIZE(layers.ptr()); ++i) {
        py::object soil = kt::get<"soil">(layer_at(i));
        bool known = false;
        for (Py_ssize_t k = 0; k < PyList_GET_SIZE(unique.ptr()) && !known; ++k) known = kt::compare(unique_at(k), soil, Py_EQ);
        if (!known) kt::check(PyList_Append(unique.ptr(), soil.ptr()));
    }
    // Totals are kept per soil name. Sand 0.2, clay 0.3 and sand 0.2 give sand 0.4 and clay 0.3,
    // so sand wins although the thickest single layer is clay.
    py::dict totals;
    for (Py_ssize_t k = 0; k < PyList_GET_SIZE(unique.ptr()); ++k)
        kt::check(PyDict_SetItem(totals.ptr(), kt::get<"name">(unique_at(k)).ptr(), py::float_(0.0).ptr()));
    for (Py_ssize_t i = 0; i < n && i < PyList_GET_SIZE(layers.ptr()); ++i) {
        py::object layer = layer_at(i);
        py::object name = kt::get<"name">(kt::get<"soil">(layer));
        py::object total = kt::getitem(totals, name);
        py::object sum = kt::steal(PyNumber_Add(total.ptr(), fields.thickness(layer).ptr()));
        kt::check(PyObject_SetItem(totals.ptr(), name.ptr(), sum.ptr()));
    }
    py::object dominant, best;
    for (Py_ssize_t k = 0; k < PyList_GET_SIZE(unique.ptr()); ++k) {
        py::object soil = unique_at(k);
        py::object total = kt::getitem(totals, kt::get<"name">(soil));
        // Strictly greater, so on equal totals the soil that appears first in the block stays
        // dominant.
        if (!dominant || kt::compare(total, best, Py_GT)) {
            dominant = soil;
            best = total;
        }
    }
    py::object properties = py::none(), thickest;
    for (Py_ssize_t i = 0; i < n && i < PyList_GET_SIZE(layers.ptr()); ++i) {
        py::object layer = layer_at(i);
        if (!fields.soils_equal(kt::get<"soil">(layer), dominant)) continue;
        py::object thickness = fields.thickness(layer);
        // Thickness is compared among layers of the dominant soil only; a thicker layer of another
        // soil must not lend its properties.
        if (!thickest || kt::compare(thickness, thickest, Py_GT)) {
            thickest = thickness;
            properties = kt::get<"properties">(layer);
        }
    }
    // The new layer spans the whole block, including the parts that held other soils, so no gap is
    // left between its neighbours.
    return new_layer(dominant, kt::get<"top_of_layer">(first(block)), kt::get<"bottom_of_layer">(last(block)), properties);
}

// Converts an index as Python does: a float is refused, and a value too large for Py_ssize_t
// raises an IndexError.
Py_ssize_t index_value(py::handle v) {
    const Py_ssize_t i = PyNumber_AsSsize_t(kt::steal(PyNumber_Index(v.ptr())).ptr(), PyExc_IndexError);
    // -1 is also a valid result, so only a pending exception tells a failure from it.
    if (i == -1 && PyErr_Occurred()) throw py::error_already_set();
    return i;
}

// The inverse of record_dict: rebuilds a record from the dict form that Python callers hold.
Replacement record_from(py::handle record) {
    return {index_value(kt::getitem(record, kt::interned<"start_index">())),
            index_value(kt::getitem(record, kt::interned<"end_index">())),
            kt::getitem(record, kt::interned<"new_layer">())};
}

}  // namespace

// `end_index` is exclusive: replacing layers 2 and 3 is recorded as start 2 and end 4.
py::object record_dict(const Replacement& r) {
    py::dict d;
    kt::put<"start_index">(d, py::int_(r.start));
    kt::put<"end_index">(d, py::int_(r.end));
    kt::put<"new_layer">(d, r.new_layer);
    return d;
}

// The extent runs from the top of the first layer to the bottom of the last, not over a sum of
// thicknesses. The minimum itself suffices: a block from -1.0 to -1.5 has extent 0.5 and reaches a
// minimum of 0.5.
bool block_reaches(const py::list& block, py::handle minimum) {
    // The top read before the bottom, as the expression reads them: reading a level may run app code.
    py::object top = kt::get<"top_of_layer">(first(block));
    py::object bottom = kt::get<"bottom_of_layer">(last(block));
    py::object diff = kt::steal(PyNumber_Subtract(top.ptr(), bottom.ptr()));
    py::object extent = kt::steal(PyNumber_Absolute(diff.ptr()));
    return kt::compare(extent, minimum, Py_GE);
}

// Chooses what replaces layers [start, end). Take a block of layers 2 and 3, so start 2 and end 4.
// If thick enough it becomes {2, 4} with its dominant soil. If thin, it extends a previous record
// ending at 2, or else layer 1 is stretched down as {1, 4}. A thin block at the top has nothing
// above, so the layer below is stretched up: layers 0 and 1 give {0, 3}.
Replacement decide_block(const py::list& block, py::handle layers, Py_ssize_t start, Py_ssize_t end,
                         py::handle minimum, const PreviousRecord& previous, bool* takes_over) {
    *takes_over = false;
    if (block_reaches(block, minimum)) return {start, end, dominant_layer(block)};
    if (start == 0) {
        // `end` is exclusive and thus the index of the layer just below. A thin block at the top
        // needs such a layer to exist.
        py::object below = kt::getitem(layers, py::int_(end));
        return {start, end + 1,
                new_layer(kt::get<"soil">(below), kt::get<"top_of_layer">(first(block)), kt::get<"bottom_of_layer">(below),
                          kt::get<"properties">(below))};
    }
    // The previous record is asked for only once the other cases are ruled out. If it ends where
    // this block starts, the layer above has already been replaced, so the replacement has to
    // grow, not the original layer. A record {0, 2} and a block {2, 4} become {0, 4}.
    if (std::optional<Replacement> p = previous(); p && p->end == start) {
        *takes_over = true;
        py::handle grown = p->new_layer;
        return {p->start, end,
                new_layer(kt::get<"soil">(grown), kt::get<"top_of_layer">(grown), kt::get<"bottom_of_layer">(last(block)),
                          kt::get<"properties">(grown))};
    }
    // No replacement touches the layer directly above, so it is taken from the original list and
    // included in the replaced range.
    py::object above = kt::getitem(layers, py::int_(start - 1));
    return {std::max<Py_ssize_t>(start - 1, 0), end,
            new_layer(kt::get<"soil">(above), kt::get<"top_of_layer">(above), kt::get<"bottom_of_layer">(last(block)),
                      kt::get<"properties">(above))};
}

void declare_replacement_function(py::module_& m) {
    py::object fn = kt::make_function(kt::FunctionDecl{
        kModule, "_get_replacement_dict_from_soil_layer_block",
        {kt::arg("block").ann("List[SoilLayer]"), kt::arg("layers").ann("List[SoilLayer]"),
         kt::arg("min_layer_thickness").ann("float"), kt::arg("replacements_so_far").ann("List[dict]")},
        [](py::handle block, py::handle layers, py::handle min_layer_thickness, py::handle replacements_so_far) {
            py::list members = kt::steal(PySequence_List(block.ptr()));
            if (PyList_GET_SIZE(members.ptr()) == 0)
                kt::raise(PyExc_IndexError, "list index out of range");  // block[0] of an empty block
            // Positions come from the `index` method of `layers`, so the block's first and last
            // layers have to be found there. Adding one to the last position makes the end
            // exclusive.
            py::object index = kt::get<"index">(layers);
            const Py_ssize_t start = index_value(index(first(members)));
            const Py_ssize_t end = index_value(index(last(members))) + 1;
            auto previous = [&]() -> std::optional<Replacement> {
                const Py_ssize_t done = kt::len(replacements_so_far);
                if (done == 0) return std::nullopt;
                // Only the newest record can adjoin the block, which relies on blocks being
                // handled from top to bottom.
                return record_from(kt::getitem(replacements_so_far, py::int_(done - 1)));
            };
            bool takes_over = false;
            Replacement r = decide_block(members, layers, start, end, min_layer_thickness, previous, &takes_over);
            if (takes_over) {
                py::object minus_one = py::int_(-1);
                // The new record covers the old one's range, so keeping both would replace the
                // same layers twice. The caller's own list is changed, and only after the decision
                // succeeded, so an exception while building the layer leaves it intact.
                kt::check(PyObject_DelItem(replacements_so_far.ptr(), minus_one.ptr()));
            }
            return record_dict(r);
        },
        "dict"});
    g_replacement = kt::register_own(fn);
    m.attr("_get_replacement_dict_from_soil_layer_block") = fn;
}

}  // namespace kalvos::geo

// What SoilLayout's cleaning operations share. The operations, a file each: the merge of adjacent
// layers of one soil as written (layout_merge.cpp) and fused over plain layers (layout_merge_fused.cpp),
// the re-synchronised bottoms (layout_bottoms.cpp), the thin-layer filter (layout_filter.cpp) and the
// soil properties from a table (layout_soil_properties.cpp). Each walks the caller's list once and
// stores the result back into that same list object (layers[:] = ...); values stay Python numbers.
#pragma once

#include "geo_module.hpp"

#include <utility>
#include <vector>

namespace kalvos::geo::cleaning {

extern PyObject* g_merge;                // SoilLayout._merge_adjacent_same_soil_layers as registered
extern PyObject* g_update_bottom_depth;  // SoilLayout._update_bottom_depth as registered

inline py::handle item(const py::object& list, Py_ssize_t i) { return PyList_GET_ITEM(list.ptr(), i); }

// layers[:] = items
inline void store_all(py::handle layers, const py::list& items) {
    py::object all = kt::steal(PySlice_New(nullptr, nullptr, nullptr));
    kt::check(PyObject_SetItem(layers.ptr(), all.ptr(), items.ptr()));
}

inline double number_value(py::handle value) {
    const double v = PyFloat_AsDouble(value.ptr());
    if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    return v;
}

// An exact int or float: arithmetic on it, comparing it and dropping it run no code of the caller's.
inline bool exact_number(PyObject* v) { return PyFloat_CheckExact(v) || PyLong_CheckExact(v); }

// -- the merge (layout_merge.cpp) ------------------------------------------------------------------

// `value` as the double Python's float arithmetic would use: an exact float, or an exact int small
// enough that its conversion and sums stay exact.
bool plain_double(py::handle value, double* out);
// (a * x + b * y) / (a + b) step by step as Python's floats do it, for thicknesses that convert exactly.
double mean_of_floats(double a, double x, double b, double y);
py::object float_mean(double a, double x, double b, double y);
// (t1 * v1 + t2 * v2) / (t1 + t2) through the number protocol; for two floats and plain thicknesses
// computed directly.
py::object weighted_mean(py::handle t1, py::handle v1, py::handle t2, py::handle v2);

[[noreturn]] void raise_unshared(py::handle props, py::handle other);
[[noreturn]] void raise_mismatch(py::handle key, py::handle v1, py::handle v2);

// The walk as written over `layers` from position `i`: the count, the pair and its fields read again
// at every step, since each step may run code of the caller's that changes any of them.
void live_walk(py::handle layers, Py_ssize_t i);
// SoilLayout._merge_adjacent_same_soil_layers, the kit's body.
void merge_adjacent(py::handle self);

// -- the fused merge (layout_merge_fused.cpp) ------------------------------------------------------

// The levels met at each boundary of the merged layout, gathered by a merge that ran none of the
// caller's code, so that the bottoms can be re-synchronised without walking the layers again.
struct Boundaries {
    bool complete = true;
    py::list layers;                                        // the merged layout's layers
    py::object held;                                        // the layers as they were, dropped only once the bottoms are set
    std::vector<std::pair<py::object, py::object>> levels;  // (upper bottom, lower top) of each boundary
};

// One compacting pass over plain pairs, whose fusions are stored into the list at the end. At the
// first pair that may run code of the caller's the list is brought to the state the walk has by
// then, and the walk as written goes on from there. On a failure the list is left as the walk
// leaves it: the fusions before the failing pair done, that pair unmerged. `gather`, when given,
// receives the boundaries.
void merge_walk(py::handle self, Boundaries* gather);

// Layer and soil types whose fields the merge may read once and keep for the rest of the walk: their
// attribute access is the generic one and no class attribute stands behind these names, so a read
// runs no code and gives what the instance holds until something writes it.
class PlainTypes {
public:
    bool layer(PyTypeObject* type) { return find(layers_, type, plain_layer); }
    bool soil(PyTypeObject* type) { return find(soils_, type, plain_soil); }
    // After code of the caller's ran: a class may have changed.
    void forget() {
        layers_.clear();
        soils_.clear();
    }

private:
    using Known = std::vector<std::pair<PyTypeObject*, bool>>;

    static bool generic_access(PyTypeObject* t) {
        return t->tp_getattro == PyObject_GenericGetAttr && t->tp_setattro == PyObject_GenericSetAttr;
    }
    static bool instance_only(PyTypeObject* t, PyObject* name) { return kt::find_in_mro(t, name) == nullptr; }
    static bool plain_layer(PyTypeObject* t) {
        py::handle cls(reinterpret_cast<PyObject*>(t));
        return generic_access(t) && instance_only(t, kt::interned<"soil">()) &&
               instance_only(t, kt::interned<"properties">()) && instance_only(t, kt::interned<"top_of_layer">()) &&
               instance_only(t, kt::interned<"bottom_of_layer">()) &&
               kt::class_finds_own(cls, kt::interned<"thickness">(), own().layer_thickness);
    }
    static bool plain_soil(PyTypeObject* t) {
        py::handle cls(reinterpret_cast<PyObject*>(t));
        return generic_access(t) && instance_only(t, kt::interned<"name">()) &&
               kt::class_finds_own(cls, kt::interned<"__eq__">(), own().soil_eq);
    }
    // Most walks meet one type, found first.
    static bool find(Known& known, PyTypeObject* type, bool (*decide)(PyTypeObject*)) {
        if (!known.empty() && known.front().first == type) return known.front().second;
        return find_further(known, type, decide);
    }
    static bool find_further(Known& known, PyTypeObject* type, bool (*decide)(PyTypeObject*)) {
        for (const auto& [t, plain] : known)
            if (t == type) return plain;
        known.emplace_back(type, decide(type));
        return known.back().second;
    }

    Known layers_, soils_;
};

// -- the operations, as SoilLayout binds them ------------------------------------------------------

void update_bottom_depth(py::handle self);  // layout_bottoms.cpp
void update_layers(py::handle self);        // layout_bottoms.cpp
py::object filter_layers_on_thickness(py::handle self, py::handle minimum, py::handle merge);  // layout_filter.cpp
void update_soil_properties(py::handle self, py::handle df);  // layout_soil_properties.cpp

}  // namespace kalvos::geo::cleaning

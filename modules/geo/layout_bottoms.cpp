// The bottoms re-synchronised with the tops below them, as math.isclose with geo's tolerances decides,
// and update_layers: the merge, then the bottoms, set from the boundaries the merge met while both
// are the kit's own.
#include "layout_cleaning.hpp"

#include <cmath>

namespace kalvos::geo::cleaning {

namespace {

// math.isclose(x, y, rel_tol=rel, abs_tol=abs) once its arguments are converted.
bool isclose(double x, double y, double rel, double abs) {
    if (x == y) return true;
    if (std::isinf(x) || std::isinf(y)) return false;
    const double diff = std::fabs(y - x);
    return diff <= std::fabs(rel * y) || diff <= std::fabs(rel * x) || diff <= abs;
}

}  // namespace

// For i in range(len(layers) - 1), as math.isclose converts and checks: both levels, then geo's
// tolerances as bound now. The pair and the tolerances are read at each step: converting a level may
// run code of the caller's that changes them.
void update_bottom_depth(py::handle self) {
    py::object layers = kt::get<"layers">(self);
    const Py_ssize_t n = kt::len(layers);
    Fields fields;
    for (Py_ssize_t i = 0; i + 1 < n; ++i) {
        py::object upper = kt::steal(PySequence_GetItem(layers.ptr(), i));
        py::object bottom = fields.get(upper, kt::interned<"bottom_of_layer">());
        py::object lower = kt::steal(PySequence_GetItem(layers.ptr(), i + 1));
        py::object top = fields.get(lower, kt::interned<"top_of_layer">());
        py::object rel_tol = global<"ISCLOSE_RTOL">(), abs_tol = global<"ISCLOSE_ATOL">();
        const double x = number_value(bottom), y = number_value(top);
        const double rel = number_value(rel_tol), abs = number_value(abs_tol);
        if (rel < 0.0 || abs < 0.0) kt::raise_value_error("tolerances must be non-negative");
        if (isclose(x, y, rel, abs)) continue;
        // layers[i].bottom_of_layer = layers[i + 1].top_of_layer
        py::object next = kt::steal(PySequence_GetItem(layers.ptr(), i + 1));
        py::object value = fields.get(next, kt::interned<"top_of_layer">());
        py::object target = kt::steal(PySequence_GetItem(layers.ptr(), i));
        fields.set(target, kt::interned<"bottom_of_layer">(), value);
    }
}

namespace {

// A layout whose `layers` is its own attribute: reading it runs no code.
bool plain_layout(py::handle self) {
    PyTypeObject* t = Py_TYPE(self.ptr());
    return t->tp_getattro == PyObject_GenericGetAttr && kt::find_in_mro(t, kt::interned<"layers">()) == nullptr;
}

// An exact int or float level as float() converts it.
double level_value(const py::object& level) {
    return PyFloat_CheckExact(level.ptr()) ? PyFloat_AS_DOUBLE(level.ptr()) : number_value(level);
}

// The bottoms re-synchronised from the merge's boundaries, as update_bottom_depth does over the layers;
// false, with nothing changed, when a tolerance is not a plain number (its conversion may run code, so
// the walk over the layers is left to do it).
bool bottoms_at(const Boundaries& b) {
    double rel = 0, abs = 0;
    for (size_t i = 0; i < b.levels.size(); ++i) {
        const auto& [bottom, top] = b.levels[i];
        const double x = level_value(bottom), y = level_value(top);
        if (i == 0) {
            auto plain = [](const py::object& tol) { return PyFloat_CheckExact(tol.ptr()) || PyLong_CheckExact(tol.ptr()); };
            py::object rel_tol = global<"ISCLOSE_RTOL">();
            if (!plain(rel_tol)) return false;
            rel = number_value(rel_tol);
            py::object abs_tol = global<"ISCLOSE_ATOL">();
            if (!plain(abs_tol)) return false;
            abs = number_value(abs_tol);
            if (rel < 0.0 || abs < 0.0) kt::raise_value_error("tolerances must be non-negative");
        }
        if (!isclose(x, y, rel, abs))
            kt::check(PyObject_SetAttr(item(b.layers, static_cast<Py_ssize_t>(i)).ptr(),
                                       kt::interned<"bottom_of_layer">(), top.ptr()));
    }
    return true;
}

}  // namespace

// self._merge_adjacent_same_soil_layers(), then self._update_bottom_depth(); while both are the kit's
// own, the bottoms are set from the boundaries the merge walk met.
void update_layers(py::handle self) {
    if (!kt::finds_own(self, kt::interned<"_merge_adjacent_same_soil_layers">(), g_merge) || !plain_layout(self)) {
        kt::call_own<"_merge_adjacent_same_soil_layers">(self, g_merge, merge_adjacent);
        kt::call_own<"_update_bottom_depth">(self, g_update_bottom_depth, update_bottom_depth);
        return;
    }
    Boundaries b;
    merge_walk(self, &b);
    if (!b.complete || !kt::finds_own(self, kt::interned<"_update_bottom_depth">(), g_update_bottom_depth) ||
        !bottoms_at(b))
        kt::call_own<"_update_bottom_depth">(self, g_update_bottom_depth, update_bottom_depth);
}

}  // namespace kalvos::geo::cleaning

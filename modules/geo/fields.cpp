// What the layout walks need of each layer and soil type, found once per type and walk: whether the
// kit's own thickness and soil equality apply, so that they run directly instead of through the kit's
// function call for each of thousands of layers.
#include "geo_module.hpp"

namespace kalvos::geo {

const Fields::Facts& Fields::facts(PyTypeObject* type) {
    for (const Facts& f : known_)
        if (f.type == type) return f;
    Facts f{type, false, false};
    py::handle cls(reinterpret_cast<PyObject*>(type));
    f.own_thickness = kt::class_finds_own(cls, kt::interned<"thickness">(), own().layer_thickness);
    f.own_eq = kt::class_finds_own(cls, kt::interned<"__eq__">(), own().soil_eq);
    known_.push_back(f);
    return known_.back();
}

py::object Fields::get(py::handle obj, PyObject* name) { return kt::steal(PyObject_GetAttr(obj.ptr(), name)); }

void Fields::set(py::handle obj, PyObject* name, py::handle value) {
    kt::check(PyObject_SetAttr(obj.ptr(), name, value.ptr()));
}

py::object Fields::thickness(py::handle layer) {
    if (!facts(Py_TYPE(layer.ptr())).own_thickness) return kt::get<"thickness">(layer);
    py::object top = get(layer, kt::interned<"top_of_layer">());  // the top first, as the expression reads it
    py::object bottom = get(layer, kt::interned<"bottom_of_layer">());
    py::object diff = kt::steal(PyNumber_Subtract(top.ptr(), bottom.ptr()));
    return kt::steal(PyNumber_Absolute(diff.ptr()));
}

bool Fields::soils_equal(py::handle a, py::handle b) {
    if (facts(Py_TYPE(a.ptr())).own_eq && facts(Py_TYPE(b.ptr())).own_eq) {
        py::object na = get(a, kt::interned<"name">()), nb = get(b, kt::interned<"name">());
        return kt::rich_equals(na, nb);
    }
    return kt::rich_equals(a, b);
}

}  // namespace kalvos::geo

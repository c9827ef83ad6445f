// Soil and layer properties are munch attribute dictionaries, made and undone by geo's munchify and
// unmunchify as bound when the operation runs. While those are munch's own, a flat mapping whose
// values are plain scalars goes straight to Munch's constructor (or dict's copy): the same object
// munchify builds, without its per-key Python walk. Anything nested or unusual goes through munch.
#include "geo_module.hpp"

namespace kalvos::geo {

namespace {

struct Munch {
    PyTypeObject* type;  // munch.Munch
    PyObject* munchify;
    PyObject* unmunchify;
};

const Munch& munch() {
    static const Munch own = [] {
        py::module_ mod = py::module_::import("munch");
        py::object type = mod.attr("Munch");
        if (!PyType_Check(type.ptr())) throw std::logic_error("munch.Munch is not a class");
        // Kept for the process: geo's globals are compared with them at every conversion.
        return Munch{reinterpret_cast<PyTypeObject*>(type.release().ptr()), py::object(mod.attr("munchify")).release().ptr(),
                     py::object(mod.attr("unmunchify")).release().ptr()};
    }();
    return own;
}

bool is_scalar(PyObject* v) {
    return v == Py_None || PyUnicode_CheckExact(v) || PyLong_CheckExact(v) || PyFloat_CheckExact(v) || PyBool_Check(v);
}

// An exact dict or Munch whose values are all scalars: munch copies it key by key unchanged.
bool is_flat(PyObject* mapping) {
    if (!is_plain_dict(mapping)) return false;
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(mapping, &pos, &key, &value))
        if (!is_scalar(value)) return false;
    return true;
}

// Munch's own constructor: a Munch holding the mapping's items as they are.
py::object new_munch(py::handle mapping = py::handle()) {
    PyObject* type = reinterpret_cast<PyObject*>(munch().type);
    return kt::steal(mapping ? PyObject_CallOneArg(type, mapping.ptr()) : PyObject_CallNoArgs(type));
}

}  // namespace

bool is_plain_dict(PyObject* mapping) { return PyDict_CheckExact(mapping) || Py_TYPE(mapping) == munch().type; }

py::object to_attrdict(py::handle mapping) {
    py::object fn = global<"munchify">();
    if (fn.ptr() != munch().munchify || !is_flat(mapping.ptr())) return fn(mapping);
    return new_munch(mapping);
}

bool converts_without_app_code(py::handle mapping) {
    return global<"munchify">().ptr() == munch().munchify && is_flat(mapping.ptr());
}

py::object empty_attrdict() {
    py::object fn = global<"munchify">();
    if (fn.ptr() != munch().munchify) return fn(py::dict());
    return new_munch();
}

py::object from_attrdict(py::handle mapping) {
    py::object fn = global<"unmunchify">();
    if (fn.ptr() != munch().unmunchify || !is_flat(mapping.ptr())) return fn(mapping);
    return kt::steal(PyDict_Copy(mapping.ptr()));
}

}  // namespace kalvos::geo

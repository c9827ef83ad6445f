/*
 * Sets up the geometry module: it holds the registry of created classes and the number test that
 * the binding files share, and runs those files' binders when Python imports the module.
 */
#include "geometry_module.hpp"

#include "kt/kt.hpp"

namespace kalvos::geometry_module {

KT_CLASS_REGISTRY(created_classes, kModule)

bool is_real_number(py::handle value) {
    PyObject* v = value.ptr();
    // bool is a subclass of int, so it has to be refused before the int check would accept it.
    if (PyBool_Check(v)) return false;
    if (PyLong_Check(v) || PyFloat_Check(v)) return true;
    // Looked up once. The released reference is not given back, so the class stays alive for later
    // calls.
    static py::handle real = py::object(py::module_::import("numbers").attr("Real")).release();
    return kt::isinstance(value, real);
}

}  // namespace kalvos::geometry_module

PYBIND11_MODULE(geometry, m) {
    using namespace kalvos::geometry_module;
    bind_point_vector(m);
    bind_geographic(m);
    bind_shapes(m);
}

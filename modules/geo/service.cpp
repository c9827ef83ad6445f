// The platform's CPT services, reached through geo's _post_on_addon_endpoint as bound when called.
#include "geo_module.hpp"

namespace kalvos::geo {

py::object call_addon(const char* path, py::handle body, py::handle error_mapping) {
    static PyObject* const kwnames =  // kept for the process
        kt::steal(PyTuple_Pack(2, kt::interned<"timeout">(), kt::interned<"error_mapping">())).release().ptr();
    py::object fn = global<"_post_on_addon_endpoint">();
    py::str where(path);
    py::int_ timeout(60);
    PyObject* args[] = {where.ptr(), body.ptr(), timeout.ptr(), error_mapping.ptr()};
    return kt::steal(PyObject_Vectorcall(fn.ptr(), args, 2, kwnames));
}

}  // namespace kalvos::geo

// Values of a resolved entity that wait for their first read: params that need no field conversion
// and summaries of plain items, possibly still as JSON text of the page they came in.
#include "hubclient_module.hpp"

#include "kt/json.hpp"

namespace kalvos::hubclient {

namespace {

py::object decoded(py::handle source) {
    if (!PyBytes_Check(source.ptr())) return py::reinterpret_borrow<py::object>(source);
    if (source.ptr() == empty_object_text()) return py::dict();
    return kt::json_loads(std::string_view(PyBytes_AS_STRING(source.ptr()),
                                           static_cast<std::size_t>(PyBytes_GET_SIZE(source.ptr()))));
}

}  // namespace

py::object pending_of(py::handle param_types, py::handle params, py::handle workspace_id, py::handle summary) {
    return py::make_tuple(param_types, params, workspace_id, summary);
}

py::object first_read(py::handle self, PyObject* attr) {
    py::object dict = kt::get<"__dict__">(self);
    py::object found = PyDict_Check(dict.ptr()) ? kt::dict_get(dict, kt::interned<"_pending">()) : py::object();
    bool params = attr == kt::interned<"_last_saved_params">();
    Py_ssize_t slot = params ? 1 : 3;
    if (!found || !PyTuple_CheckExact(found.ptr()) || PyTuple_GET_SIZE(found.ptr()) != 4 ||
        PyTuple_GET_ITEM(found.ptr(), slot) == Py_None) {
        PyErr_Format(PyExc_AttributeError, "'%s' object has no attribute '%U'", Py_TYPE(self.ptr())->tp_name, attr);
        throw py::error_already_set();
    }
    py::tuple pending = py::reinterpret_borrow<py::tuple>(found.ptr());
    py::object value = params ? parametrization("_deserialize_params")(decoded(pending[0]), decoded(pending[1]), pending[2],
                                                                       kt::get<"_api">(self))
                              : parametrization("_deserialize_summary")(decoded(pending[3]));
    // What is left waiting, if anything. The deserialiser may have run app code that read the other value
    // (and so changed or dropped the pending values): what is pending now is read again.
    found = kt::dict_get(dict, kt::interned<"_pending">());
    if (!found || !PyTuple_CheckExact(found.ptr()) || PyTuple_GET_SIZE(found.ptr()) != 4) return value;
    pending = py::reinterpret_borrow<py::tuple>(found.ptr());
    py::object rest = params ? pending_of(pending[0], py::none(), pending[2], pending[3])
                             : pending_of(pending[0], pending[1], pending[2], py::none());
    if (rest[py::int_(1)].is_none() && rest[py::int_(3)].is_none()) {
        if (PyDict_DelItem(dict.ptr(), kt::interned<"_pending">()) < 0) PyErr_Clear();  // already gone
    } else {
        kt::check(PyDict_SetItem(dict.ptr(), kt::interned<"_pending">(), rest.ptr()));
    }
    return value;
}

}  // namespace kalvos::hubclient

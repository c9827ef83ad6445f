// What writing parameter trees out (serialisation.cpp) and reading them back (deserialisation.cpp)
// share.
#pragma once

#include "form_core.hpp"

namespace kalvos::parametrization {

// `key, value = pair`, as a loop over items() unpacks it: any mapping's items may be other pairs
// than tuples.
struct KeyValue {
    py::object key, value;
};
inline KeyValue key_value(py::handle pair) {
    Resolved r = unpack_pair(pair);
    return {std::move(r.value), std::move(r.record)};
}

inline bool is_json_scalar(PyObject* v) {
    PyTypeObject* t = Py_TYPE(v);
    return v == Py_None || t == &PyUnicode_Type || t == &PyLong_Type || t == &PyFloat_Type || t == &PyBool_Type;
}

// A plain dict walked in order with its iterator's two refusals: what is done with a value may run
// app code that changes the dict. next() is false at the end.
class DictSteps {
public:
    explicit DictSteps(PyObject* dict) : dict_(dict), size_(PyDict_Size(dict)), remaining_(size_) {}
    bool next(PyObject** key, PyObject** value) {
        const char* changed = PyDict_Size(dict_) != size_ ? "dictionary changed size during iteration" : nullptr;
        if (!changed && !PyDict_Next(dict_, &pos_, key, value)) return false;
        if (!changed && remaining_-- == 0) changed = "dictionary keys changed during iteration";
        if (changed) {
            PyErr_SetString(PyExc_RuntimeError, changed);
            throw py::error_already_set();
        }
        return true;
    }

private:
    PyObject* dict_;
    const Py_ssize_t size_;
    Py_ssize_t remaining_, pos_ = 0;
};

py::object serialize_params(py::handle params);
py::object deserialize_params(py::handle param_types, py::handle params, py::handle workspace_id, py::handle api);
py::object deserialize_summary(py::handle summary);
extern const char* const kDeserializeParamsDoc;
// The objects bound by the earlier load steps, which the reading shortcuts compare the globals against.
void capture_own_objects();

}  // namespace kalvos::parametrization

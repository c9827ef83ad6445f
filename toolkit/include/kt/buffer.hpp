// The buffer an object exports, held for as long as a body reads it.
#pragma once

#include "kt/api.hpp"

#include <pybind11/pybind11.h>

#include <string_view>

namespace kt {
namespace py = pybind11;

// PyObject_GetBuffer on construction (the exporter's error thrown), PyBuffer_Release on destruction, so
// no path out of a body, an exception included, leaves the exporter locked (a bytearray refuses to
// resize while a view is out).
class KT_API BufferView {
public:
    explicit BufferView(py::handle obj, int flags = PyBUF_SIMPLE);
    ~BufferView();
    BufferView(const BufferView&) = delete;
    BufferView& operator=(const BufferView&) = delete;

    // The exporter's bytes, for a contiguous view.
    std::string_view bytes() const { return {static_cast<const char*>(view_.buf), static_cast<size_t>(view_.len)}; }
    void* data() const { return view_.buf; }
    Py_ssize_t size() const { return view_.len; }
    Py_buffer& buffer() { return view_; }
    const Py_buffer& buffer() const { return view_; }

private:
    Py_buffer view_;
};

// Whether `obj` exports a buffer at all, as bytes-like checks ask (PyObject_CheckBuffer answers from the
// type's slot; an exporter may still refuse, and that refusal is taken for "no").
KT_API bool exports_buffer(py::handle obj);

}  // namespace kt

// The tables' frames: made as the readers make them (a frame of texts, each column converted), or,
// while the module's pandas and conversion are its own, from columns read natively into arrays.
#include "output_parsers.hpp"

#include "kt/buffer.hpp"

namespace kalvos::pilecap::output {

py::object to_numeric(py::handle x) {
    try {
        // numpy walks a list by index while converting its items; a list that items shrink crashes it,
        // so it gets a snapshot.
        py::object column = PyList_Check(x.ptr()) ? kt::steal(PySequence_List(x.ptr()))
                                                  : py::reinterpret_borrow<py::object>(x);
        return kt::get(module_globals().get("pd"), "to_numeric")(column);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;
        return py::reinterpret_borrow<py::object>(x);
    }
}

py::object as_requested(py::object frame, py::handle as_pandas) {
    return kt::truthy(as_pandas) ? frame : kt::get<"to_dict">(frame)();
}

py::object frame_of(py::handle rows, py::handle columns, py::handle as_pandas) {
    py::object frame = call_with<"columns">(kt::get(module_globals().get("pd"), "DataFrame"), rows, columns);
    frame = kt::get<"apply">(frame)(module_globals().get("_to_numeric"));
    return as_requested(std::move(frame), as_pandas);
}

// While the module's pandas and conversion are those (and pandas' own are its own), a table's frame is
// made from typed columns: numbers read natively, the other columns through the conversion, which is
// what converting a frame of texts column by column gives. A replacement is called as the readers
// call it.
bool typed_frames() {
    PyObject* pd = module_globals().find(kt::interned<"pd">());
    if (!pd || pd != g_frames.pandas || module_globals().find(kt::interned<"_to_numeric">()) != g_frames.to_numeric ||
        !g_frames.frame || !g_frames.pd_to_numeric)
        return false;
    return kt::get<"DataFrame">(pd).ptr() == g_frames.frame && kt::get<"to_numeric">(pd).ptr() == g_frames.pd_to_numeric;
}

// Whether a table of these column names gets a frame from typed columns: a frame holds one column
// per name, and pandas refuses a frame of no columns with rows.
bool typed_names(py::handle names) {
    const Py_ssize_t n = PyList_GET_SIZE(names.ptr());
    if (n == 0) return false;
    py::object distinct = kt::steal(PySet_New(names.ptr()));
    return PySet_GET_SIZE(distinct.ptr()) == n;
}

const Numpy& numpy() {
    static const Numpy* n = [] {
        py::object np = py::module_::import("numpy");
        py::object dtype = kt::get(np, "dtype");
        return new Numpy{kt::get(np, "empty"), kt::get(np, "array"), dtype("int64"), dtype("float64"), dtype("O")};
    }();
    return *n;
}

py::object typed_array(const Column& c) {
    const bool ints = c.kind == ColumnKind::Int;
    const size_t n = ints ? c.ints.size() : c.floats.size();
    py::object array = Numpy::call(numpy().empty, py::int_(n), ints ? numpy().int64 : numpy().float64);
    {
        kt::BufferView view(array, PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS);
        const bool fits = static_cast<size_t>(view.size()) == n * 8;
        if (!fits) kt::raise_type_error("numpy.empty gave an array of another size");
        if (n) std::memcpy(view.data(), ints ? static_cast<const void*>(c.ints.data()) : c.floats.data(), n * 8);
    }
    return array;
}

}  // namespace kalvos::pilecap::output

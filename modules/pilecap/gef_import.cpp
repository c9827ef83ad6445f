// A CPT record from parsed CPT data: levels from millimetres to metres, the friction columns in the
// program's row layout, incomplete measurements left out, and the header values that are present.
// The data are read through their attributes and never changed.
#include "pilecap_module.hpp"

namespace kalvos::pilecap::model {

namespace {

// The attribute, or None when the data lack it.
py::object optional_attr(py::handle data, const char* name) { return kt::get_or(data, name, py::none()); }

// An absent column becomes an empty list, which is falsy, so measurement_rows can test both
// friction columns the same way and skip them.
py::object column(py::handle data, const char* name) {
    py::object value = optional_attr(data, name);
    return value.is_none() ? py::object(py::list()) : value;
}

py::object item(py::handle sequence, Py_ssize_t i) {
    return kt::getitem(sequence, py::int_(i));
}

py::object measurement_rows(py::handle data) {
    py::object fs = column(data, "fs"), rf = column(data, "Rf");
    bool with_fs = kt::truthy(fs), with_rf = kt::truthy(rf);
    py::object elevations = kt::steal(PyObject_GetIter(kt::get(data, "elevation").ptr()));
    py::object cone = kt::steal(PyObject_GetIter(kt::get(data, "qc").ptr()));
    py::int_ thousand(1000), hundred(100);
    py::float_ filler(987000000.0);
    py::list rows;
    // The index counts left-out rows too, which keeps fs and Rf aligned with the iterators.
    for (Py_ssize_t i = 0;; ++i) {
        PyObject* raw_level = PyIter_Next(elevations.ptr());
        if (!raw_level) break;
        py::object level = py::reinterpret_steal<py::object>(raw_level);
        PyObject* raw_qc = PyIter_Next(cone.ptr());
        // The shorter of elevation and qc ends the table; a level already read without its qc is
        // dropped.
        if (!raw_qc) break;
        py::object qc = py::reinterpret_steal<py::object>(raw_qc);
        py::list row;
        row.append(div(level, thousand));
        row.append(qc);
        bool complete = !qc.is_none();
        if (with_fs) {
            py::object f = item(fs, i);
            complete = complete && !f.is_none();
            row.append(f);
        }
        if (with_rf) {
            py::object r = item(rf, i);
            row.append(filler);
            if (r.is_none()) {
                complete = false;
                row.append(py::none());
            } else {
                row.append(mul(r, hundred));
            }
        }
        if (complete) rows.append(row);
    }
    // PyIter_Next returns null both at the end and on an error, so only this check keeps a failed
    // iteration from passing as a short table.
    if (PyErr_Occurred()) throw py::error_already_set();
    return rows;
}

// A manual level of 0 is a level like any other: only None means "read it from the data".
py::object ground_level(py::handle data, py::handle manual_ground_level) {
    // A manual level is taken as metres and returned unscaled, while the level from the data is
    // divided by 1000 below.
    if (!manual_ground_level.is_none()) return py::reinterpret_borrow<py::object>(manual_ground_level);
    py::object level = optional_attr(data, "ground_level_wrt_reference");
    // An absent level arrives here as None, fails both type checks and ends in the same error as a
    // text would.
    if (!PyLong_Check(level.ptr()) && !PyFloat_Check(level.ptr()))
        model_error("Could not read ground level from cpt. Please provide a manual ground level.");
    return div(level, py::int_(1000));
}

// Collects keyword arguments for _CPT. Falsy values, such as None, an empty text or a depth of 0,
// are not passed on.
py::dict descriptive_values(py::handle data) {
    py::dict kwargs;
    const std::pair<const char*, const char*> plain[] = {{"project_name", "project_name"},
                                                         {"project_id", "project_id"},
                                                         {"client", "client_name"}};
    for (const auto& [attr, keyword] : plain) {
        py::object value = optional_attr(data, attr);
        if (kt::truthy(value)) kt::put(kwargs, keyword, value);
    }
    py::object coordinates = optional_attr(data, "x_y_coordinates");
    // Both coordinates are set or neither is; a sequence holding one value fails at the second
    // lookup.
    if (kt::truthy(coordinates)) {
        kt::put(kwargs, "x", item(coordinates, 0));
        kt::put(kwargs, "y", item(coordinates, 1));
    }
    py::object depth = optional_attr(data, "excavation_depth");
    if (kt::truthy(depth)) kt::put(kwargs, "excavation_depth", depth);
    py::object version = optional_attr(data, "gef_version_number");
    if (kt::truthy(version)) kt::put(kwargs, "gef_version", version);
    py::object date = optional_attr(data, "gef_file_date");
    if (kt::truthy(date)) {
        try {
            // The keyword is set after strptime has returned, so a text it refuses leaves no
            // file_date in kwargs.
            kt::put(kwargs, "file_date", kt::get(module_globals().get("datetime"), "strptime")(date, "%Y-%m-%d"));
        } catch (py::error_already_set& e) {
            // A text of another layout leaves the record's default date; what is no text fails.
            if (!e.matches(PyExc_ValueError)) throw;
        }
    }
    return kwargs;
}

}  // namespace

// Returns the test's name beside the record, since the name is not part of the record:
// imported_cpt uses it when the caller gives no profile name.
py::object cpt_from_gef_data(py::handle gef_data, py::handle manual_ground_level, py::handle cpt_rule,
                             py::handle min_layer_thickness) {
    py::object rows = measurement_rows(gef_data);
    py::object level = ground_level(gef_data, manual_ground_level);
    py::dict kwargs = descriptive_values(gef_data);
    py::object name = kt::get(gef_data, "name");
    kt::put(kwargs, "imported", py::bool_(true));
    py::object args = py::make_tuple(rows, level, cpt_rule, min_layer_thickness);
    py::object record = kt::steal(PyObject_Call(module_globals().get("_CPT").ptr(), args.ptr(), kwargs.ptr()));
    return py::make_tuple(name, record);
}

}  // namespace kalvos::pilecap::model

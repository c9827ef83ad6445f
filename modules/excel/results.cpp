// Excel's answer: the worker's result read into the instance and into the caller's output cells,
// and the accessors of what it holds.
#include "excel_module.hpp"

#include "kalvos/stream/base64.hpp"
#include "kt/app_text.hpp"
#include "kt/buffer.hpp"

namespace kalvos::excel {

namespace {

namespace doc = kalvos::documents;
using kt::arg;

KT_NAMESPACE(binascii_module, "binascii")

constexpr const char* kExecuteFirst = "[Excel] Execute first before trying to get results";

bool contains(py::handle mapping, const char* key) {
    return kt::contains(mapping, kt::interned(key));
}

// A missing key and a key holding None look alike to the caller.
py::object member_or_none(py::handle mapping, const char* key) {
    return contains(mapping, key) ? kt::getitem(mapping, key) : py::object(py::none());
}

bool differs_from_empty(py::handle value) {
    py::str empty("");
    return kt::rich_compare(value, empty, Py_NE);
}

// Joins warning and error into one text. Warning a with error b gives Warning: a, a space and a
// line break, then Error: b. With neither, the text is unknown errors, even for a run that
// succeeded, since process_result stores this text for each answer; _success tells the outcome,
// not this text.
py::object create_error_string(py::handle result_content) {
    std::string text;
    if (contains(result_content, "warning_message")) {
        py::object warning = kt::getitem(result_content, "warning_message");
        if (differs_from_empty(warning)) text += "Warning: " + kt::text_of(warning) + " \n";
    }
    if (contains(result_content, "error_message")) {
        py::object error = kt::getitem(result_content, "error_message");
        if (differs_from_empty(error)) text += "Error: " + kt::text_of(error);
    }
    return kt::message_str(text.empty() ? std::string("unknown errors") : text);
}

// base64.b64decode at its defaults: text must be ASCII; characters outside the alphabet are skipped.
py::object b64decode(py::handle encoded) {
    if (PyUnicode_Check(encoded.ptr()) && !PyUnicode_IS_ASCII(encoded.ptr()))
        kt::raise_value_error("string argument should contain only ASCII characters");
    std::string out;
    auto decode = [&](std::string_view text) {
        try {
            // feed appends the decoded bytes to out and finish ends the input. A C++ Base64Error
            // from either is turned into binascii.Error, the class Python's own b64decode raises.
            stream::Base64Decoder decoder;
            decoder.feed(text, out);
            decoder.finish();
        } catch (const stream::Base64Error& e) {
            doc::raise_with(binascii_module().get("Error"), e.what());
        }
    };
    if (PyUnicode_Check(encoded.ptr())) {
        decode(kt::Utf8Text(encoded).view());  // ASCII: read in place
    } else {
        const kt::BufferView view(encoded);
        decode(view.bytes());
    }
    return kt::steal(PyBytes_FromStringAndSize(out.data(), static_cast<Py_ssize_t>(out.size())));
}

// Reads the answer in a fixed order: the older-worker checks, then the error text and success,
// then the workbook, then the output cells. Execute relies on the first step, as it repeats the
// run when _OldExcelWorkerError comes out of here. A failed run leaves its error text and success
// on the instance, while its workbook and cells are not read.
py::object process_result(py::handle self, py::handle use_old_worker_interface) {
    if (!kt::truthy(kt::get<"result_available">(self)()))
        doc::raise_with(PyExc_RuntimeError, "[Excel] Run execute first");
    py::object content = kt::get<"_result_content">(self);
    py::object part;
    if (contains(content, "result_v2")) {
        part = kt::getitem(content, "result_v2");
    } else {
        // An older worker's answer: nothing of the instance or its cells is touched before this.
        if (!kt::truthy(use_old_worker_interface)) doc::raise_bare(global("_OldExcelWorkerError"));
        // Typed results need the second job format, so the older answer is refused here, before
        // any attribute or cell is changed.
        if (kt::truthy(kt::get<"_typed_results">(self)))
            kt::raise_value_error("It is not possible to use  typed_results=True together with an old worker. "
                                  "Contact KALVOS to get a new worker");
        part = kt::getitem(content, "result");
    }
    py::object error_string = kt::get<"_create_error_string">(self)(content);
    kt::set(self, "_error_string", error_string);
    kt::set(self, "_success", member_or_none(content, "success"));
    // Tests for the object False itself. An answer without a success key was stored as None just
    // above and therefore goes on as a run that did not fail.
    if (kt::get<"_success">(self).ptr() == Py_False)
        doc::raise_with(PyExc_RuntimeError, "External Excel run failed: " + kt::text_of(kt::get<"_error_string">(self)));
    // The decoding comes before the assignment, so a workbook text that cannot be decoded raises
    // and leaves _filled_template as it was.
    py::object workbook = b64decode(kt::getitem(part, "filled_template"));
    kt::set(self, "_filled_template", global("BytesIO")(workbook));
    kt::get<"_fill_output_cells">(self)(py::arg("named_cell_results") = member_or_none(part, "named_cells"),
                                        py::arg("direct_cell_results") = member_or_none(part, "direct_cells"));
    return py::none();
}

// Every cell that an entry matches takes the entry's value (cells keep their set-once rule).
void fill(py::handle entries, py::handle cells) {
    // member_or_none passes None when the answer has no entries of this kind; the cells then stay
    // as they are.
    if (entries.is_none()) return;
    py::object outer = kt::steal(PyObject_GetIter(entries.ptr()));
    while (PyObject* next_entry = PyIter_Next(outer.ptr())) {
        py::object entry = py::reinterpret_steal<py::object>(next_entry);
        // The cells are gone through anew for each entry, so they must be a list or another object
        // that can be iterated repeatedly; a generator would be used up after the first entry.
        // Three entries and four cells make twelve calls of equals.
        py::object inner = kt::steal(PyObject_GetIter(cells.ptr()));
        while (PyObject* next_cell = PyIter_Next(inner.ptr())) {
            py::object cell = py::reinterpret_steal<py::object>(next_cell);
            // There is no break after a match, so two output cells that describe the same cell
            // both get the value.
            if (kt::truthy(kt::get<"equals">(cell)(entry))) kt::set(cell, "result", kt::getitem(entry, "value"));
        }
        // An error raised by the inner iterator has to be thrown before the outer PyIter_Next
        // runs, which must not be called with an error pending.
        if (PyErr_Occurred()) throw py::error_already_set();
    }
    if (PyErr_Occurred()) throw py::error_already_set();
}

void check_available(py::handle self) {
    if (!kt::truthy(kt::get<"result_available">(self)())) doc::raise_with(PyExc_RuntimeError, kExecuteFirst);
}

// Searches the instance's own output cells, not the worker's answer, so just the cells asked for
// at construction can be found. With duplicate names the first one in the list is returned.
py::object named_cell_result(py::handle self, py::handle name) {
    check_available(self);
    py::object it = kt::steal(PyObject_GetIter(kt::get<"_named_output_cells">(self).ptr()));
    while (PyObject* next = PyIter_Next(it.ptr())) {
        py::object cell = py::reinterpret_steal<py::object>(next);
        if (kt::rich_equals(kt::get<"name">(cell), name)) return kt::get<"result">(cell);
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    doc::raise_with(PyExc_RuntimeError, "[Excel] Cell with name " + kt::text_of(name) + " could not be found in output");
}

py::object direct_cell_result(py::handle self, py::handle sheet_name, py::handle column, py::handle row) {
    check_available(self);
    py::object it = kt::steal(PyObject_GetIter(kt::get<"_direct_output_cells">(self).ptr()));
    while (PyObject* next = PyIter_Next(it.ptr())) {
        py::object cell = py::reinterpret_steal<py::object>(next);
        // All three parts must be equal under Python's ==, so row 3 matches 3 and 3.0 but not the
        // text 3.
        if (kt::rich_equals(kt::get<"sheet_name">(cell), sheet_name) &&
            kt::rich_equals(kt::get<"column">(cell), column) && kt::rich_equals(kt::get<"row">(cell), row))
            return kt::get<"result">(cell);
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    doc::raise_with(PyExc_RuntimeError, "[Excel] Cell with signature (" + kt::text_of(sheet_name) + ", " +
                                            kt::text_of(column) + ", " + kt::text_of(row) +
                                            ") could not be found in output");
}

// Tests the stored workbook and not result_available, because an answer may have arrived and still
// have brought no workbook, as after a failed run.
py::object filled_template(py::handle self) {
    py::object filled = kt::get<"_filled_template">(self);
    if (filled.is_none())
        doc::raise_with(global("SpreadsheetError"), "Execute calculation first before trying to get the filled template");
    return filled;
}

}  // namespace

void add_result_ops(kt::ClassBuilder& b) {
    b.method("_process_result", {arg("self"), arg("use_old_worker_interface", py::bool_(false)).ann("bool")},
             process_result, {"None"})
        .static_method("_create_error_string", {arg("result_content").ann("dict")}, create_error_string, {"str"})
        .method("_fill_output_cells",
                {arg("self"), arg("named_cell_results", py::none()).ann("List[dict]"),
                 arg("direct_cell_results", py::none()).ann("List[dict]")},
                [](py::handle self, py::handle named, py::handle direct) {
                    fill(named, kt::get<"_named_output_cells">(self));
                    fill(direct, kt::get<"_direct_output_cells">(self));
                },
                {"None"})
        .method("result_available", {arg("self")},
                [](py::handle self) { return py::bool_(!kt::get<"_result_content">(self).is_none()); },
                {"bool", "Whether a run has returned an answer, successful or not."})
        .method("get_named_cell_result", {arg("self"), arg("name").ann("str")}, named_cell_result, {"Any"})
        .method("get_direct_cell_result",
                {arg("self"), arg("sheet_name").ann("str"), arg("column").ann("str"), arg("row").ann("int")},
                direct_cell_result, {"Any"})
        .method("get_filled_template", {arg("self")},
                [](py::handle self) {
                    // getvalue returns the whole buffer wherever its position stands, so reading
                    // from the filled_template stream beforehand does not shorten the File.
                    py::object content = kt::get<"getvalue">(kt::get<"filled_template">(self))();
                    return kt::get<"from_data">(global("File"))(content);
                },
                {"File", "The filled workbook as a new File."})
        .property("filled_template", filled_template, nullptr, {"BytesIO"})
        .property("success", [](py::handle self) { return kt::get<"_success">(self); }, nullptr, {"Optional[bool]"})
        .property("error_message", [](py::handle self) { return kt::get<"_error_string">(self); }, nullptr,
                  {"Optional[str]"});
}

}  // namespace kalvos::excel

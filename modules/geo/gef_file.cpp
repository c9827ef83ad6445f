// GEFFile: the text of a GEF file, parsed by the platform's CPT parse service. The text goes as the
// base64 of its UTF-8 bytes, written straight into the body's string.
#include "geo_module.hpp"

#include "kalvos/stream/base64.hpp"
#include "kt/pairs.hpp"

#include <string_view>

namespace kalvos::geo {

namespace {

py::object base64_of_utf8(py::handle text) {
    if (!PyUnicode_Check(text.ptr()))
        kt::raise_type_error("GEFFile.file_content must be a str, not " + kt::type_name(text));
    py::object bytes = kt::steal(PyUnicode_AsUTF8String(text.ptr()));
    const std::string_view data(PyBytes_AS_STRING(bytes.ptr()), static_cast<size_t>(PyBytes_GET_SIZE(bytes.ptr())));
    const Py_ssize_t size = static_cast<Py_ssize_t>((data.size() + 2) / 3 * 4);
    py::object out = kt::steal(PyUnicode_New(size, 127));
    stream::base64_encode_into(data, static_cast<char*>(PyUnicode_DATA(out.ptr())));
    return out;
}

py::object from_file(py::handle cls, py::handle file_path, py::handle encoding) {
    static kt::Namespace io("io");
    // A path only: open() would also take a file descriptor, and closing it after reading would
    // close whatever else the process had open under that number.
    py::object path = kt::steal(PyOS_FSPath(file_path.ptr()));
    py::object file = io.get("open")(path, "r", py::arg("encoding") = encoding);
    py::object text;
    try {
        text = kt::get<"read">(file)();
    } catch (py::error_already_set&) {
        kt::steal(PyObject_CallMethodNoArgs(file.ptr(), kt::interned<"close">()));
        throw;
    }
    kt::steal(PyObject_CallMethodNoArgs(file.ptr(), kt::interned<"close">()));
    return cls(text);
}

py::object parse(py::handle self, py::handle additional_columns, py::handle /*verbose*/, py::handle return_gef_data_obj) {
    py::object requested = kt::steal(PySet_New(nullptr));
    for (const char* name : {"elevation", "qc", "Rf"}) kt::check(PySet_Add(requested.ptr(), py::str(name).ptr()));
    if (!additional_columns.is_none()) {
        py::object it = kt::steal(PyObject_GetIter(additional_columns.ptr()));
        while (PyObject* raw = PyIter_Next(it.ptr())) {
            py::object column = py::reinterpret_steal<py::object>(raw);
            kt::check(PySet_Add(requested.ptr(), column.ptr()));
        }
        if (PyErr_Occurred()) throw py::error_already_set();
    }
    py::dict body;
    kt::put<"file_content">(body, base64_of_utf8(kt::get<"file_content">(self)));
    py::dict errors;
    kt::put<"NotImplementedError">(errors, py::handle(PyExc_NotImplementedError));
    kt::put<"ParsingError">(errors, global<"GEFParsingError">());
    py::object answer = call_addon("parsecptfile/v2/jobs/", body, errors);
    py::object headers = kt::steal(PyObject_GetItem(answer.ptr(), kt::interned<"headers">()));
    py::object columns = kt::steal(PyObject_GetItem(answer.ptr(), kt::interned<"measurement_data">()));
    py::dict kept;
    kt::for_each_pair(columns, [&](py::handle key, py::handle value) {
        if (kt::check(PySet_Contains(requested.ptr(), key.ptr()))) kt::check(PyDict_SetItem(kept.ptr(), key.ptr(), value.ptr()));
    });
    py::dict result;
    kt::put<"headers">(result, headers);
    kt::put<"measurement_data">(result, kept);
    if (return_gef_data_obj.ptr() == Py_True) return global<"GEFData">()(result);
    return result;
}

}  // namespace

void declare_gef_file(py::module_& m) {
    kt::ClassBuilder b(kModule, "GEFFile");
    b.doc("The text of a cone penetration test file in the GEF format, parsed by a platform service.")
        .method("__init__", {kt::arg("self"), kt::arg("file_content").ann("str")},
                [](py::handle self, py::handle file_content) { kt::set(self, "file_content", file_content); }, {"None"})
        .class_method("from_file",
                      {kt::arg("cls"), kt::arg("file_path").ann("Union[str, bytes, os.PathLike]"),
                       kt::arg("encoding", py::str("ISO-8859-1")).ann("str")},
                      from_file, {"GEFFile"})
        .method("parse",
                {kt::arg("self"), kt::arg("additional_columns", py::none()).ann("List[str]"),
                 kt::arg("verbose", py::bool_(true)).ann("bool"),
                 kt::arg("return_gef_data_obj", py::bool_(true)).ann("bool")},
                parse, {"Union[GEFData, dict]"});
    m.attr("GEFFile") = b.build_plain();
}

}  // namespace kalvos::geo

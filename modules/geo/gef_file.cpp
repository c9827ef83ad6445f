// GEFFile: the text of a GEF file, parsed by the platform's CPT parse service. The text goes as the
// base64 of its UTF-8 bytes, written straight into the body's string from the text's code points.
#include "geo_module.hpp"

#include "kalvos/stream/base64.hpp"
#include "kalvos/text/utf8.hpp"
#include "kt/pairs.hpp"

#include <cstring>
#include <optional>
#include <string_view>

namespace kalvos::geo {

namespace {

// UTF-8 of code points, written into a small buffer and handed on in whole 3-byte groups.
class Utf8Base64 {
public:
    explicit Utf8Base64(char* out) : out_(out) {}

    void put(Py_UCS4 c) {
        n_ += static_cast<std::size_t>(text::encode_utf8(c, buf_ + n_));
        if (n_ >= kChunk) flush(n_ / 3 * 3);
    }
    // The last group, padded.
    void finish() { flush(n_); }

private:
    static constexpr std::size_t kChunk = 3 * 4096;

    void flush(std::size_t size) {
        stream::base64_encode_into(std::string_view(buf_, size), out_);
        out_ += (size + 2) / 3 * 4;
        std::memmove(buf_, buf_ + size, n_ - size);
        n_ -= size;
    }

    char buf_[kChunk + 4];
    std::size_t n_ = 0;
    char* out_;
};

// The size of the UTF-8 of the code points, or none when one is a surrogate (UTF-8 has none).
template <class Unit>
std::optional<std::size_t> utf8_size(const Unit* p, Py_ssize_t n) {
    std::size_t size = 0;
    for (Py_ssize_t i = 0; i < n; ++i) {
        const Py_UCS4 c = p[i];
        if (c >= 0xD800 && c <= 0xDFFF) return std::nullopt;
        size += static_cast<std::size_t>(text::utf8_size(c));
    }
    return size;
}

template <class Unit>
void encode_units(const Unit* p, Py_ssize_t n, char* out) {
    Utf8Base64 enc(out);
    for (Py_ssize_t i = 0; i < n; ++i) enc.put(p[i]);
    enc.finish();
}

py::object base64_str(std::size_t utf8_bytes) {
    return kt::steal(PyUnicode_New(static_cast<Py_ssize_t>((utf8_bytes + 2) / 3 * 4), 127));
}

// The base64 of the UTF-8 of `text`, encoded from the str's own code points: no copy of the text's
// UTF-8 is made, so the request holds little more than the base64 it sends.
py::object base64_of_utf8(py::handle text) {
    if (!PyUnicode_Check(text.ptr()))
        kt::raise_type_error("GEFFile.file_content must be a str, not " + kt::type_name(text));
    PyObject* s = text.ptr();
    const Py_ssize_t n = PyUnicode_GET_LENGTH(s);
    if (PyUnicode_IS_ASCII(s)) {
        const std::string_view data(static_cast<const char*>(PyUnicode_DATA(s)), static_cast<std::size_t>(n));
        py::object out = base64_str(data.size());
        stream::base64_encode_into(data, static_cast<char*>(PyUnicode_DATA(out.ptr())));
        return out;
    }
    const void* data = PyUnicode_DATA(s);
    auto encode = [&](auto* units) -> py::object {
        const std::optional<std::size_t> size = utf8_size(units, n);
        if (!size) {
            // The codec's own error for the surrogate.
            kt::steal(PyUnicode_AsUTF8String(s));
            kt::raise_value_error("a surrogate has no UTF-8");
        }
        py::object out = base64_str(*size);
        encode_units(units, n, static_cast<char*>(PyUnicode_DATA(out.ptr())));
        return out;
    };
    switch (PyUnicode_KIND(s)) {
        case PyUnicode_1BYTE_KIND: return encode(static_cast<const Py_UCS1*>(data));
        case PyUnicode_2BYTE_KIND: return encode(static_cast<const Py_UCS2*>(data));
        default: return encode(static_cast<const Py_UCS4*>(data));
    }
}

KT_NAMESPACE(io_module, "io")

py::object from_file(py::handle cls, py::handle file_path, py::handle encoding) {
    // A path only: open() would also take a file descriptor, and closing it after reading would
    // close whatever else the process had open under that number.
    py::object path = kt::steal(PyOS_FSPath(file_path.ptr()));
    py::object file = io_module().get("open")(path, "r", py::arg("encoding") = encoding);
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
    py::object headers = kt::getitem(answer, kt::interned<"headers">());
    py::object columns = kt::getitem(answer, kt::interned<"measurement_data">());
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

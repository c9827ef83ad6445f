// get_dynamo_result: one node's output value read out of the graph program's output XML by a native
// scan that stops at the first match; the stream is read through read(size), tell() and seek() alone.
#include "dynamo_module.hpp"

#include "kalvos/analyses/dynamo_result.hpp"
#include "kalvos/interruption.hpp"
#include "kt/xml.hpp"

#include <optional>
#include <string_view>

namespace kalvos::dynamo {

namespace {

constexpr Py_ssize_t kReadSize = 1 << 18;  // few calls into the stream, yet far below the memory bound

KT_NAMESPACE(element_tree_module, "xml.etree.ElementTree")

using Outcome = analyses::NodeResultScan::Outcome;

// One chunk of the stream fed to the scan; an empty one is its end.
Outcome feed_chunk(analyses::NodeResultScan& scan, py::handle chunk) {
    std::optional<kt::BufferView> view;
    try {
        view.emplace(chunk);
    } catch (py::error_already_set&) {
        kt::raise_type_error("read() must return a bytes-like object, not " + kt::type_name(chunk));
    }
    const std::string_view bytes = view->bytes();
    return scan.feed(bytes.data(), bytes.size(), bytes.empty());
}

// Compares a guid with `id_` as `guid == id_` does: natively for a plain text, through the
// interpreter for anything else (a text subclass may define its own equality).
analyses::NodeResultScan make_scan(py::handle id) {
    if (PyUnicode_CheckExact(id.ptr())) {
        Py_ssize_t size = 0;
        const char* utf8 = PyUnicode_AsUTF8AndSize(id.ptr(), &size);
        if (utf8) return analyses::NodeResultScan(std::string(utf8, static_cast<std::size_t>(size)), kt::xml_codec_map);
        PyErr_Clear();  // lone surrogates: equal to no text the parser produces
        return analyses::NodeResultScan([](std::string_view) { return false; }, kt::xml_codec_map);
    }
    return analyses::NodeResultScan(
        [id](std::string_view guid) {
            py::object text =
                kt::steal(PyUnicode_DecodeUTF8(guid.data(), static_cast<Py_ssize_t>(guid.size()), "strict"));
            return kt::truthy(kt::steal(PyObject_RichCompare(text.ptr(), id.ptr(), Py_EQ)));
        },
        kt::xml_codec_map);
}

[[noreturn]] void raise_parse_error(const xml::ParseFailure& failure) {
    kt::raise_xml_parse_error(element_tree_module().get("ParseError"), failure);
}

py::object get_dynamo_result(py::handle file, py::handle id) {
    py::object position = kt::get<"tell">(file)();
    kt::get<"seek">(file)(0);
    py::object read = kt::get<"read">(file);
    analyses::NodeResultScan scan = make_scan(id);
    Outcome outcome = Outcome::Pending;
    interruption::Pacer pace;  // a stream of the interpreter's own runs no Python code between reads
    while (outcome == Outcome::Pending) {
        pace();
        outcome = feed_chunk(scan, read(kReadSize));
    }
    switch (outcome) {
        case Outcome::Found:
            kt::get<"seek">(file)(position);
            return kt::steal(PyUnicode_DecodeUTF8(scan.value().data(), static_cast<Py_ssize_t>(scan.value().size()),
                                                  "strict"));
        case Outcome::NodeWithoutId: kt::raise(PyExc_AttributeError, "'NoneType' object has no attribute 'replace'");
        case Outcome::NoOutput: kt::raise(PyExc_AttributeError, "'NoneType' object has no attribute 'get'");
        case Outcome::Malformed: raise_parse_error(scan.failure());
        default:
            PyErr_Format(PyExc_ValueError, "Could not find output Node with id '%S'", id.ptr());  // any text, as str() gives it
            throw py::error_already_set();
    }
}

}  // namespace

void bind_node_result(py::module_& m) {
    m.attr("get_dynamo_result") = kt::make_function(kt::FunctionDecl{
        kModule, "get_dynamo_result", {kt::arg("file").ann("BinaryIO"), kt::arg("id_").ann("str")}, get_dynamo_result,
        "str",
        "Extract results from a Dynamo output file (.xml) by means of a node id, which can be obtained with\n"
        "DynamoFile.get_node_id.\n\n"
        ":param file: Dynamo output file (.xml).\n"
        ":param id_: Unique node id.\n"});
}

}  // namespace kalvos::dynamo

// _StreamedDict: a read-only dictionary over one JSON document kept in a File. Its key view comes
// from a native scan that checks the whole document and keeps nothing but the names; values are
// read by parsing the document again, or streamed (streamed_value.cpp).
#include "remote_runner_module.hpp"

#include "kalvos/stream/document.hpp"

#include "kt/json.hpp"

namespace kalvos::remote_runner {

namespace {

py::object to_dict(py::handle self) {
    py::object stream = kt::get(kt::get(self, "_file"), "open_binary")();
    py::object data;
    try {
        data = kt::get(stream, "read")();
    } catch (py::error_already_set&) {
        kt::get(stream, "close")();
        throw;
    }
    kt::get(stream, "close")();
    return kt::json_loads(bytes_view(data, "The document"));
}

// A key view of the parsed document's names (the values are dropped, so the view holds only names).
py::object names_of(py::handle parsed) {
    py::dict keys;
    for (auto member : py::reinterpret_borrow<py::dict>(parsed)) kt::check(PyDict_SetItem(keys.ptr(), member.first.ptr(), Py_None));
    return kt::get(keys, "keys")();
}

// The document parsed once its names are needed the slow way: for an encoding the scan does not read,
// or when the scan refused the document. The reader's own decoding error is what a caller gets then,
// as to_dict() gives it; a document that parses to something other than an object has no names.
py::object parsed_names(py::handle self) {
    py::object parsed = to_dict(self);
    if (!PyDict_Check(parsed.ptr())) kt::raise(PyExc_ValueError, "The result document is not a JSON object");
    return names_of(parsed);
}

// The names of the document's members, found by a scan that reads the file in chunks.
py::object scan_keys(py::handle self) {
    py::object stream = kt::get(kt::get(self, "_file"), "open_binary")();
    std::optional<int> native = native_fd(stream);
    if (!native) {
        kt::get(stream, "close")();
        return parsed_names(self);
    }
    std::vector<std::string> names;
    bool utf8 = true;
    bool refused = false;
    try {
        int fd = *native;
        kt::ReleasedGil nogil;
        utf8 = stream::is_utf8_document(fd);
        if (utf8) names = stream::top_level_keys(fd);
    } catch (const stream::ValueError&) {
        refused = true;
    }
    kt::get(stream, "close")();
    // UTF-16 and UTF-32 documents are rare and small.
    if (!utf8 || refused) return parsed_names(self);
    py::dict keys;
    for (const std::string& name : names) {
        py::object text = kt::steal(PyUnicode_DecodeUTF8(name.data(), static_cast<Py_ssize_t>(name.size()), "surrogatepass"));
        kt::check(PyDict_SetItem(keys.ptr(), text.ptr(), Py_None));
    }
    return kt::get(keys, "keys")();
}

py::object keys(py::handle self) {
    py::object kept = kt::get(self, "_keys");
    if (!kept.is_none()) return kept;
    py::object view = scan_keys(self);
    kt::set(self, "_keys", view);
    return view;
}

bool contains(py::handle self, py::handle item) {
    py::object view = kt::get(self, "keys")();
    return kt::contains(view, item);
}

py::object getitem(py::handle self, py::handle item) {
    py::object parsed;
    // The first read of an item parses the document anyway: its names are kept from that parse, so
    // the document is read once, not scanned for the names first. A document that is no object leaves
    // the names to the scan, which tells why.
    if (Py_TYPE(self.ptr()) == reinterpret_cast<PyTypeObject*>(module_globals().get("_StreamedDict").ptr()) &&
        kt::get(self, "_keys").is_none()) {
        parsed = to_dict(self);
        if (PyDict_CheckExact(parsed.ptr())) {
            kt::set(self, "_keys", names_of(parsed));
        } else {
            parsed = py::object();
        }
    }
    // KeyError(item) itself: handed over bare, a tuple item would become the error's arguments.
    if (!contains(self, item)) kt::raise_instance(py::handle(PyExc_KeyError)(item));
    if (!parsed) parsed = to_dict(self);
    return kt::getitem(parsed, item);
}

py::object from_dict(py::handle cls, py::handle d, py::handle encoding) {
    py::object text = py::str(kt::json_dumps(d));
    py::object data = kt::get(text, "encode")(encoding);
    return py::reinterpret_borrow<py::object>(cls)(core_module().get("File").attr("from_data")(data), encoding);
}

py::object from_url(py::handle cls, py::handle url, py::handle encoding) {
    // copy() of a URL not yet fetched downloads straight into the copy: the document is on disk once.
    py::object fetched = kt::get(core_module().get("File"), "from_url")(url);
    return py::reinterpret_borrow<py::object>(cls)(kt::get(fetched, "copy")(), encoding);
}

}  // namespace

void bind_streamed_dict(py::module_& m) {
    kt::ClassBuilder b(kModule, "_StreamedDict");
    b.doc("Helper class that can be used in RemoteRunner.execute to save the _result_content, so that it can be handled\n"
          "both as a dict (backward compatibility), or streamed, to cope with large files.")
        .method("__init__", {kt::arg("self"), kt::arg("file").ann("File"), kt::arg("encoding", py::str("utf-8")).ann("str")},
                [](py::handle self, py::handle file, py::handle encoding) {
                    kt::set(self, "_file", file);
                    kt::set(self, "_encoding", encoding);
                    kt::set(self, "_keys", py::none());
                },
                {"None"})
        .class_method("from_url", {kt::arg("cls"), kt::arg("url").ann("str"), kt::arg("encoding", py::str("utf-8")).ann("str")},
                      from_url, {"_StreamedDict"})
        .class_method("from_dict", {kt::arg("cls"), kt::arg("d").ann("dict"), kt::arg("encoding", py::str("utf-8")).ann("str")},
                      from_dict, {"_StreamedDict", "Mainly for testing."})
        .property("encoding", [](py::handle self) { return kt::get(self, "_encoding"); }, nullptr, {"str"})
        .method("keys", {kt::arg("self")}, keys, {"KeysView[str]"})
        .method("__contains__", {kt::arg("self"), kt::arg("item").ann("Any")},
                [](py::handle self, py::handle item) { return py::bool_(contains(self, item)); }, {"bool"})
        .method("__getitem__", {kt::arg("self"), kt::arg("item").ann("str")}, getitem, {"Any"})
        .method("get", {kt::arg("self"), kt::arg("key").ann("str"), kt::arg("default", py::none()).ann("Any")},
                [](py::handle self, py::handle key, py::handle fallback) -> py::object {
                    try {
                        return kt::getitem(self, key);
                    } catch (py::error_already_set& e) {
                        if (!e.matches(PyExc_KeyError)) throw;
                    }
                    return py::reinterpret_borrow<py::object>(fallback);
                },
                {"Any"})
        .method("items", {kt::arg("self")}, [](py::handle self) { return kt::get(to_dict(self), "items")(); },
                {"ItemsView[str, Any]"})
        .method("to_dict", {kt::arg("self")}, to_dict, {"dict"});
    add_streamed_value_ops(m, b);
    m.attr("_StreamedDict") = b.build_plain();
}

}  // namespace kalvos::remote_runner

// The download result: one file or a zip archive of files, uploaded to temporary storage when it is
// serialised; and the safe-name rule of the download name.
#include "result_module.hpp"

namespace kalvos::result {

using kt::arg;
using kt::kwonly;

namespace {

constexpr const char* kClassDoc =
    "Container for the output of a :class:`kalvos.parametrization.DownloadButton`.\n"
    "\n"
    "A single file:\n"
    "\n"
    ".. code-block:: python\n"
    "\n"
    "    DownloadResult(file_content=\"my content\", file_name=\"my_file.txt\")\n"
    "\n"
    "Several files, packed into one zip archive:\n"
    "\n"
    ".. code-block:: python\n"
    "\n"
    "    zipped_files = {\n"
    "        \"my_file_1.txt\": file_1,  # File, StringIO or BytesIO\n"
    "        \"my_file_2.txt\": file_2,\n"
    "    }\n"
    "    DownloadResult(zipped_files=zipped_files, file_name=\"my_file.zip\")\n";

constexpr const char* kInitDoc =
    ":param file_content: the content of the file. Text in another encoding than UTF-8 needs the `encoding`\n"
    "    argument. Excludes `zipped_files`.\n"
    ":param file_name: the name of the file, extension included; with `zipped_files`, the name of the zip\n"
    "    archive. Characters that are not allowed are converted to underscores.\n"
    ":param encoding: the encoding of text content.\n"
    ":param zipped_files: file names mapped to contents, packed into a zip archive named `file_name`. Excludes\n"
    "    `file_content`.\n";

constexpr const char* kSafeNameDoc =
    "The name with every character replaced by an underscore that is not allowed: only letters (including\n"
    "those of other languages), digits, underscores, dots and white space are allowed.";

// (key, value) of one item of a mapping's items(), unpacked as a for-statement would.
std::pair<py::object, py::object> unpack_pair(py::handle item) {
    py::object seq = kt::steal(PySequence_Tuple(item.ptr()));
    Py_ssize_t n = PyTuple_GET_SIZE(seq.ptr());
    if (n < 2)
        kt::raise_value_error("not enough values to unpack (expected 2, got " + std::to_string(n) + ")");
    if (n > 2) kt::raise_value_error("too many values to unpack (expected 2)");
    return {py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(seq.ptr(), 0)),
            py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(seq.ptr(), 1))};
}

// A new File holding the zip archive of the entries, each taken whole whatever its position.
py::object write_archive(py::handle zipped) {
    py::object File = global("File");
    py::object StringIO = global("StringIO");
    py::object BytesIO = global("BytesIO");
    py::object zipfile = global("zipfile");
    py::object archive = File();
    py::object zf = kt::get<"ZipFile">(zipfile)(kt::get<"source">(archive), "w", kt::get<"ZIP_DEFLATED">(zipfile));
    with_context(zf, [&](py::handle z) {
        py::object writestr = kt::get<"writestr">(z);
        // The mapping's own iteration, each item held: a mapping that an entry's getvalue changes fails
        // as its iterator fails (a dict: RuntimeError), as the for statement over it does.
        py::object items = kt::steal(PyObject_GetIter(kt::get<"items">(zipped)().ptr()));
        while (PyObject* next = PyIter_Next(items.ptr())) {
            py::object item = kt::steal(next);
            auto [name, content] = unpack_pair(item);
            py::object value;
            if (kt::isinstance(content, StringIO) || kt::isinstance(content, BytesIO))
                value = kt::get<"getvalue">(content)();
            else if (kt::isinstance(content, File))
                value = kt::get<"getvalue_binary">(content)();
            else
                kt::raise_not_implemented();
            writestr(name, value);
        }
        if (PyErr_Occurred()) throw py::error_already_set();
        return true;
    });
    return archive;
}

// What is uploaded: a BytesIO of its own, or a File. Every other kind is returned as it is.
py::object upload_source(py::handle self) {
    py::object zipped = kt::get<"_zipped_files">(self);
    if (!zipped.is_none()) return write_archive(zipped);
    py::object content = kt::get<"_file_content">(self);
    py::object BytesIO = global("BytesIO");
    if (PyUnicode_Check(content.ptr())) return BytesIO(kt::get<"encode">(content)(kt::get<"_encoding">(self)));
    if (PyBytes_Check(content.ptr())) return BytesIO(content);
    if (kt::isinstance(content, global("StringIO")))
        return BytesIO(kt::get<"encode">(kt::get<"getvalue">(content)())(kt::get<"_encoding">(self)));
    // The caller's stream is copied whole: uploading it at its position would store a tail (or, on a
    // second serialisation, nothing) and still report success, and would move the caller's position.
    if (kt::isinstance(content, BytesIO)) return BytesIO(kt::get<"getvalue">(content)());
    return content;
}

py::object serialize(py::handle self) {
    py::object source = upload_source(self);
    py::object api = global("API")();
    py::object name = global("_create_safe_file_name")(kt::get<"_file_name">(self));
    py::object url;
    if (kt::isinstance(source, global("BytesIO"))) {
        url = kt::get<"_upload_temporary_file">(api)(source, name);
    } else if (kt::isinstance(source, global("File"))) {
        url = with_context(kt::get<"open_binary">(source)(), [&](py::handle stream) {
            return py::object(kt::get<"_upload_temporary_file">(api)(stream, name));
        });
    } else {
        kt::raise_not_implemented();
    }
    py::dict payload;
    kt::put<"url">(payload, url);
    return keyed_by_type(self, payload);
}

}  // namespace

void declare_download_result(py::module_& m) {
    kt::ClassBuilder b(kModule, "DownloadResult");
    b.doc(kClassDoc)
        .attr("_type", py::str("download"))
        .method("__init__",
                {arg("self"), arg("file_content", py::none()).ann("Union[str, bytes, File, StringIO, BytesIO]"),
                 arg("file_name", py::none()).ann("str"), arg("encoding", py::str("utf-8")).ann("str"),
                 kwonly("zipped_files", py::none()).ann("dict[str, Union[File, StringIO, BytesIO]]")},
                [](py::handle self, py::handle file_content, py::handle file_name, py::handle encoding,
                   py::handle zipped_files) {
                    if (file_name.is_none()) kt::raise_value_error("Provide a 'file_name'");
                    if (file_content.is_none() && zipped_files.is_none())
                        kt::raise_value_error("Provide at least one of 'file_content' or 'zipped_files'");
                    if (!file_content.is_none() && !zipped_files.is_none())
                        kt::raise_value_error("Provide one of 'file_content' or 'zipped_files', not both");
                    kt::set(self, "_file_content", file_content);
                    kt::set(self, "_file_name", file_name);
                    kt::set(self, "_encoding", encoding);
                    kt::set(self, "_zipped_files", zipped_files);
                },
                {"None", kInitDoc})
        .method("_serialize", {arg("self")}, serialize, {"dict"});
    add_deserialize(b, [](py::handle data, py::handle, py::handle) {
        py::object url = kt::getitem(data, kt::interned<"url">());
        return kt::get<"from_url">(global("File"))(url);
    });
    m.attr("DownloadResult") = build_on(b, global("_ButtonResult"));
}

void declare_safe_file_name(py::module_& m) {
    m.attr("_create_safe_file_name") = kt::make_function(kt::FunctionDecl{
        kModule, "_create_safe_file_name", {arg("file_name").ann("str")},
        [](py::handle file_name) {
            return kt::get<"sub">(global("re"))(R"([^\w\s.])", "_", file_name);
        },
        "str", kSafeNameDoc});
}

}  // namespace kalvos::result

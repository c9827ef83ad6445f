// Rendering a word-processor template through the platform's service "fillwordfile/v3/jobs/": the
// template and the components travel as one JSON payload through temporary storage, and the
// rendered document is read from a result slot reserved beforehand.
#include "word_module.hpp"

#include "kt/buffer.hpp"
#include "kt/json.hpp"

#include <cstring>

namespace kalvos::word {

namespace {

namespace doc = kalvos::documents;
using kt::arg;
using kt::kwonly;

constexpr const char* kInvalidIdentifier =
    "The identifier is invalid. The identifier should be a string that starts with a letter or underscore, followed "
    "by zero or more letters, digits, or underscores. This initial string can then be followed by zero or more "
    "occurrences of a dot (.) followed by another string with the same composition.";

// The whole template from its first byte; the caller's stream is left where it stood.
py::object template_content(py::handle templ) {
    // Saving and restoring the position lets the same stream be rendered again or used by the
    // caller afterwards; it must therefore be seekable.
    py::object position = kt::get<"tell">(templ)();
    kt::get<"seek">(templ)(0);
    py::object content = kt::get<"read">(templ)();
    kt::get<"seek">(templ)(position);
    return content;
}

// json.dumps({"file_content": <base64 of content>, "tags": tags}) as bytes, written in place: the
// base64 text needs no escapes, so only the tags go through the JSON writer.
py::object fill_payload(py::handle content, py::handle tags) {
    // For content abc and no tags the result is {"file_content": "YWJj", "tags": {}}: 18 bytes of
    // head, 4 of base64, 11 of middle, 2 of tags and 1 of tail, 36 in total.
    static constexpr std::string_view head = "{\"file_content\": \"", middle = "\", \"tags\": ", tail = "}";
    // Written before the allocation because its length enters the total, and while the GIL is
    // still held because it walks Python objects.
    std::string tags_json = kt::json_dumps(tags);
    const kt::BufferView view(content);
    // Must be exactly the number of characters base64_into writes, since `out` is advanced by it;
    // a difference would leave a gap or overrun the buffer.
    const std::size_t encoded = doc::base64_length(view.bytes().size());
    const std::size_t total = head.size() + encoded + middle.size() + tags_json.size() + tail.size();
    // Passing nullptr yields a bytes object with uninitialised contents. Filling it in place is
    // allowed only because no other code has seen it yet, and every byte must be written before it
    // is returned.
    py::object payload = kt::steal(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(total)));
    char* out = PyBytes_AS_STRING(payload.ptr());
    {
        // Only raw memory is touched in this block; no Python object may be created, released or
        // called until the scope ends and the GIL is held again.
        kt::ReleasedGil nogil;  // the view keeps the template's buffer fixed meanwhile
        std::memcpy(out, head.data(), head.size());
        out += head.size();
        doc::base64_into(view.bytes(), out);
        out += encoded;
        std::memcpy(out, middle.data(), middle.size());
        out += middle.size();
        std::memcpy(out, tags_json.data(), tags_json.size());
        out += tags_json.size();
        std::memcpy(out, tail.data(), tail.size());
    }
    return payload;
}

// Checks and merges the components, reads the template, then hands over to doc::travel with a
// callback that builds and uploads the payload. Identifier errors therefore surface before the
// template is read or anything is uploaded.
py::object request_body(py::handle templ, py::handle components) {
    py::dict tags;
    py::object validate = global("_validate_jinja_identifier");
    // Accepts any iterable and goes through it once, so a generator works as well as a list.
    py::object it = kt::steal(PyObject_GetIter(components.ptr()));
    while (PyObject* next = PyIter_Next(it.ptr())) {
        py::object component = py::reinterpret_steal<py::object>(next);
        py::object identifier = kt::get<"identifier">(component);
        // Accepts dotted names such as client.name and refuses 1st or a..b. The check precedes
        // _serialize, so an invalid component is never asked for its data.
        if (!kt::truthy(validate(identifier))) kt::raise_value_error(kInvalidIdentifier);
        // Without this test `update` would let the second of two components named logo silently
        // replace the first.
        if (kt::contains(tags, identifier))
            doc::raise_with(global("WordFileError"), "There are two equal tags: " + kt::text_of(identifier));
        kt::get<"update">(tags)(kt::get<"_serialize">(component)());
    }
    // PyIter_Next returns null both at the end and on failure; only the error state tells them
    // apart, and ignoring it would render with part of the components.
    if (PyErr_Occurred()) throw py::error_already_set();

    py::object content = template_content(templ);
    return doc::travel(
        module_globals(),
        [&](py::handle api) {
            py::object payload = fill_payload(content, tags);
            // The callback captures `content` by reference and empties it, so it can run only
            // once. For a 30 MB template the base64 text alone takes about 40 MB, hence the wish
            // not to hold both during the upload.
            content = py::object();  // the template's bytes go before the payload is stored
            py::object file = kt::get<"from_data">(global("File"))(payload);
            // Drops this function's own reference as well, leaving the File to decide how long the
            // payload lives.
            payload = py::object();
            return doc::upload_file(api, file);
        },
        "result_upload_kwargs");
}

// Takes the address from the same body that was posted, so it is meaningful only after the service
// call has returned without error.
py::object rendered_file(py::handle body) {
    return kt::get<"from_url">(global("File"))(kt::getitem(body, "result_download_url"));
}

void bind_result(py::module_& m) {
    kt::ClassBuilder b(kModule, "WordFileResult");
    b.method("__init__", {arg("self"), kwonly("file_content", py::none()).ann("bytes")},
             [](py::handle self, py::handle file_content) { kt::set(self, "_file_content", file_content); }, {"None"})
        .property("file_content",
                  [](py::handle self) {
                      py::object content = kt::get<"_file_content">(self);
                      // Only None counts as missing; empty bytes are returned as they are.
                      if (content.is_none()) kt::raise_value_error("This result does not have file_content");
                      return content;
                  },
                  nullptr, {"bytes"});
    py::object cls = b.build_plain();
    // Clears the class documentation after the build, so __doc__ reads None.
    kt::check(PyObject_SetAttrString(cls.ptr(), "__doc__", Py_None));
    m.attr("WordFileResult") = cls;
}

void bind_template(py::module_& m) {
    kt::ClassBuilder b(kModule, "WordFileTemplate");
    b.doc(".. note:: Prefer render_word_file.\n\nA .docx template (not .doc) and the components to render it with. "
          "render calls the platform: mock it in automated unit and integration tests.")
        .method("__init__", {arg("self"), arg("file").ann("BytesIO"), arg("components").ann("List[WordFileComponent]")},
                [](py::handle self, py::handle file, py::handle components) {
                    // File and components are kept by reference and read only in render, so
                    // changes made before that call take effect. `_result` stays None until a
                    // render succeeds.
                    kt::set(self, "_file", file);
                    kt::set(self, "_components", components);
                    kt::set(self, "_result", py::none());
                },
                {"None"})
        .class_method("from_path",
                      {arg("cls"), arg("file_path").ann("Union[str, bytes, os.PathLike]"),
                       arg("components").ann("List[WordFileComponent]")},
                      [](py::handle cls, py::handle file_path, py::handle components) {
                          // The template is read into memory here, so the instance does not depend
                          // on the path any more and can be rendered later.
                          py::object buffer = doc::read_into_buffer(module_globals(), file_path);
                          return py::reinterpret_borrow<py::object>(cls)(buffer, components);
                      },
                      {"WordFileTemplate"})
        .method("render", {arg("self")},
                [](py::handle self) {
                    // The order is fixed: the request body reserves the result slot, the service
                    // call fills it, and only then can it be read. Both helpers are looked up as
                    // module globals at call time, so a test that replaces them there is honoured.
                    py::object body =
                        global("_create_fill_word_file_request_body")(kt::get<"_file">(self), kt::get<"_components">(self));
                    global("_call_fill_word_file_addon")(body);
                    py::object content = kt::get<"getvalue_binary">(rendered_file(body))();
                    // Assigned only after the content has arrived: if a repeated render fails, the
                    // result of the earlier one stays available.
                    kt::set(self, "_result", global("WordFileResult")(py::arg("file_content") = content));
                    return kt::get<"_result">(self);
                },
                {"WordFileResult"})
        .property("result",
                  [](py::handle self) {
                      py::object result = kt::get<"_result">(self);
                      // Tells "not rendered yet" from a finished result; reading the property
                      // never starts a render.
                      if (result.is_none())
                          doc::raise_with(global("WordFileError"), "Render template first before trying to get results");
                      return result;
                  },
                  nullptr, {"WordFileResult"});
    m.attr("WordFileTemplate") = b.build_plain();
}

}  // namespace

void bind_rendering(py::module_& m) {
    bind_result(m);
    bind_template(m);
    // Runs the same two helpers as WordFileTemplate.render but returns the File itself, without
    // reading its content into a WordFileResult.
    m.attr("render_word_file") = doc::module_function(
        kModule, "render_word_file",
        {arg("template").ann("BinaryIO"), arg("components").ann("List[WordFileComponent]")},
        [](py::handle templ, py::handle components) {
            py::object body = global("_create_fill_word_file_request_body")(templ, components);
            global("_call_fill_word_file_addon")(body);
            return rendered_file(body);
        },
        "File",
        "Render a .docx template (not .doc) with the given components.\n\n"
        "This calls the platform: mock it in automated unit and integration tests.\n\n"
        ":return: File with the rendered document\n"
        ":raises WordFileError: when rendering fails");
    m.attr("_create_fill_word_file_request_body") = doc::module_function(
        kModule, "_create_fill_word_file_request_body",
        {arg("template").ann("BinaryIO"), arg("components").ann("List[WordFileComponent]")}, request_body, "dict");
    m.attr("_call_fill_word_file_addon") = doc::module_function(
        kModule, "_call_fill_word_file_addon", {arg("body").ann("dict")},
        [](py::handle body) {
            py::dict mapping;
            // Maps the service's TemplateSyntaxError to WordFileError, so callers can catch a
            // faulty template under the same class as duplicate tags.
            kt::put<"TemplateSyntaxError">(mapping, global("WordFileError"));
            global("_post_on_addon_endpoint")("fillwordfile/v3/jobs/", body, py::arg("timeout") = 60,
                                              py::arg("error_mapping") = mapping);
        },
        "None");
}

}  // namespace kalvos::word

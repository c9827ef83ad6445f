// Reading the kept result of RemoteRunner: the whole result, or one file-like value of it.
#include "remote_runner_module.hpp"

namespace kalvos::remote_runner {

namespace {

// Tests for None rather than truth, so an empty result still counts as present. The kept object
// itself is returned, so changes a caller makes to it show in later reads.
py::object get_result_content(py::handle self) {
    py::object result = kt::get(self, "_result_content");
    if (result.is_none()) {
        logger().error(kResultContentNotPresent);
        kt::raise(PyExc_ValueError, kResultContentNotPresent);
    }
    return result;
}

// The result is fetched through the Python attribute, so a subclass's override takes effect.
// Streaming needs both `as_file` and a _StreamedDict; a plain dictionary takes the lower path
// whatever `as_file` says. `base64_decode` is passed on only when streaming.
py::object get_result(py::handle self, py::handle key, py::handle as_file, py::handle base64_decode) {
    py::object result = kt::get(self, "_get_result_content")();
    if (kt::truthy(as_file) && kt::isinstance(result, module_globals().get("_StreamedDict")))
        return kt::get(result, "get_value_as_file")(key, py::arg("base64_decode") = base64_decode);
    // Indexing a _StreamedDict parses its whole document into memory, which the streamed branch
    // above avoids.
    py::object value = kt::getitem(result, key);
    return module_globals().get("_get_file_body")(value);
}

}  // namespace

void add_result_ops(kt::ClassBuilder& b) {
    b.method("_get_result_content", {kt::arg("self")}, get_result_content,
             {"Union[dict, _StreamedDict]", "The kept result of the last successful execute."})
        .method("_get_result",
                {kt::arg("self"), kt::arg("key").ann("str"), kt::kwonly("as_file").ann("bool"),
                 kt::kwonly("base64_decode", py::bool_(true)).ann("bool")},
                get_result,
                {"Optional[Union[BytesIO, File]]",
                 "One file-like value of the kept result: a File streamed out of a streamed result when `as_file`,\n"
                 "else the value decoded from base64 into a BytesIO."});
}

}  // namespace kalvos::remote_runner

// View values: the text labels of geometry views and the image view result.
#include "kt/kt.hpp"
#include "kt/text.hpp"

#include <string>

namespace py = pybind11;

namespace {

constexpr const char* kModule = "kalvos.views";

bool instance_of(py::handle obj, py::handle cls) {
    const int is = PyObject_IsInstance(obj.ptr(), cls.ptr());
    if (is < 0) throw py::error_already_set();
    return is != 0;
}

py::object make_label(py::handle Point) {
    kt::ClassBuilder b(kModule, "Label");
    b.doc("A text shown at a point of a geometry view.")
        .method("__init__", {kt::arg("self"), kt::arg("point").ann("Point"), kt::arg("text").ann("str")},
                [Point](const kt::Args& a) -> py::object {
                    if (!instance_of(a[1], Point))
                        kt::raise_type_error("Label point must be a Point, not " + kt::type_name(a[1]) + " (" +
                                             kt::repr_text(a[1]) + ")");
                    if (!PyUnicode_Check(a[2].ptr()))
                        kt::raise_type_error("Label text must be a str, not " + kt::type_name(a[2]) + " (" +
                                             kt::repr_text(a[2]) + ")");
                    a[0].attr("point") = a[1];
                    a[0].attr("text") = a[2];
                    return py::none();
                })
        .method("__repr__", {kt::arg("self")}, [](const kt::Args& a) -> py::object {
            return py::str("Label(point={!r}, text={!r})").format(a[0].attr("point"), a[0].attr("text"));
        });
    return b.build_plain();
}

// The content of an image given as a File, a binary stream or a text stream (SVG), as bytes.
py::object image_bytes(py::handle image, py::handle File) {
    if (instance_of(image, File)) return image.attr("getvalue_binary")();
    py::module_ io = py::module_::import("io");
    if (instance_of(image, io.attr("BytesIO"))) return image.attr("getvalue")();
    if (instance_of(image, io.attr("StringIO"))) return image.attr("getvalue")().attr("encode")("utf-8");
    kt::raise_type_error("ImageResult image must be a File, BytesIO or StringIO, not " + kt::type_name(image));
}

py::object make_image_result(py::handle File) {
    kt::ClassBuilder b(kModule, "ImageResult");
    b.doc("An image (PNG, JPEG or SVG) shown as a view result.")
        .attr("_view_type_name", py::str("image"))
        .method("__init__", {kt::arg("self"), kt::arg("image").ann("Union[File, BytesIO, StringIO]")},
                [File](const kt::Args& a) -> py::object {
                    py::module_ io = py::module_::import("io");
                    if (!instance_of(a[1], File) && !instance_of(a[1], io.attr("BytesIO")) &&
                        !instance_of(a[1], io.attr("StringIO")))
                        kt::raise_type_error("ImageResult image must be a File, BytesIO or StringIO, not " +
                                             kt::type_name(a[1]) + " (" + kt::repr_text(a[1]) + ")");
                    a[0].attr("image") = a[1];
                    return py::none();
                })
        .method("_serialize", {kt::arg("self")},
                [File](const kt::Args& a) -> py::object {
                    py::object data = image_bytes(a[0].attr("image"), File);
                    py::object text = py::module_::import("base64").attr("b64encode")(data).attr("decode")("ascii");
                    py::dict out;
                    out["image"] = text;
                    return out;
                },
                {"dict"});
    return b.build_plain();
}

}  // namespace

PYBIND11_MODULE(views, m) {
    py::object Point = py::module_::import("kalvos.geometry").attr("Point");
    py::object File = py::module_::import("kalvos.core").attr("File");
    m.attr("Label") = make_label(Point.release());
    m.attr("ImageResult") = make_image_result(File.release());
}

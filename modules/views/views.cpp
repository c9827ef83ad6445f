// View values: the text labels of geometry views and the image view result.
#include "kt/kt.hpp"

#include <string>

namespace py = pybind11;

namespace {

constexpr const char* kModule = "kalvos.views";

// The modules are reached through accessors and their members are looked up at each use, so
// nothing from `io` or `base64` is stored in the classes.
KT_NAMESPACE(io_module, "io")
KT_NAMESPACE(base64_module, "base64")

py::object make_label(py::handle Point) {
    // The constructor captures Point as a bare handle without a reference of its own, so the
    // caller must keep the class alive as long as Label can be used.
    kt::ClassBuilder b(kModule, "Label");
    b.doc("A text shown at a point of a geometry view.")
        .method("__init__", {kt::arg("self"), kt::arg("point").ann("Point"), kt::arg("text").ann("str")},
                [Point](py::handle self, py::handle point, py::handle text) {
                    // Both arguments are checked before either is stored, so a failed call sets no
                    // attribute on the label.
                    if (!kt::isinstance(point, Point))
                        kt::raise_type_error("Label point must be a Point, not " + kt::type_name(point) + " (" +
                                             kt::repr_text(point) + ")");
                    // Subclasses of str pass too; bytes do not.
                    if (!PyUnicode_Check(text.ptr()))
                        kt::raise_type_error("Label text must be a str, not " + kt::type_name(text) + " (" +
                                             kt::repr_text(text) + ")");
                    kt::set(self, "point", point);
                    kt::set(self, "text", text);
                })
        .method("__repr__", {kt::arg("self")}, [](py::handle self) {
            // Both values are shown by their repr, so a text of A appears quoted, as text='A'.
            return py::str("Label(point={!r}, text={!r})").format(kt::get(self, "point"), kt::get(self, "text"));
        });
    return b.build_plain();
}

enum class ImageKind { None, File, Binary, Text };

// What an image value is; the stream classes are read from `io` when the call runs.
ImageKind image_kind(py::handle image, py::handle File) {
    // The first match wins: an object that is both a File and a stream counts as a File and is
    // read with getvalue_binary.
    if (kt::isinstance(image, File)) return ImageKind::File;
    if (kt::isinstance(image, io_module().get("BytesIO"))) return ImageKind::Binary;
    if (kt::isinstance(image, io_module().get("StringIO"))) return ImageKind::Text;
    return ImageKind::None;
}

// The content of an image given as a File, a binary stream or a text stream (SVG), as bytes.
py::object image_bytes(py::handle image, py::handle File) {
    // Each kind has its own way to the content. The two stream classes use getvalue, which returns
    // everything regardless of the current position, so no seek is needed.
    switch (image_kind(image, File)) {
        case ImageKind::File: return kt::get(image, "getvalue_binary")();
        case ImageKind::Binary: return kt::get(image, "getvalue")();
        // A text stream yields str, while base64 encoding needs bytes; hence the UTF-8 step.
        case ImageKind::Text: return kt::get(kt::get(image, "getvalue")(), "encode")("utf-8");
        case ImageKind::None: break;
    }
    // Reached when the `image` attribute was replaced after construction by something of another
    // type, since the constructor's check covers only the first value.
    kt::raise_type_error("ImageResult image must be a File, BytesIO or StringIO, not " + kt::type_name(image));
}

py::object make_image_result(py::handle File) {
    kt::ClassBuilder b(kModule, "ImageResult");
    b.doc("An image (PNG, JPEG or SVG) shown as a view result.")
        .attr("_view_type_name", py::str("image"))
        .method("__init__", {kt::arg("self"), kt::arg("image").ann("Union[File, BytesIO, StringIO]")},
                [File](py::handle self, py::handle image) {
                    // Checking here reports a wrong type where the result is created instead of
                    // later, during serialization.
                    if (image_kind(image, File) == ImageKind::None)
                        kt::raise_type_error("ImageResult image must be a File, BytesIO or StringIO, not " +
                                             kt::type_name(image) + " (" + kt::repr_text(image) + ")");
                    // The object itself is kept and read only in _serialize, so what is written to
                    // a stream in between still reaches the view.
                    kt::set(self, "image", image);
                })
        .method("_serialize", {kt::arg("self")},
                [File](py::handle self) {
                    py::object data = image_bytes(kt::get(self, "image"), File);
                    // b64encode returns bytes; decoding them gives a str that JSON can hold. The
                    // content abc becomes "YWJj".
                    py::object text = kt::get(base64_module().get("b64encode")(data), "decode")("ascii");
                    py::dict out;
                    kt::put(out, "image", text);
                    return out;
                },
                {"dict"});
    return b.build_plain();
}

}  // namespace

PYBIND11_MODULE(views, m) {
    py::object Point = py::module_::import("kalvos.geometry").attr("Point");
    py::object File = py::module_::import("kalvos.core").attr("File");
    // release() gives up the reference without dropping it, so Point and File stay alive for the
    // process and the handles captured by the constructors remain valid.
    m.attr("Label") = make_label(Point.release());
    m.attr("ImageResult") = make_image_result(File.release());
}

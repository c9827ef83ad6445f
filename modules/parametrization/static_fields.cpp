// The nodes that hold no editable value: static text (Text), static image (Image) and the hidden
// field (HiddenField, a stored parameter the editor does not show).
#include "field_family.hpp"

namespace kalvos::parametrization {

namespace {




// "Text ('<text>')", the text cut to 20 characters and "..." when it is longer.
py::str text_label(py::handle value) {
    // Starts as the whole value and is replaced by the cut form above 20 characters. A text of 20
    // characters is shown whole; one of 21 becomes its first 20 plus "...", so the quoted part
    // holds 23.
    py::object shown = obj(value);
    // A value without a length, such as None or a number, raises TypeError here, so Text(5) fails
    // before the base constructor runs.
    if (py::len(value) > 20) {
        py::object head = kt::steal(PySequence_GetSlice(value.ptr(), 0, 20));
        // PyNumber_Add falls back to sequence concatenation, which is how two str objects are
        // joined here.
        shown = kt::steal(PyNumber_Add(head.ptr(), py::str("...").ptr()));
    }
    return kt::message_str("Text ('" + kt::text_of(shown) + "')");
}

// The keys a static text's and image's descriptions open with, in this order.
py::dict static_head(py::handle self, py::handle name) {
    // Python dicts keep insertion order, so keys the callers add come after these four. `_type` is
    // the class attribute set in declare_text or declare_image, read through the instance, so a
    // subclass can give another one.
    py::dict out;
    kt::put<"type">(out, kt::get<"_type">(self));
    kt::put<"flex">(out, kt::get<"_flex">(self));
    kt::put<"visible">(out, py::none());
    kt::put<"parametrization_path">(out, name);
    return out;
}

// The class takes Field as its base and Field's metaclass. Methods are registered on the builder
// first, then the class is built, then bound under "Text", the name its own constructor uses to
// find it again.
void declare_text(py::module_& m, py::handle field) {
    kt::ClassBuilder b(kModule, "Text");
    b.attr("_type", py::str("text_output"));
    b.method(
        "__init__",
        {kt::arg("self"), kt::arg("value").ann("str"), kt::kwonly("visible", py::bool_(true)).ann("VisibleType"),
         kt::kwonly("flex", py::int_(100)).ann("int")},
        [](py::handle self, py::handle value, py::handle visible, py::handle flex) {
            // Built before the base constructor because it serves twice: as the `ui_name` handed
            // to Field and as the name of this field in the length check.
            py::str label = text_label(value);
            // The super lookup starts from Text itself, not from type(self); with type(self), a
            // subclass of Text would land in this constructor again and recurse. The class is
            // fetched by name at call time because it does not exist yet when this lambda is
            // registered.
            kt::super_attr(created_classes().defining_class("Text"), self, "__init__")(
                py::arg("ui_name") = label, py::arg("flex") = flex, py::arg("visible") = visible);
            // The limit of 1800 applies to the full value, not to the cut label, and is checked
            // before `_value` is stored.
            check_max_length(value, "value", "field", label, 1800);
            kt::set(self, "_value", value);
        },
        kt::MethodOptions{"",
                          "Field that displays a static text; it has no entry in the parameter set.\n\n"
                          ":param value: The text to be shown (max. 1800 characters; raised from 500 in v13.3.0).\n"
                          ":param visible: See Field.\n:param flex: See Field.\n"});
    add_accept_any(b);
    // Declared pure because it just reads attributes into a new dict. Code that warns or refuses
    // settings here would need Purity::impure(), as the description of Table has.
    add_static_description(
        b, Purity::pure(),
        [](py::handle self, py::handle name) {
            py::dict out = static_head(self, name);
            kt::put<"value">(out, kt::get<"_value">(self));
            // A new list per call, so entries added to one description cannot show up in another.
            kt::put<"callback_exceptions">(out, py::list());
            return out;
        },
        "Dict[str, Any]");
    add_generate(b, Takes::DynamicArrayName, default_generate, "Dict[str, Any]");
    // Python requires the metaclass of a class to fit those of its bases, hence Field's metaclass
    // is passed along with Field.
    py::object cls = b.build(metaclass_of(field), kt::bases(field));
    created_classes().bind(m, "Text", cls);
}

// Follows declare_text in its build and bind order, but keeps four settings on the instance, which
// the description copies out unchanged.
void declare_image(py::module_& m, py::handle field) {
    kt::ClassBuilder b(kModule, "Image");
    b.attr("_type", py::str("image_output"));
    b.method(
        "__init__",
        {kt::arg("self"), kt::arg("path").ann("str"),
         kt::kwonly("align", py::str("center")).ann("Literal['left', 'center', 'right']"),
         kt::kwonly("caption", py::none()).ann("str"), kt::kwonly("flex", py::int_(100)).ann("int"),
         kt::kwonly("max_width", py::none()).ann("int"), kt::kwonly("visible", py::bool_(true)).ann("VisibleType")},
        [](py::handle self, py::handle path, py::handle align, py::handle caption, py::handle flex,
           py::handle max_width, py::handle visible) {
            // Unlike the label of Text, the path is not cut: "plans/site.png" gives "Image
            // ('plans/site.png')".
            py::object label = kt::message_str("Image ('" + kt::text_of(path) + "')");
            kt::super_attr(created_classes().defining_class("Image"), self, "__init__")(
                py::arg("ui_name") = label, py::arg("flex") = flex, py::arg("visible") = visible);
            // `caption` is None unless given, so the check has to cope with None as well as with
            // text. The label names the image in the message.
            check_max_length(caption, "caption", "field", label, 200);
            kt::set(self, "_path", path);
            kt::set(self, "_align", align);
            kt::set(self, "_caption", caption);
            kt::set(self, "_max_width", max_width);
        },
        kt::MethodOptions{"",
                          "::version(v14.3.0)\n\n"
                          "Field that displays a static image; it has no entry in the parameter set.\n\n"
                          ":param path: Path of the image file relative to the app's assets directory; path "
                          "traversal is not allowed.\n"
                          ":param align: Alignment of the image: 'left', 'center' or 'right'.\n"
                          ":param caption: Caption of the image (max. 200 characters).\n"
                          ":param flex: Width of the image as a percentage of the parametrization component.\n"
                          ":param max_width: Maximum width in pixels, to keep the image from being shown "
                          "pixelated.\n"
                          ":param visible: See Field.\n"});
    add_accept_any(b);
    add_static_description(
        b, Purity::pure(),
        [](py::handle self, py::handle name) {
            py::dict out = static_head(self, name);
            // The empty runtime list precedes the image's own keys, whereas Text puts it after its
            // value. Moving these lines changes the key order of the description.
            kt::put<"callback_exceptions">(out, py::list());
            kt::put<"path">(out, kt::get<"_path">(self));
            kt::put<"align">(out, kt::get<"_align">(self));
            kt::put<"caption">(out, kt::get<"_caption">(self));
            kt::put<"max_width">(out, kt::get<"_max_width">(self));
            return out;
        },
        "Dict[str, Any]");
    add_generate(b, Takes::DynamicArrayName, default_generate, "Dict[str, Any]");
    py::object cls = b.build(metaclass_of(field), kt::bases(field));
    created_classes().bind(m, "Image", cls);
}

// Takes no Field handle because HiddenField does not derive from Field: it is built without bases,
// and its instances carry just `_ui_name` and `_name` besides the class's `_type`.
void declare_hidden_field(py::module_& m) {
    kt::ClassBuilder b(kModule, "HiddenField");
    b.doc("Stores data in the parametrization without the need to show this information in the editor.\n\n"
          "Warning: do not store tremendous amounts of data when that is not necessary, as this makes the app "
          "slow and perhaps unstable.");
    b.attr("_type", py::str("hidden"));
    b.method(
        "__init__", {kt::arg("self"), kt::arg("ui_name").ann("str"), kt::arg("name", py::none()).ann("str")},
        [](py::handle self, py::handle ui_name, py::handle name) {
            // There is no base constructor to call, so both attributes the description needs are
            // set directly.
            kt::set(self, "_ui_name", ui_name);
            kt::set(self, "_name", name);
        },
        kt::MethodOptions{"",
                          ":param ui_name: User-defined name of the field.\n"
                          ":param name: Position of the parameter in the stored parameter set.\n"});
    // Cannot start from static_head, which reads `_flex`, an attribute this class never sets. The
    // result therefore has no "flex", "visible" or "callback_exceptions" key.
    add_static_description(b, Purity::pure(), [](py::handle self, py::handle name) {
        py::dict out;
        kt::put<"name">(out, name_or_path(kt::get<"_name">(self), name));
        kt::put<"parametrization_path">(out, name);
        kt::put<"type">(out, kt::get<"_type">(self));
        kt::put<"ui_name">(out, kt::get<"_ui_name">(self));
        return out;
    });
    // Uses static_only_generate where Text and Image use default_generate, since no visibility
    // setting is stored here to evaluate.
    add_generate(b, Takes::DynamicArrayName, static_only_generate, "Dict[str, Any]");
    bind_name(m, "HiddenField", b.build_plain());
}

}  // namespace

// Field must have been declared before this runs. The local object holds a reference to it while
// the two helpers work with a plain handle.
void declare_static_fields(py::module_& m) {
    py::object field = earlier("Field");
    declare_text(m, field);
    declare_image(m, field);
    declare_hidden_field(m);
}

}  // namespace kalvos::parametrization

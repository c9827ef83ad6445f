// The multi-line text field and the nodes that hold no editable value: static text, static image
// and the hidden field (a stored parameter the editor does not show).
#include "node_helpers.hpp"

namespace kalvos::parametrization {

namespace {

using nodes::ClassSlot;

ClassSlot g_text_area_field, g_text, g_image;

py::object obj(py::handle h) { return py::reinterpret_borrow<py::object>(h); }

std::vector<kt::Param> accept_any_params() {
    return {kt::arg("self"), kt::arg("value").ann("Any"), kt::arg("params").ann("Union[dict, Munch]")};
}

py::object accept_any(const kt::Args&) { return py::none(); }

void declare_text_area_field(py::module_& m, py::handle field) {
    kt::ClassBuilder b(kModule, "TextAreaField");
    b.doc("Textual input of several lines; for a single line use TextField.");
    b.attr("_type", py::str("textarea"));
    b.method(
        "__init__",
        {kt::arg("self"), kt::arg("ui_name").ann("str"), kt::arg("name", py::none()).ann("str"),
         kt::arg("default", py::none()).ann("str"), kt::arg("visible", py::bool_(true)).ann("VisibleType"),
         kt::arg("flex", py::int_(100)).ann("int"), kt::kwonly("description", py::none()).ann("str")},
        [](const kt::Args& a) -> py::object {
            py::object default_value = a[3].is_none() ? py::object(py::str("")) : obj(a[3]);
            py::object visible = a[4].is_none() ? py::object(py::bool_(true)) : obj(a[4]);
            kt::super_attr(g_text_area_field.get(), a[0], "__init__")(
                py::arg("ui_name") = a[1], py::arg("name") = a[2], py::arg("prefix") = py::none(),
                py::arg("suffix") = py::none(), py::arg("default") = default_value, py::arg("flex") = a[5],
                py::arg("visible") = visible, py::arg("description") = a[6]);
            return py::none();
        },
        kt::MethodOptions{"",
                          "Its value is a string, the empty string when nothing is entered.\n\n"
                          ":param ui_name: See Field.\n:param name: See Field.\n:param default: See Field.\n"
                          ":param visible: See Field.\n:param flex: See Field.\n:param description: See Field.\n"});
    nodes::add_static_description(
        b,
        [](const kt::Args& a) -> py::object {
            py::handle self = a[0], name = a[1];
            py::dict out = nodes::field_description_head(self, name);
            nodes::put(out, "default", nodes::get(self, "_default"));
            nodes::put(out, "flex", nodes::get(self, "_flex"));
            nodes::put(out, "visible", py::none());
            nodes::put(out, "callback_exceptions", py::list());
            return out;
        },
        true);
    nodes::add_generate(b, true, nodes::default_generate_of, "Dict[str, Any]");
    nodes::add_string_validation(b, "TextAreaField value");
    py::object cls = b.build(nodes::metaclass_of(field), kt::bases(field));
    g_text_area_field.set(cls);
    bind_name(m, "TextAreaField", cls);
    bind_name(m, "TextAreaInput", cls);
}

// "Text ('<text>')", the text cut to 20 characters and "..." when it is longer.
py::str text_label(py::handle value) {
    py::object shown = obj(value);
    if (py::len(value) > 20) {
        PyObject* head = PySequence_GetSlice(value.ptr(), 0, 20);
        if (!head) throw py::error_already_set();
        PyObject* joined = PyNumber_Add(head, py::str("...").ptr());
        Py_DECREF(head);
        if (!joined) throw py::error_already_set();
        shown = py::reinterpret_steal<py::object>(joined);
    }
    return py::str("Text ('" + text_of(shown) + "')");
}

void declare_text(py::module_& m, py::handle field) {
    kt::ClassBuilder b(kModule, "Text");
    b.attr("_type", py::str("text_output"));
    b.method(
        "__init__",
        {kt::arg("self"), kt::arg("value").ann("str"), kt::kwonly("visible", py::bool_(true)).ann("VisibleType"),
         kt::kwonly("flex", py::int_(100)).ann("int")},
        [](const kt::Args& a) -> py::object {
            py::str label = text_label(a[1]);
            kt::super_attr(g_text.get(), a[0], "__init__")(py::arg("ui_name") = label, py::arg("flex") = a[3],
                                                           py::arg("visible") = a[2]);
            check_max_length(a[1], "value", "field", label, 1800);
            a[0].attr("_value") = a[1];
            return py::none();
        },
        kt::MethodOptions{"",
                          "Field that displays a static text; it has no entry in the parameter set.\n\n"
                          ":param value: The text to be shown (max. 1800 characters; raised from 500 in v13.3.0).\n"
                          ":param visible: See Field.\n:param flex: See Field.\n"});
    b.method("_specific_validation", accept_any_params(), accept_any, kt::MethodOptions{"None"});
    nodes::add_static_description(
        b,
        [](const kt::Args& a) -> py::object {
            py::handle self = a[0], name = a[1];
            py::dict out;
            nodes::put(out, "type", nodes::get(self, "_type"));
            nodes::put(out, "flex", nodes::get(self, "_flex"));
            nodes::put(out, "visible", py::none());
            nodes::put(out, "parametrization_path", name);
            nodes::put(out, "value", nodes::get(self, "_value"));
            nodes::put(out, "callback_exceptions", py::list());
            return out;
        },
        true, "Dict[str, Any]");
    nodes::add_generate(b, true, nodes::default_generate_of, "Dict[str, Any]");
    py::object cls = b.build(nodes::metaclass_of(field), kt::bases(field));
    g_text.set(cls);
    bind_name(m, "Text", cls);
}

void declare_image(py::module_& m, py::handle field) {
    kt::ClassBuilder b(kModule, "Image");
    b.attr("_type", py::str("image_output"));
    b.method(
        "__init__",
        {kt::arg("self"), kt::arg("path").ann("str"),
         kt::kwonly("align", py::str("center")).ann("Literal['left', 'center', 'right']"),
         kt::kwonly("caption", py::none()).ann("str"), kt::kwonly("flex", py::int_(100)).ann("int"),
         kt::kwonly("max_width", py::none()).ann("int"), kt::kwonly("visible", py::bool_(true)).ann("VisibleType")},
        [](const kt::Args& a) -> py::object {
            py::handle self = a[0];
            py::str label("Image ('" + text_of(a[1]) + "')");
            kt::super_attr(g_image.get(), self, "__init__")(py::arg("ui_name") = label, py::arg("flex") = a[4],
                                                            py::arg("visible") = a[6]);
            check_max_length(a[3], "caption", "field", label, 200);
            self.attr("_path") = a[1];
            self.attr("_align") = a[2];
            self.attr("_caption") = a[3];
            self.attr("_max_width") = a[5];
            return py::none();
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
    b.method("_specific_validation", accept_any_params(), accept_any, kt::MethodOptions{"None"});
    nodes::add_static_description(
        b,
        [](const kt::Args& a) -> py::object {
            py::handle self = a[0], name = a[1];
            py::dict out;
            nodes::put(out, "type", nodes::get(self, "_type"));
            nodes::put(out, "flex", nodes::get(self, "_flex"));
            nodes::put(out, "visible", py::none());
            nodes::put(out, "parametrization_path", name);
            nodes::put(out, "callback_exceptions", py::list());
            nodes::put(out, "path", nodes::get(self, "_path"));
            nodes::put(out, "align", nodes::get(self, "_align"));
            nodes::put(out, "caption", nodes::get(self, "_caption"));
            nodes::put(out, "max_width", nodes::get(self, "_max_width"));
            return out;
        },
        true, "Dict[str, Any]");
    nodes::add_generate(b, true, nodes::default_generate_of, "Dict[str, Any]");
    py::object cls = b.build(nodes::metaclass_of(field), kt::bases(field));
    g_image.set(cls);
    bind_name(m, "Image", cls);
}

void declare_hidden_field(py::module_& m) {
    kt::ClassBuilder b(kModule, "HiddenField");
    b.doc("Stores data in the parametrization without the need to show this information in the editor.\n\n"
          "Warning: do not store tremendous amounts of data when that is not necessary, as this makes the app "
          "slow and perhaps unstable.");
    b.attr("_type", py::str("hidden"));
    b.method(
        "__init__", {kt::arg("self"), kt::arg("ui_name").ann("str"), kt::arg("name", py::none()).ann("str")},
        [](const kt::Args& a) -> py::object {
            a[0].attr("_ui_name") = a[1];
            a[0].attr("_name") = a[2];
            return py::none();
        },
        kt::MethodOptions{"",
                          ":param ui_name: User-defined name of the field.\n"
                          ":param name: Position of the parameter in the stored parameter set.\n"});
    nodes::add_static_description(
        b,
        [](const kt::Args& a) -> py::object {
            py::handle self = a[0], name = a[1];
            py::dict out;
            nodes::put(out, "name", nodes::name_or_path(nodes::get(self, "_name"), name));
            nodes::put(out, "parametrization_path", name);
            nodes::put(out, "type", nodes::get(self, "_type"));
            nodes::put(out, "ui_name", nodes::get(self, "_ui_name"));
            return out;
        },
        true);
    nodes::add_generate(
        b, true,
        [](const kt::Args& a) -> py::object {
            py::dict out;
            nodes::put(out, "parametrization", describe_node(a[kSelf], a[kName]));
            nodes::put(out, "callback_exceptions", py::list());
            return out;
        },
        "Dict[str, Any]");
    bind_name(m, "HiddenField", b.build_plain());
}

}  // namespace

void declare_text_area_and_static(py::module_& m) {
    nodes::bind_module(m);
    py::object field = nodes::earlier("Field");
    declare_text_area_field(m, field);
    declare_text(m, field);
    declare_image(m, field);
    declare_hidden_field(m);
}

}  // namespace kalvos::parametrization

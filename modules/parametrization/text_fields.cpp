// The text fields: TextField (one line) and TextAreaField (several lines). Both hold a string, the
// empty string when nothing is entered, and accept text values (str and its subclasses) only.
#include "field_family.hpp"

namespace kalvos::parametrization {

namespace {


// Replaces None alone. Other values, including an empty string, pass through unchanged and are not
// checked for being text.
py::object text_default(py::handle default_value) {
    return default_value.is_none() ? py::object(py::str("")) : py::reinterpret_borrow<py::object>(default_value);
}

// Adds `_specific_validation(self, value, params=None)`, which accepts text values only.
template <const char* Subject>
void add_string_validation(kt::ClassBuilder& b) {
    // Subject is a template parameter, so the lambda can use it without capturing anything, and
    // the two fields get separate functions with their own message.
    b.method(
        "_specific_validation",
        {kt::arg("self"), kt::arg("value").ann("Any"), kt::arg("params", py::none()).ann("Union[dict, Munch]")},
        [](py::handle /*self*/, py::handle value, py::handle /*params*/) {
            // Accepts subclasses of str as well. None is refused: an empty text is represented by
            // "", not by None.
            if (!PyUnicode_Check(value.ptr())) raise_wrong_kind(Subject, value, "a string");
        },
        kt::MethodOptions{"None"});
}

// These are named arrays at namespace scope because a string literal itself cannot be a template
// argument.
constexpr char kTextFieldSubject[] = "TextField value";
constexpr char kTextAreaFieldSubject[] = "TextAreaField value";

// The static description of both: the field head, the one-line field's prefix, suffix and options,
// then the default, width and the empty runtime keys.
template <bool WithAffixes>
py::object text_description(py::handle self, py::handle name) {
    // The keys appear in the order they are put, so the affix keys land between the shared head
    // and the default.
    py::dict out = field_description_head(self, name);
    // TextAreaField leaves these three keys out entirely, although its constructor passes None for
    // prefix and suffix to the base.
    if (WithAffixes) {
        kt::put<"prefix">(out, kt::get<"_prefix">(self));
        kt::put<"suffix">(out, kt::get<"_suffix">(self));
        kt::put<"options">(out, py::list());
    }
    // An empty string when the user gave no default, since the constructors run it through
    // text_default first.
    kt::put<"default">(out, kt::get<"_default">(self));
    kt::put<"flex">(out, kt::get<"_flex">(self));
    kt::put<"visible">(out, py::none());
    kt::put<"callback_exceptions">(out, py::list());
    return out;
}

void declare_text_field(py::module_& m, py::handle field) {
    kt::ClassBuilder b(kModule, "TextField");
    b.attr("_type", py::str("text"));
    py::object none = py::none();
    // Signature and documentation come from one table. Its order must match the lambda's
    // parameters after self: they are all plain handles, so swapping two would compile and
    // silently exchange their values.
    const FieldInit init = field_init(
        "Field for one line of text; its value is a string, the empty string when nothing is entered.\n\n",
        {{kt::arg("ui_name").ann("str"), kSeeField},
         {kt::arg("name", none).ann("str"), kSeeField},
         {kt::arg("prefix", none).ann("str"), kSeeField},
         {kt::kwonly("suffix", none).ann("str"), kSeeField},
         {kt::kwonly("default", none).ann("str"), kSeeField},
         {kt::kwonly("visible", py::bool_(true)).ann("VisibleType"), kSeeField},
         {kt::kwonly("flex", none).ann("int"), kSeeField},
         {kt::kwonly("description", none).ann("str"), kSeeField}});
    b.method(
        "__init__", init.params,
        [](py::handle self, py::handle ui_name, py::handle name, py::handle prefix, py::handle suffix,
           py::handle default_value, py::handle visible, py::handle flex, py::handle description) {
            // Arguments go to the base by keyword, so their order here does not matter. `flex` may
            // be None for this field, while TextAreaField defaults to 100.
            kt::super_attr(created_classes().defining_class("TextField"), self, "__init__")(
                py::arg("ui_name") = ui_name, py::arg("name") = name, py::arg("prefix") = prefix,
                py::arg("suffix") = suffix, py::arg("default") = text_default(default_value), py::arg("flex") = flex,
                py::arg("visible") = visible, py::arg("description") = description);
        },
        kt::MethodOptions{"", init.doc});
    add_string_validation<kTextFieldSubject>(b);
    // Purity holds since text_description reads attributes and neither warns nor raises on a
    // setting.
    add_static_description(b, Purity::pure(), text_description<true>);
    add_generate(b, Takes::DynamicArrayName, default_generate, "Dict[str, Any]");
    py::object cls = b.build(metaclass_of(field), kt::bases(field));
    // The constructor finds its super starting point through this binding, so no instance can be
    // made before it.
    created_classes().bind(m, "TextField", cls);
}

void declare_text_area_field(py::module_& m, py::handle field) {
    kt::ClassBuilder b(kModule, "TextAreaField");
    b.doc("Textual input of several lines; for a single line use TextField.");
    b.attr("_type", py::str("textarea"));
    // Here default, visible and flex can be given by position, unlike in TextField. The third
    // positional argument is the default here but the prefix there, so TextAreaField("Notes",
    // "notes", "none") sets the default to "none".
    const FieldInit init = field_init("Its value is a string, the empty string when nothing is entered.\n\n",
                                      {{kt::arg("ui_name").ann("str"), kSeeField},
                                       {kt::arg("name", py::none()).ann("str"), kSeeField},
                                       {kt::arg("default", py::none()).ann("str"), kSeeField},
                                       {kt::arg("visible", py::bool_(true)).ann("VisibleType"), kSeeField},
                                       {kt::arg("flex", py::int_(100)).ann("int"), kSeeField},
                                       {kt::kwonly("description", py::none()).ann("str"), kSeeField}});
    b.method(
        "__init__", init.params,
        [](py::handle self, py::handle ui_name, py::handle name, py::handle default_value, py::handle visible,
           py::handle flex, py::handle description) {
            // An explicit None for `visible` means visible. False, constraints and callbacks are
            // passed on as they are.
            py::object shown = visible.is_none() ? py::object(py::bool_(true)) : py::reinterpret_borrow<py::object>(visible);
            kt::super_attr(created_classes().defining_class("TextAreaField"), self, "__init__")(
                py::arg("ui_name") = ui_name, py::arg("name") = name, py::arg("prefix") = py::none(),
                py::arg("suffix") = py::none(), py::arg("default") = text_default(default_value),
                py::arg("flex") = flex, py::arg("visible") = shown, py::arg("description") = description);
        },
        kt::MethodOptions{"", init.doc});
    add_static_description(b, Purity::pure(), text_description<false>);
    add_generate(b, Takes::DynamicArrayName, default_generate, "Dict[str, Any]");
    add_string_validation<kTextAreaFieldSubject>(b);
    py::object cls = b.build(metaclass_of(field), kt::bases(field));
    created_classes().bind(m, "TextAreaField", cls);
    // An extra module name for the same class; TextField gets no such second name here.
    bind_name(m, "TextAreaInput", cls);
}

}  // namespace

// Both classes derive from Field, so it must be declared before this is called.
void declare_text_fields(py::module_& m) {
    py::object field = earlier("Field");
    declare_text_field(m, field);
    declare_text_area_field(m, field);
}

}  // namespace kalvos::parametrization

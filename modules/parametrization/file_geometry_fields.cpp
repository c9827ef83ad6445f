// The upload fields (one or several files, stored as source ids and read back as file resources of
// the platform client) and the fields that select objects in a geometry view.
#include "field_family.hpp"

namespace kalvos::parametrization {

namespace {

// Set by declare_file_field from what add_own_method returns. MultiFileField's writer hands it on
// together with the name "FileField" and the native source_id_of, so FileField has to be declared
// before a list of files is written.
PyObject* g_file_serialize = nullptr;    // FileField._serialize_param (staticmethod)
// The reading counterpart, filled in the same step and handed to read_elements by MultiFileField
// together with file_of.
PyObject* g_file_deserialize = nullptr;  // FileField._deserialize_param (staticmethod)


// ---------------------------------------------------------------------------------------------------
// Files

py::object file_of(py::handle value, py::handle workspace_id, py::handle api) {
    // None stands for "nothing uploaded" and leaves first, so an empty field can be read back even
    // where no workspace id is known.
    if (value.is_none()) return py::none();
    // The exact check refuses subclasses of int as well: True is a bool, so it raises the
    // TypeError and does not pass as source id 1.
    if (!PyLong_CheckExact(value.ptr()))
        kt::raise_type_error("FileResource cannot be instantiated from a non-integer source id.");
    // None and 0 both count as missing. The test follows the type check, so a value of the wrong
    // type is reported as such even when the workspace id is missing too.
    if (!kt::truthy(workspace_id))
        kt::raise_value_error("`workspace_id` is required if API is initiated outside of a KALVOS app.");
    // The class is looked up when a value is read. The workspace id comes before the source id in
    // its positional arguments, the reverse of this function's own order.
    return global<"FileResource">()(workspace_id, value, api);
}

// The writing half of the pair with file_of: it takes the id from the object's `_source_id` and
// does no type check of its own.
py::object source_id_of(py::handle file) { return kt::get<"_source_id">(file); }

// The three slots match the (self, value, params) lambdas of the validators below. The file fields
// pass false and make `params` required; the geometry fields pass true, so their validators can be
// called with the value alone.
std::vector<kt::Param> validation_params(bool params_default) {
    return {kt::arg("self"), kt::arg("value").ann("Any"),
            params_default ? kt::arg("params", py::none()).ann("Union[dict, Munch]")
                           : kt::arg("params").ann("Union[dict, Munch]")};
}

// Builds the abstract parent of both upload fields: the constructor, the static description and
// the runtime description live here, while the subclasses add their `_type`, their validation and
// their converters. The class is returned because they need it as their base.
py::object declare_file_field_base(py::module_& m, py::handle field) {
    using kt::kwonly;
    kt::ClassBuilder b(kModule, "_FileField");
    b.method("__init__",
             {kt::arg("self"), kt::arg("ui_name").ann("str"), kt::arg("file_types", py::none()).ann("Sequence[str]"),
              kwonly("max_size", py::none()).ann("int"), kwonly("name", py::none()).ann("str"),
              kwonly("visible", py::bool_(true)).ann("VisibleType"), kwonly("flex", py::none()).ann("int"),
              kwonly("description", py::none()).ann("str")},
             [](py::handle self, py::handle ui_name, py::handle file_types, py::handle max_size, py::handle name,
                py::handle visible, py::handle flex, py::handle description) {
                 // The super lookup starts after _FileField itself and not after type(self); with
                 // the latter, an instance of a subclass would find this same constructor again
                 // and recurse. The class is fetched at call time, since it does not exist yet
                 // while its methods are being defined.
                 kt::super_attr(created_classes().defining_class("_FileField"), self, "__init__")(
                     py::arg("ui_name") = ui_name, py::arg("name") = name, py::arg("flex") = flex,
                     py::arg("visible") = visible, py::arg("description") = description);
                 // A given sequence is copied into a new list, so ('.png', '.jpg') is stored as
                 // ['.png', '.jpg'] and later changes to the caller's own list have no effect.
                 // None is kept as None and means no restriction, which an empty list would not
                 // express.
                 kt::set(self, "_file_types",
                         file_types.is_none() ? py::object(py::none()) : kt::steal(PySequence_List(file_types.ptr())));
                 kt::set(self, "_max_size", max_size);
             },
             kt::MethodOptions{"", ":param ui_name: See Field.\n"
                                   ":param file_types: Optional restriction on file type(s) (e.g. ['.png', '.jpg', "
                                   "'.jpeg']) (case-insensitive).\n"
                                   ":param max_size: Optional restriction on file size in bytes (e.g. 10_000_000 = "
                                   "10 MB).\n"
                                   ":param name: See Field.\n:param visible: See Field.\n:param flex: See Field.\n"
                                   ":param description: See Field.\n"});
    b.abstract_property("_type", "str", kSelectTypeDoc);
    // Placeholder that raises NotImplementedError; FileField and MultiFileField each replace it
    // with a check of their own stored form.
    b.method("_specific_validation", validation_params(false),
             [](py::handle /*self*/, py::handle /*value*/, py::handle /*params*/) -> py::object {
                 kt::raise_not_implemented();
             },
             kt::MethodOptions{"None", "", true});
    // Declared pure because the values added here are plain reads of settings. A change that calls
    // something an app can override, or that warns, has to change this declaration too, since
    // groups rely on it to leave out a second description.
    add_static_description(b, Purity::pure(), [](py::handle self, py::handle name) {
        py::dict out = reference_description_head(self, name);
        kt::put<"allowed_file_extensions">(out, kt::get<"_file_types">(self));
        kt::put<"max_size_bytes">(out, kt::get<"_max_size">(self));
        // "visible" and "callback_exceptions" are empty placeholders in the static form;
        // default_generate supplies their values for the runtime form.
        kt::put<"visible">(out, py::none());
        kt::put<"callback_exceptions">(out, py::list());
        return out;
    });
    add_generate(b, Takes::DynamicArrayName, default_generate, "Dict[str, Any]");
    // Field's own metaclass is reused, as a class deriving from Field must have a metaclass
    // compatible with it.
    py::object cls = b.build(metaclass_of(field), kt::bases(field, require_object("ABC")));
    created_classes().bind(m, "_FileField", cls);
    return cls;
}

void declare_file_field(py::module_& m, py::handle base) {
    kt::ClassBuilder b(kModule, "FileField");
    b.doc("FileField can be used to let the user upload a file.\n\n"
          "Data:\n    - kalvos.hubclient.FileResource\n    - None when nothing is uploaded\n");
    b.attr("_type", py::str("file"));
    // Validation sees the stored form, a source id or None, and not the FileResource that app code
    // gets after reading.
    b.method("_specific_validation", validation_params(false),
             [](py::handle /*self*/, py::handle value, py::handle /*params*/) {
                 check_integer_or_none(value, "FileField");
             },
             kt::MethodOptions{"None"});
    // add_own_method is used here instead of static_method because its result is kept:
    // MultiFileField needs the function again for its elements.
    g_file_serialize = add_own_method(
        b, "_serialize_param", {kt::arg("value").ann("FileResource")},
        [](py::handle value) { return source_id_of(value); }, kt::MethodOptions{"int"}, Binding::StaticMethod);
    g_file_deserialize = add_own_method(
        b, "_deserialize_param", converter_params(),
        [](py::handle value, py::handle workspace_id, py::handle api) { return file_of(value, workspace_id, api); },
        kt::MethodOptions{"Optional[FileResource]"}, Binding::StaticMethod);
    bind_name(m, "FileField", b.build(metaclass_of(base), kt::bases(base)));
}

void declare_multi_file_field(py::module_& m, py::handle base) {
    kt::ClassBuilder b(kModule, "MultiFileField");
    b.doc("MultiFileField can be used to let the user upload multiple files.\n\n"
          "Data:\n    - list of kalvos.hubclient.FileResource\n    - empty list when nothing is uploaded\n");
    b.attr("_type", py::str("multi_file"));
    b.method("_specific_validation", validation_params(false),
             [](py::handle /*self*/, py::handle value, py::handle /*params*/) {
                 check_integer_list(value, "MultiFileField");
             },
             kt::MethodOptions{"None"});
    // A list is written element by element with FileField's conversion. The pointer is read when
    // the lambda runs, not when it is made.
    b.static_method("_serialize_param", {kt::arg("value").ann("List[FileResource]")},
                    [](py::handle value) { return write_elements(value, "FileField", g_file_serialize, source_id_of); }, kt::MethodOptions{"List[int]"});
    b.static_method(
        "_deserialize_param", converter_params(),
        [](py::handle value, py::handle workspace_id, py::handle api) {
            // Reading mirrors writing: file_of is the native conversion of one element and
            // g_file_deserialize the matching FileField function.
            return read_elements(value, workspace_id, api, "FileResource", "FileField", g_file_deserialize, file_of);
        },
        kt::MethodOptions{"List[FileResource]"});
    bind_name(m, "MultiFileField", b.build(metaclass_of(base), kt::bases(base)));
}

// ---------------------------------------------------------------------------------------------------
// Geometry selections

void check_geometry_selection(py::handle self, py::handle value) {
    // A subclass of str passes too. The message takes the name of the object's own class, so
    // GeometrySelectField is named there and not the abstract base.
    if (!PyUnicode_Check(value.ptr())) raise_wrong_kind(kt::type_name(self) + " value", value, "a string");
}

constexpr const char* kGeometryParamsDoc =
    ":param ui_name: See Field.\n:param name: See Field.\n:param default: See Field.\n:param visible: See Field.\n"
    ":param flex: See Field.\n:param description: See Field.\n"
    ":param view: View method to which the field is connected (default: first GeometryView / IFCView).\n";

// Shared by two constructors that differ in the annotation of `default`. The order is binding: the
// lambdas receive their arguments by position in this list. A fresh vector is returned, so the
// multi-select class can append to its copy.
std::vector<kt::Param> geometry_init_params(const char* default_annotation) {
    using kt::kwonly;
    return {kt::arg("self"),
            kt::arg("ui_name").ann("str"),
            kwonly("name", py::none()).ann("str"),
            kwonly("default", py::none()).ann(default_annotation),
            kwonly("visible", py::bool_(true)).ann("VisibleType"),
            kwonly("flex", py::none()).ann("int"),
            kwonly("description", py::none()).ann("str"),
            kwonly("view", py::none()).ann("str")};
}

// Builds the abstract parent of the geometry selections. It already holds the rule for one
// selected object, a string, which GeometrySelectField inherits unchanged and
// GeometryMultiSelectField applies to each element.
py::object declare_geometry_field(py::module_& m, py::handle field) {
    kt::ClassBuilder b(kModule, "_GeometryField");
    b.method("__init__", geometry_init_params("Union[str, List[str]]"),
             [](py::handle self, py::handle ui_name, py::handle name, py::handle default_value, py::handle visible,
                py::handle flex, py::handle description, py::handle view) {
                 // As in _FileField, the lookup starts after the defining class. Unlike the upload
                 // fields, these fields take a `default` and pass it on.
                 kt::super_attr(created_classes().defining_class("_GeometryField"), self, "__init__")(
                     py::arg("ui_name") = ui_name, py::arg("name") = name, py::arg("flex") = flex,
                     py::arg("default") = default_value, py::arg("visible") = visible,
                     py::arg("description") = description);
                 kt::set(self, "_view", view);
             },
             kt::MethodOptions{"", kGeometryParamsDoc});
    add_abstract_type(b, "Type of select field required for frontend.");
    b.method("_specific_validation", validation_params(true),
             [](py::handle self, py::handle value, py::handle /*params*/) { check_geometry_selection(self, value); },
             kt::MethodOptions{"None"});
    // The head comes from field_description_head, and the keys special to geometry fields follow.
    // "visible" and "callback_exceptions" are again left for default_generate to fill.
    add_static_description(b, Purity::pure(), [](py::handle self, py::handle name) {
        py::dict out = field_description_head(self, name);
        kt::put<"default">(out, kt::get<"_default">(self));
        kt::put<"flex">(out, kt::get<"_flex">(self));
        kt::put<"view">(out, kt::get<"_view">(self));
        kt::put<"visible">(out, py::none());
        kt::put<"callback_exceptions">(out, py::list());
        return out;
    });
    add_generate(b, Takes::DynamicArrayName, default_generate, "dict");
    py::object cls = b.build(metaclass_of(field), kt::bases(field, require_object("ABC")));
    created_classes().bind(m, "_GeometryField", cls);
    return cls;
}

// Only the documentation and the `_type` differ from the base; constructor, validation and
// descriptions are inherited.
void declare_geometry_select_field(py::module_& m, py::handle base) {
    kt::ClassBuilder b(kModule, "GeometrySelectField");
    b.doc("::version(v14.10.0)\n\n"
          "GeometrySelectField can be used to let the user select a geometry object from a View.\n\n"
          "Data:\n    - str\n    - None when nothing is selected\n");
    b.attr("_type", py::str("geometry_select"));
    bind_name(m, "GeometrySelectField", b.build(metaclass_of(base), kt::bases(base)));
}

void declare_geometry_multi_select_field(py::module_& m, py::handle base) {
    kt::ClassBuilder b(kModule, "GeometryMultiSelectField");
    b.doc("::version(v14.10.0)\n\n"
          "GeometryMultiSelectField can be used to let the user select multiple geometry objects from a View.\n\n"
          "Data:\n    - list of str\n    - empty list when nothing is selected\n");
    b.attr("_type", py::str("geometry_multi_select"));
    std::vector<kt::Param> params = geometry_init_params("List[str]");
    // Appended last, so these two become the final two parameters of the lambda below, after
    // `view`. Another shared parameter in geometry_init_params would need a matching one in both
    // constructor lambdas.
    params.push_back(kt::kwonly("min_select", py::int_(1)).ann("int"));
    params.push_back(kt::kwonly("max_select", py::none()).ann("int"));
    b.method("__init__", std::move(params),
             [](py::handle self, py::handle ui_name, py::handle name, py::handle default_value, py::handle visible,
                py::handle flex, py::handle description, py::handle view, py::handle min_select,
                py::handle max_select) {
                 // Runs _GeometryField's constructor first, which stores the common settings and
                 // `_view`; the two limits are this class's own.
                 kt::super_attr(created_classes().defining_class("GeometryMultiSelectField"), self, "__init__")(
                     ui_name, py::arg("name") = name, py::arg("default") = default_value, py::arg("visible") = visible,
                     py::arg("flex") = flex, py::arg("description") = description, py::arg("view") = view);
                 // Compared by Python's rules, so 1 passes and 0 raises ValueError.
                 if (kt::rich_compare(min_select, py::int_(1), Py_LT)) kt::raise_value_error("min_select must be >= 1");
                 kt::set(self, "_min_select", min_select);
                 // None means no upper limit and skips the comparison. With min_select=2, a
                 // max_select of 2 passes and 1 raises.
                 if (!max_select.is_none() && kt::rich_compare(max_select, min_select, Py_LT))
                     kt::raise_value_error("max_select must be >= min_select");
                 kt::set(self, "_max_select", max_select);
             },
             kt::MethodOptions{"", std::string(kGeometryParamsDoc) +
                                       ":param min_select: Minimum amount of objects the user needs to select.\n"
                                       ":param max_select: Maximum amount of objects the user is allowed to "
                                       "select.\n"});
    add_static_description(b, Purity::pure(), [](py::handle self, py::handle name) {
        // Starts from the description of the next class up, so "view", "default" and the other
        // shared keys are written in one place.
        py::object base_description = kt::super_attr(created_classes().defining_class("GeometryMultiSelectField"), self,
                                                     "_generate_entity_type")(name);
        // The limits go into a copy, which leaves the dictionary that the base returned as it was.
        py::dict out = copy_dict(base_description);
        kt::put<"min_select">(out, kt::get<"_min_select">(self));
        kt::put<"max_select">(out, kt::get<"_max_select">(self));
        return out;
    });
    b.method("_specific_validation", validation_params(true),
             [](py::handle self, py::handle value, py::handle form_params) {
                 // A tuple or None is refused here; an empty list passes, as there is then no
                 // element to check.
                 if (!PyList_Check(value.ptr())) raise_wrong_kind(kt::type_name(self) + " value", value, "a list");
                 // The single-value check is fetched from the class and given `self` explicitly.
                 // Calling it through `self` would lead back to this method, where a string
                 // element would fail the list test.
                 py::object single = global<"_GeometryField">().attr("_specific_validation");
                 // The loop runs over a copy, so a check that changes the original list cannot
                 // disturb it. The first element that is not a string raises and ends the
                 // validation.
                 for (py::handle element : kt::steal(PySequence_List(value.ptr()))) single(self, element, form_params);
             },
             kt::MethodOptions{"None", "A multiple select field always stores its options in a list; each of them "
                                       "is validated as a separate single value by the base class."});
    py::object cls = b.build(metaclass_of(base), kt::bases(base));
    // Bound through created_classes() because the two super calls above find this class again with
    // defining_class(). GeometrySelectField makes no such call and gets by with bind_name.
    created_classes().bind(m, "GeometryMultiSelectField", cls);
}

}  // namespace

void declare_file_and_geometry_fields(py::module_& m) {
    // Field must have been declared by an earlier step. Each abstract base is then built before
    // the classes that take it as an argument.
    py::object field = earlier("Field");
    py::object file_base = declare_file_field_base(m, field);
    declare_file_field(m, file_base);
    declare_multi_file_field(m, file_base);
    py::object geometry = declare_geometry_field(m, field);
    declare_geometry_select_field(m, geometry);
    declare_geometry_multi_select_field(m, geometry);
}

}  // namespace kalvos::parametrization

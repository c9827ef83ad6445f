// DynamicArray: a group of fields the user repeats as rows. The array hands its children the key of
// its rows; each child resolves its row-dependent settings itself, once per row.
#include "form_core.hpp"

namespace kalvos::parametrization {

namespace {

// All three pointers are null until declare_dynamic_array stores the functions it adds to the
// class. After that they are only handed to finds_own in bound_of, as the reference for the
// handler looked up on an instance.
PyObject* g_array_handle_min_max = nullptr;  // DynamicArray._handle_min_max_constraint
PyObject* g_array_handle_min = nullptr;
PyObject* g_array_handle_max = nullptr;


py::object setting(py::handle self, const char* name) { return group_setting(self, kt::interned(name)); }

// Never returns. With verb "remove", an array at "layers" and a child "logo", the text ends in
// "Please remove field 'layers.logo'.", so the user can find the child in the form definition.
[[noreturn]] void refuse_child(const std::string& text, py::handle name, py::handle field_name, const char* verb) {
    kt::raise_value_error(text + " Please " + verb + " field '" + kt::text_of(name) + "." + kt::text_of(field_name) +
                          "'.");
}

// Raises for the first rule the child breaks and returns silently otherwise. Classes are matched
// by name, so this table is the place to extend when another kind of field must be kept out of
// arrays.
void check_child(py::handle element, py::handle name, py::handle field_name) {
    static const std::pair<const char*, const char*> refused[] = {
        {"_ActionButton", "Action buttons are not allowed in a dynamic array."},
        {"HiddenField", "A HiddenField is not allowed in a dynamic array."},
        {"Text", "A Text is not allowed in a dynamic array."},
        {"ChildEntityManager", "A ChildEntityManager is not allowed in a dynamic array."},
        {"Image", "An Image is not allowed in a dynamic array."},
    };
    for (const auto& [cls, text] : refused)
        if (is_instance_of(element, kt::interned(cls))) refuse_child(text, name, field_name, "remove");
    // The presence test has to come before the truth test, because get_optional may give back an
    // empty object. A child with no name, or with None or an empty text, passes. A name like
    // "depth" passes too, while "soil.depth" is refused, since a dot would point outside the row.
    py::object held = kt::get_optional(element, kt::interned<"_name">());
    if (held && kt::truthy(held) && kt::contains(held, kt::interned<".">()))
        refuse_child("Setting 'name' using dot-notation of a field within a dynamic array is not supported.", name,
                     field_name, "fix");
}

// Builds the part of the description that needs no params. array_runtime starts from this result
// and later overwrites arrayItems, visible, options and callback_exceptions, so a key renamed here
// must be renamed there too.
py::object array_static_description(py::handle self, py::handle name) {
    py::list items;
    for (auto& [field_name, element] : public_children(self)) {
        // The check runs before the child is described, so a forbidden child gives the readable
        // refusal and not whatever describing it might raise.
        check_child(element, name, field_name);
        items.append(describe_node(element, field_name));
    }
    py::dict out;
    py::object ui_name = setting(self, "_ui_name");
    kt::put<"ui_name">(out, ui_name);
    kt::put<"name">(out, name_or_path(setting(self, "_name"), name));
    kt::put<"description">(out, setting(self, "_description"));
    kt::put<"row_label">(out, setting(self, "_row_label"));
    kt::put<"parametrization_path">(out, name);
    kt::put<"type">(out, kt::get<"_type">(self));
    kt::put<"dynamic">(out, py::bool_(true));
    py::dict options;
    // The key is left out only for None. An explicit False is still written, so "not given" and
    // "switched off" stay distinct. The options dict itself is put in even when it is empty.
    py::object copylast = setting(self, "_copylast");
    if (!copylast.is_none()) kt::put<"copylast">(options, copylast);
    kt::put<"options">(out, options);
    kt::put<"arrayItems">(out, items);
    kt::put<"default">(out, setting(self, "_default"));
    // Visibility and callback errors depend on params, so None and an empty list hold their places
    // until array_runtime fills them in.
    kt::put<"visible">(out, py::none());
    kt::put<"callback_exceptions">(out, py::list());
    return out;
}

// Returns the bound with a None record, or None with an error record when evaluating it raises. A
// wrong origin is a mistake of the caller and is raised as a ValueError, because that test stands
// outside the try block.
Resolved resolve_bound(py::handle self, py::handle params, py::handle origin, const GenContext& ctx) {
    const char* which = nullptr;
    if (kt::rich_equals(origin, py::str("min")))
        which = "min";
    else if (kt::rich_equals(origin, py::str("max")))
        which = "max";
    else
        kt::raise_value_error("'origin' should be 'min' or 'max'");
    // The second letter is enough to tell the two apart: "min" has 'i' there and "max" has 'a'. By
    // this point `which` can be nothing else.
    py::object constraint = setting(self, which[1] == 'i' ? "_min" : "_max");
    try {
        return Resolved{get_min_max(field_class(), constraint, params, py::none(), ctx), py::none()};
    } catch (py::error_already_set& e) {
        py::object error = caught_exception(e);
        py::object record = constraint_record(which, error);
        log_caught(error);
        return Resolved{py::none(), record};
    }
}

// Resolves the bound directly in C++ when the class's own handlers are in place, and otherwise
// goes through the Python method so that an override takes effect. Both names are tested because
// the min and max handlers forward to _handle_min_max_constraint, and replacing only that one must
// count as well.
Resolved bound_of(py::handle self, const char* handler, PyObject* own, const char* origin, py::handle params,
                  const GenContext& ctx) {
    if (kt::finds_own(self, kt::interned(handler), own) &&
        kt::finds_own(self, kt::interned<"_handle_min_max_constraint">(), g_array_handle_min_max))
        return resolve_bound(self, params, py::str(origin), ctx);
    return unpack_pair(self.attr(handler)(params, py::arg("entity_id") = ctx.entity_id,
                                          py::arg("entity_name") = ctx.entity_name,
                                          py::arg("workspace_id") = ctx.workspace_id));
}

// bool(a < b) with the values' own comparison; false where that fails (a list or a text has no order
// against a count, an array of two no truth): the warnings only inform, so such a bound is passed on
// as resolved without them rather than taking the description away.
bool fewer_rows(py::handle a, py::handle b) {
    try {
        return kt::rich_compare(a, b, Py_LT);
    } catch (py::error_already_set& e) {
        // KeyboardInterrupt and SystemExit do not derive from Exception, so they travel on instead
        // of being taken for a failed comparison.
        if (!e.matches(PyExc_Exception)) throw;
        return false;
    }
}

// Completes the static description with everything that depends on params. The error records are
// collected in a fixed order: those of the children first, then min, max and visible.
py::object array_runtime(py::handle self, py::handle name, py::handle params, const GenContext& ctx) {
    py::object spec = describe_node(self, name);
    py::object label = spec[py::str("ui_name")];
    py::list records;
    py::list items;
    py::object own_name = setting(self, "_name");
    // The rows are stored under the array's explicit name when it has one, and under its path
    // otherwise. With name "soil_rows" on an array at "layers", the children receive "soil_rows"
    // as the key of their rows.
    py::object rows_key = kt::truthy(own_name) ? own_name : obj(name);
    for (auto& [field_name, element] : public_children(self)) {
        py::object field = generate_node(element, field_name, params, ctx, rows_key);
        py::object description = field[py::str("parametrization")];
        items.append(description);
        // Only the message of a child's error is kept. The new entry carries the label and name of
        // the array, so the error is reported for the array as a whole. The default empty list
        // covers a child description without this key.
        py::object entries = description.attr("get")("callback_exceptions", py::list());
        for (py::handle entry : entries) records.append(exception_entry(label, name, entry[py::str("message")]));
    }
    Resolved lower = bound_of(self, "_handle_min_constraint", g_array_handle_min, "min", params, ctx);
    if (kt::truthy(lower.record)) records.append(lower.record);
    Resolved upper = bound_of(self, "_handle_max_constraint", g_array_handle_max, "max", params, ctx);
    if (kt::truthy(upper.record)) records.append(upper.record);
    Resolved visible = handle_visible_constraint(field_class(), setting(self, "_visible"), params, py::handle(), ctx);
    if (kt::truthy(visible.record)) records.append(visible.record);

    // __init__ stores a list here even when no default was given, so the length can be taken
    // without testing for None and is then 0.
    const Py_ssize_t defaults = kt::len(setting(self, "_default"));
    py::object count = py::int_(defaults);
    // The bounds are added to a copy, so the options dict that came with the static description
    // keeps its content.
    py::dict options = copy_dict(spec.attr("get")("options", py::dict()));
    // A missing bound and a bound that failed to resolve both arrive as None, and both leave the
    // option out.
    if (!lower.value.is_none()) {
        options["min"] = lower.value;
        // An array without defaults starts empty on purpose and gets no warning. With a minimum of
        // 3, two default rows warn and zero default rows do not. The bound is passed on in either
        // case.
        if (defaults > 0 && fewer_rows(count, lower.value))
            kt::warn("There are not enough default values provided for dynamic array `" + kt::text_of(label) +
                     "`. Default values: " + std::to_string(defaults) + ", minimum length " +
                     kt::text_of(lower.value) + ".");
    }
    if (!upper.value.is_none()) {
        options["max"] = upper.value;
        // No test for zero defaults is needed here: a maximum of 0 is not below a count of 0. With
        // a maximum of 2, three default rows warn and two do not.
        if (fewer_rows(upper.value, count))
            kt::warn("There are too many default values provided for dynamic array `" + kt::text_of(label) +
                     "`. Default values: " + std::to_string(defaults) + ", maximum length " +
                     kt::text_of(upper.value) + ".");
    }
    // These assignments replace the placeholders, and the children's static descriptions give way
    // to the ones generated with params.
    spec[py::str("arrayItems")] = items;
    spec[py::str("visible")] = visible.value;
    spec[py::str("options")] = options;
    spec[py::str("callback_exceptions")] = records;
    return runtime_description(spec, label_records(records, setting(self, "_ui_name"), name));
}

// The order matters, because the lambdas in declare_dynamic_array take their arguments in this
// same order. When present, origin comes right after params and, like the entity arguments, must
// be passed by keyword.
std::vector<kt::Param> array_handler_params(bool with_origin) {
    std::vector<kt::Param> params{kt::arg("self"), kt::arg("params").ann("Munch")};
    if (with_origin) params.push_back(kt::kwonly("origin").ann("str"));
    params.push_back(kt::kwonly("entity_id").ann("int"));
    params.push_back(kt::kwonly("entity_name").ann("str"));
    params.push_back(kt::kwonly("workspace_id").ann("int"));
    return params;
}

constexpr const char* kBoundReturns = "Tuple[Optional[float], Optional[dict]]";

}  // namespace

void declare_dynamic_array(py::module_& m) {
    py::object base = earlier("_AttrGroup");
    kt::ClassBuilder b(kModule, "DynamicArray");
    b.doc("Fields can be added under a dynamic array.\n\n"
          "The following fields are NOT allowed in a dynamic array: ActionButton, ChildEntityManager, DownloadButton, "
          "HiddenField, Image, OptimizationButton, SetParamsButton, Text.\n\n"
          "Example::\n\n"
          "    layers = DynamicArray('Layers')\n"
          "    layers.depth = NumberField('Depth')\n"
          "    layers.material = OptionField('Material', options=['steel', 'concrete'])\n");
    b.attr("_type", py::str("DynamicArray"));
    constexpr const char* bound = "Union[int, Lookup, FunctionLookup, Callable]";
    b.method(
        "__init__",
        {kt::arg("self"), kt::arg("ui_name").ann("str"), kt::arg("min", py::none()).ann(bound),
         kt::arg("max", py::none()).ann(bound), kt::arg("copylast", py::none()).ann("bool"),
         kt::arg("visible", py::bool_(true)).ann("Union[bool, BoolOperator, Lookup, FunctionLookup, Callable]"),
         kt::arg("default", py::none()).ann("List[dict]"), kt::kwonly("name", py::none()).ann("str"),
         kt::kwonly("description", py::none()).ann("str"), kt::kwonly("row_label", py::none()).ann("str")},
        [](py::handle self, py::handle ui_name, py::handle min, py::handle max, py::handle copylast, py::handle visible,
           py::handle default_rows, py::handle name, py::handle description, py::handle row_label) {
            // The starting point for super() is the class found by name, not type(self). With
            // type(self), a Python subclass would find this initializer again and recurse without
            // end.
            kt::super_attr(created_classes().defining_class("DynamicArray"), self, "__init__")();
            // The length limits and callbacks are checked before the settings are stored, so a
            // refused argument leaves none of them on the instance.
            check_max_length(row_label, "row_label", "DynamicArray", ui_name, 30);
            check_max_length(description, "description", "DynamicArray", ui_name, 200);
            for (py::handle cb : {visible, min, max}) check_field_callback(cb, ui_name);
            kt::set(self, "_ui_name", ui_name);
            kt::set(self, "_name", name);
            kt::set(self, "_description", description);
            kt::set(self, "_min", min);
            kt::set(self, "_max", max);
            kt::set(self, "_copylast", copylast);
            kt::set(self, "_visible", visible);
            // Each default row is serialized once, at construction, into a new list. None and an
            // empty list both end up as an empty list.
            py::list rows;
            if (kt::truthy(default_rows)) {
                py::object serialize = global<"_serialize_params">();
                for (py::handle row : default_rows) rows.append(serialize(row));
            }
            kt::set(self, "_default", rows);
            kt::set(self, "_row_label", row_label);
        },
        kt::MethodOptions{"", ":param ui_name: Name which is visible in the editor.\n"
                              ":param min: Minimum number of rows.\n"
                              ":param max: Maximum number of rows.\n"
                              ":param copylast: Copy the last row when the user presses the add button; takes "
                              "precedence over field defaults.\n"
                              ":param visible: Can be used when the visibility depends on other input fields.\n"
                              ":param default: Default values of the complete array, filled in before user "
                              "interaction.\n"
                              ":param name: The position of the parameter in the stored parameters.\n"
                              ":param description: Shown to the user as a tooltip (max. 200 characters).\n"
                              ":param row_label: Shown at each row with the row number appended (max. 30 "
                              "characters).\n"});
    // it refuses children and resolves nothing itself, but a walk must still run it for its refusals
    add_static_description(b, Purity::impure(),
                           [](py::handle self, py::handle name) { return array_static_description(self, name); });
    add_generate(
        b, Takes::NoDynamicArrayName, [](const GenerateCall& c) { return array_runtime(c.self, c.name, c.params, c.ctx); },
        "dict");
    // The function is kept so that bound_of can recognise it later; adding the method without
    // storing the result would take away the direct path.
    g_array_handle_min_max = add_own_method(
        b, "_handle_min_max_constraint", array_handler_params(true),
        [](py::handle self, py::handle params, py::handle origin, py::handle entity_id, py::handle entity_name,
           py::handle workspace_id) {
            return resolved_pair(resolve_bound(self, params, origin, {entity_id, entity_name, workspace_id}));
        },
        kt::MethodOptions{kBoundReturns});
    // The lambda outlives the loop, but it copies only a pointer to a string literal, which stays
    // valid for the whole program.
    for (const char* origin : {"min", "max"}) {
        PyObject* fn = add_own_method(
            b, std::string("_handle_") + origin + "_constraint", array_handler_params(false),
            [origin](py::handle self, py::handle params, py::handle entity_id, py::handle entity_name,
                     py::handle workspace_id) {
                // The shared handler is looked up on the instance, so a subclass that overrides it
                // changes both bounds at once.
                return kt::get<"_handle_min_max_constraint">(self)(
                    params, py::arg("origin") = origin, py::arg("entity_id") = entity_id,
                    py::arg("entity_name") = entity_name, py::arg("workspace_id") = workspace_id);
            },
            kt::MethodOptions{kBoundReturns});
        (std::string(origin) == "min" ? g_array_handle_min : g_array_handle_max) = fn;
    }
    py::object cls = b.build_plain(kt::bases(base));
    created_classes().bind(m, "DynamicArray", cls);
}

}  // namespace kalvos::parametrization

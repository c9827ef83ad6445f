// The single-line text field, the output field, the line break and the toggle. The output field and
// the line break are plain form nodes, not fields: they answer the node protocol on their own.
#include "form_internal.hpp"
#include "node_helpers.hpp"

namespace kalvos::parametrization {

namespace {

using nodes::ClassSlot;

// Filled at the end of each declare function, once the class is built. The constructors below read
// the slot only when an instance is made, so the class they name to super_attr exists by then.
ClassSlot g_text_field, g_boolean_field;
// Set in declare_output_field. The generate body compares it with what an instance resolves for
// that name, to tell whether the method is still the one declared here.
PyObject* g_handle_value = nullptr;  // OutputField._handle_value

// Takes a new reference, so the result can outlive the argument array it was read from.
py::object obj(py::handle h) { return py::reinterpret_borrow<py::object>(h); }

constexpr const char* kCommonDoc =
    ":param ui_name: See Field.\n"
    ":param name: See Field.\n";

// ---------------------------------------------------------------------------------------------------
// TextField

void declare_text_field(py::module_& m, py::handle field) {
    kt::ClassBuilder b(kModule, "TextField");
    b.attr("_type", py::str("text"));
    // The body reads its arguments by position in this list: a[0] is self, a[3] prefix, a[6]
    // visible, a[7] flex. A parameter inserted here shifts the indices after it.
    b.method(
        "__init__",
        {kt::arg("self"), kt::arg("ui_name").ann("str"), kt::arg("name", py::none()).ann("str"),
         kt::arg("prefix", py::none()).ann("str"), kt::kwonly("suffix", py::none()).ann("str"),
         kt::kwonly("default", py::none()).ann("str"), kt::kwonly("visible", py::bool_(true)).ann("VisibleType"),
         kt::kwonly("flex", py::none()).ann("int"), kt::kwonly("description", py::none()).ann("str")},
        [](const kt::Args& a) -> py::object {
            // An omitted default becomes the empty string before Field sees it, so the stored
            // default is text and not None: a field declared with just a ui_name describes itself
            // with the default "".
            py::object default_value = a[5].is_none() ? py::object(py::str("")) : obj(a[5]);
            // The lookup starts from TextField itself, not from the type of self. For an instance
            // of a subclass, starting from its own type would find this constructor again and
            // recurse.
            kt::super_attr(g_text_field.get(), a[0], "__init__")(
                py::arg("ui_name") = a[1], py::arg("name") = a[2], py::arg("prefix") = a[3], py::arg("suffix") = a[4],
                py::arg("default") = default_value, py::arg("flex") = a[7], py::arg("visible") = a[6],
                py::arg("description") = a[8]);
            return py::none();
        },
        kt::MethodOptions{"", std::string("Field for one line of text; its value is a string, the empty string when "
                                          "nothing is entered.\n\n") +
                                  kCommonDoc +
                                  ":param prefix: See Field.\n:param suffix: See Field.\n:param default: See Field.\n"
                                  ":param visible: See Field.\n:param flex: See Field.\n"
                                  ":param description: See Field.\n"});
    nodes::add_string_validation(b, "TextField value");
    nodes::add_static_description(
        b,
        [](const kt::Args& a) -> py::object {
            // Built from the declaration alone, without params. Visibility may depend on params,
            // so it is left as None here, and the exception list starts empty.
            py::handle self = a[0], name = a[1];
            py::dict out = nodes::field_description_head(self, name);
            nodes::put(out, "prefix", nodes::get(self, "_prefix"));
            nodes::put(out, "suffix", nodes::get(self, "_suffix"));
            nodes::put(out, "options", py::list());
            nodes::put(out, "default", nodes::get(self, "_default"));
            nodes::put(out, "flex", nodes::get(self, "_flex"));
            nodes::put(out, "visible", py::none());
            nodes::put(out, "callback_exceptions", py::list());
            return out;
        },
        true);
    nodes::add_generate(b, true, nodes::default_generate_of, "Dict[str, Any]");
    // Field supplies both the base and the metaclass, so the new class is created the same way
    // Field's own metaclass creates its subclasses.
    py::object cls = b.build(nodes::metaclass_of(field), kt::bases(field));
    // Has to follow the build and precede the first instance, because the constructor reads this
    // slot.
    g_text_field.set(cls);
    bind_name(m, "TextField", cls);
}

// ---------------------------------------------------------------------------------------------------
// OutputField

// True when the field is shown at all: exactly True, or a row list with a true entry.
bool any_visible(py::handle visible) {
    // Identity with the True singleton, not truthiness: a bare 1 or a non-empty text does not
    // count as visible. Within a list, rows are judged by truthiness, so [False, True] gives true,
    // while [False, False] and [] give false.
    if (visible.ptr() == Py_True) return true;
    if (!PyList_Check(visible.ptr())) return false;
    for (py::handle row : visible)
        if (nodes::truthy(row)) return true;
    return false;
}

py::list nones(Py_ssize_t count) {
    // A list created by size starts with unset slots, which must not reach Python code. The loop
    // therefore has to fill every one before the list is returned.
    py::list out(count);
    for (Py_ssize_t i = 0; i < count; ++i) out[static_cast<size_t>(i)] = py::none();
    return out;
}

bool is_plain_value(py::handle v) {
    // Compares exact types, so an instance of a subclass, such as an IntEnum member, is not plain.
    // bool needs its own entry because it is a subclass of int, which the exact comparison with
    // int would miss.
    PyTypeObject* t = Py_TYPE(v.ptr());
    return v.is_none() || t == &PyLong_Type || t == &PyFloat_Type || t == &PyUnicode_Type || t == &PyBool_Type;
}

// The stored value setting resolved for `params` (one value per row inside a dynamic array).
Resolved handle_value(py::handle self, py::handle params, py::handle dan, const GenContext& ctx) {
    // Read before the try block, so a failure to read the array's rows goes to the caller and does
    // not become a record on this field. Outside a dynamic array there are no rows.
    py::object rows = dan.is_none() ? py::object(py::list()) : read_key_path(params, dan);
    py::object setting = nodes::get(self, "_value");
    py::object value = py::none();
    py::object record = py::none();
    try {
        // The kit's own lookup classes are tested before the callable check, so an object of one
        // of them is evaluated through `_evaluate` and is not taken for an app callback.
        if (is_instance_of(setting, "RowLookup")) {
            py::list per_row;
            // A row lookup is evaluated once for each row, with the row itself as argument: three
            // rows give a list of three values, in row order.
            for (py::handle row : rows) per_row.append(nodes::get(setting, "_evaluate")(row));
            value = per_row;
        } else if (is_instance_of(setting, "BoolOperator") || is_instance_of(setting, "Lookup") ||
                   is_instance_of(setting, "FunctionLookup")) {
            // These three kinds see the whole params and give one result, which is spread over the
            // rows further down if the field sits in a dynamic array.
            value = nodes::get(setting, "_evaluate")(py::arg("params") = params);
        } else if (PyCallable_Check(setting.ptr())) {
            value = call_app_callback(setting, params, ctx);
        } else if (is_plain_value(setting)) {
            value = setting;
        } else {
            // A setting of an unsupported kind is a mistake in the declaration. It raises from
            // inside the try block, and the first test in the handler passes it on, so it is not
            // turned into a record.
            PyErr_SetNone(PyExc_NotImplementedError);
            throw py::error_already_set();
        }
    } catch (py::error_already_set& e) {
        // The order of these tests matters: NotImplementedError leaves at once, a missing
        // parameter is swallowed, and what remains is treated as an app error.
        if (e.matches(PyExc_NotImplementedError)) throw;
        if (e.matches(param_not_found_error())) {
            value = py::none();  // a missing lookup target shows nothing, silently
        } else {
            // An app error costs only this field's value: it is logged and kept as a record with
            // the origin "value", the value becomes None, and the rest of the description can
            // still be built.
            py::object error = nodes::caught_exception(e);
            record = constraint_record("value", error);
            log_caught(error);
            value = py::none();
        }
    }
    // Without a dynamic array the value stands for the field as a whole, so a list is returned as
    // it is, with no check of its length.
    if (dan.is_none()) return Resolved{value, record};
    const Py_ssize_t count = static_cast<Py_ssize_t>(py::len(rows));
    // A single value is shown on every row: 5 with three rows becomes [5, 5, 5]. The None left by
    // a failed evaluation is spread the same way, so the result has one entry per row.
    if (!PyList_Check(value.ptr())) {
        py::list repeated(count);
        for (Py_ssize_t i = 0; i < count; ++i) repeated[static_cast<size_t>(i)] = value;
        return Resolved{repeated, record};
    }
    // A list counts as one value per row only if its length fits. Two values for three rows cannot
    // be matched up, so after the warning the result is [None, None, None]. Any record made
    // earlier is still returned.
    if (PyList_GET_SIZE(value.ptr()) == count) return Resolved{value, record};
    kt::warn("The (evaluated) value of OutputField '" + text_of(nodes::get(self, "_ui_name")) +
             "' does not have the correct amount of rows and will be ignored.");
    return Resolved{nones(count), record};
}

void declare_output_field(py::module_& m) {
    kt::ClassBuilder b(kModule, "OutputField");
    b.attr("_type", py::str("output"));
    b.method(
        "__init__",
        {kt::arg("self"), kt::arg("ui_name").ann("str"), kt::kwonly("value", py::none()).ann("ValueType"),
         kt::kwonly("prefix", py::none()).ann("str"), kt::kwonly("suffix", py::none()).ann("str"),
         kt::kwonly("visible", py::bool_(true)).ann("VisibleType"), kt::kwonly("flex", py::none()).ann("int"),
         kt::kwonly("description", py::none()).ann("str")},
        [](const kt::Args& a) -> py::object {
            py::handle self = a[0], ui_name = a[1];
            // The checks come before the first assignment, so a declaration they refuse leaves no
            // attributes set by this constructor. The description is checked against a length of
            // 200.
            check_max_length(a[7], "description", "field", ui_name, 200);
            // Both settings that may be callbacks, visible and value, are checked at declaration,
            // long before the generate body calls them.
            check_field_callback(a[5], ui_name);
            check_field_callback(a[2], ui_name);
            // The class has no Field base, so there is no parent constructor to call, and the
            // attributes read by the description and generate bodies are set here directly.
            self.attr("_ui_name") = ui_name;
            self.attr("_description") = a[7];
            self.attr("_prefix") = a[3];
            self.attr("_suffix") = a[4];
            self.attr("_flex") = a[6];
            self.attr("_value") = a[2];
            self.attr("_visible") = a[5];
            return py::none();
        },
        kt::MethodOptions{"",
                          "Presents a value in the interface, either fixed in the declaration or calculated. An output "
                          "field has no entry in the parameter set.\n\n"
                          ":param ui_name: See Field.\n"
                          ":param value: The value shown: a number, text or boolean, or a calculated value: a lookup "
                          "such as Lookup('field_1'), a boolean operator, a function or row lookup, or a callback "
                          "called with params, entity_id, entity_name and workspace_id as keyword arguments, e.g. "
                          "def get_value(params, entity_id, **kwargs), passed as value=get_value.\n"
                          ":param prefix: See Field.\n:param suffix: See Field.\n:param visible: See Field.\n"
                          ":param flex: See Field.\n:param description: See Field.\n"});
    nodes::add_static_description(
        b,
        [](const kt::Args& a) -> py::object {
            py::handle self = a[0], name = a[1];
            py::dict out;
            // There is no "default" or "options" entry, since the user enters nothing here. The
            // None for "value" and "visible" and the empty exception list are replaced by the
            // generate body.
            nodes::put(out, "name", name);
            nodes::put(out, "description", nodes::get(self, "_description"));
            nodes::put(out, "parametrization_path", name);
            nodes::put(out, "type", nodes::get(self, "_type"));
            nodes::put(out, "value", py::none());
            nodes::put(out, "ui_name", nodes::get(self, "_ui_name"));
            nodes::put(out, "prefix", nodes::get(self, "_prefix"));
            nodes::put(out, "suffix", nodes::get(self, "_suffix"));
            nodes::put(out, "flex", nodes::get(self, "_flex"));
            nodes::put(out, "visible", py::none());
            nodes::put(out, "callback_exceptions", py::list());
            return out;
        },
        true);
    nodes::add_generate(
        b, true,
        [](const kt::Args& a) -> py::object {
            py::handle self = a[kSelf], name = a[kName], params = a[kParams], dan = a[kDynamicArrayName];
            const GenContext ctx = context_of(a);
            py::object description = describe_node(self, name);
            py::list records;
            // Visibility is settled first because it decides whether the value is evaluated at
            // all. Its own failure, if any, becomes the first record.
            Resolved visible =
                handle_visible_constraint(nodes::global("Field"), nodes::get(self, "_visible"), params, dan, ctx);
            if (nodes::truthy(visible.record)) records.append(visible.record);
            py::object value;
            // A hidden field does not evaluate its value, so its callback is not run and can add
            // no record. In a dynamic array one visible row is enough to evaluate the value for
            // all rows.
            if (any_visible(visible.value)) {
                Resolved resolved;
                // While the method is the one declared below, its C++ body is called directly.
                // Otherwise the replacement is called with the Python signature, context values as
                // keywords, and must return a (value, record) pair.
                if (nodes::finds(self, "_handle_value", g_handle_value)) {
                    resolved = handle_value(self, params, dan, ctx);
                } else {
                    resolved = unpack_pair(nodes::get(self, "_handle_value")(
                        params, dan, py::arg("entity_id") = ctx.entity_id, py::arg("entity_name") = ctx.entity_name,
                        py::arg("workspace_id") = ctx.workspace_id));
                }
                if (nodes::truthy(resolved.record)) records.append(resolved.record);
                value = resolved.value;
            } else if (PyList_Check(visible.value.ptr())) {
                // With every row hidden the value still has one entry per row, so it lines up with
                // the visibility list: [False, False] goes with [None, None].
                value = nones(PyList_GET_SIZE(visible.value.ptr()));
            } else {
                value = py::none();
            }
            // Overwrites the placeholders of the static description with what was resolved for
            // these params.
            description[py::str("value")] = value;
            description[py::str("visible")] = visible.value;
            description[py::str("callback_exceptions")] = records;
            py::dict out;
            nodes::put(out, "parametrization", description);
            // The description carries the records as they were made, while the outer list carries
            // them labelled with the field's ui_name and name, so a caller can tell which field
            // they belong to.
            nodes::put(out, "callback_exceptions", nodes::label_records(records, nodes::get(self, "_ui_name"), name));
            return out;
        },
        "Dict[str, Any]");
    // Created as a function object first, and not added through b.method, because the same object
    // has to be both kept for comparison and attached to the class.
    py::object handle = b.function(
        "_handle_value",
        {kt::arg("self"), kt::arg("params").ann("Munch"), kt::arg("dynamic_array_name", py::none()).ann("str"),
         kt::kwonly("entity_id").ann("int"), kt::kwonly("entity_name").ann("str"), kt::kwonly("workspace_id").ann("int")},
        [](const kt::Args& a) -> py::object {
            // GenContext is filled by position: entity_id, entity_name, workspace_id, in the order
            // of the keyword-only parameters above.
            Resolved r = handle_value(a[0], a[1], a[2], GenContext{a[3], a[4], a[5]});
            return py::make_tuple(r.value, r.record);
        },
        kt::MethodOptions{"Tuple[Union[list, Any], Optional[dict]]"});
    // Kept through nodes::kept, since a plain pointer holds no reference by itself. If a different
    // object were attached on the next line, the comparison in the generate body would no longer
    // match.
    g_handle_value = nodes::kept(handle);
    b.attr("_handle_value", handle);
    bind_name(m, "OutputField", b.build_plain());
}

// ---------------------------------------------------------------------------------------------------
// LineBreak

void declare_line_break(py::module_& m) {
    kt::ClassBuilder b(kModule, "LineBreak");
    b.attr("_type", py::str("lineBreak"));
    // Takes nothing but self and stores nothing: the class attribute `_type` is all that the
    // description needs.
    b.method(
        "__init__", {kt::arg("self")}, [](const kt::Args&) -> py::object { return py::none(); },
        kt::MethodOptions{"None",
                          "Forces the input fields that follow onto the next row, for a cleaner layout of the "
                          "editor.\n\n"
                          "Example::\n\n"
                          "    field_1 = NumberField()\n"
                          "    new_line = LineBreak()\n"
                          "    field_2 = NumberField()  # starts a new row\n"});
    nodes::add_static_description(
        b,
        [](const kt::Args& a) -> py::object {
            py::dict out;
            // The type is the only entry. A line break has no ui_name, value or visibility, and
            // even its name is left out.
            nodes::put(out, "type", nodes::get(a[0], "_type"));
            return out;
        },
        true);
    nodes::add_generate(
        b, true,
        [](const kt::Args& a) -> py::object {
            // Returns the same two keys as the output field's generate body, so a caller can treat
            // both nodes alike. Nothing is evaluated here, hence the empty exception list.
            py::dict out;
            nodes::put(out, "parametrization", describe_node(a[kSelf], a[kName]));
            nodes::put(out, "callback_exceptions", py::list());
            return out;
        },
        "Dict[str, Any]");
    bind_name(m, "LineBreak", b.build_plain());
}

// ---------------------------------------------------------------------------------------------------
// BooleanField

void declare_boolean_field(py::module_& m, py::handle field) {
    kt::ClassBuilder b(kModule, "BooleanField");
    b.attr("_type", py::str("toggle"));
    // Made as a loose function so that it can be wrapped before it is attached to the class below.
    py::object init = b.function(
        "__init__",
        {kt::arg("self"), kt::arg("ui_name").ann("str"), kt::arg("name", py::none()).ann("str"),
         kt::kwonly("default", py::none()).ann("bool"), kt::kwonly("visible", py::bool_(true)).ann("VisibleType"),
         kt::kwonly("flex", py::none()).ann("int"), kt::kwonly("always_available", py::bool_(false)).ann("bool"),
         kt::kwonly("description", py::none()).ann("str")},
        [](const kt::Args& a) -> py::object {
            // An omitted default becomes False, so the toggle starts as a real boolean, the only
            // kind of value its validation accepts.
            py::object default_value = a[3].is_none() ? py::object(py::bool_(false)) : obj(a[3]);
            // a[6], always_available, is accepted by the signature but not handed on, so it has no
            // influence on the field.
            kt::super_attr(g_boolean_field.get(), a[0], "__init__")(
                py::arg("ui_name") = a[1], py::arg("name") = a[2], py::arg("default") = default_value,
                py::arg("flex") = a[5], py::arg("visible") = a[4], py::arg("description") = a[7]);
            return py::none();
        },
        kt::MethodOptions{"", std::string("On/off input; its value is False or True.\n\n") + kCommonDoc +
                                  ":param default: See Field.\n:param visible: See Field.\n:param flex: See Field.\n"
                                  ":param always_available: Deprecated.\n:param description: See Field.\n"});
    // The 6 is the position of always_available counting self as 0: self, ui_name, name, default,
    // visible, flex, always_available. It must be adjusted if a parameter is added or moved before
    // it.
    b.attr("__init__", nodes::removed_argument(init, "always_available", 6));
    b.method(
        "_specific_validation",
        {kt::arg("self"), kt::arg("value").ann("Any"), kt::arg("params", py::none()).ann("Union[dict, Munch]")},
        [](const kt::Args& a) -> py::object {
            // Only True and False pass. The integers 0 and 1 are refused, although they compare
            // equal to them in Python.
            if (!PyBool_Check(a[1].ptr())) nodes::raise_wrong_kind("Value", a[1], "a boolean");
            return py::none();
        },
        kt::MethodOptions{"None"});
    nodes::add_static_description(
        b,
        [](const kt::Args& a) -> py::object {
            py::handle self = a[0], name = a[1];
            py::dict out = nodes::field_description_head(self, name);
            nodes::put(out, "options", py::list());
            nodes::put(out, "default", nodes::get(self, "_default"));
            nodes::put(out, "flex", nodes::get(self, "_flex"));
            // A constant: the entry stays in the description, but it does not reflect the
            // constructor's argument.
            nodes::put(out, "alwaysAvailable", py::bool_(false));
            nodes::put(out, "visible", py::none());
            nodes::put(out, "callback_exceptions", py::list());
            return out;
        },
        true);
    nodes::add_generate(b, true, nodes::default_generate_of, "Dict[str, Any]");
    py::object cls = b.build(nodes::metaclass_of(field), kt::bases(field));
    g_boolean_field.set(cls);
    bind_name(m, "BooleanField", cls);
    // A second name for the same class object, not a subclass, so an isinstance test gives the
    // same answer under either name.
    bind_name(m, "ToggleButton", cls);
}

}  // namespace

void declare_text_output_boolean_fields(py::module_& m) {
    // Comes first, so that the module is bound before the declarations look anything up. Field
    // must already have been created, as two of the four classes derive from it.
    nodes::bind_module(m);
    py::object field = nodes::earlier("Field");
    declare_text_field(m, field);
    declare_output_field(m);
    declare_line_break(m);
    declare_boolean_field(m, field);
}

}  // namespace kalvos::parametrization

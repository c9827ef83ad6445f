// The output field and the line break: plain form nodes, not fields, that answer the node protocol
// on their own. An output field shows a fixed or calculated value and has no entry in the parameters.
#include "field_family.hpp"

namespace kalvos::parametrization {

namespace {

// Set once by declare_output_field and compared in output_generate to tell whether a field still
// uses the kit's method.
PyObject* g_handle_value = nullptr;  // OutputField._handle_value, registered

// True when the field is shown at all: exactly True, or a row list with a true entry.
bool any_visible(py::handle visible) {
    // A single value counts by identity, so 1 or a non-empty text does not show the field, whereas
    // the entries of a row list count by their truth. An empty list gives false.
    if (visible.ptr() == Py_True) return true;
    if (!PyList_Check(visible.ptr())) return false;
    for (py::handle row : visible)
        if (kt::truthy(row)) return true;
    return false;
}

py::list repeated(Py_ssize_t count, py::handle value) {
    py::list out(count);
    // The new list has empty slots and PyList_SET_ITEM steals a reference, so each slot needs a
    // new one. The rows all share the same object; a count of 0 gives an empty list.
    for (Py_ssize_t i = 0; i < count; ++i) PyList_SET_ITEM(out.ptr(), i, Py_NewRef(value.ptr()));
    return out;
}

bool is_plain_value(py::handle v) {
    // The types are compared exactly, so an instance of a subclass, such as an IntEnum member, is
    // not plain and handle_value refuses it.
    PyTypeObject* t = Py_TYPE(v.ptr());
    return v.is_none() || t == &PyLong_Type || t == &PyFloat_Type || t == &PyUnicode_Type || t == &PyBool_Type;
}

// The stored value setting resolved for `params` (one value per row inside a dynamic array).
Resolved handle_value(py::handle self, py::handle params, py::handle dan, const GenContext& ctx) {
    // Read before the try block, so an error while finding the array reaches the caller instead of
    // becoming a callback record. Outside an array, `dan` is Python's None and there are no rows.
    py::object rows = dan.is_none() ? py::object(py::list()) : read_key_path(params, dan);
    py::object setting = kt::get<"_value">(self);
    py::object value = py::none();
    py::object record = py::none();
    try {
        // Tested first because a RowLookup is evaluated against each row in turn, while the other
        // operands get the whole parameter set once.
        if (is_kind(setting, OperandKind::RowLookup)) {
            py::list per_row;
            for (py::handle row : rows) per_row.append(kt::get<"_evaluate">(setting)(row));
            value = per_row;
        } else if (kind_among(setting, {OperandKind::BoolOperator, OperandKind::Lookup, OperandKind::FunctionLookup}) !=
                   OperandKind::Plain) {
            // Goes through the attribute, so an app's override of `_evaluate` is called too. The
            // keyword requires that its parameter be named `params`.
            value = kt::get<"_evaluate">(setting)(py::arg("params") = params);
        } else if (is_callable(setting)) {
            // Comes after the operand tests, so an operand whose class is also callable is
            // evaluated and not treated as a callback.
            value = call_app_callback(setting, params, ctx);
        } else if (is_plain_value(setting)) {
            value = setting;
        } else {
            kt::raise_not_implemented();
        }
    } catch (py::error_already_set& e) {
        // Passed on to the caller, which covers the refusal of an unsupported setting just above
        // as well as the same error raised by a callback.
        if (e.matches(PyExc_NotImplementedError)) throw;
        if (e.matches(global<"_ParamNotFoundError">())) {
            value = py::none();  // a missing lookup target shows nothing, silently
        } else {
            // Other errors become a record for the form and a log entry, and the value falls back
            // to None, so one failing callback does not stop the description from being built.
            py::object error = caught_exception(e);
            record = constraint_record("value", error);
            log_caught(error);
            value = py::none();
        }
    }
    // Outside an array the value is returned as it is, even when it is a list.
    if (dan.is_none()) return Resolved{value, record};
    const Py_ssize_t count = static_cast<Py_ssize_t>(py::len(rows));
    // A single value is spread over the rows: 7 with three rows gives [7, 7, 7]. After a caught
    // error, the None set above is spread in the same way.
    if (!PyList_Check(value.ptr())) return Resolved{repeated(count, value), record};
    // A list is taken as one value per row if its length fits. A list of two for three rows falls
    // through to the warning and yields three Nones.
    if (PyList_GET_SIZE(value.ptr()) == count) return Resolved{value, record};
    kt::warn("The (evaluated) value of OutputField '" + kt::text_of(kt::get<"_ui_name">(self)) +
             "' does not have the correct amount of rows and will be ignored.");
    return Resolved{repeated(count, Py_None), record};
}

// The part of the description that does not depend on the parameters. `value`, `visible` and
// `callback_exceptions` are placeholders that output_generate overwrites.
py::object output_static(py::handle self, py::handle name) {
    py::dict out;
    kt::put<"name">(out, name);
    kt::put<"description">(out, kt::get<"_description">(self));
    kt::put<"parametrization_path">(out, name);
    kt::put<"type">(out, kt::get<"_type">(self));
    kt::put<"value">(out, py::none());
    kt::put<"ui_name">(out, kt::get<"_ui_name">(self));
    kt::put<"prefix">(out, kt::get<"_prefix">(self));
    kt::put<"suffix">(out, kt::get<"_suffix">(self));
    kt::put<"flex">(out, kt::get<"_flex">(self));
    kt::put<"visible">(out, py::none());
    kt::put<"callback_exceptions">(out, py::list());
    return out;
}

// Builds the full description: the static part, then the visibility, then the value if some part
// of the field is shown. Errors from both steps are collected in one list, visibility first.
py::object output_generate(const GenerateCall& c) {
    // Goes through the node protocol, so keys added by an app's `_generate_entity_type` stay in
    // the result.
    py::object description = describe_node(c.self, c.name);
    py::list records;
    Resolved visible = handle_visible_constraint(field_class(), kt::get<"_visible">(c.self), c.params,
                                                 c.dynamic_array_name, c.ctx);
    if (kt::truthy(visible.record)) records.append(visible.record);
    py::object value;
    // The value is resolved only if the field is visible somewhere, so a callback of a hidden
    // field does not run. One visible row is enough for the values of all rows to be computed.
    if (any_visible(visible.value)) {
        Resolved resolved;
        // With the kit's method still in place, the native function is called without building
        // Python arguments or a result pair. An override is called with the declared signature and
        // has to return a pair for unpack_pair.
        if (kt::finds_own(c.self, kt::interned<"_handle_value">(), g_handle_value)) {
            resolved = handle_value(c.self, c.params, c.dynamic_array_name, c.ctx);
        } else {
            resolved = unpack_pair(kt::get<"_handle_value">(c.self)(
                c.params, c.dynamic_array_name, py::arg("entity_id") = c.ctx.entity_id,
                py::arg("entity_name") = c.ctx.entity_name, py::arg("workspace_id") = c.ctx.workspace_id));
        }
        if (kt::truthy(resolved.record)) records.append(resolved.record);
        value = resolved.value;
    } else if (PyList_Check(visible.value.ptr())) {
        // One None per row, so that the value list keeps the length of the visibility list.
        value = repeated(PyList_GET_SIZE(visible.value.ptr()), Py_None);
    } else {
        value = py::none();
    }
    description[py::str("value")] = value;
    description[py::str("visible")] = visible.value;
    description[py::str("callback_exceptions")] = records;
    py::dict out;
    kt::put<"parametrization">(out, description);
    // The records appear twice in the result: as collected inside the description, and here
    // labelled with the field's title and name.
    kt::put<"callback_exceptions">(out, label_records(records, kt::get<"_ui_name">(c.self), c.name));
    return out;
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
        [](py::handle self, py::handle ui_name, py::handle value, py::handle prefix, py::handle suffix,
           py::handle visible, py::handle flex, py::handle description) {
            // The checks come before the first attribute is set, so a refused argument leaves
            // nothing stored on the instance. A description is limited to 200.
            check_max_length(description, "description", "field", ui_name, 200);
            check_field_callback(visible, ui_name);
            check_field_callback(value, ui_name);
            kt::set(self, "_ui_name", ui_name);
            kt::set(self, "_description", description);
            kt::set(self, "_prefix", prefix);
            kt::set(self, "_suffix", suffix);
            kt::set(self, "_flex", flex);
            kt::set(self, "_value", value);
            kt::set(self, "_visible", visible);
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
    // Declared pure because output_static reads nothing but the name and the field's own
    // attributes.
    add_static_description(b, Purity::pure(), output_static);
    // The table with an array name is chosen because output_generate needs the name to resolve
    // visibility and value per row.
    add_generate(b, Takes::DynamicArrayName, output_generate, "Dict[str, Any]");
    // The registered method is remembered for the test in output_generate, so it must be the one
    // put into this class.
    g_handle_value = add_own_method(
        b, "_handle_value",
        {kt::arg("self"), kt::arg("params").ann("Munch"), kt::arg("dynamic_array_name", py::none()).ann("str"),
         kt::kwonly("entity_id").ann("int"), kt::kwonly("entity_name").ann("str"), kt::kwonly("workspace_id").ann("int")},
        [](py::handle self, py::handle params, py::handle dynamic_array_name, py::handle entity_id,
           py::handle entity_name, py::handle workspace_id) {
            // Turns the native result into the Python pair that the signature declares, which is
            // the shape unpack_pair reads from an override.
            return resolved_pair(handle_value(self, params, dynamic_array_name, {entity_id, entity_name, workspace_id}));
        },
        kt::MethodOptions{"Tuple[Union[list, Any], Optional[dict]]"});
    bind_name(m, "OutputField", b.build_plain());
}

void declare_line_break(py::module_& m) {
    kt::ClassBuilder b(kModule, "LineBreak");
    b.attr("_type", py::str("lineBreak"));
    b.method(
        "__init__", {kt::arg("self")}, [](py::handle /*self*/) {},
        kt::MethodOptions{"None",
                          "Forces the input fields that follow onto the next row, for a cleaner layout of the "
                          "editor.\n\n"
                          "Example::\n\n"
                          "    field_1 = NumberField()\n"
                          "    new_line = LineBreak()\n"
                          "    field_2 = NumberField()  # starts a new row\n"});
    // The description holds the type alone, without a name or title, since a line break shows
    // nothing of its own.
    add_static_description(b, Purity::pure(), [](py::handle self, py::handle /*name*/) {
        py::dict out;
        kt::put<"type">(out, kt::get<"_type">(self));
        return out;
    });
    // Takes an array name as well, so that a line break can be called like a field, inside a
    // dynamic array too.
    add_generate(b, Takes::DynamicArrayName, static_only_generate, "Dict[str, Any]");
    bind_name(m, "LineBreak", b.build_plain());
}

}  // namespace

void declare_output_fields(py::module_& m) {
    declare_output_field(m);
    declare_line_break(m);
}

}  // namespace kalvos::parametrization

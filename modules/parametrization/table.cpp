// Table: a field whose value is a list of rows, its columns ordinary value and choice fields. The
// column rules run on every description; settings a table ignores are warned about, not removed.
#include "form_core.hpp"

namespace kalvos::parametrization {

namespace {

using Column = Child;

// Exact class membership in the table's `_SUPPORTED_FIELDS`, warned about when it fails.
bool supported(py::handle self, const Column& c) {
    // Read through the instance, so a subclass of Table can replace the set. Because the exact
    // type is looked up, a subclass of TextField is not accepted unless it is added to the set
    // itself.
    py::object kinds = kt::get<"_SUPPORTED_FIELDS">(self);
    py::handle kind = reinterpret_cast<PyObject*>(Py_TYPE(c.node.ptr()));
    if (kt::contains(kinds, kind)) return true;
    kt::warn("Field of type '" + kt::text_of(kind) + "' not allowed in a table, '" + kt::text_of(c.key) +
             "' will be ignored.");
    return false;
}

// Path "page.table" and key "period" give "page.table.period".
std::string column_path(py::handle path, py::handle key) { return kt::text_of(path) + "." + kt::text_of(key); }

// Shared by check_column, which looks at the declared options, and runtime, which looks at the
// generated ones.
void warn_numeric_options(py::handle path, py::handle key) {
    kt::warn("Consider fixing field '" + column_path(path, key) +
             "': Using a number as an option value within a table can lead to unexpected behavior when "
             "copy-pasting data. Using a string value instead will behave most robust.");
}

bool is_select(py::handle field) { return is_instance_of(field, kt::interned<"_SelectField">()); }

// Holds the rules whose breach raises and so stops the whole description, plus the warning about
// numeric options. Settings that are merely ignored are handled in validate_column.
void check_column(const Column& c, py::handle path) {
    // A column without `_name` is treated like one with None. "planet" passes, "planet.name" is
    // refused, and None or an empty name skips the test.
    py::object own_name = kt::get_or(c.node, "_name", Py_None);
    if (kt::truthy(own_name) && kt::contains(own_name, kt::interned<".">()))
        kt::raise_value_error("Setting 'name' using dot-notation of a field within a table is not supported. Please fix "
                              "field '" + column_path(path, c.key) + "'.");
    if (is_instance_of(c.node, kt::interned<"OptionField">()) &&
        kt::truthy(kt::get_or(c.node, "_autoselect_single_option", Py_False)))
        kt::raise_value_error("Setting 'autoselect_single_option=True' for an OptionField within a table is not "
                              "supported. Please fix field '" + column_path(path, c.key) + "'.");
    // Past this point the code reads `_options`, so columns that are not select fields leave here.
    if (!is_select(c.node)) return;
    for (py::handle element : kt::get<"_options">(c.node)) {
        if (is_number(kt::get<"value">(element))) {
            warn_numeric_options(path, c.key);
            // Leaves at the first number, so a column with options 1, 2 and 3 gives one warning,
            // not three.
            return;
        }
    }
}

// Warns about settings that have no effect on a column and changes nothing on the field. It is
// reached from Python with just the column's name, so it looks the field up again, and its
// messages show the bare name, not the full path.
void validate_column(py::handle self, py::handle field_name) {
    py::object field = kt::getitem(attrs_of(self), field_name);
    const std::string key = kt::text_of(field_name);
    py::object default_value = kt::get_or(field, "_default", Py_None);
    auto differs = [&](py::handle other) {
        // Uses Python's != and not identity, so equal but distinct objects, such as two empty
        // strings, count as the same.
        return kt::rich_compare(default_value, other, Py_NE);
    };
    // None, False and "" count as no default. The empty string is needed because TextField and
    // TextAreaField replace a missing default by "" on construction; without it, a text column
    // with no default would be warned about.
    if (differs(Py_None) && differs(Py_False) && differs(py::str("")))
        kt::warn("Setting default values of a field within a table is not supported. Default of table field '" + key +
                 "' will be ignored.");
    if (!kt::get_or(field, "_flex", Py_None).is_none())
        kt::warn("Setting a flex value of a field within a table is not supported. Flex of table field '" + key +
                 "' will be ignored.");
    // Tested against None and not for truth, so a minimum of 0 is noticed too.
    if (!kt::get_or(field, "_min", Py_None).is_none())
        kt::warn("Setting a minimum value of a field within a table is not supported. Min. boundary of table field '" +
                 key + "' will be ignored.");
    if (!kt::get_or(field, "_max", Py_None).is_none())
        kt::warn("Setting a maximum value of a field within a table is not supported. Max. boundary of table field '" +
                 key + "' will be ignored.");
    // An identity test, so the constraint is neither evaluated nor converted to a boolean.
    // Anything but True itself, including False or a callback, brings the warning.
    if (kt::get_or(field, "_visible", Py_True).ptr() != Py_True)
        kt::warn("Setting visibility of a field within a table is not supported. Visibility of table field '" + key +
                 "' will be ignored.");
    if (!is_select(field)) return;
    // No early exit here: two options with a visibility setting give two warnings with the same
    // text.
    for (py::handle element : kt::get<"_options">(field))
        if (kt::get_or(element, "_visible", Py_True).ptr() != Py_True)
            kt::warn("Setting visibility of an OptionListElement within a table is not supported. Visibility of table "
                     "field '" + key + "' options will be ignored.");
}

// Handles the columns in declared order. For one column, the type test comes first, then the rules
// that raise, then its description, then the warnings, so a refused column is neither described
// nor checked for ignored settings.
py::object static_description(py::handle self, py::handle path) {
    py::list columns;
    for (const Column& c : public_children(self)) {
        // An unsupported field is left out of the columns and the rest of the table is still
        // described.
        if (!supported(self, c)) continue;
        check_column(c, path);
        columns.append(describe_node(c.node, c.key));
        // Called as a Python attribute and not as the C++ function, so a subclass that overrides
        // `_validate_column` is respected.
        kt::get<"_validate_column">(self)(c.key);
    }
    // Counts accepted columns, so a table holding nothing but unsupported fields is warned about
    // as well.
    if (PyList_GET_SIZE(columns.ptr()) == 0) kt::warn("No columns defined on table '" + kt::text_of(path) + "'!");
    py::dict out;
    kt::put<"name">(out, name_or_path(kt::get<"_name">(self), path));
    kt::put<"description">(out, kt::get<"_description">(self));
    kt::put<"parametrization_path">(out, path);
    kt::put<"type">(out, kt::get<"_type">(self));
    kt::put<"ui_name">(out, kt::get<"_ui_name">(self));
    kt::put<"options">(out, py::list());
    kt::put<"default">(out, kt::get<"_default">(self));
    kt::put<"column_fields">(out, columns);
    // "visible" and the exception list are empty here; runtime overwrites both, along with
    // "column_fields", once parameter values are known.
    kt::put<"visible">(out, py::none());
    kt::put<"callback_exceptions">(out, py::list());
    return out;
}

// Starts from the table's static description and replaces what depends on parameter values: the
// columns, the visibility and the exceptions. Errors raised for individual columns are gathered on
// the table.
py::object runtime(const GenerateCall& call) {
    py::object spec = describe_node(call.self, call.name);
    py::object label = spec[py::str("ui_name")];
    py::list records, columns;
    // Filters with the same test as the static description, so both hold the same columns as long
    // as the set of supported types is unchanged.
    for (const Column& c : public_children(call.self)) {
        if (!supported(call.self, c)) continue;
        py::object result = generate_node(c.node, c.key, call.params, call.ctx, call.dynamic_array_name);
        py::object description = result[py::str("parametrization")];
        columns.append(description);
        if (is_select(c.node)) {
            for (py::handle option : description[py::str("options")]) {
                if (!PyDict_Check(option.ptr())) continue;  // one list per row
                // Held: the number test may run app code (the value's __class__) that changes the option.
                py::object value = kt::dict_get(option, kt::interned<"value">());
                // The handle is empty when the option has no "value" key, so this is tested before
                // the number test.
                if (value && is_number(value)) {
                    warn_numeric_options(call.name, c.key);
                    // Ends the option loop for this column after the first number, as check_column
                    // does for declared options.
                    break;
                }
            }
        }
        // A column description may lack the key; the empty list then makes the next loop do
        // nothing.
        py::object entries = description.attr("get")("callback_exceptions", py::list());
        // Takes just the message from a column's entry and wraps it with the table's label and
        // name, so the error is reported against the table and not the column.
        for (py::handle entry : entries) records.append(exception_entry(label, call.name, entry[py::str("message")]));
    }
    // Evaluated after the columns, so a failure in the table's own visibility comes last in the
    // records.
    Resolved visible = handle_visible_constraint(field_class(), kt::get<"_visible">(call.self), call.params,
                                                 call.dynamic_array_name, call.ctx);
    if (kt::truthy(visible.record)) records.append(visible.record);
    // Assigning to a key that is already in a dict keeps its position, so the key order stays that
    // of static_description.
    spec[py::str("column_fields")] = columns;
    spec[py::str("visible")] = visible.value;
    spec[py::str("callback_exceptions")] = records;
    py::list entries;
    // Within a dynamic array the separate entries stay empty, while the records themselves are
    // still present in the description's "callback_exceptions".
    if (call.dynamic_array_name.is_none()) entries = label_records(records, kt::get<"_ui_name">(call.self), call.name);
    return runtime_description(spec, entries);
}

}  // namespace

// Needs Field, _AttrGroup and the six column classes to be declared first, since all are looked up
// while this runs.
void declare_table(py::module_& m) {
    py::object field = earlier("Field");
    py::object group = earlier("_AttrGroup");
    kt::ClassBuilder b(kModule, "Table");
    b.doc("Table input: its value is a list of rows, each a dictionary keyed by the columns' names.\n\n"
          "Example::\n\n"
          "    table = Table('Input table')\n"
          "    table.name = TextField('Planet')\n"
          "    table.period = NumberField('Orbital period', suffix='years')\n"
          "    table.eccentricity = NumberField('Orbital eccentricity', num_decimals=3)\n\n"
          "With default content::\n\n"
          "    _default_content = [\n"
          "        {'name': 'Earth', 'period': 1, 'eccentricity': 0.0167},\n"
          "        {'name': 'Mars', 'period': 1.88, 'eccentricity': 0.0934},\n"
          "        {'name': 'Venus', 'period': 0.62, 'eccentricity': 0.0067},\n"
          "    ]\n"
          "    table = Table('Input table', default=_default_content)\n\n"
          "The following fields are supported in a table: TextField, NumberField, IntegerField, BooleanField, "
          "OptionField, AutocompleteField.\n\n"
          "Note, specifying a default and / or constraints on a field within a table is not supported.");
    b.attr("_type", py::str("table"));
    py::object kinds = kt::steal(PySet_New(nullptr));
    // The set holds class objects, not names, which is what makes the exact type test in supported
    // work. PySet_Add takes its own reference, so the temporary may be released at the end of the
    // statement.
    for (const char* name : {"TextField", "NumberField", "IntegerField", "BooleanField", "OptionField", "AutocompleteField"})
        kt::check(PySet_Add(kinds.ptr(), require_object(name).ptr()));
    b.attr("_SUPPORTED_FIELDS", kinds);
    b.method("__init__",
             {kt::arg("self"), kt::arg("ui_name").ann("str"), kt::arg("name", py::none()).ann("str"),
              kt::kwonly("default", py::none()).ann("List[dict]"), kt::kwonly("visible", py::bool_(true)).ann("VisibleType"),
              kt::kwonly("description", py::none()).ann("str")},
             [](py::handle self, py::handle ui_name, py::handle name, py::handle default_rows, py::handle visible,
                py::handle description) {
                 // None or an empty list gives a new list, so tables without default content do
                 // not share one. Non-empty content is passed on as given.
                 py::object rows = kt::truthy(default_rows) ? obj(default_rows) : py::list();
                 // Both base constructors are called explicitly with self, the group's before
                 // Field's, instead of through super. They are looked up by name when a table is
                 // created, so the classes bound at that moment are used.
                 module_globals().get("_AttrGroup").attr("__init__")(self);
                 module_globals().get("Field").attr("__init__")(self, py::arg("ui_name") = ui_name, py::arg("name") = name,
                                                    py::arg("default") = rows, py::arg("visible") = visible,
                                                    py::arg("description") = description);
             },
             kt::MethodOptions{"", ":param ui_name: Name which is visible in the editor.\n"
                                   ":param name: The position of the parameter in the stored parameters.\n"
                                   ":param default: Default content: a list of dictionaries keyed by the column "
                                   "names.\n"
                                   ":param visible: See Field.\n"
                                   ":param description: See Field.\n\n"
                                   "Data: list of dictionaries; empty list if there are no rows; when fields are "
                                   "empty, the corresponding empty values are used (see documentation of specific "
                                   "field).\n"});
    // An empty body: no value is refused at this point, whatever its kind.
    b.method("_specific_validation",
             {kt::arg("self"), kt::arg("value").ann("Any"), kt::arg("params", py::none()).ann("Union[dict, Munch]")},
             [](py::handle /*self*/, py::handle /*value*/, py::handle /*params*/) {}, kt::MethodOptions{"None"});
    // Makes the check callable from Python, which is the route static_description takes.
    b.method("_validate_column", {kt::arg("self"), kt::arg("field_name").ann("str")},
             [](py::handle self, py::handle field_name) { validate_column(self, field_name); },
             kt::MethodOptions{"None"});
    // it warns and refuses columns, so a walk must run it again for its second description
    add_static_description(b, Purity::impure(),
                           [](py::handle self, py::handle name) { return static_description(self, name); });
    add_generate(b, Takes::DynamicArrayName, runtime, "Dict[str, Any]");
    // Field comes before the group in the bases, so where both define a method, Python finds
    // Field's.
    py::object cls = b.build(metaclass_of(field), kt::bases(field, group));
    bind_name(m, "Table", cls);
    // A second name for the same class object, so an instance made through either name is an
    // instance of both.
    bind_name(m, "TableInput", cls);
}

}  // namespace kalvos::parametrization

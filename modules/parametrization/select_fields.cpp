// The choice fields (_SelectField, OptionField, MultiSelectField, AutocompleteField) and the option
// element they offer. Option lists can hold thousands of values: duplicates are found with a hash
// set, and elements of the kit's own class with a plain visibility are serialised without calls.
#include "field_family.hpp"

#include <string>
#include <unordered_map>

namespace kalvos::parametrization {

namespace {

// These pointers hold the kit's own functions, properties and element class. They stay null until
// the declare functions below fill them while the classes are built. The shortcuts in this file
// compare what an object's class finds under a name with the pointer kept here, so that a member
// replaced by a subclass or by the app is still the one used.
PyObject* g_sanitize = nullptr;        // _SelectField._sanitize_and_check_options (staticmethod)
PyObject* g_handle_options = nullptr;  // _SelectField._handle_options_constraint
PyObject* g_select_validation = nullptr;
PyObject* g_element_serialize = nullptr;  // OptionListElement._serialize
PyObject* g_element_is_visible = nullptr;
PyObject* g_element_value = nullptr;  // OptionListElement.value (property)
PyObject* g_element_label = nullptr;
PyObject* g_element_init = nullptr;  // OptionListElement.__init__
PyObject* g_element_class = nullptr;  // OptionListElement as made (kept for the process)

py::object type_object_of(py::handle v) { return obj(reinterpret_cast<PyObject*>(Py_TYPE(v.ptr()))); }
// The stand-in context an option's visibility callback is called with.
GenContext option_context() {
    // The reference is released into a static, so the handles in each returned context stay valid
    // without an owner. The fields are given in the order entity_id, entity_name, workspace_id: an
    // option's callback sees entity 1, named "entity", in workspace 1, whichever entity is really
    // being edited.
    static PyObject* const one = kt::steal(PyLong_FromLong(1)).release().ptr();  // kept for the process
    return GenContext{one, kt::interned<"entity">(), one};
}

// ---------------------------------------------------------------------------------------------------
// OptionListElement

// element.value, straight from the instance while it finds the kit's property.
py::object element_value(py::handle element) {
    // A subclass may define its own `value`. The stored `_value` is read directly only while the
    // lookup still ends at the kit's property, which would return the same thing; otherwise the
    // attribute is asked in the ordinary way.
    if (kt::finds_own(element, kt::interned<"value">(), g_element_value)) return kt::get<"_value">(element);
    return kt::get<"value">(element);
}

py::object element_visibility_body(py::handle element, py::handle params) {
    py::object visible = kt::get<"_visible">(element);
    if (PyBool_Check(visible.ptr())) return visible;
    return get_valid_visible_evaluation(visible, params, option_context());
}

// Visibility goes through here rather than straight to the body, because an app subclass may
// override `_is_visible` and its answer must then count.
py::object element_visibility(py::handle element, py::handle params) {
    return kt::call_own<"_is_visible">(element, g_element_is_visible, element_visibility_body, params);
}

// The dict is filled in the order label, value, visible. Each part honours an override of its own:
// a subclass that changes only `label` still has its value and visibility read the short way.
py::object serialize_element_body(py::handle element, py::handle params) {
    py::dict out;
    kt::put<"label">(out, kt::finds_own(element, kt::interned<"label">(), g_element_label)
                              ? kt::get<"_label">(element)
                              : kt::get<"label">(element));
    kt::put<"value">(out, element_value(element));
    kt::put<"visible">(out, element_visibility(element, params));
    return out;
}

py::object serialize_element(py::handle element, py::handle params) {
    return kt::call_own<"_serialize">(element, g_element_serialize, serialize_element_body, params);
}

// Builds the class and records its own members for the shortcuts above. The properties and
// `__init__` have to be added to the builder before they are read back from its namespace, and the
// class pointer can be kept only once the class is built.
void declare_option_list_element_class(py::module_& m) {
    kt::ClassBuilder b(kModule, "OptionListElement");
    b.method(
        "__init__",
        {kt::arg("self"), kt::arg("value").ann("Union[float, str]"), kt::arg("label", py::none()).ann("str"),
         kt::arg("visible", py::bool_(true)).ann("Union[bool, 'BoolOperator', 'Lookup', 'FunctionLookup']")},
        [](py::handle self, py::handle value, py::handle label, py::handle visible) {
            // The type tests are exact, so a bool is refused although it is an int subclass: True
            // is not plain, does not equal the empty text, and ends in the type error. The empty
            // test comes first, so an object of another type that equals "" gets the value error
            // instead. For an int or float no comparison is made.
            PyObject* v = value.ptr();
            const bool plain = PyLong_CheckExact(v) || PyFloat_CheckExact(v) || PyUnicode_CheckExact(v);
            // Only a text can equal the empty text among the accepted types; others are asked.
            const bool empty = PyUnicode_CheckExact(v) ? PyUnicode_GET_LENGTH(v) == 0
                                                       : !plain && kt::rich_equals(value, py::str(""));
            if (empty) kt::raise_value_error("Empty string is not allowed as value.");
            if (!plain)
                kt::raise_type_error(
                    "You are using an OptionListElement value which is not one of types 'int' | 'float' | 'str'.");
            // A label of another type only draws a warning and is stored as given, unlike a wrong
            // value, which stops the construction.
            if (!label.is_none() && !PyUnicode_Check(label.ptr()))
                kt::warn("You are using a an OptionListElement label ('" + kt::text_of(label) +
                         "') which is not of type 'str'!");
            kt::set(self, "_value", value);
            // Only None counts as an omitted label; an empty text is kept as the label. For an
            // omitted one a text value is reused itself and a number is converted, so 33 gets the
            // label '33'.
            kt::set(self, "_label", label.is_none() ? (PyUnicode_CheckExact(v) ? obj(value) : py::str(value)) : obj(label));
            kt::set(self, "_visible", visible);
        },
        kt::MethodOptions{"", "Create an option which can be used inside an OptionField.\n\n"
                              "Example: OptionListElement('apple') has value 'apple' and label 'apple'; "
                              "OptionListElement(33) has value 33 and label '33'; "
                              "OptionListElement('apple', 'Delicious apple') has value 'apple' and label "
                              "'Delicious apple'.\n\n"
                              ":param value: Identifier that is used to save and retrieve the selected option.\n"
                              ":param label: Text that is shown to the user; when omitted, the value is shown "
                              "as text.\n"
                              ":param visible: Visibility of the option, mostly a constraint (bool, BoolOperator, "
                              "Lookup or FunctionLookup).\n"});
    b.property("label", [](py::handle self) { return kt::get<"_label">(self); }, nullptr, kt::MethodOptions{"str"});
    b.property("value", [](py::handle self) { return kt::get<"_value">(self); }, nullptr,
               kt::MethodOptions{"Union[float, str]"});
    // Read back from the namespace so that the objects kept are the very ones the class will hold.
    // The later checks depend on that identity, and a separately made equal function would not
    // match.
    g_element_label = kt::register_own(b.namespace_dict()["label"]);
    g_element_value = kt::register_own(b.namespace_dict()["value"]);
    g_element_init = kt::register_own(b.namespace_dict()["__init__"]);
    // Called as a method, this hands even a plain bool to the full evaluation, while
    // element_visibility_body returns it directly. Both forms must give the same answer, so a
    // change to how visibility is decided belongs in both.
    g_element_is_visible = add_own_method(
        b, "_is_visible", {kt::arg("self"), kt::arg("params").ann("Union[dict, Munch]")},
        [](py::handle self, py::handle params) {
            return get_valid_visible_evaluation(kt::get<"_visible">(self), params, option_context());
        },
        kt::MethodOptions{"bool", "The visibility of the option for the given parameters."});
    g_element_serialize = add_own_method(
        b, "_serialize", {kt::arg("self"), kt::arg("params").ann("Union[dict, Munch]")},
        [](py::handle self, py::handle params) { return serialize_element_body(self, params); },
        kt::MethodOptions{"dict", "The option as the editor reads it."});
    py::object element_class = b.build_plain();
    // The extra reference is never given back. The class therefore cannot be freed and its address
    // cannot be reused by another class, which the pointer comparison in wraps_without_app_code
    // relies on.
    g_element_class = py::object(element_class).release().ptr();
    bind_name(m, "OptionListElement", element_class);
}

// ---------------------------------------------------------------------------------------------------
// _SelectField

// The element for one declared option: elements are kept, plain values wrapped.
py::object as_element(py::handle option, py::handle element_cls) {
    // Instances of app subclasses are kept too, as the same object and not a copy. Wrapping a
    // plain value runs the class's `__init__`, so an empty text or a value of an unsupported type
    // raises here.
    if (kt::isinstance(option, element_cls)) return obj(option);
    return obj(element_cls)(option);
}

// True while wrapping a plain value in `element_cls` runs no app code and leaves nothing behind once
// the element is dropped: the kit's own class, made by object's __new__ and its own __init__, whose
// attribute writes are the generic ones and which has no finaliser.
bool wraps_without_app_code(py::handle element_cls) {
    // The class comes from a module global that may have been rebound, so its identity is tested
    // first. The remaining tests are for changes made to that same class afterwards.
    if (element_cls.ptr() != g_element_class) return false;
    auto* type = reinterpret_cast<PyTypeObject*>(element_cls.ptr());
    // Assigning `__new__`, `__setattr__` or `__del__` on a Python class changes these type slots,
    // so comparing the slots notices such a change without running anything.
    if (type->tp_new != PyBaseObject_Type.tp_new || type->tp_setattro != PyObject_GenericSetAttr ||
        type->tp_finalize || type->tp_del)
        return false;
    if (!kt::class_finds_own(element_cls, kt::interned<"__init__">(), g_element_init)) return false;
    for (PyObject* name : {kt::interned<"_value">(), kt::interned<"_label">(), kt::interned<"_visible">()})
        if (kt::find_in_mro(type, name)) return false;  // a descriptor there would see the writes
    return true;
}

// A value the kit's element takes as it is: such an element's value is the option itself.
bool plain_option(py::handle option) {
    // What is left out here matters as much as what is let in. With options [1, True], True equals
    // 1 and a set lookup would drop it as a repeat; because the exact int test refuses it, it is
    // wrapped instead and raises its type error. An empty text is likewise left for `__init__` to
    // refuse.
    PyObject* v = option.ptr();
    return PyLong_CheckExact(v) || PyFloat_CheckExact(v) || (PyUnicode_CheckExact(v) && PyUnicode_GET_LENGTH(v) > 0);
}

// Returns a new list of elements in the declared order, keeping the first of those with equal
// values and warning about the others. For [1, 1.0, 'a'] the element for 1 is kept, 1.0 is dropped
// with a warning, and 'a' is kept; the remaining values are a number and a text, so the mixed
// types warning follows. The result is the same with or without the shortcut for plain repeats.
py::object sanitize_options(py::handle options, py::handle field_name) {
    py::object element_cls = global<"OptionListElement">();
    // A plain value already offered is dropped without being wrapped first where wrapping could not
    // be told apart: a long list of repeats then costs a set lookup and a warning each.
    const bool skip_dropped_wraps = wraps_without_app_code(element_cls);
    py::list sanitized;
    py::object values = kt::steal(PySet_New(nullptr));
    py::object value_types = kt::steal(PySet_New(nullptr));
    py::object float_type = obj(reinterpret_cast<PyObject*>(&PyFloat_Type));
    // Each dropped element is warned about, so the warnings count the elements an app loses; the
    // message of one value text is made once, since a long list of repeats (or a long field name)
    // must not build a text per element.
    std::unordered_map<std::string, py::object> duplicate_messages;
    std::string field_text;  // read with the first message
    for (py::handle option : options) {
        // Set membership, as the option values are told apart: 1 and 1.0 are one value. It is asked
        // once per element: a value's __eq__ may be app code.
        int seen = -1;
        // `seen` is -1 while the set has not been asked, then 0 or 1. An answer of 0 given here
        // still holds after wrapping, since the value of a kit element made from a plain option is
        // that option itself, so the second lookup is skipped. A set compares identity before
        // equality: one NaN object listed twice is a repeat, while two separate NaN objects are
        // both kept.
        if (skip_dropped_wraps && plain_option(option)) seen = kt::check(PySet_Contains(values.ptr(), option.ptr()));
        // For a repeat found early there is no element at all. The empty object is never used,
        // because the branch for repeats below ends in `continue` before the append.
        py::object element = seen == 1 ? py::object() : as_element(option, element_cls);
        py::object value = seen == 1 ? obj(option) : element_value(element);
        // Reached with -1 for options that are already elements, and for every option when the
        // shortcut is off. An element whose value cannot be hashed raises here.
        if (seen == -1) seen = kt::check(PySet_Contains(values.ptr(), value.ptr()));
        if (seen == 1) {
            std::string shown = kt::text_of(value);
            auto message = duplicate_messages.find(shown);
            if (message == duplicate_messages.end()) {
                // An empty map means that this is the first repeat, so the field name is turned
                // into text at most once, and not at all for a list without repeats.
                if (duplicate_messages.empty()) field_text = kt::text_of(field_name);
                // The message depends only on the field and the shown text, so repeats of 1 and of
                // '1' can share an entry. The text must be built before the next statement moves
                // `shown` into the map.
                py::object text = kt::message_str("There is a duplicate option in selection field " + field_text +
                                                  ": " + shown + ", only the first option is used.");
                message = duplicate_messages.emplace(std::move(shown), std::move(text)).first;
            }
            kt::warn(py::handle(message->second));
            continue;
        }
        // Numbers are all counted under float, so a list mixing ints and floats is not reported as
        // mixed. Other values count under their exact type, so a text and an instance of a text
        // subclass would be two kinds.
        py::object kind = is_number(value) ? float_type : type_object_of(value);
        kt::check(PySet_Add(value_types.ptr(), kind.ptr()));
        kt::check(PySet_Add(values.ptr(), value.ptr()));
        sanitized.append(element);
    }
    // Checked after the loop, so it gives one warning per list however many values differ, and
    // dropped repeats do not count.
    if (PySet_GET_SIZE(value_types.ptr()) > 1)
        kt::warn("Mixed types are used in selection field " + kt::text_of(field_name) + ": " +
                 kt::text_of(value_types));
    return sanitized;
}

// Both arguments are passed on without the field itself because the method is static. Going
// through the field's attribute lets an app subclass replace the check for static and callback
// options alike.
py::object sanitize_of(py::handle self, py::handle options, py::handle field_name) {
    return kt::call_own<"_sanitize_and_check_options">(
        self, g_sanitize, [](py::handle, py::handle o, py::handle f) { return sanitize_options(o, f); }, options,
        field_name);
}

py::list serialize_elements(py::handle elements, py::handle params) {
    py::list out;
    for (py::handle element : elements) out.append(serialize_element(element, params));
    return out;
}

// Gives the serialised options together with an exception record, or None when nothing went wrong.
// Inside a dynamic array the value may be a list of lists, one per row; otherwise it is one flat
// list. Only obtaining the options is guarded: an error raised later, such as for an empty text
// among the values a callback returned, goes on to the caller.
Resolved handle_options(py::handle self, py::handle params, py::handle dan, const GenContext& ctx) {
    py::object options = py::list();
    py::object exception = py::none();
    py::object dynamic = kt::get<"_dynamic_options">(self);
    try {
        // Without a callback this takes the list that `__init__` already checked. It still passes
        // through the check again below, where its elements are kept as they are.
        options = kt::truthy(dynamic) ? call_app_callback(dynamic, params, ctx) : kt::get<"_options">(self);
    } catch (py::error_already_set& e) {
        py::object error = caught_exception(e);
        exception = constraint_record("options", error);
        log_caught(error);
        // After a failure the work goes on with no options, so the field is still described, with
        // an empty choice list and the record beside it.
        options = py::list();
    }
    py::object ui_name = kt::get<"_ui_name">(self);
    py::list serialized;
    bool per_row = false;
    // The shape is judged by the first item alone. In a dynamic array, [['a', 'b'], ['c']] gives
    // options per row, while ['a', 'b'] is one list for the whole column. The truth test comes
    // first because an empty result has no item 0 to look at.
    if (!dan.is_none() && kt::truthy(options)) {
        py::object first = kt::getitem(options, py::int_(0));
        per_row = PyList_Check(first.ptr());
    }
    if (per_row) {
        py::object rows = read_key_path(params, dan);
        for (py::handle row_options : options)
            serialized.append(serialize_elements(sanitize_of(self, row_options, ui_name), params));
        // With two option lists for three rows the counts differ, and the first row's list is
        // returned for the column instead of the nested lists. Every list has been checked and
        // serialised by then, so a bad option in a later row raises even though its list would not
        // be used.
        if (is_callable(dynamic) && kt::len(serialized) != kt::len(rows)) {
            kt::warn("Callback function '" + kt::text_of(kt::get<"__name__">(dynamic)) +
                     "' used to set the options of a selection field within a dynamic array does not evaluate to "
                     "the correct amount of rows. Options of first row will be set for each row.");
            py::dict record;
            kt::put<"origin">(record, py::str("options"));
            kt::put<"message">(record, py::none());
            // No earlier record is lost by this assignment: a callback that failed left an empty
            // option list, which never reaches the branch for options per row.
            exception = record;
            return Resolved{kt::steal(PySequence_GetItem(serialized.ptr(), 0)), exception};
        }
        return Resolved{serialized, exception};
    }
    return Resolved{serialize_elements(sanitize_of(self, options, ui_name), params), exception};
}

// Completes the field's description for the current parameters. Options are resolved before
// visibility, and their records are collected in that order. Either one may fail without stopping
// the other, since a failure caught by its handler comes back as a record beside a usable value.
py::object select_generate(const GenerateCall& c) {
    py::object description = describe_node(c.self, c.name);
    py::list records;
    // The built-in handler is called directly with the context at hand. An override is called as
    // the Python method it replaces, with the ids as keywords, and must return a pair of options
    // and record.
    Resolved options = kt::finds_own(c.self, kt::interned<"_handle_options_constraint">(), g_handle_options)
                           ? handle_options(c.self, c.params, c.dynamic_array_name, c.ctx)
                           : unpack_pair(kt::get<"_handle_options_constraint">(c.self)(
                                 c.params, py::arg("entity_id") = c.ctx.entity_id,
                                 py::arg("entity_name") = c.ctx.entity_name,
                                 py::arg("dynamic_array_name") = c.dynamic_array_name,
                                 py::arg("workspace_id") = c.ctx.workspace_id));
    // A record of None, meaning no failure, is left out, so an empty list here says that both
    // parts were resolved.
    if (kt::truthy(options.record)) records.append(options.record);
    Resolved visible = visible_of(c);
    if (kt::truthy(visible.record)) records.append(visible.record);
    description[py::str("options")] = options.value;
    description[py::str("visible")] = visible.value;
    description[py::str("callback_exceptions")] = records;
    py::list entries;
    // Within a dynamic array the entries stay empty; the records themselves are still in the
    // description under `callback_exceptions`.
    if (c.dynamic_array_name.is_none()) entries = label_records(records, kt::get<"_ui_name">(c.self), c.name);
    return runtime_description(description, entries);
}

// Looks for the option equal to the value and then asks only that one for its visibility. The
// search can end at the first match because values were made unique when the options were stored.
// Numbers match by equality, so a stored 1.0 is accepted for the option 1. A hidden match and no
// match raise different messages.
void validate_option(py::handle self, py::handle value, py::handle params) {
    if (!PyUnicode_Check(value.ptr()) && !is_number(value)) raise_wrong_kind("OptionField value", value, "a string");
    py::object options = kt::get<"_options">(self);
    for (py::handle element : options) {
        // `==` as the app wrote the option: a NaN option matches nothing, not even itself.
        if (!kt::rich_equals(element_value(element), value)) continue;
        if (kt::truthy(element_visibility(element, params))) return;
        kt::raise_value_error("OptionField value " + kt::text_of(value) + " is not a visible option");
    }
    kt::raise_value_error("OptionField value " + kt::text_of(value) + " is not a valid option");
}

constexpr const char* kOptionsAnnotation = "Union[List[Union[float, str, 'OptionListElement']], Callable]";

// Builds the abstract base that the three concrete fields below derive from, and returns it for
// them. The own-method pointers set along the way are what select_generate and sanitize_of compare
// against.
py::object declare_select_field(py::module_& m, py::handle field) {
    using kt::kwonly;
    kt::ClassBuilder b(kModule, "_SelectField");
    b.doc("Base-class for fields with distinct choices.");
    b.method(
        "__init__",
        {kt::arg("self"), kwonly("ui_name").ann("str"), kwonly("name").ann("Optional[str]"),
         kwonly("prefix").ann("Optional[str]"), kwonly("suffix").ann("Optional[str]"),
         kwonly("options").ann(kOptionsAnnotation),
         kwonly("default").ann("Optional[Union[List[Union[float, str]], float, str]]"),
         kwonly("flex").ann("Optional[int]"), kwonly("visible").ann("VisibleType"),
         kwonly("multiple", py::bool_(true)).ann("bool"), kwonly("description", py::none()).ann("str")},
        [](py::handle self, py::handle ui_name, py::handle name, py::handle prefix, py::handle suffix,
           py::handle options, py::handle default_value, py::handle flex, py::handle visible, py::handle multiple,
           py::handle description) {
            // The class is looked up when the call is made, since it does not exist yet while this
            // function is being written into it. Naming the defining class rather than the type of
            // `self` keeps the super chain right for app subclasses.
            kt::super_attr(created_classes().defining_class("_SelectField"), self, "__init__")(
                py::arg("ui_name") = ui_name, py::arg("name") = name, py::arg("prefix") = prefix,
                py::arg("suffix") = suffix, py::arg("default") = default_value, py::arg("flex") = flex,
                py::arg("visible") = visible, py::arg("description") = description);
            kt::set(self, "_multiple", multiple);
            // Set before the kind of `options` is known, so that a field with a callback has an
            // `_options` attribute as well. After either accepted branch both `_options` and
            // `_dynamic_options` exist, which handle_options relies on.
            kt::set(self, "_options", py::list());
            if (PyList_Check(options.ptr())) {
                kt::set(self, "_dynamic_options", py::none());
                // Called through the instance, so a subclass's replacement of the check applies to
                // the declared list as well. The checked list is stored, so repeats are warned
                // about when the field is made.
                kt::set(self, "_options", kt::get<"_sanitize_and_check_options">(self)(options, ui_name));
            } else if (is_callable(options)) {
                check_field_callback(options, ui_name);
                kt::set(self, "_dynamic_options", options);
            } else {
                // A tuple or another sequence ends here too: only a list, an instance of a list
                // subclass, or a callable is accepted.
                kt::raise_type_error("Use explicit option list or function");
            }
        });
    add_abstract_type(b, "Type of select field required for frontend.");
    // Options, visibility and callback exceptions get neutral values here, because they depend on
    // the parameters; select_generate assigns these same keys. Assigning to a key a dict already
    // has does not move it, so the order chosen here is the one that lasts.
    add_static_description(b, Purity::pure(), [](py::handle self, py::handle name) {
        py::dict out = field_description_head(self, name);
        kt::put<"prefix">(out, kt::get<"_prefix">(self));
        kt::put<"suffix">(out, kt::get<"_suffix">(self));
        kt::put<"options">(out, py::list());
        kt::put<"default">(out, kt::get<"_default">(self));
        kt::put<"multiple">(out, kt::get<"_multiple">(self));
        kt::put<"flex">(out, kt::get<"_flex">(self));
        kt::put<"visible">(out, py::none());
        kt::put<"callback_exceptions">(out, py::list());
        return out;
    });
    add_generate(b, Takes::DynamicArrayName, select_generate, "Dict[str, Any]");
    g_select_validation = add_own_method(
        b, "_specific_validation",
        {kt::arg("self"), kt::arg("value").ann("Any"), kt::arg("params", py::none()).ann("Union[dict, Munch]")},
        [](py::handle self, py::handle value, py::handle params) { validate_option(self, value, params); },
        kt::MethodOptions{"None"});
    // Declared without `self`, as it is bound as a static method: it can be called on the class or
    // on a field, and it has only `field_name` to tell its warnings apart.
    g_sanitize = add_own_method(
        b, "_sanitize_and_check_options",
        {kt::arg("options").ann("List[Union[float, str, 'OptionListElement']]"),
         kt::arg("field_name", py::str("")).ann("str")},
        [](py::handle options, py::handle field_name) { return sanitize_options(options, field_name); },
        kt::MethodOptions{"List['OptionListElement']",
                          "Checks the options and strips double values.\n\n"
                          "- There should be no double values: the first is taken, the others are stripped and a "
                          "warning is logged.\n"
                          "- Mixed value types are discouraged: a warning is logged.\n"},
        Binding::StaticMethod);
    g_handle_options = add_own_method(
        b, "_handle_options_constraint",
        {kt::arg("self"), kt::arg("params").ann("Munch"), kt::arg("dynamic_array_name", py::none()).ann("str"),
         kwonly("entity_id").ann("int"), kwonly("entity_name").ann("str"), kwonly("workspace_id").ann("int")},
        [](py::handle self, py::handle params, py::handle dynamic_array_name, py::handle entity_id,
           py::handle entity_name, py::handle workspace_id) {
            return resolved_pair(handle_options(self, params, dynamic_array_name, {entity_id, entity_name, workspace_id}));
        },
        kt::MethodOptions{"Tuple[list, Optional[dict]]",
                          "Options-constraint handler: catches any exception of an options callback and logs it. "
                          "Returns (options, exception), exception being None or {'origin': 'options', 'message': "
                          "the text of a UserError, else None}."});
    py::object cls = b.build(metaclass_of(field), kt::bases(field, require_object("ABC")));
    created_classes().bind(m, "_SelectField", cls);
    return cls;
}

// (self, ui_name, options, name=None, prefix=None, suffix=None, default=None, visible=True, flex=None, *,
//  description=None, <extra>)
std::vector<kt::Param> choice_init_params(const char* default_annotation, std::vector<kt::Param> extra = {}) {
    // The order must match the parameters of the functions given to `__init__` in the field
    // classes below, which receive their arguments by position as handles: two swapped names would
    // still compile. Additional parameters go after `description`, so they have to be keyword-only
    // ones.
    std::vector<kt::Param> params{
        kt::arg("self"),
        kt::arg("ui_name").ann("str"),
        kt::arg("options").ann(kOptionsAnnotation),
        kt::arg("name", py::none()).ann("str"),
        kt::arg("prefix", py::none()).ann("str"),
        kt::arg("suffix", py::none()).ann("str"),
        kt::arg("default", py::none()).ann(default_annotation),
        kt::arg("visible", py::bool_(true)).ann("VisibleType"),
        kt::arg("flex", py::none()).ann("int"),
        kt::kwonly("description", py::none()).ann("str"),
    };
    for (auto& p : extra) params.push_back(std::move(p));
    return params;
}

// Filled by position, and every member has the same type, so the order is the caller's
// responsibility. The handles own nothing: whatever they point to has to be kept alive by the
// caller until init_choice returns.
struct ChoiceArgs {
    py::handle self, ui_name, options, name, prefix, suffix, default_value, visible, flex, description;
};

// super(<the class `qualname`>, self).__init__(...)
void init_choice(const char* qualname, const ChoiceArgs& a, bool multiple) {
    // `qualname` has to be the class whose `__init__` is making the call. Naming `_SelectField`
    // would skip that class's own setup, and taking the type of `self` would make an app subclass
    // call the same `__init__` again without end.
    kt::super_attr(created_classes().defining_class(qualname), a.self, "__init__")(
        py::arg("ui_name") = a.ui_name, py::arg("name") = a.name, py::arg("prefix") = a.prefix,
        py::arg("suffix") = a.suffix, py::arg("options") = a.options, py::arg("default") = a.default_value,
        py::arg("flex") = a.flex, py::arg("visible") = a.visible, py::arg("multiple") = py::bool_(multiple),
        py::arg("description") = a.description);
}

// Stops before `default`, since that parameter is described differently for single and multiple
// choice; each class appends the rest itself.
constexpr const char* kChoiceParamsDoc =
    ":param ui_name: See Field.\n"
    ":param options: The choices: a list of numbers, texts or OptionListElement objects, or a callback that "
    "gives them for the current parameters. An OptionListElement keeps the stored value apart from the label "
    "shown.\n"
    ":param name: See Field.\n"
    ":param prefix: See Field.\n"
    ":param suffix: See Field.\n";

void declare_option_field(py::module_& m, py::handle base) {
    kt::ClassBuilder b(kModule, "OptionField");
    b.doc("Present dropdown list with options for user. If there is only one option, this option is automatically "
          "selected. If you want to enable multiple options to be select, use a MultiSelectField.\n\n"
          "Example using static options::\n\n"
          "    field = OptionField('Available options', ['Option 1', 'Option 2'], default='Option 1')\n\n"
          "Example using OptionListElement to obtain a value that differs from the label::\n\n"
          "    _options = [OptionListElement('option_1', 'Option 1'), OptionListElement('option_2', 'Option 2')]\n"
          "    field = OptionField('Available options', _options, default='option_1')\n\n"
          "Data: the value of the selected option (int, float or str), None when nothing is selected.\n");
    b.attr("_type", py::str("select"));
    b.method(
        "__init__",
        choice_init_params("Union[float, str]", {kt::kwonly("variant", py::str("standard")).ann("str"),
                                                 kt::kwonly("autoselect_single_option", py::bool_(false)).ann("bool")}),
        [](py::handle self, py::handle ui_name, py::handle options, py::handle name, py::handle prefix,
           py::handle suffix, py::handle default_value, py::handle visible, py::handle flex, py::handle description,
           py::handle variant, py::handle autoselect_single_option) {
            init_choice("OptionField",
                        {self, ui_name, options, name, prefix, suffix, default_value, visible, flex, description},
                        false);
            // Runs after the base set-up, so an error in the options is reported before one in the
            // variant. The comparison uses Python equality, and the object the app passed is what
            // gets stored.
            bool known = false;
            for (const char* allowed : {"standard", "radio", "radio-inline"})
                if (kt::rich_equals(variant, py::str(allowed))) {
                    known = true;
                    break;
                }
            if (!known) kt::raise_value_error("OptionField '" + kt::text_of(variant) + "' is not a valid variant.");
            kt::set(self, "_variant", variant);
            kt::set(self, "_autoselect_single_option", autoselect_single_option);
        },
        kt::MethodOptions{
            "", std::string(kChoiceParamsDoc) +
                    ":param default: The initially selected value: one option value.\n"
                    ":param visible: See Field.\n"
                    ":param flex: See Field.\n"
                    ":param description: See Field.\n"
                    ":param variant: Visual form: 'standard' (a dropdown, default), 'radio' (radio buttons placed "
                    "vertically) or 'radio-inline' (radio buttons placed horizontally); the radio variants are "
                    "ignored in a Table.\n"
                    ":param autoselect_single_option: True to select the option automatically whenever exactly "
                    "one option is provided, for static and dynamic options alike. With options that change "
                    "dynamically to a single option, the selection may change without the user noticing.\n"});
    add_static_description(b, Purity::pure(), [](py::handle self, py::handle name) {
        // Extends the dict of the base class instead of building its own, so a key added to the
        // description in `_SelectField` appears here as well, ahead of these two.
        py::object out =
            kt::super_attr(created_classes().defining_class("OptionField"), self, "_generate_entity_type")(name);
        out[py::str("variant")] = kt::get<"_variant">(self);
        out[py::str("autoselect_single_option")] = kt::get<"_autoselect_single_option">(self);
        return out;
    });
    py::object cls = b.build(metaclass_of(base), kt::bases(base));
    created_classes().bind(m, "OptionField", cls);
}

void declare_multi_select_field(py::module_& m, py::handle base) {
    kt::ClassBuilder b(kModule, "MultiSelectField");
    b.doc("Present dropdown list with options for user, in which multiple options can be selected.\n\n"
          "If there is only one option, this option will not be automatically selected.\n\n"
          "Example using static options::\n\n"
          "    field = MultiSelectField('Available options', ['Option 1', 'Option 2'], default=['Option 1', "
          "'Option 2'])\n\n"
          "Example using OptionListElement to obtain a value that differs from the label::\n\n"
          "    _options = [OptionListElement('option_1', 'Option 1'), OptionListElement('option_2', 'Option 2')]\n"
          "    field = MultiSelectField('Available options', _options, default=['option_1', 'option_2'])\n\n"
          "Data: a list of the selected options' values, an empty list when nothing is selected.\n");
    b.attr("_type", py::str("select"));
    b.method(
        "__init__", choice_init_params("List[Union[float, str]]"),
        [](py::handle self, py::handle ui_name, py::handle options, py::handle name, py::handle prefix,
           py::handle suffix, py::handle default_value, py::handle visible, py::handle flex, py::handle description) {
            // a new list per field, so that no two fields share one default
            py::object shown = kt::truthy(default_value) ? obj(default_value) : py::list();
            // `shown` is a local that outlives the call, which the borrowed handles in ChoiceArgs
            // need when it is a freshly made list. A non-empty default is passed on as the same
            // object.
            init_choice("MultiSelectField",
                        {self, ui_name, options, name, prefix, suffix, shown, visible, flex, description}, true);
        },
        kt::MethodOptions{"", std::string(kChoiceParamsDoc) +
                                  ":param default: The initially selected values: a list of option values.\n"
                                  ":param visible: See Field.\n"
                                  ":param flex: See Field.\n"
                                  ":param description: See Field.\n"});
    b.method(
        "_specific_validation",
        {kt::arg("self"), kt::arg("value").ann("Any"), kt::arg("params", py::none()).ann("Union[dict, Munch]")},
        [](py::handle self, py::handle value, py::handle params) {
            // None is refused here as well, since nothing selected is stored as an empty list. An
            // empty list passes, as there is no item left to check.
            if (!PyList_Check(value.ptr())) raise_wrong_kind("Multiple select value", value, "a list");
            // Taken from the class, so `self` has to be passed by hand. Asking the instance would
            // find this method again, which would refuse the first single item for not being a
            // list.
            py::object single = global<"_SelectField">().attr("_specific_validation");
            // Walks a copy of the list, because comparing options or evaluating their visibility
            // may run app code that changes the original. The first item that fails ends the check
            // with its error.
            for (py::handle item : kt::steal(PySequence_List(value.ptr()))) single(self, item, params);
        },
        kt::MethodOptions{"None", "A multiple select field can hold several options, always stored in a list. Each "
                                  "of them can be seen as a separate option field value and is therefore "
                                  "validated by the superclass's validation."});
    py::object cls = b.build(metaclass_of(base), kt::bases(base));
    created_classes().bind(m, "MultiSelectField", cls);
    // A second name for the same class object, not a subclass, so instances made under either name
    // pass the same isinstance tests.
    bind_name(m, "MultipleSelectField", cls);
}

void declare_autocomplete_field(py::module_& m, py::handle base) {
    kt::ClassBuilder b(kModule, "AutocompleteField");
    b.doc("Similar to OptionField, except for two differences: user can type to search for option, and single "
          "option is not pre-selected.\n\n"
          "Example using static options::\n\n"
          "    field = AutocompleteField('Available options', ['Option 1', 'Option 2'], default='Option 1')\n\n"
          "Example using OptionListElement to obtain a value that differs from the label::\n\n"
          "    _options = [OptionListElement('option_1', 'Option 1'), OptionListElement('option_2', 'Option 2')]\n"
          "    field = AutocompleteField('Available options', _options, default='option_1')\n\n"
          "Data: the value of the selected option, None when nothing is selected.\n");
    // Besides its documentation, this type is what sets the class apart from the base: option
    // handling, generation and validation are inherited unchanged.
    b.attr("_type", py::str("autocomplete"));
    b.method(
        "__init__", choice_init_params("Union[float, str]"),
        [](py::handle self, py::handle ui_name, py::handle options, py::handle name, py::handle prefix,
           py::handle suffix, py::handle default_value, py::handle visible, py::handle flex, py::handle description) {
            init_choice("AutocompleteField",
                        {self, ui_name, options, name, prefix, suffix, default_value, visible, flex, description},
                        false);
        },
        kt::MethodOptions{"", std::string(kChoiceParamsDoc) +
                                  ":param default: The initially selected value: one option value.\n"
                                  ":param visible: See Field.\n"
                                  ":param flex: See Field.\n"
                                  ":param description: See Field.\n"});
    py::object cls = b.build(metaclass_of(base), kt::bases(base));
    created_classes().bind(m, "AutocompleteField", cls);
}

}  // namespace

// `Field` must have been declared by an earlier step. The base is built first because each of the
// other three takes both its metaclass and its parent from it.
void declare_select_fields(py::module_& m) {
    py::object base = declare_select_field(m, earlier("Field"));
    declare_option_field(m, base);
    declare_multi_select_field(m, base);
    declare_autocomplete_field(m, base);
}

void declare_option_list_element(py::module_& m) { declare_option_list_element_class(m); }

}  // namespace kalvos::parametrization

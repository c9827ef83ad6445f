// The field families' shared helpers: constructor checks, records of failed callbacks, app callback
// calls and the pieces of description and class building that several families repeat.
#include "field_family.hpp"

namespace kalvos::parametrization {

// Supplies the checks and building blocks a field uses when it is constructed, described,
// evaluated and converted. While a form is generated, an app callback is called with its context
// by keyword; a failure goes through caught_exception, constraint_record reduces it to an origin
// and message, and label_records turns such records into entries carrying a label and path.
// Reading and writing lists of references picks between the kit's own converter and an app's
// override once per list. Module globals are looked up at each call, so a rebound name takes
// effect on the next one, and problems are reported as Python exceptions.
bool is_callable(py::handle obj) { return PyCallable_Check(obj.ptr()) != 0; }

bool is_user_error(py::handle exc) { return kt::isinstance(exc, global<"UserError">()); }

// The bare throw rethrows the exception being handled, so this must be called inside the catch
// block that caught `e`. KeyboardInterrupt and SystemExit do not derive from Exception and
// therefore pass on to the caller.
py::object caught_exception(py::error_already_set& e) {
    if (!e.matches(PyExc_Exception)) throw;
    return kt::exception_object(e);
}

Resolved unpack_pair(py::handle pair) {
    // Any iterable is accepted, not just a tuple, and it is read to its end before the items are
    // counted: three items give "too many values", one gives "got 1".
    py::object items = py::reinterpret_steal<py::object>(PySequence_Tuple(pair.ptr()));
    if (!items) {
        if (PyErr_ExceptionMatches(PyExc_TypeError)) {
            PyErr_Clear();
            PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object", Py_TYPE(pair.ptr())->tp_name);
        }
        throw py::error_already_set();
    }
    const Py_ssize_t n = PyTuple_GET_SIZE(items.ptr());
    if (n > 2) {
        PyErr_SetString(PyExc_ValueError, "too many values to unpack (expected 2)");
        throw py::error_already_set();
    }
    if (n < 2) {
        PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected 2, got %zd)", n);
        throw py::error_already_set();
    }
    // The tuple only lends its items, so each is given its own reference before `items` is
    // released on return.
    return {py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(items.ptr(), 0)),
            py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(items.ptr(), 1))};
}

py::object resolved_pair(const Resolved& r) { return py::make_tuple(r.value, r.record); }

py::dict copy_dict(py::handle mapping) {
    // A value that is not a dict goes through dict(mapping), so an iterable of pairs works too,
    // and one that dict() refuses raises here.
    py::object source = PyDict_Check(mapping.ptr())
                            ? py::reinterpret_borrow<py::object>(mapping)
                            : kt::steal(PyObject_CallOneArg(reinterpret_cast<PyObject*>(&PyDict_Type), mapping.ptr()));
    py::object items = kt::steal(PyDict_Items(source.ptr()));
    py::dict out;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.ptr()); ++i) {
        py::handle pair = PyList_GET_ITEM(items.ptr(), i);  // a tuple of our own list
        kt::check(PyDict_SetItem(out.ptr(), PyTuple_GET_ITEM(pair.ptr(), 0), PyTuple_GET_ITEM(pair.ptr(), 1)));
    }
    return out;
}

void check_max_length(py::handle value, const char* argument, const std::string& kind, py::handle label,
                      long limit) {
    if (value.is_none()) return;
    const Py_ssize_t len = kt::len(value);
    // A length equal to the limit passes: with a limit of 10, ten characters are accepted and
    // eleven end the message with "(11 / 10)".
    if (len > limit)
        kt::raise_value_error(std::string("The '") + argument + "' in " + kind + " '" + kt::text_of(label) +
                              "' exceeds the maximum number of characters (" + std::to_string(len) + " / " +
                              std::to_string(limit) + ")");
}

bool accepts_var_kwargs(py::handle cb) { return kt::accepts_var_kwargs(cb, global<"signature">()); }

void check_callback(py::handle cb, const std::string& before, const std::string& after) {
    // Tested first because a plain value, such as a fixed True for visibility, has no signature to
    // read.
    if (!is_callable(cb)) return;
    if (accepts_var_kwargs(cb)) return;
    kt::raise_type_error(before + kt::text_of(kt::get<"__name__">(cb)) + after);
}

void check_field_callback(py::handle cb, py::handle label) {
    check_callback(cb, "Signature of callback function '",
                   "' in field '" + kt::text_of(label) + "' should be of format func(..., **kwargs)");
}

FieldInit field_init(const std::string& intro, const std::vector<InitRow>& rows) {
    // The list starts with `self`, which removed_argument counts when it works out a position. No
    // separator is added after `intro`, so it must bring its own line break; a row `suffix`
    // documented by kSeeField then adds ":param suffix: See Field.".
    FieldInit init{{kt::arg("self")}, intro};
    for (const InitRow& row : rows) {
        init.params.push_back(row.param);
        if (row.doc) init.doc += ":param " + row.param.name + ": " + row.doc + "\n";
    }
    return init;
}

void raise_wrong_kind(const std::string& subject, py::handle value, const char* kind) {
    kt::raise_value_error(subject + " " + kt::text_of(value) + " is not " + kind + " but " +
                          kt::text_of(reinterpret_cast<PyObject*>(Py_TYPE(value.ptr()))));
}

py::object constraint_record(const char* origin, py::handle exc) {
    py::dict rec;
    kt::put<"origin">(rec, py::str(origin));
    // Only a UserError's text reaches the record; any other exception leaves None. The cast gives
    // both arms of the conditional one type.
    kt::put<"message">(rec, is_user_error(exc) ? py::object(py::str(exc)) : py::none());
    return rec;
}

py::object exception_entry(py::handle label, py::handle path, py::handle message) {
    py::dict e;
    kt::put<"label">(e, label);
    kt::put<"parametrization_path">(e, path);
    kt::put<"message">(e, message);
    return e;
}

// Only "message" is carried over, the origin is dropped, and a record without that key raises
// KeyError. No records give an empty list.
py::list label_records(py::handle records, py::handle label, py::handle path) {
    py::list entries;
    for (py::handle record : records) {
        py::object message = record[py::str("message")];
        entries.append(exception_entry(label, path, message));
    }
    return entries;
}

// The exception is passed explicitly because a C++ catch block does not make it Python's current
// exception, which logger.exception would otherwise look up.
void log_caught(py::handle exc) { kt::get<"exception">(global<"logger">())("", py::arg("exc_info") = exc); }

// All four values go by keyword, so a callback can name just those it needs and let **kwargs take
// the rest, which is why check_callback insists on it.
py::object call_app_callback(py::handle cb, py::handle params, const GenContext& ctx) {
    return kt::call_with_kwargs(cb, {{"params", params},
                                     {"entity_id", ctx.entity_id},
                                     {"entity_name", ctx.entity_name},
                                     {"workspace_id", ctx.workspace_id}});
}

py::object static_only_generate(const GenerateCall& c) {
    return runtime_description(describe_node(c.self, c.name), py::list());
}

py::object name_or_path(py::handle stored_name, py::handle path) {
    // None and an empty name both fall back to the path: no stored name and the path "tab.width"
    // give "tab.width".
    return py::reinterpret_borrow<py::object>(kt::truthy(stored_name) ? stored_name : path);
}

// Insertion order is the key order of the result, so moving a put changes the description;
// reference_description_head places "ui_name" and "flex" before "type".
py::dict field_description_head(py::handle self, py::handle path) {
    py::dict out;
    kt::put<"name">(out, name_or_path(kt::get<"_name">(self), path));
    kt::put<"description">(out, kt::get<"_description">(self));
    kt::put<"parametrization_path">(out, path);
    kt::put<"type">(out, kt::get<"_type">(self));
    kt::put<"ui_name">(out, kt::get<"_ui_name">(self));
    return out;
}

py::dict reference_description_head(py::handle self, py::handle path) {
    py::dict out;
    kt::put<"name">(out, name_or_path(kt::get<"_name">(self), path));
    kt::put<"description">(out, kt::get<"_description">(self));
    kt::put<"parametrization_path">(out, path);
    kt::put<"ui_name">(out, kt::get<"_ui_name">(self));
    kt::put<"flex">(out, kt::get<"_flex">(self));
    kt::put<"type">(out, kt::get<"_type">(self));
    return out;
}

void add_accept_any(kt::ClassBuilder& b) {
    b.method("_specific_validation",
             {kt::arg("self"), kt::arg("value").ann("Any"), kt::arg("params").ann("Union[dict, Munch]")},
             [](py::handle /*self*/, py::handle /*value*/, py::handle /*params*/) {}, kt::MethodOptions{"None"});
}

void add_abstract_type(kt::ClassBuilder& b, const char* doc) {
    b.property("_type", [](py::handle /*self*/) {}, nullptr, kt::MethodOptions{"str", doc, true});
}

py::object metaclass_of(py::handle base) {
    // The type of a class object is its metaclass. Only this one base is considered, so a class
    // with several bases needs more than this.
    return py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(Py_TYPE(base.ptr())));
}

py::object removed_argument(py::object fn, const std::vector<kt::Param>& params, const char* argument) {
    // Positions start at 0 with `self`: for (self, name, prefix), "prefix" gives 2. A name not in
    // the table is a mistake in the kit's own declarations, hence a C++ logic_error.
    size_t index = 0;
    while (index < params.size() && params[index].name != argument) ++index;
    if (index == params.size()) throw std::logic_error(std::string("no parameter ") + argument);
    py::object factory = global<"_removed_argument_deprecation">();
    py::object decorator = factory(py::str(argument), py::arg("argument_index") = index, py::arg("upgrade_id") = 88);
    // The decorated function is a separate result, so the caller must bind what is returned, not
    // the `fn` it passed in.
    return decorator(fn);
}

std::vector<kt::Param> converter_params() {
    return {kt::arg("value").ann("Any"), kt::arg("workspace_id", py::none()).ann("int"),
            kt::arg("api", py::none()).ann("_API")};
}

void raise_type_error_from_none(const std::string& message) {
    // Python code must not be run with an error pending, so it is cleared before the new TypeError
    // is constructed.
    PyErr_Clear();
    kt::raise_from_none(kt::steal(PyObject_CallOneArg(PyExc_TypeError, kt::message_str(message).ptr())));
}

void raise_not_a_sequence(const char* kind) {
    raise_type_error_from_none(std::string("Could not create a list of ") + kind + " objects: value is not a sequence.");
}

py::object iterate_sequence(py::handle value, const char* kind) {
    PyObject* items = PyObject_GetIter(value.ptr());
    if (!items) {
        // Only a TypeError is reworded; another error raised by the value's own __iter__ reaches
        // the caller unchanged. Strings, dicts and generators are iterable and so pass.
        if (PyErr_ExceptionMatches(PyExc_TypeError)) raise_not_a_sequence(kind);
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::object>(items);
}

std::string type_text(py::handle value) { return kt::text_of(reinterpret_cast<PyObject*>(Py_TYPE(value.ptr()))); }

void check_integer_or_none(py::handle value, const char* who) {
    // Subclasses of int pass, so True is accepted, while 3.0 is refused.
    if (value.is_none() || PyLong_Check(value.ptr())) return;
    kt::raise_value_error(std::string(who) + " value (" + kt::text_of(value) + ") is of type '" + type_text(value) +
                          "', but should be of type 'integer' or None.");
}

void check_integer_list(py::handle value, const char* who) {
    if (!PyList_Check(value.ptr()))
        kt::raise_value_error(std::string(who) + " value (" + kt::text_of(value) + ") is of type '" + type_text(value) +
                              "', but should be of type 'list'.");
    // The loop runs over a copy of the list. An empty list passes, and [1, "a"] raises naming only
    // "a".
    for (py::handle element : kt::steal(PySequence_List(value.ptr()))) {
        if (PyLong_Check(element.ptr())) continue;
        kt::raise_value_error(std::string(who) + " list value (" + kt::text_of(element) + ") is of type '" +
                              type_text(element) + "', but should be of type 'integer'.");
    }
}

py::object read_elements(py::handle value, py::handle workspace_id, py::handle api, const char* kind,
                         const char* owner, PyObject* own, ReadElement read) {
    py::object items = iterate_sequence(value, kind);
    py::object cls = module_globals().get(owner);
    // Decided once, before the loop: while the class still finds `own`, the C++ function runs
    // directly, otherwise the app's override is called for each element. An override installed
    // midway through the list is not noticed.
    const bool direct = kt::class_finds_own(cls, kt::interned<"_deserialize_param">(), own);
    py::object convert = direct ? py::object() : cls.attr("_deserialize_param");
    py::list out;
    while (PyObject* raw = PyIter_Next(items.ptr())) {
        py::object element = py::reinterpret_steal<py::object>(raw);
        py::object typed = direct ? read(element, workspace_id, api) : convert(element, workspace_id, api);
        // An override may return None as well, so the result is checked whichever way it was made.
        if (typed.is_none())
            kt::raise_type_error(std::string("Could not create a list of ") + kind +
                                 " objects: array value cannot be None.");
        out.append(typed);
    }
    // PyIter_Next returns null both at the end and on failure; without this check an iterator that
    // raised would yield a shortened list with the error still pending.
    if (PyErr_Occurred()) throw py::error_already_set();
    return out;
}

py::object write_elements(py::handle value, const char* owner, PyObject* own, WriteElement write) {
    py::object cls = module_globals().get(owner);
    const bool direct = kt::class_finds_own(cls, kt::interned<"_serialize_param">(), own);
    py::object convert = direct ? py::object() : cls.attr("_serialize_param");
    py::list out;
    // Unlike read_elements, a None result is kept, and a value that cannot be iterated raises
    // Python's own TypeError instead of the reworded one.
    for (py::handle element : value) out.append(direct ? write(element) : convert(element));
    return out;
}

py::object earlier(const char* name) { return py::reinterpret_borrow<py::object>(require_object(name)); }

}  // namespace kalvos::parametrization

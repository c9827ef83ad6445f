/*
 * Supplies the steps that field and button classes repeat while they are built and while their
 * bodies run. Attribute reads and description writes go through one process-wide table of interned
 * key strings, and module names resolve through the module pointer that bind_module stores, so
 * binding must come before any lookup by global. The generate helpers test whether a node still
 * uses Field's own operation: if so they call the native body directly, otherwise they make an
 * ordinary Python method call, so overrides keep working.
 */
#include "node_helpers.hpp"

#include "form_internal.hpp"

#include <unordered_map>

namespace kalvos::parametrization::nodes {

namespace {

PyObject* g_module = nullptr;  // kept for the process

}  // namespace

PyObject* interned(const char* literal) {
    // Keyed by the address of the characters, not by their content, so callers must pass literals:
    // a reused buffer would get the text first stored for its address. The table owns the
    // reference and callers borrow it.
    static auto* texts = new std::unordered_map<const void*, PyObject*>();  // kept for the process
    auto it = texts->find(literal);
    if (it != texts->end()) return it->second;
    PyObject* text = PyUnicode_InternFromString(literal);
    if (!text) throw py::error_already_set();
    texts->emplace(literal, text);
    return text;
}

py::object get(py::handle obj, const char* literal) {
    PyObject* r = PyObject_GetAttr(obj.ptr(), interned(literal));
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}

void put(py::handle dict, const char* literal, py::handle value) {
    if (PyDict_SetItem(dict.ptr(), interned(literal), value.ptr()) < 0) throw py::error_already_set();
}

void bind_module(py::module_& m) {
    // The first module bound stays; later calls change nothing.
    if (!g_module) g_module = py::object(m).release().ptr();
}

py::object global(const char* name) {
    // The result is borrowed from the module dict, hence the new reference taken on return. Before
    // bind_module has run, every name ends in the NameError.
    PyObject* v = g_module ? PyDict_GetItemString(PyModule_GetDict(g_module), name) : nullptr;
    if (!v) {
        PyErr_Format(PyExc_NameError, "name '%s' is not defined", name);
        throw py::error_already_set();
    }
    return py::reinterpret_borrow<py::object>(v);
}

bool truthy(py::handle value) {
    const int truth = PyObject_IsTrue(value.ptr());
    if (truth < 0) throw py::error_already_set();
    return truth == 1;
}

py::object name_or_path(py::handle stored_name, py::handle path) {
    // A stored name of None falls back too: with path "tab.width" the result is "tab.width".
    return py::reinterpret_borrow<py::object>(truthy(stored_name) ? stored_name : path);
}

py::dict field_description_head(py::handle self, py::handle path) {
    py::dict out;
    put(out, "name", name_or_path(get(self, "_name"), path));
    put(out, "description", get(self, "_description"));
    put(out, "parametrization_path", path);
    put(out, "type", get(self, "_type"));
    put(out, "ui_name", get(self, "_ui_name"));
    return out;
}

void raise_wrong_kind(const std::string& subject, py::handle value, const char* kind) {
    kt::raise_value_error(subject + " " + text_of(value) + " is not " + kind + " but " +
                          text_of(reinterpret_cast<PyObject*>(Py_TYPE(value.ptr()))));
}

void add_string_validation(kt::ClassBuilder& b, const std::string& subject) {
    b.method(
        "_specific_validation",
        {kt::arg("self"), kt::arg("value").ann("Any"), kt::arg("params", py::none()).ann("Union[dict, Munch]")},
        [subject](const kt::Args& a) -> py::object {
            // Subclasses of str pass, while None is refused like any other non-text value. The
            // subject is captured by copy because the body outlives this call.
            if (!PyUnicode_Check(a[1].ptr())) raise_wrong_kind(subject, a[1], "a string");
            return py::none();
        },
        kt::MethodOptions{"None"});
}

py::list label_records(py::handle records, py::handle label, py::handle path) {
    py::list entries;
    for (py::handle record : records) {
        py::object message = record[py::str("message")];
        entries.append(exception_entry(label, path, message));
    }
    return entries;
}

py::object caught_exception(py::error_already_set& e) {
    // The bare throw rethrows the exception being handled, so this must be called from inside a
    // catch block. KeyboardInterrupt and SystemExit do not derive from Exception and pass through.
    if (!e.matches(PyExc_Exception)) throw;
    return kt::exception_object(e);
}

bool finds(py::handle self, const char* name, py::handle expected) {
    // Without this test, a null expected would match a lookup that also gave null.
    if (!expected) return false;
    PyObject* key = interned(name);
    return kt::find_in_mro(Py_TYPE(self.ptr()), key) == expected.ptr() && kt::not_shadowed(self, key);
}

bool uses_field_operation(py::handle self, const char* name) {
    py::object field = global("Field");
    // Takes the raw entry of Field's own dict, because finds compares by identity and attribute
    // access could return a bound or unwrapped object instead. Field is looked up on each call, so
    // a rebound Field is respected.
    return finds(self, name, kt::item(kt::type_dict(reinterpret_cast<PyTypeObject*>(field.ptr())), name));
}

py::object default_generate_of(const kt::Args& a) {
    // Both branches must hand on the same values; only the override receives the entity and
    // workspace values as separate keywords.
    if (uses_field_operation(a[kSelf], "_default_generate"))
        return default_generate(a[kSelf], a[kName], a[kParams], context_of(a), a[kDynamicArrayName]);
    return a[kSelf].attr("_default_generate")(a[kName], a[kParams], py::arg("entity_id") = a[kEntityId],
                                              py::arg("entity_name") = a[kEntityName],
                                              py::arg("workspace_id") = a[kWorkspaceId],
                                              py::arg("dynamic_array_name") = a[kDynamicArrayName]);
}

Resolved visible_of(const kt::Args& a, py::handle dan) {
    py::handle self = a[kSelf];
    py::object visible = self.attr("_visible");
    if (uses_field_operation(self, "_handle_visible_constraint")) {
        py::handle type(reinterpret_cast<PyObject*>(Py_TYPE(self.ptr())));
        // The native body takes the class of the node, not the node itself. The array name comes
        // from dan in both branches, not from the one in the arguments.
        return handle_visible_constraint(type, visible, a[kParams], dan, context_of(a));
    }
    return unpack_pair(self.attr("_handle_visible_constraint")(visible, a[kParams], dan,
                                                               py::arg("entity_id") = a[kEntityId],
                                                               py::arg("entity_name") = a[kEntityName],
                                                               py::arg("workspace_id") = a[kWorkspaceId]));
}

PyObject* kept(const py::object& fn) { return py::object(fn).release().ptr(); }

py::object metaclass_of(py::handle base) {
    return py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(Py_TYPE(base.ptr())));
}

void add_generate(kt::ClassBuilder& b, bool takes_dynamic_array_name, kt::Body body, const std::string& returns) {
    // The flag picks the parameter list and is also given to the registration, so it must agree
    // with the positions the body reads. The object registered is the very one bound to the class.
    py::object fn = b.function("_generate", takes_dynamic_array_name ? field_generate_params() : group_generate_params(),
                               std::move(body), kt::MethodOptions{returns});
    register_generate(fn, takes_dynamic_array_name);
    b.attr("_generate", fn);
}

namespace {
template <typename Purity>
void add_registered_static(kt::ClassBuilder& b, kt::Body body, Purity pure, const std::string& returns) {
    py::object fn = b.function("_generate_entity_type", static_description_params(), std::move(body),
                               kt::MethodOptions{returns});
    register_static(fn, pure);
    b.attr("_generate_entity_type", fn);
}
}  // namespace

void add_static_description(kt::ClassBuilder& b, kt::Body body, bool pure, const std::string& returns) {
    add_registered_static(b, std::move(body), pure, returns);
}

void add_static_description(kt::ClassBuilder& b, kt::Body body, PurityTest pure_for, const std::string& returns) {
    add_registered_static(b, std::move(body), pure_for, returns);
}

py::object removed_argument(py::object fn, const char* argument, int index) {
    py::object factory = global("_removed_argument_deprecation");
    py::object decorator = factory(py::str(argument), py::arg("argument_index") = index, py::arg("upgrade_id") = 88);
    // The class must bind this result, since a decorator may return a different object than fn.
    return decorator(fn);
}

py::object earlier(const char* name) { return py::reinterpret_borrow<py::object>(require_object(name)); }

}  // namespace kalvos::parametrization::nodes

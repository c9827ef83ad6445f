// The form root: Parametrization, whose class attributes are the form's nodes in declaration order,
// its static and runtime descriptions and the check of the names they use.
#include "form_core.hpp"

namespace kalvos::parametrization {

namespace {

// Stays null until declare_form_root stores the function that add_own_method returns. The wrapper
// below hands it to call_own beside the body, so both have to stand for the same check.
PyObject* g_validate_field_name = nullptr;  // registered

// Declared ahead because the check is recursive through the wrapper: the body calls
// validate_field_name for nested content, and the wrapper in turn needs the body for its direct
// path.
void validate_field_name_body(py::handle self, py::handle parametrization);

// self._validate_field_name(parametrization), direct while self finds the kit's.
void validate_field_name(py::handle self, py::handle parametrization) {
    kt::call_own<"_validate_field_name">(self, g_validate_field_name, validate_field_name_body, parametrization);
}

// Walks the description depth first and stops at the first forbidden name. Going back through the
// method for each nested list, not straight into this body, lets a subclass that overrides
// `_validate_field_name` see the inner levels too.
void validate_field_name_body(py::handle self, py::handle parametrization) {
    // read when the check runs, so a rebound module global takes effect
    py::object blacklist = global<"_PARAMS_BLACKLIST">();
    for (py::handle d : parametrization) {
        py::object field_name = kt::get<"get">(d)(py::handle(kt::interned<"name">()));
        // The parent's own name is tested before its content, so of a forbidden tab holding a
        // forbidden field the tab is the one reported.
        if (kt::contains(blacklist, field_name))
            kt::raise_value_error("Not allowed to use '" + kt::text_of(field_name) + "' as field name.");
        // An entry without the key gets an empty list, for which the recursive call loops zero
        // times; that is what ends the descent at the fields.
        py::object content = kt::get<"get">(d)(py::handle(kt::interned<"content">()), py::list());
        validate_field_name(self, content);
    }
}

// Reads `__fields__` from the type of the object, so an instance attribute of that name cannot
// change which nodes are walked.
py::object fields_of(py::handle self) {
    return kt::get(reinterpret_cast<PyObject*>(Py_TYPE(self.ptr())), "__fields__");
}

// The names are checked once the whole list exists, because the check works on finished entries
// and their nested content. A forbidden name therefore raises after all nodes were described, and
// no list is returned.
py::object root_static(py::handle self) {
    py::list result;
    for (py::handle attr : fields_of(self)) {
        if (is_private_name(attr.ptr())) continue;
        // Fetched through the instance, not the class dictionary, so normal attribute lookup
        // applies. The new reference is owned by `node` for the length of the iteration.
        py::object node = kt::steal(PyObject_GetAttr(self.ptr(), attr.ptr()));
        result.append(describe_node(node, attr));
    }
    validate_field_name(self, result);
    return result;
}

// Runs each node under the given values and splits every result in two: the node's description and
// the exceptions met on the way. Names are not checked on this path, only in root_static.
py::object root_generate(py::handle self, py::handle params, const GenContext& ctx) {
    py::list parametrization;
    py::list entries;
    for (py::handle attr : fields_of(self)) {
        if (is_private_name(attr.ptr())) continue;
        py::object node = kt::steal(PyObject_GetAttr(self.ptr(), attr.ptr()));
        py::object generated = generate_node(node, attr, params, ctx);
        parametrization.append(kt::getitem(generated, kt::interned<"parametrization">()));
        py::object more = kt::getitem(generated, kt::interned<"callback_exceptions">());
        // Flattens the lists of the nodes into one in declaration order: nodes reporting 2, 0 and
        // 1 exceptions give 3 entries.
        for (py::handle entry : more) entries.append(entry);
    }
    return runtime_description(parametrization, entries);
}

const char* kParametrizationDoc =
    R"(The basis of the parameter set of an entity.

Every class attribute of a subclass is a node of the form (page, step, tab, section, field and the
like); keep values needed only inside the class body outside the class or under a name that begins
with an underscore. A flat form lists fields directly; a structured form uses tabs (shown as tabs) and
sections (shown as collapsible sections), at most three layers deep: tab, section, field. Pages and
steps group inputs with the views shown beside them.

:param width: Width of the input side of the editor as a percentage of its complete width (input plus
    output), an integer between 20 and 80 (40 when not given). The width of a page or step takes
    precedence while it is shown.)";

const char* kValidateFieldNameDoc =
    "Checks the names in a generated form description against the forbidden names `_PARAMS_BLACKLIST`.";

}  // namespace

void declare_form_root(py::module_& m) {
    using kt::arg;
    using kt::kwonly;
    kt::ClassBuilder b(kModule, "Parametrization");
    b.doc(kParametrizationDoc);
    b.method("__init__", {arg("self"), kwonly("width", py::none()).ann("int")}, [](py::handle self, py::handle width) {
        // Checked before it is stored, so a refused width never reaches `_width`. None passes the
        // check and is stored as None.
        check_width(width, "Parametrization");
        kt::set(self, "_width", width);
    });
    // The pointer has to be kept here: validate_field_name passes it on to recognise the function
    // when the check calls itself.
    g_validate_field_name = add_own_method(
        b, "_validate_field_name", {arg("self"), arg("parametrization").ann("list")},
        [](py::handle self, py::handle parametrization) { validate_field_name_body(self, parametrization); },
        kt::MethodOptions{"None", kValidateFieldNameDoc});
    b.method("_generate_entity_type", {arg("self")}, [](py::handle self) { return root_static(self); },
             kt::MethodOptions{"list", "The static form description: one entry per form node of the class, in "
                                       "declaration order."});
    b.method("_generate",
             {arg("self"), arg("params").ann("Munch"), arg("entity_id").ann("int"), arg("entity_name").ann("str"),
              arg("workspace_id").ann("int")},
             [](py::handle self, py::handle params, py::handle entity_id, py::handle entity_name,
                py::handle workspace_id) { return root_generate(self, params, {entity_id, entity_name, workspace_id}); },
             kt::MethodOptions{kGenerateReturns, "Generates the form for the given parameter values and returns the "
                                                 "serialised form together with the exceptions raised by app "
                                                 "callbacks, if any."});
    py::object cls = b.build(require_object("_OrderedClass"));
    // Both names are bound to the same class object, so isinstance checks and subclassing behave
    // alike whichever one an app uses.
    bind_name(m, "Parametrization", cls);
    bind_name(m, "KalvosParametrization", cls);
}

}  // namespace kalvos::parametrization

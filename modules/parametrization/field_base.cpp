// Field: the abstract base of the form's fields, its constructor checks, the visibility and
// min/max resolution that every node class reaches through it, and _default_generate.
#include "field_support.hpp"
#include "form_internal.hpp"

namespace kalvos::parametrization {

namespace {

// The kit's own class/static method objects in Field's namespace; an app override replaces them in
// a subclass, which find_in_mro then finds first.
PyObject* g_handle_visible = nullptr;
PyObject* g_get_visibility = nullptr;
PyObject* g_valid_visible = nullptr;
PyObject* g_get_min_max = nullptr;
PyObject* g_valid_min_max = nullptr;
PyObject* g_default_generate = nullptr;

bool is_ours(py::handle cls, PyObject* name, PyObject* ours) {
    return ours && PyType_Check(cls.ptr()) && kt::find_in_mro(reinterpret_cast<PyTypeObject*>(cls.ptr()), name) == ours;
}

py::object list_of(Py_ssize_t n, py::handle item) {
    py::list out(n);
    for (Py_ssize_t i = 0; i < n; ++i) PyList_SET_ITEM(out.ptr(), i, Py_NewRef(item.ptr()));
    return out;
}

Py_ssize_t length(py::handle obj) {
    const Py_ssize_t n = PyObject_Length(obj.ptr());
    if (n < 0) throw py::error_already_set();
    return n;
}

// An instance test against a module class read from the namespace when the test runs; nothing is an
// instance while the class is not bound (the operand classes are built by a later load step).
class LaterClass {
public:
    explicit LaterClass(const char* name) : name_(name) {}
    bool holds(py::handle obj) {
        if (!key_) key_ = PyUnicode_InternFromString(name_);
        py::handle cls = find_global(key_);
        if (!cls) return false;
        const int r = PyObject_IsInstance(obj.ptr(), cls.ptr());
        if (r < 0) throw py::error_already_set();
        return r == 1;
    }

private:
    const char* name_;
    PyObject* key_ = nullptr;  // interned, kept for the process
};

LaterClass g_row_lookup("RowLookup"), g_array_constraint("DynamicArrayConstraint"), g_lookup("Lookup"),
    g_function_lookup("FunctionLookup");

bool is_number(py::handle v) { return PyLong_CheckExact(v.ptr()) || PyFloat_CheckExact(v.ptr()); }

// operand(params=..., ...) for a callable, operand._evaluate(params) otherwise.
py::object evaluate(py::handle operand, py::handle params, const GenContext& ctx) {
    if (is_callable(operand)) return call_app_callback(operand, params, ctx);
    return call_method(operand, texts().evaluate.ptr(), {params}, 1, nullptr);
}

std::string missing_key(py::error_already_set& e) { return text_of(e.value().attr("_key")); }

// ---- visibility -----------------------------------------------------------------------------------

py::object valid_visible_body(py::handle operand, py::handle params, const GenContext& ctx) {
    if (PyBool_Check(operand.ptr())) return py::reinterpret_borrow<py::object>(operand);
    auto not_boolean = [&] {
        return "Operand '" + text_of(operand) +
               "' that is used to set visibility of an input field does not evaluate to a boolean, please check your "
               "logic. Visibility will be set to True.";
    };
    py::object evaluation;
    try {
        evaluation = evaluate(operand, params, ctx);
    } catch (py::error_already_set& e) {
        if (e.matches(PyExc_TypeError)) {
            kt::warn(not_boolean());
        } else if (e.matches(param_not_found_error())) {
            kt::warn("Operand 'Lookup(" + missing_key(e) +
                     ")' that is used to set visibility of an input field points to a target which cannot be found "
                     "in the parametrization, please check your logic. Visibility will be set to True.");
        } else {
            throw;
        }
        evaluation = py::bool_(true);
    }
    if (PyList_Check(evaluation.ptr())) {
        const Py_ssize_t n = PyList_GET_SIZE(evaluation.ptr());
        for (Py_ssize_t i = 0; i < n; ++i) {
            if (!PyBool_Check(PyList_GET_ITEM(evaluation.ptr(), i))) {
                kt::warn("Operand '" + text_of(operand) +
                         "' that is used to set visibility of an input field does not evaluate to a list of booleans, "
                         "please check your logic. Visibility will be set to True.");
                return list_of(PyList_GET_SIZE(evaluation.ptr()), Py_True);
            }
        }
        return evaluation;
    }
    if (!PyBool_Check(evaluation.ptr())) {
        kt::warn(not_boolean());
        return py::bool_(true);
    }
    return evaluation;
}

// cls._get_valid_visible_evaluation(operand, params, ...)
py::object valid_visible(py::handle cls, py::handle operand, py::handle params, const GenContext& ctx) {
    const Texts& t = texts();
    if (is_ours(cls, t.get_valid_visible_evaluation.ptr(), g_valid_visible)) return valid_visible_body(operand, params, ctx);
    return call_attr(cls, t.get_valid_visible_evaluation.ptr(),
                     {operand, params, ctx.entity_id, ctx.entity_name, ctx.workspace_id}, 2, t.kw_context.ptr());
}

py::object get_visibility_body(py::handle cls, py::handle visible, py::handle params, py::handle dan,
                               const GenContext& ctx) {
    const bool plain_bool = PyBool_Check(visible.ptr());  // never an operand class
    if (!dan.is_none()) {
        py::object rows = read_key_path(params, dan);
        if (rows.is_none()) return py::list();
        if (!plain_bool && g_row_lookup.holds(visible)) {
            py::list out;
            for (py::handle row : rows) out.append(valid_visible(cls, visible, row, ctx));
            return out;
        }
        py::object evaluation = valid_visible(cls, visible, params, ctx);
        if (PyBool_Check(evaluation.ptr())) return list_of(length(rows), evaluation);
        const Py_ssize_t n = length(rows);
        if (length(evaluation) == n) return evaluation;
        if (is_callable(visible)) {
            kt::warn("Callback function '" + text_of(visible.attr("__name__")) +
                     "' used to set the visibility of a field within a dynamic array does not evaluate to the correct "
                     "amount of rows. Constraint is ignored and will be set to True for each row.");
        } else {
            kt::warn("Operand " + text_of(visible) +
                     " that is used to set the visibility of a field within a dynamic array does not evaluate to the "
                     "correct amount of rows. Constraint is ignored and will be set to True for each row.");
        }
        return list_of(n, Py_True);
    }
    if (!plain_bool && (g_array_constraint.holds(visible) || g_row_lookup.holds(visible))) {
        kt::warn("Operand " + text_of(visible) +
                 " is used on a field which is not part of a dynamic array. Constraint is ignored and visibility will "
                 "be set to True.");
        return py::bool_(true);
    }
    return valid_visible(cls, visible, params, ctx);
}

Resolved handle_visible_body(py::handle cls, py::handle constraint, py::handle params, py::handle dan,
                             const GenContext& ctx) {
    try {
        return {get_visibility(cls, constraint, params, dan, ctx), py::none()};
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;
        py::object exc = kt::exception_object(e);
        py::object record = constraint_record("visible", exc);
        log_caught(exc);
        return {py::none(), record};
    }
}

// ---- min / max ------------------------------------------------------------------------------------

py::object valid_min_max_body(py::handle operand, py::handle params, const GenContext& ctx) {
    py::object evaluation;
    try {
        evaluation = evaluate(operand, params, ctx);
    } catch (py::error_already_set& e) {
        if (e.matches(PyExc_TypeError)) {
            kt::warn("Operand '" + text_of(operand) +
                     "' that is used to set the min / max of an input field does not evaluate to a number, please "
                     "check your logic. Boundary will be set to None.");
        } else if (e.matches(param_not_found_error())) {
            kt::warn("Operand '" + missing_key(e) +
                     "' that is used to set the min / max of an input field points to a target which cannot be found "
                     "in the parametrization, please check your logic. Boundary will be set to None.");
        } else {
            throw;
        }
        evaluation = py::none();
    }
    if (PyList_Check(evaluation.ptr())) {
        const Py_ssize_t n = PyList_GET_SIZE(evaluation.ptr());
        for (Py_ssize_t i = 0; i < n; ++i) {
            if (!is_number(PyList_GET_ITEM(evaluation.ptr(), i))) {
                kt::warn("Operand '" + text_of(operand) +
                         "' that is used to set the min / max of an input field does not evaluate to a list of "
                         "numbers, please check your logic. Boundary will be set to None.");
                return list_of(PyList_GET_SIZE(evaluation.ptr()), Py_None);
            }
        }
        return evaluation;
    }
    if (evaluation.is_none()) return evaluation;
    if (!is_number(evaluation)) {
        kt::warn("Operand '" + text_of(operand) +
                 "' that is used to set the min / max of an input field does not evaluate to a number, please check "
                 "your logic. Boundary will be set to None.");
        return py::none();
    }
    return evaluation;
}

py::object valid_min_max(py::handle cls, py::handle operand, py::handle params, const GenContext& ctx) {
    const Texts& t = texts();
    if (is_ours(cls, t.get_valid_min_max_evaluation.ptr(), g_valid_min_max)) return valid_min_max_body(operand, params, ctx);
    return call_attr(cls, t.get_valid_min_max_evaluation.ptr(),
                     {operand, params, ctx.entity_id, ctx.entity_name, ctx.workspace_id}, 2, t.kw_context.ptr());
}

py::object get_min_max_body(py::handle cls, py::handle constraint, py::handle params, py::handle dan,
                            const GenContext& ctx) {
    if (constraint.is_none()) return py::none();
    const bool lookup = g_lookup.holds(constraint) || g_function_lookup.holds(constraint);
    if (!dan.is_none()) {
        py::object rows = read_key_path(params, dan);
        if (lookup) {
            py::object evaluation = valid_min_max(cls, constraint, params, ctx);
            if (PyList_Check(evaluation.ptr()) && length(evaluation) != length(rows))
                kt::warn("Constraint '" + text_of(constraint) +
                         "' used to set the min or max of a field within a dynamic array does not evaluate to the "
                         "correct amount of rows.");
            return evaluation;
        }
        if (is_callable(constraint)) {
            py::object evaluation = valid_min_max(cls, constraint, params, ctx);
            if (PyList_Check(evaluation.ptr())) {
                const Py_ssize_t n = length(rows);
                if (length(evaluation) != n) {
                    kt::warn("Callback function '" + text_of(constraint.attr("__name__")) +
                             "' used to set the min or max of a field within a dynamic array does not evaluate to the "
                             "correct amount of rows. Constraint is ignored and will be set to None for each row.");
                    return list_of(n, Py_None);
                }
            }
            return evaluation;
        }
        if (g_row_lookup.holds(constraint)) {
            py::list out;
            for (py::handle row : rows) out.append(valid_min_max(cls, constraint, row, ctx));
            return out;
        }
        return py::reinterpret_borrow<py::object>(constraint);
    }
    if (g_row_lookup.holds(constraint)) {
        kt::warn("Operand " + text_of(constraint) +
                 " is used on a field which is not part of a dynamic array. Constraint is ignored and will be set to "
                 "None.");
        return py::none();
    }
    if (lookup || is_callable(constraint)) return valid_min_max(cls, constraint, params, ctx);
    return py::reinterpret_borrow<py::object>(constraint);
}

// ---- _default_generate ----------------------------------------------------------------------------

py::object default_generate_body(py::handle self, py::handle name, py::handle params, const GenContext& ctx,
                                 py::handle dan) {
    const Texts& t = texts();
    py::object description = describe_node(self, name);
    py::list records;
    py::object visible = py::reinterpret_steal<py::object>(PyObject_GetAttr(self.ptr(), t.a_visible.ptr()));
    if (!visible) throw py::error_already_set();
    // self._handle_visible_constraint(...): a replacement set on the instance itself is honoured too
    Resolved vis = kt::not_shadowed(self, t.handle_visible_constraint.ptr())
                       ? handle_visible_constraint(reinterpret_cast<PyObject*>(Py_TYPE(self.ptr())), visible, params,
                                                   dan, ctx)
                       : unpack_pair(call_method(self, t.handle_visible_constraint.ptr(),
                                                 {visible, params, dan, ctx.entity_id, ctx.entity_name, ctx.workspace_id},
                                                 3, t.kw_context.ptr()));
    const int has_record = PyObject_IsTrue(vis.record.ptr());
    if (has_record < 0) throw py::error_already_set();
    if (has_record) records.append(vis.record);
    if (PyObject_SetItem(description.ptr(), t.visible.ptr(), vis.value.ptr()) < 0) throw py::error_already_set();
    if (PyObject_SetItem(description.ptr(), t.callback_exceptions.ptr(), records.ptr()) < 0)
        throw py::error_already_set();
    py::list entries;
    if (dan.is_none() && has_record) {
        py::object message = py::reinterpret_steal<py::object>(PyObject_GetItem(vis.record.ptr(), t.message.ptr()));
        if (!message) throw py::error_already_set();
        py::object label = py::reinterpret_steal<py::object>(PyObject_GetAttr(self.ptr(), t.a_ui_name.ptr()));
        if (!label) throw py::error_already_set();
        entries.append(exception_entry(label, name, message));
    }
    return runtime_description(description, entries);
}

}  // namespace

// ---- the dispatching entry points -----------------------------------------------------------------

Resolved handle_visible_constraint(py::handle cls, py::handle constraint, py::handle params, py::handle dan,
                                   const GenContext& ctx) {
    const Texts& t = texts();
    if (is_ours(cls, t.handle_visible_constraint.ptr(), g_handle_visible))
        return handle_visible_body(cls, constraint, params, dan ? dan : py::handle(Py_None), ctx);
    // an app's handler gets the dynamic array name only when the caller passes one
    py::object pair =
        dan ? call_attr(cls, t.handle_visible_constraint.ptr(),
                        {constraint, params, dan, ctx.entity_id, ctx.entity_name, ctx.workspace_id}, 3, t.kw_context.ptr())
            : call_attr(cls, t.handle_visible_constraint.ptr(),
                        {constraint, params, ctx.entity_id, ctx.entity_name, ctx.workspace_id}, 2, t.kw_context.ptr());
    return unpack_pair(pair);
}

py::object get_visibility(py::handle cls, py::handle visible, py::handle params, py::handle dan,
                          const GenContext& ctx) {
    if (!dan) dan = Py_None;
    const Texts& t = texts();
    if (is_ours(cls, t.get_visibility.ptr(), g_get_visibility)) return get_visibility_body(cls, visible, params, dan, ctx);
    return call_attr(cls, t.get_visibility.ptr(), {visible, params, dan, ctx.entity_id, ctx.entity_name, ctx.workspace_id},
                     3, t.kw_context.ptr());
}

py::handle field_class() {
    static PyObject* const name = PyUnicode_InternFromString("Field");
    return module_global(name);
}

py::object get_valid_visible_evaluation(py::handle operand, py::handle params, const GenContext& ctx) {
    return valid_visible(field_class(), operand, params, ctx);
}

py::object get_min_max(py::handle cls, py::handle constraint, py::handle params, py::handle dan,
                       const GenContext& ctx) {
    if (!dan) dan = Py_None;
    const Texts& t = texts();
    if (is_ours(cls, t.get_min_max.ptr(), g_get_min_max)) return get_min_max_body(cls, constraint, params, dan, ctx);
    return call_attr(cls, t.get_min_max.ptr(), {constraint, params, dan, ctx.entity_id, ctx.entity_name, ctx.workspace_id},
                     3, t.kw_context.ptr());
}

py::object get_valid_min_max_evaluation(py::handle operand, py::handle params, const GenContext& ctx) {
    return valid_min_max(field_class(), operand, params, ctx);
}

py::object default_generate(py::handle self, py::handle name, py::handle params, const GenContext& ctx,
                            py::handle dan) {
    const Texts& t = texts();
    if (!dan) dan = Py_None;
    static PyObject* const key = PyUnicode_InternFromString("_default_generate");
    if (is_ours(reinterpret_cast<PyObject*>(Py_TYPE(self.ptr())), key, g_default_generate) && kt::not_shadowed(self, key))
        return default_generate_body(self, name, params, ctx, dan);
    return call_method(self, key, {name, params, ctx.entity_id, ctx.entity_name, ctx.workspace_id, dan}, 2,
                       t.kw_context_dan.ptr());
}

void init_field(py::handle self, const FieldSettings& s) {
    const Texts& t = texts();
    check_max_length(s.description, "description", "field", s.ui_name, 200);
    check_field_callback(s.visible, s.ui_name);
    const std::pair<PyObject*, py::handle> stores[] = {
        {t.a_ui_name.ptr(), s.ui_name}, {t.a_name.ptr(), s.name},       {t.a_description.ptr(), s.description},
        {t.a_prefix.ptr(), s.prefix},   {t.a_suffix.ptr(), s.suffix},   {t.a_default.ptr(), s.default_value},
        {t.a_flex.ptr(), s.flex},       {t.a_visible.ptr(), s.visible},
    };
    for (const auto& [key, value] : stores)
        if (PyObject_SetAttr(self.ptr(), key, value.ptr()) < 0) throw py::error_already_set();
}

namespace {

const char* kInitDoc = R"(:param ui_name: Label of the field shown in the app's user interface.
:param name: Where the parameter is stored in the entity's parameter set; give it to place the value at
    another position than the attribute path of the field.
:param prefix: Text put in front of the label, such as a currency sign (not yet working for input fields).
:param suffix: Text put behind the label, such as units.
:param default: The value the field shows as its initial input.
:param flex: Width of the field, between 0 and 100 (33 when not given).
:param visible: Whether the field is shown: a boolean, a boolean operator, a lookup, a dynamic-array
    constraint or a callback ``func(params, **kwargs)``, when visibility depends on other input fields.
:param description: Extra information shown as a tooltip on hover (at most 200 characters).)";

const char* kHandleVisibleDoc =
    R"(The visibility-constraint handler: resolves `constraint` for `params` (per row when
`dynamic_array_name` is given), catches any exception, logs it, and returns the pair (visible,
exception). The exception is None or a dictionary with the keys "origin" ("visible") and "message"
(the text of a UserError, None for any other exception).)";

GenContext ctx_at(const kt::Args& a, size_t first) { return {a[first], a[first + 1], a[first + 2]}; }

py::object resolved_pair(const Resolved& r) { return py::make_tuple(r.value, r.record); }

py::object stub(const kt::Args&) { return py::none(); }

py::object class_attr(py::handle cls, const char* name) {
    return py::reinterpret_borrow<py::object>(kt::item(kt::type_dict(reinterpret_cast<PyTypeObject*>(cls.ptr())), name));
}

}  // namespace

void declare_field_base(py::module_& m) {
    using kt::arg;
    using kt::kwonly;
    py::object none = py::none();
    auto ctx_params = [] {
        return std::vector<kt::Param>{kwonly("entity_id").ann("int"), kwonly("entity_name").ann("str"),
                                      kwonly("workspace_id").ann("int")};
    };
    auto with_ctx = [&](std::vector<kt::Param> head) {
        for (auto& p : ctx_params()) head.push_back(std::move(p));
        return head;
    };

    kt::ClassBuilder b(kModule, "Field");
    b.method("__init__",
             {arg("self"), kwonly("ui_name").ann("str"), kwonly("name", none).ann("str"),
              kwonly("prefix", none).ann("str"), kwonly("suffix", none).ann("str"), kwonly("default", none).ann("Any"),
              kwonly("flex", none).ann("int"), kwonly("visible", py::bool_(true)).ann("VisibleType"),
              kwonly("description", none).ann("str")},
             [](const kt::Args& a) -> py::object {
                 init_field(a[0], FieldSettings{a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]});
                 return py::none();
             },
             kt::MethodOptions{"", kInitDoc});
    b.property("_type", stub, nullptr,
               kt::MethodOptions{"str", "The type name of the field that the editor needs to render it.", true});
    b.class_method("_handle_visible_constraint",
                   with_ctx({arg("cls"), arg("constraint").ann("VisibleType"), arg("params").ann("Munch"),
                             arg("dynamic_array_name", none).ann("str")}),
                   [](const kt::Args& a) -> py::object {
                       return resolved_pair(handle_visible_body(a[0], a[1], a[2], a[3], ctx_at(a, 4)));
                   },
                   kt::MethodOptions{"Tuple[Optional[Union[bool, List[bool]]], Optional[dict]]", kHandleVisibleDoc});
    b.class_method("_get_visibility",
                   with_ctx({arg("cls"), arg("visible").ann("VisibleType"), arg("params").ann("Munch"),
                             arg("dynamic_array_name").ann("Optional[str]")}),
                   [](const kt::Args& a) -> py::object { return get_visibility_body(a[0], a[1], a[2], a[3], ctx_at(a, 4)); },
                   kt::MethodOptions{"Union[bool, List[bool]]",
                                     "Gives the visibility as one boolean (when `dynamic_array_name` is None) or as a list "
                                     "of booleans, one per row of the dynamic array named `dynamic_array_name`."});
    b.static_method("_get_valid_visible_evaluation",
                    with_ctx({arg("operand").ann("VisibleType"), arg("params").ann("Munch")}),
                    [](const kt::Args& a) -> py::object { return valid_visible_body(a[0], a[1], ctx_at(a, 2)); },
                    kt::MethodOptions{"Union[bool, List[bool]]",
                                      "Evaluates one visibility constraint against the parameter set and gives a valid "
                                      "visibility; errors of a constraint that is used wrongly (such as TypeError or "
                                      "_ParamNotFoundError) are caught here."});
    b.class_method("_get_min_max",
                   with_ctx({arg("cls"), arg("constraint").ann("Optional[MinMaxType]"), arg("params").ann("Munch"),
                             arg("dynamic_array_name", none).ann("str")}),
                   [](const kt::Args& a) -> py::object { return get_min_max_body(a[0], a[1], a[2], a[3], ctx_at(a, 4)); },
                   kt::MethodOptions{"Optional[Union[float, list]]",
                                     "Gives a min or max constraint as a number (when `dynamic_array_name` is None) or as "
                                     "a list of numbers, one per row of the named dynamic array."});
    b.static_method("_get_valid_min_max_evaluation",
                    with_ctx({arg("operand").ann("Union[Lookup, FunctionLookup, RowLookup, Callable]"),
                              arg("params").ann("Munch")}),
                    [](const kt::Args& a) -> py::object { return valid_min_max_body(a[0], a[1], ctx_at(a, 2)); },
                    kt::MethodOptions{"Optional[float]",
                                      "Evaluates one min or max constraint against the parameter set and gives a valid "
                                      "boundary value; _ParamNotFoundError of a constraint that is used wrongly is caught "
                                      "here."});
    b.method("_specific_validation", {arg("self"), arg("value").ann("Any"), arg("params").ann("Union[dict, Munch]")}, stub,
             kt::MethodOptions{"None",
                               "The validation specific to the field class, for example that the value has the "
                               "expected type: returns nothing for a valid value and raises an error that says what is "
                               "wrong otherwise.",
                               true});
    b.method("_generate_entity_type", static_description_params(), stub,
             kt::MethodOptions{"dict",
                               "The field's description needed to set up the entity type; `name` is the attribute "
                               "name the field is allocated to.",
                               true});
    b.method("_generate", field_generate_params(), stub,
             kt::MethodOptions{kGenerateReturns,
                               "The field's runtime description for the given parameter values and generation context.",
                               true});
    b.method("_default_generate", field_generate_params(),
             [](const kt::Args& a) -> py::object {
                 return default_generate_body(a[kSelf], a[kName], a[kParams], context_of(a), a[kDynamicArrayName]);
             },
             kt::MethodOptions{"dict", "The default runtime generation of a field, on which the concrete fields' "
                                       "`_generate` rests."});
    py::object field = b.build_abstract(kt::bases(require_object("ABC")));

    g_handle_visible = class_attr(field, "_handle_visible_constraint").release().ptr();
    g_get_visibility = class_attr(field, "_get_visibility").release().ptr();
    g_valid_visible = class_attr(field, "_get_valid_visible_evaluation").release().ptr();
    g_get_min_max = class_attr(field, "_get_min_max").release().ptr();
    g_valid_min_max = class_attr(field, "_get_valid_min_max_evaluation").release().ptr();
    g_default_generate = class_attr(field, "_default_generate").release().ptr();
    bind_name(m, "Field", field);
}

}  // namespace kalvos::parametrization

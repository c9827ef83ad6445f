// Field: the abstract base of the form's fields, its constructor checks, the visibility and
// min/max resolution that every node class reaches through it, and _default_generate.
#include "form_core.hpp"

#include <string_view>

namespace kalvos::parametrization {

namespace {

// The kit's own class/static method objects in Field's namespace (registered); an app override
// replaces them in a subclass, which the class's MRO then finds first.
PyObject* g_handle_visible = nullptr;
// These slots are null until declare_field_base builds the class and the add_ functions store the
// registered method objects in them. The dispatchers hand them to the class lookup to decide
// between a direct C++ call and a Python call.
PyObject* g_get_visibility = nullptr;
PyObject* g_valid_visible = nullptr;
PyObject* g_get_min_max = nullptr;
PyObject* g_valid_min_max = nullptr;
PyObject* g_default_generate = nullptr;

// PyList_SET_ITEM steals a reference, so each slot needs its own new one from Py_NewRef. The slots
// of a fresh list are null until set, which is why the loop fills all n before the list leaves the
// function. Every slot holds the same object, and n = 0 gives an empty list.
py::object list_of(Py_ssize_t n, py::handle item) {
    py::list out(n);
    for (Py_ssize_t i = 0; i < n; ++i) PyList_SET_ITEM(out.ptr(), i, Py_NewRef(item.ptr()));
    return out;
}

bool is_exact_int_or_float(py::handle v) { return PyLong_CheckExact(v.ptr()) || PyFloat_CheckExact(v.ptr()); }

// ---- per-row lookups ------------------------------------------------------------------------------

// How a class resolves a RowLookup for one row: its evaluation `name` (the kit's is `*own`), run as
// `valid`, and the values that evaluation passes on unchanged, without a warning.
struct RowEvaluation {
    PyObject* (*name)();
    // A pointer to the slot rather than its value, so the static tables below see the method
    // object the slot holds at the time of the lookup.
    PyObject* const* own;
    bool (*passes)(PyObject* value);
    // The full route for a row. It goes through the class dispatch, so it honours an app override
    // and gives the warnings.
    py::object (*valid)(py::handle cls, py::handle operand, py::handle params, const GenContext& ctx);
};

// `valid(cls, operand, row, ...)` for every row. While the class keeps the kit's evaluation and the
// lookup the kit's `_evaluate`, a row whose value is read from plain dicts and passes unchanged is
// taken as read; any other row is evaluated the ordinary way, after which app code may have changed
// either, so the next row looks them up again.
py::object per_row(py::handle cls, py::handle operand, py::handle rows, const GenContext& ctx,
                   const RowEvaluation& how) {
    py::list out;
    // The indexed loop below relies on exact list access. Any other iterable takes the ordinary
    // evaluation for each row, which gives the same values without the shortcut.
    if (!PyList_CheckExact(rows.ptr())) {
        for (py::handle row : rows) out.append(how.valid(cls, operand, row, ctx));
        return out;
    }
    KeyPath path;
    DictTypes known;
    bool checked = false;
    // The size is read again on each pass because evaluating a row can run app code that shortens
    // or extends the list.
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(rows.ptr()); ++i) {
        // An owned reference keeps the row alive even if app code removes it from the list during
        // its own evaluation.
        py::object row = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(rows.ptr(), i));
        if (!checked) {
            // A callable operand is left out because evaluate_operand would call it, and reading a
            // path would skip that call. An empty path sends this row and all later ones to the
            // full evaluation; no new check is made then, as that route is right whatever the
            // class or operand has become.
            path = kt::class_finds_own(cls, how.name(), *how.own) && !is_callable(operand) ? own_lookup_path(operand)
                                                                                           : KeyPath{};
            // Dropped together with the old path, so that nothing learnt about types before app
            // code ran is used after it.
            known = {};
            checked = true;
        }
        if (!path) {
            out.append(how.valid(cls, operand, row, ctx));
            continue;
        }
        py::object found;
        // Unsure is the starting value, so a row that cannot be peeked at falls through to the
        // full evaluation.
        Peek peek = Peek::Unsure;
        {  // one recursion level, as the evaluation would take
            const kt::RecursionGuard guard(" while evaluating an operand", kt::RecursionGuard::no_throw);
            // At the recursion limit the pending error is cleared and the peek is skipped. The row
            // then takes the full evaluation, which starts without a stale error set.
            if (guard.entered()) peek = peek_key_path(row, path, found, known);
            else PyErr_Clear();
        }
        // A value that was found but does not pass is evaluated again in full, since that is where
        // the warning and the fallback come from. For visibility, a row holding True is appended
        // here, while a row holding 1 goes on to the call below.
        if (peek == Peek::Found && how.passes(found.ptr())) {
            out.append(found);
            continue;
        }
        out.append(how.valid(cls, operand, row, ctx));
        checked = false;
    }
    return out;
}

// ---- visibility -----------------------------------------------------------------------------------

py::object valid_visible_body(py::handle operand, py::handle params, const GenContext& ctx) {
    // A plain boolean is its own answer and needs neither evaluation nor checks.
    if (PyBool_Check(operand.ptr())) return py::reinterpret_borrow<py::object>(operand);
    // Shared by two cases: evaluate_or_warn calls it with a key when evaluation raises a
    // TypeError, and the last check below calls it with the operand alone, hence the default for
    // the unused second argument.
    auto not_boolean = [](py::handle wrong, const std::string& = {}) -> std::string {
        return "Operand '" + kt::text_of(wrong) +
               "' that is used to set visibility of an input field does not evaluate to a boolean, please check your "
               "logic. Visibility will be set to True.";
    };
    // The fallback True is itself a boolean, so after a TypeError or a missing parameter it passes
    // the checks below and no second warning follows. Other exceptions leave this function;
    // handle_visible_body turns them into a record.
    py::object evaluation = evaluate_or_warn(
        operand, params, ctx, not_boolean,
        [](py::handle, const std::string& key) {
            return "Operand 'Lookup(" + key +
                   ")' that is used to set visibility of an input field points to a target which cannot be found in "
                   "the parametrization, please check your logic. Visibility will be set to True.";
        },
        Py_True);
    // Only a list, or a subclass of it, is checked entry by entry. A tuple of booleans ends at the
    // last check, where it gives a warning and True.
    if (PyList_Check(evaluation.ptr())) {
        const Py_ssize_t n = PyList_GET_SIZE(evaluation.ptr());
        for (Py_ssize_t i = 0; i < n; ++i) {
            // One wrong entry discards the whole list, with a single warning: [True, 1, False]
            // becomes [True, True, True]. The good entries are not kept.
            if (!PyBool_Check(PyList_GET_ITEM(evaluation.ptr(), i))) {
                kt::warn("Operand '" + kt::text_of(operand) +
                         "' that is used to set visibility of an input field does not evaluate to a list of booleans, "
                         "please check your logic. Visibility will be set to True.");
                return list_of(PyList_GET_SIZE(evaluation.ptr()), Py_True);
            }
        }
        return evaluation;
    }
    // The check is on the type, not on truth, so 1, 0, None and an empty string all give a warning
    // and True.
    if (!PyBool_Check(evaluation.ptr())) {
        kt::warn(not_boolean(operand));
        return py::bool_(true);
    }
    return evaluation;
}

// cls._get_valid_visible_evaluation(operand, params, ...)
py::object valid_visible(py::handle cls, py::handle operand, py::handle params, const GenContext& ctx) {
    // The direct call is taken only while the class lookup still finds the kit's own method. It
    // saves the trip through Python and gives the same result.
    if (kt::class_finds_own(cls, kt::interned<"_get_valid_visible_evaluation">(), g_valid_visible)) return valid_visible_body(operand, params, ctx);
    // The 2 is the number of positional arguments. The three context values after them are passed
    // by the names in kw_context, as the method declares them keyword-only.
    return call_attr(cls, kt::interned<"_get_valid_visible_evaluation">(),
                     {operand, params, ctx.entity_id, ctx.entity_name, ctx.workspace_id}, 2, kw_context());
}

// With an array name the result is meant to hold one entry per row; without one it is the result
// of a single evaluation. The steps go through valid_visible with `cls`, so a subclass that
// replaces only the evaluation still gets the kit's row handling.
py::object get_visibility_body(py::handle cls, py::handle visible, py::handle params, py::handle dan,
                               const GenContext& ctx) {
    const bool plain_bool = PyBool_Check(visible.ptr());  // never an operand class
    if (!dan.is_none()) {
        py::object rows = read_key_path(params, dan);
        // An array without a value has no rows to decide on, so the constraint is not evaluated
        // and gives no warning or error.
        if (rows.is_none()) return py::list();
        // A RowLookup reads its value from the row itself, so it is evaluated once per row with
        // the row in place of the parameter set. The other operands below are evaluated once for
        // the whole array.
        if (!plain_bool && is_kind(visible, OperandKind::RowLookup)) {
            // The lambda accepts just what valid_visible_body returns unchanged, which keeps the
            // shortcut in per_row equal to the full evaluation.
            static const RowEvaluation how{kt::interned<"_get_valid_visible_evaluation">, &g_valid_visible,
                                           [](PyObject* v) { return PyBool_Check(v) != 0; }, valid_visible};
            return per_row(cls, visible, rows, ctx, how);
        }
        py::object evaluation = valid_visible(cls, visible, params, ctx);
        // A single boolean applies to the whole array: True for three rows becomes [True, True,
        // True].
        if (PyBool_Check(evaluation.ptr())) return list_of(kt::len(rows), evaluation);
        const Py_ssize_t n = kt::len(rows);
        // A list is accepted only with exactly one entry per row. Two booleans for three rows lead
        // to one of the warnings below and then to three times True.
        if (kt::len(evaluation) == n) return evaluation;
        if (is_callable(visible)) {
            kt::warn("Callback function '" + kt::text_of(visible.attr("__name__")) +
                     "' used to set the visibility of a field within a dynamic array does not evaluate to the correct "
                     "amount of rows. Constraint is ignored and will be set to True for each row.");
        } else {
            kt::warn("Operand " + kt::text_of(visible) +
                     " that is used to set the visibility of a field within a dynamic array does not evaluate to the "
                     "correct amount of rows. Constraint is ignored and will be set to True for each row.");
        }
        return list_of(n, Py_True);
    }
    // These two kinds need rows to work on. Without an array name they are not evaluated at all,
    // and the field stays visible.
    if (!plain_bool && kind_among(visible, {OperandKind::RowConstraint, OperandKind::RowLookup}) != OperandKind::Plain) {
        kt::warn("Operand " + kt::text_of(visible) +
                 " is used on a field which is not part of a dynamic array. Constraint is ignored and visibility will "
                 "be set to True.");
        return py::bool_(true);
    }
    return valid_visible(cls, visible, params, ctx);
}

// Turns a failing constraint into data, so that one faulty callback does not stop the generation
// of the form. It calls get_visibility rather than its body, so a replacement of that method on
// the class is used.
Resolved handle_visible_body(py::handle cls, py::handle constraint, py::handle params, py::handle dan,
                             const GenContext& ctx) {
    try {
        return {get_visibility(cls, constraint, params, dan, ctx), py::none()};
    } catch (py::error_already_set& e) {
        // KeyboardInterrupt and SystemExit derive from BaseException but not from Exception, so
        // they pass through and can still end the process.
        if (!e.matches(PyExc_Exception)) throw;
        py::object exc = kt::exception_object(e);
        py::object record = constraint_record("visible", exc);
        log_caught(exc);
        // After a failure the value is None, not True: the caller gets either a visibility with no
        // record or a record with no visibility.
        return {py::none(), record};
    }
}

// ---- min / max ------------------------------------------------------------------------------------

py::object valid_min_max_body(py::handle operand, py::handle params, const GenContext& ctx) {
    // Here the fallback is None, which stands for no boundary. A callback that raises a TypeError
    // also ends in that fallback, while a ValueError, for example, goes on to the caller.
    py::object evaluation = evaluate_or_warn(
        operand, params, ctx,
        [](py::handle wrong, const std::string&) {
            return "Operand '" + kt::text_of(wrong) +
                   "' that is used to set the min / max of an input field does not evaluate to a number, please check "
                   "your logic. Boundary will be set to None.";
        },
        [](py::handle, const std::string& key) {
            return "Operand '" + key +
                   "' that is used to set the min / max of an input field points to a target which cannot be found in "
                   "the parametrization, please check your logic. Boundary will be set to None.";
        },
        Py_None);
    if (PyList_Check(evaluation.ptr())) {
        const Py_ssize_t n = PyList_GET_SIZE(evaluation.ptr());
        for (Py_ssize_t i = 0; i < n; ++i) {
            // None is refused inside a list, although it is accepted as a single result below: [1,
            // None, 3] gives a warning and [None, None, None].
            if (!is_exact_int_or_float(PyList_GET_ITEM(evaluation.ptr(), i))) {
                kt::warn("Operand '" + kt::text_of(operand) +
                         "' that is used to set the min / max of an input field does not evaluate to a list of "
                         "numbers, please check your logic. Boundary will be set to None.");
                return list_of(PyList_GET_SIZE(evaluation.ptr()), Py_None);
            }
        }
        return evaluation;
    }
    // None is a valid answer meaning no boundary, so it is returned before the number check, which
    // would warn about it.
    if (evaluation.is_none()) return evaluation;
    if (!is_exact_int_or_float(evaluation)) {
        kt::warn("Operand '" + kt::text_of(operand) +
                 "' that is used to set the min / max of an input field does not evaluate to a number, please check "
                 "your logic. Boundary will be set to None.");
        return py::none();
    }
    return evaluation;
}

py::object valid_min_max(py::handle cls, py::handle operand, py::handle params, const GenContext& ctx) {
    if (kt::class_finds_own(cls, kt::interned<"_get_valid_min_max_evaluation">(), g_valid_min_max)) return valid_min_max_body(operand, params, ctx);
    return call_attr(cls, kt::interned<"_get_valid_min_max_evaluation">(),
                     {operand, params, ctx.entity_id, ctx.entity_name, ctx.workspace_id}, 2, kw_context());
}

// Resolves a min or max by the kind of constraint. Unlike the visibility path, no handler in this
// function catches what a constraint raises, so an error that evaluate_or_warn does not handle
// reaches the caller.
py::object get_min_max_body(py::handle cls, py::handle constraint, py::handle params, py::handle dan,
                            const GenContext& ctx) {
    // No constraint gives None even within an array, not a list of None, and the rows are not
    // read.
    if (constraint.is_none()) return py::none();
    const bool lookup = kind_among(constraint, {OperandKind::Lookup, OperandKind::FunctionLookup}) != OperandKind::Plain;
    if (!dan.is_none()) {
        py::object rows = read_key_path(params, dan);
        if (lookup) {
            py::object evaluation = valid_min_max(cls, constraint, params, ctx);
            // A single number has no length to compare and holds for the array as a whole. A list
            // of the wrong length gives a warning but is still returned as it is, unlike in the
            // callback branch below, which replaces it.
            if (PyList_Check(evaluation.ptr()) && kt::len(evaluation) != kt::len(rows))
                kt::warn("Constraint '" + kt::text_of(constraint) +
                         "' used to set the min or max of a field within a dynamic array does not evaluate to the "
                         "correct amount of rows.");
            return evaluation;
        }
        if (is_callable(constraint)) {
            py::object evaluation = valid_min_max(cls, constraint, params, ctx);
            if (PyList_Check(evaluation.ptr())) {
                const Py_ssize_t n = kt::len(rows);
                // The mismatched list is dropped whole: a callback giving [0, 10] for three rows
                // results in [None, None, None]. A single number from the callback skips this
                // check and is returned as one value.
                if (kt::len(evaluation) != n) {
                    kt::warn("Callback function '" + kt::text_of(constraint.attr("__name__")) +
                             "' used to set the min or max of a field within a dynamic array does not evaluate to the "
                             "correct amount of rows. Constraint is ignored and will be set to None for each row.");
                    return list_of(n, Py_None);
                }
            }
            return evaluation;
        }
        if (is_kind(constraint, OperandKind::RowLookup)) {
            // None is let through here because valid_min_max_body also returns it without a
            // warning. A row holding True is not, as it is no exact int, so it takes the full
            // evaluation.
            static const RowEvaluation how{kt::interned<"_get_valid_min_max_evaluation">, &g_valid_min_max,
                                           [](PyObject* v) { return v == Py_None || is_exact_int_or_float(v); }, valid_min_max};
            return per_row(cls, constraint, rows, ctx, how);
        }
        // What remains, such as a plain number, is returned unchanged, without a type check and
        // without being repeated per row.
        return py::reinterpret_borrow<py::object>(constraint);
    }
    // Without an array there is no row to read from, so the lookup is not tried against the whole
    // parameter set.
    if (is_kind(constraint, OperandKind::RowLookup)) {
        kt::warn("Operand " + kt::text_of(constraint) +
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
    // Starts from the node's static description and adds the runtime keys to it. The visibility
    // comes first, because its record fills both `callback_exceptions` and the entries given to
    // runtime_description.
    py::object description = describe_node(self, name);
    py::list records;
    py::object visible = kt::get<"_visible">(self);
    // self._handle_visible_constraint(...): a replacement set on the instance itself is honoured too
    Resolved vis = kt::not_shadowed(self, kt::interned<"_handle_visible_constraint">())
                       ? handle_visible_constraint(reinterpret_cast<PyObject*>(Py_TYPE(self.ptr())), visible, params,
                                                   dan, ctx)
                       : unpack_pair(call_method(self, kt::interned<"_handle_visible_constraint">(),
                                                 {visible, params, dan, ctx.entity_id, ctx.entity_name, ctx.workspace_id},
                                                 3, kw_context()));
    // A truth test rather than a test for None, so an empty dictionary from an app's handler also
    // counts as no exception.
    const bool has_record = kt::truthy(vis.record);
    if (has_record) records.append(vis.record);
    if (PyObject_SetItem(description.ptr(), kt::interned<"visible">(), vis.value.ptr()) < 0) throw py::error_already_set();
    if (PyObject_SetItem(description.ptr(), kt::interned<"callback_exceptions">(), records.ptr()) < 0)
        throw py::error_already_set();
    py::list entries;
    // Within a dynamic array the record still goes into `callback_exceptions`, but no entry with
    // the field's label is made from it.
    if (dan.is_none() && has_record) {
        py::object message = kt::getitem(vis.record, kt::interned<"message">());
        py::object label = kt::get<"_ui_name">(self);
        entries.append(exception_entry(label, name, message));
    }
    return runtime_description(description, entries);
}

}  // namespace

py::object evaluate_operand(py::handle operand, py::handle params, const GenContext& ctx) {
    // The only place where the two forms of operand part: a callable gets the parameters and the
    // context, any other operand is evaluated against the parameters alone.
    if (is_callable(operand)) return call_app_callback(operand, params, ctx);
    return evaluate(operand, params);
}

py::object evaluate_or_warn(py::handle operand, py::handle params, const GenContext& ctx, WarningText wrong_type,
                            WarningText not_found, py::handle fallback) {
    try {
        return evaluate_operand(operand, params, ctx);
    } catch (py::error_already_set& e) {
        // Only these two errors mean that a constraint is used wrongly and become a warning. Since
        // the callback runs inside the try block, a TypeError from its own code is treated the
        // same way.
        if (e.matches(PyExc_TypeError)) {
            kt::warn(wrong_type(operand, {}));
        } else if (e.matches(global<"_ParamNotFoundError">())) {
            kt::warn(not_found(operand, kt::text_of(kt::get<"_key">(e.value()))));
        } else {
            throw;
        }
        // The caller keeps ownership of the fallback, so a new reference is taken for the returned
        // object.
        return py::reinterpret_borrow<py::object>(fallback);
    }
}

// ---- the dispatching entry points -----------------------------------------------------------------

Resolved handle_visible_constraint(py::handle cls, py::handle constraint, py::handle params, py::handle dan,
                                   const GenContext& ctx) {
    // A null `dan` means that the caller passed no array name, which is kept apart from None for
    // the sake of app handlers. The kit's own body knows no such difference and needs a real
    // object, so null becomes None here.
    if (kt::class_finds_own(cls, kt::interned<"_handle_visible_constraint">(), g_handle_visible))
        return handle_visible_body(cls, constraint, params, dan ? dan : py::handle(Py_None), ctx);
    // an app's handler gets the dynamic array name only when the caller passes one
    py::object pair =
        dan ? call_attr(cls, kt::interned<"_handle_visible_constraint">(),
                        {constraint, params, dan, ctx.entity_id, ctx.entity_name, ctx.workspace_id}, 3, kw_context())
            : call_attr(cls, kt::interned<"_handle_visible_constraint">(),
                        {constraint, params, ctx.entity_id, ctx.entity_name, ctx.workspace_id}, 2, kw_context());
    return unpack_pair(pair);
}

py::object get_visibility(py::handle cls, py::handle visible, py::handle params, py::handle dan,
                          const GenContext& ctx) {
    // The body tests `dan` for None, and the Python call needs an object for each argument, so a
    // null handle is replaced before either.
    if (!dan) dan = Py_None;
    if (kt::class_finds_own(cls, kt::interned<"_get_visibility">(), g_get_visibility)) return get_visibility_body(cls, visible, params, dan, ctx);
    return call_attr(cls, kt::interned<"_get_visibility">(), {visible, params, dan, ctx.entity_id, ctx.entity_name, ctx.workspace_id},
                     3, kw_context());
}

py::object field_class() { return global<"Field">(); }

py::object get_valid_visible_evaluation(py::handle operand, py::handle params, const GenContext& ctx) {
    // Starts the lookup at Field itself, for callers without a class at hand. An override in a
    // subclass is therefore not seen.
    return valid_visible(field_class(), operand, params, ctx);
}

py::object get_min_max(py::handle cls, py::handle constraint, py::handle params, py::handle dan,
                       const GenContext& ctx) {
    if (!dan) dan = Py_None;
    if (kt::class_finds_own(cls, kt::interned<"_get_min_max">(), g_get_min_max)) return get_min_max_body(cls, constraint, params, dan, ctx);
    return call_attr(cls, kt::interned<"_get_min_max">(), {constraint, params, dan, ctx.entity_id, ctx.entity_name, ctx.workspace_id},
                     3, kw_context());
}

// Tells whether the node still uses the kit's version of one of the three listed operations. The
// table is built on each call, since the slots are filled only at registration. A name outside it
// throws, even one that is a Field method, such as "_get_visibility".
bool uses_field_operation(py::handle self, const char* name) {
    const std::pair<const char*, PyObject*> ops[] = {{"_default_generate", g_default_generate},
                                                     {"_handle_visible_constraint", g_handle_visible},
                                                     {"_get_min_max", g_get_min_max}};
    for (const auto& [op_name, op] : ops)
        if (std::string_view(op_name) == name) return kt::finds_own(self, kt::interned(name), op);
    throw std::logic_error(std::string("not a Field operation: ") + name);
}

py::object default_generate(const GenerateCall& c) {
    PyObject* key = kt::interned<"_default_generate">();
    // While the method is the kit's own, the body runs directly. Otherwise the Python call passes
    // name and params by position and the other four by keyword, matching the signature declared
    // in add_node_protocol.
    if (kt::finds_own(c.self, key, g_default_generate))
        return default_generate_body(c.self, c.name, c.params, c.ctx, c.dynamic_array_name);
    return call_method(c.self, key,
                       {c.name, c.params, c.ctx.entity_id, c.ctx.entity_name, c.ctx.workspace_id, c.dynamic_array_name},
                       2, kw_context_dan());
}

// Gives a node's visibility without building its description. `_visible` is read from the
// instance, while the body gets the type, as it looks up its further steps on the class.
Resolved visible_of(const GenerateCall& c) {
    PyObject* key = kt::interned<"_handle_visible_constraint">();
    py::object visible = kt::get<"_visible">(c.self);
    if (kt::finds_own(c.self, key, g_handle_visible))
        return handle_visible_body(reinterpret_cast<PyObject*>(Py_TYPE(c.self.ptr())), visible, c.params,
                                   c.dynamic_array_name, c.ctx);
    return unpack_pair(call_method(c.self, key,
                                   {visible, c.params, c.dynamic_array_name, c.ctx.entity_id, c.ctx.entity_name,
                                    c.ctx.workspace_id},
                                   3, kw_context()));
}

void init_field(py::handle self, const FieldSettings& s) {
    // Both checks run before the first attribute is stored, so a field refused by either of them
    // has none of these attributes set.
    check_max_length(s.description, "description", "field", s.ui_name, 200);
    check_field_callback(s.visible, s.ui_name);
    const std::pair<PyObject*, py::handle> stores[] = {
        {kt::interned<"_ui_name">(), s.ui_name}, {kt::interned<"_name">(), s.name},       {kt::interned<"_description">(), s.description},
        {kt::interned<"_prefix">(), s.prefix},   {kt::interned<"_suffix">(), s.suffix},   {kt::interned<"_default">(), s.default_value},
        {kt::interned<"_flex">(), s.flex},       {kt::interned<"_visible">(), s.visible},
    };
    // Storing goes through the normal attribute protocol, so a property or `__setattr__` of a
    // subclass takes part. A failure stops the loop, with the earlier attributes already set.
    for (const auto& [key, value] : stores) kt::check(PyObject_SetAttr(self.ptr(), key, value.ptr()));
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

// Adds the three context parameters as keyword-only, so {operand, params} becomes a signature with
// two positional parameters followed by the context. The argument counts in the dispatchers depend
// on this split.
std::vector<kt::Param> with_context(std::vector<kt::Param> head) {
    for (const char* name : {"entity_id", "entity_name", "workspace_id"})
        head.push_back(kt::kwonly(name).ann(std::string(name) == "entity_name" ? "str" : "int"));
    return head;
}

void add_field_init(kt::ClassBuilder& b) {
    using kt::arg;
    using kt::kwonly;
    py::object none = py::none();
    // Only ui_name has no default, so leaving it out is an error. All parameters are keyword-only,
    // which lets a subclass or caller give them in any order.
    b.method("__init__",
             {arg("self"), kwonly("ui_name").ann("str"), kwonly("name", none).ann("str"),
              kwonly("prefix", none).ann("str"), kwonly("suffix", none).ann("str"), kwonly("default", none).ann("Any"),
              kwonly("flex", none).ann("int"), kwonly("visible", py::bool_(true)).ann("VisibleType"),
              kwonly("description", none).ann("str")},
             [](py::handle self, py::handle ui_name, py::handle name, py::handle prefix, py::handle suffix,
                py::handle default_value, py::handle flex, py::handle visible, py::handle description) {
                 // The members are filled by position, so this order must stay in step with the
                 // declaration of FieldSettings.
                 init_field(self, FieldSettings{ui_name, name, prefix, suffix, default_value, flex, visible, description});
             },
             kt::MethodOptions{"", kInitDoc});
}

void add_visibility_operations(kt::ClassBuilder& b) {
    using kt::arg;
    g_handle_visible = add_own_method(
        b, "_handle_visible_constraint",
        with_context({arg("cls"), arg("constraint").ann("VisibleType"), arg("params").ann("Munch"),
                      arg("dynamic_array_name", py::none()).ann("str")}),
        [](py::handle cls, py::handle constraint, py::handle params, py::handle dynamic_array_name, py::handle entity_id,
           py::handle entity_name, py::handle workspace_id) {
            // Calls the body, not the dispatching handle_visible_constraint. When an app override
            // calls super, `cls` is still the subclass; dispatching again would find the override
            // and recurse without end.
            return resolved_pair(handle_visible_body(cls, constraint, params, dynamic_array_name,
                                                     {entity_id, entity_name, workspace_id}));
        },
        kt::MethodOptions{"Tuple[Optional[Union[bool, List[bool]]], Optional[dict]]", kHandleVisibleDoc},
        Binding::ClassMethod);
    g_get_visibility = add_own_method(
        b, "_get_visibility",
        with_context({arg("cls"), arg("visible").ann("VisibleType"), arg("params").ann("Munch"),
                      arg("dynamic_array_name").ann("Optional[str]")}),
        [](py::handle cls, py::handle visible, py::handle params, py::handle dynamic_array_name, py::handle entity_id,
           py::handle entity_name, py::handle workspace_id) {
            // `cls` is passed on so that the evaluation inside still finds a subclass's own
            // `_get_valid_visible_evaluation`, even when this method was reached through super.
            return get_visibility_body(cls, visible, params, dynamic_array_name, {entity_id, entity_name, workspace_id});
        },
        kt::MethodOptions{"Union[bool, List[bool]]",
                          "Gives the visibility as one boolean (when `dynamic_array_name` is None) or as a list "
                          "of booleans, one per row of the dynamic array named `dynamic_array_name`."},
        Binding::ClassMethod);
    // A static method, as the evaluation needs nothing from the class. This is also why the call
    // in valid_visible passes the operand first and no class.
    g_valid_visible = add_own_method(
        b, "_get_valid_visible_evaluation", with_context({arg("operand").ann("VisibleType"), arg("params").ann("Munch")}),
        [](py::handle operand, py::handle params, py::handle entity_id, py::handle entity_name, py::handle workspace_id) {
            return valid_visible_body(operand, params, {entity_id, entity_name, workspace_id});
        },
        kt::MethodOptions{"Union[bool, List[bool]]",
                          "Evaluates one visibility constraint against the parameter set and gives a valid "
                          "visibility; errors of a constraint that is used wrongly (such as TypeError or "
                          "_ParamNotFoundError) are caught here."},
        Binding::StaticMethod);
}

void add_min_max_operations(kt::ClassBuilder& b) {
    using kt::arg;
    g_get_min_max = add_own_method(
        b, "_get_min_max",
        with_context({arg("cls"), arg("constraint").ann("Optional[MinMaxType]"), arg("params").ann("Munch"),
                      arg("dynamic_array_name", py::none()).ann("str")}),
        [](py::handle cls, py::handle constraint, py::handle params, py::handle dynamic_array_name,
           py::handle entity_id, py::handle entity_name, py::handle workspace_id) {
            // As with visibility, the registered method runs the body directly, so an override may
            // call super without coming back to itself.
            return get_min_max_body(cls, constraint, params, dynamic_array_name, {entity_id, entity_name, workspace_id});
        },
        kt::MethodOptions{"Optional[Union[float, list]]",
                          "Gives a min or max constraint as a number (when `dynamic_array_name` is None) or as "
                          "a list of numbers, one per row of the named dynamic array."},
        Binding::ClassMethod);
    g_valid_min_max = add_own_method(
        b, "_get_valid_min_max_evaluation",
        with_context({arg("operand").ann("Union[Lookup, FunctionLookup, RowLookup, Callable]"),
                      arg("params").ann("Munch")}),
        [](py::handle operand, py::handle params, py::handle entity_id, py::handle entity_name, py::handle workspace_id) {
            return valid_min_max_body(operand, params, {entity_id, entity_name, workspace_id});
        },
        kt::MethodOptions{"Optional[float]",
                          "Evaluates one min or max constraint against the parameter set and gives a valid "
                          "boundary value; _ParamNotFoundError of a constraint that is used wrongly is caught "
                          "here."},
        Binding::StaticMethod);
}

// The node protocol's abstract members and the default generation the concrete fields rest on.
void add_node_protocol(kt::ClassBuilder& b) {
    using kt::arg;
    using kt::kwonly;
    py::object none = py::none();
    // The last option marks the member as abstract. The empty body returns None, which is what a
    // subclass gets if it calls super.
    b.method("_specific_validation", {arg("self"), arg("value").ann("Any"), arg("params").ann("Union[dict, Munch]")},
             [](py::handle /*self*/, py::handle /*value*/, py::handle /*params*/) {},
             kt::MethodOptions{"None",
                               "The validation specific to the field class, for example that the value has the "
                               "expected type: returns nothing for a valid value and raises an error that says what is "
                               "wrong otherwise.",
                               true});
    b.method("_generate_entity_type", {arg("self"), arg("name").ann("str")}, [](py::handle /*self*/, py::handle /*name*/) {},
             kt::MethodOptions{"dict",
                               "The field's description needed to set up the entity type; `name` is the attribute "
                               "name the field is allocated to.",
                               true});
    // abstract: the walks never call it directly, so it is not registered
    b.method("_generate",
             {arg("self"), arg("name").ann("str"), arg("params").ann("Munch"), kwonly("entity_id").ann("int"),
              kwonly("entity_name").ann("str"), kwonly("workspace_id").ann("int"),
              kwonly("dynamic_array_name", none).ann("str")},
             [](py::handle /*self*/, py::handle /*name*/, py::handle /*params*/, py::handle /*entity_id*/,
                py::handle /*entity_name*/, py::handle /*workspace_id*/, py::handle /*dynamic_array_name*/) {},
             kt::MethodOptions{kGenerateReturns,
                               "The field's runtime description for the given parameter values and generation context.",
                               true});
    g_default_generate = add_own_method(
        b, "_default_generate",
        {arg("self"), arg("name").ann("str"), arg("params").ann("Munch"), kwonly("entity_id").ann("int"),
         kwonly("entity_name").ann("str"), kwonly("workspace_id").ann("int"), kwonly("dynamic_array_name", none).ann("str")},
        [](py::handle self, py::handle name, py::handle params, py::handle entity_id, py::handle entity_name,
           py::handle workspace_id, py::handle dynamic_array_name) {
            // An overriding `_default_generate` that calls super arrives here and gets the kit's
            // body, not another lookup that would lead back to the override.
            return default_generate_body(self, name, params, {entity_id, entity_name, workspace_id}, dynamic_array_name);
        },
        kt::MethodOptions{"dict", "The default runtime generation of a field, on which the concrete fields' "
                                  "`_generate` rests."});
}

}  // namespace

void declare_field_base(py::module_& m) {
    kt::ClassBuilder b(kModule, "Field");
    // in the order a class body declares them, which the class namespace keeps
    add_field_init(b);
    b.property("_type", [](py::handle /*self*/) {}, nullptr,
               kt::MethodOptions{"str", "The type name of the field that the editor needs to render it.", true});
    // This call and the two after it also fill the slots at the top, so they must have run before
    // the dispatchers can recognise the kit's methods.
    add_visibility_operations(b);
    add_min_max_operations(b);
    add_node_protocol(b);
    // With ABC as base, Field cannot be instantiated, nor can a subclass that leaves an abstract
    // member undefined. The class is bound under the name that field_class asks for.
    bind_name(m, "Field", b.build_abstract(kt::bases(require_object("ABC"))));
}

}  // namespace kalvos::parametrization

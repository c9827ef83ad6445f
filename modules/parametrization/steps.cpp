// The steps of a form: Step, a page visited in declared order, with its labels, its on_next callback
// and its enabled state resolved whenever the form is generated.
#include "form_core.hpp"

namespace kalvos::parametrization {

namespace {

// Filled in by declare_steps. The static and generate bodies read `step_cls` from it as the
// starting point of their super lookups, so they must not run before the class is declared.
StepOps g_step_ops;
// This pointer and the next serve as identities to compare with. While the class still finds the
// registered function, the C++ body is called directly; once the method is overridden or replaced,
// the call goes through Python so the replacement takes effect.
PyObject* g_enabled_handler = nullptr;  // Step._handle_step_enabled_constraint, registered
PyObject* g_get_enabled = nullptr;      // Step._get_step_enabled, registered

// Step._get_step_enabled
py::object step_enabled_value(py::handle operand, py::handle params, const GenContext& ctx) {
    // True and False are returned without evaluation. bool cannot be subclassed, so this matches
    // exactly those two objects; the integer 1 does not match and goes on to be evaluated.
    if (PyBool_Check(operand.ptr())) return py::reinterpret_borrow<py::object>(operand);
    // Has a defaulted second parameter because it is used in two ways: evaluate_or_warn gets it as
    // a message builder with the same shape as the lookup one, and the check further down calls it
    // with the operand alone.
    auto not_boolean = [](py::handle wrong, const std::string& = {}) -> std::string {
        return "Operand '" + kt::text_of(wrong) +
               "' that is used to set step enabled property does not evaluate to a boolean, please check your logic. "
               "Step will be enabled.";
    };
    // Py_True is the fallback value, in line with the "Step will be enabled" that both messages
    // promise.
    py::object value = evaluate_or_warn(
        operand, params, ctx, not_boolean,
        [](py::handle, const std::string& key) {
            return "Operand 'Lookup(" + key +
                   ")' that is used to set set step enabled property points to a target which cannot be found in the "
                   "parametrization, please check your logic. Step will be enabled.";
        },
        Py_True);
    // Truthiness is deliberately not used: a 0 or None arriving here is not read as "disabled" but
    // warned about, and the step is enabled. Just a real False disables it.
    if (!PyBool_Check(value.ptr())) {
        kt::warn(not_boolean(operand));
        return py::bool_(true);
    }
    return value;
}

// cls._handle_step_enabled_constraint(...): the pair (enabled, record); an Exception is caught,
// recorded and logged, anything else (KeyboardInterrupt, SystemExit) passes through.
Resolved step_enabled_handler_body(py::handle cls, py::handle constraint, py::handle params, const GenContext& ctx) {
    PyObject* name = kt::interned<"_get_step_enabled">();
    try {
        py::object enabled;
        // Looks the method up on the class that was passed in, so a subclass calling this handler
        // with its own `_get_step_enabled` gets that one.
        if (kt::class_finds_own(cls, name, g_get_enabled)) {
            enabled = step_enabled_value(constraint, params, ctx);
        } else {
            // The 2 is the number of positional arguments, constraint and params; the three
            // context values after them go by keyword, matching the keyword-only parameters in
            // declare_steps.
            enabled = call_attr(cls, name, {constraint, params, ctx.entity_id, ctx.entity_name, ctx.workspace_id}, 2,
                                kw_context());
        }
        return {enabled, py::none()};
    } catch (py::error_already_set& e) {
        // An error in a callback must not stop the whole form from being generated, so it is
        // turned into a record that travels with the result.
        py::object exc = caught_exception(e);
        py::object record = constraint_record("enabled", exc);
        log_caught(exc);
        // A failed evaluation gives None, unlike a result of the wrong type, which gives True.
        // step_generate_body writes this None as "enabled" and adds an entry for the record.
        return {py::none(), record};
    }
}

// Step._handle_step_enabled_constraint(...), through the module's Step class as bound when called.
Resolved step_enabled(py::handle constraint, py::handle params, const GenContext& ctx) {
    PyObject* name = kt::interned<"_handle_step_enabled_constraint">();
    py::object step = global<"Step">();
    // When the registered handler is still in place, the pair stays a C++ value and no Python
    // tuple is made and taken apart.
    if (kt::class_finds_own(step, name, g_enabled_handler))
        return step_enabled_handler_body(step, constraint, params, ctx);
    // A replacement handler must return a pair in the same form, (enabled, record), because it is
    // unpacked here. As a class method it gets its class from the attribute lookup, so the
    // arguments start with the constraint.
    return unpack_pair(
        call_attr(step, name, {constraint, params, ctx.entity_id, ctx.entity_name, ctx.workspace_id}, 2, kw_context()));
}

// Raises without testing anything; the tests for a missing **kwargs are in step_init. For
// "on_next", a function named check and the title Loads, the message reads: Signature of `on_next`
// callback 'check' in Step 'Loads' should be of format func(..., **kwargs).
void check_step_callback(py::handle cb, const char* which, py::handle title) {
    kt::raise_type_error(std::string("Signature of `") + which + "` callback '" + kt::text_of(kt::get<"__name__">(cb)) +
                         "' in Step '" + kt::text_of(title) + "' should be of format func(..., **kwargs)");
}

// Borrowed handles, valid while the constructor's arguments are alive, so this must not be stored.
// The constructor fills it by position, and since all members have the same type, a changed order
// would compile and mix up the settings.
struct StepSettings {
    py::handle title, views, description, enabled, previous_label, next_label, on_next, width;
};

// Runs the page constructor first, then the step's own checks, and stores the step's settings
// last, so a step refused by a signature check has none of these four attributes.
void step_init(py::handle self, const StepSettings& s) {
    page_init(self, s.title, s.views, s.description, Py_True, s.width);
    // `_type` is "step" unless a subclass changes it; it names the kind of node in the length
    // messages.
    const std::string kind = kt::text_of(kt::get<"_type">(self));
    check_max_length(s.previous_label, "previous_label", kind, s.title, 30);
    check_max_length(s.next_label, "next_label", kind, s.title, 30);
    if (kt::truthy(s.on_next) && !accepts_var_kwargs(s.on_next)) check_step_callback(s.on_next, "on_next", s.title);
    // `enabled` is tested when it is callable, because it may also be a boolean or a constraint,
    // which has no signature to test. `on_next` is None or a callback, so there being set is
    // enough.
    if (is_callable(s.enabled) && !accepts_var_kwargs(s.enabled)) check_step_callback(s.enabled, "enabled", s.title);
    kt::set(self, "_previous_label", s.previous_label);
    kt::set(self, "_next_label", s.next_label);
    kt::set(self, "_on_next", s.on_next);
    // Kept as given and not evaluated: the answer depends on parameter values, which
    // step_generate_body receives later.
    kt::set(self, "_enabled", s.enabled);
}

constexpr const char* kStepDoc =
    R"(Like a page; the steps of a form are visited in declared order through previous and next buttons.
Callbacks are plain functions ``func(params, **kwargs)``.

:param title: Title shown in the interface.
:param views: The view method or methods shown on this step.
:param description: More information shown in a tooltip on hover (at most 200 characters).
:param enabled: ::version(v14.11.0) A boolean, or a constraint or callback evaluated against the current
    values; a step that is not enabled is skipped.
:param previous_label: Text on the previous button (ignored for the first step), at most 30 characters.
:param next_label: Text on the next button (ignored for the last step), at most 30 characters.
:param on_next: ::version(v13.7.0) Called when the user moves on to the next step, for example to validate
    the step's input by raising UserError.
:param width: ::version(v14.7.0) Width of the input side while this step is shown, between 20 and 80.)";

const char* kStepEnabledHandlerDoc =
    R"(Evaluates the enabled constraint, catching any error. Gives the pair (enabled, exception), where
exception is None or a dictionary with the keys "origin" ("enabled") and "message" (the error's text
for a UserError, None otherwise); caught errors are logged.)";

// Shared by the constructor and both registered helpers, so their annotations agree.
constexpr const char* kEnabledType = "Union[bool, BoolOperator, Lookup, FunctionLookup, Callable]";

}  // namespace

const StepOps& step_ops() { return g_step_ops; }

// Takes the description from the classes after Step in the lookup order and changes that dict in
// place. "enabled" is None here because no parameter values are known yet, and `on_next` is
// reduced to a boolean because a function cannot be part of a plain description.
py::object step_static_body(py::handle self, py::handle name, bool describe_children) {
    py::object d = super_static(self, g_step_ops.step_cls, name, describe_children);
    auto set = [&](const char* key, py::handle value) {
        // PyObject_SetItem reports failure through its return value, which kt::check inspects. It
        // does not take over the reference, so the temporaries passed in are still released
        // normally.
        kt::check(PyObject_SetItem(d.ptr(), kt::interned(key), value.ptr()));
    };
    set("previous_label", group_setting(self, kt::interned<"_previous_label">()));
    set("next_label", group_setting(self, kt::interned<"_next_label">()));
    set("has_on_next", py::bool_(is_callable(group_setting(self, kt::interned<"_on_next">()))));
    set("enabled", Py_None);
    // Deleting a missing key raises KeyError, so the inherited description must contain "visible".
    // A step is described by "enabled" instead.
    kt::check(PyObject_DelItem(d.ptr(), kt::interned<"visible">()));
    return d;
}

// Generates the inherited description, then swaps its visibility for the evaluated enabled state.
// `pure` is an optional output: it may be null, as it is when the registered Python method calls
// this.
py::object step_generate_body(py::handle self, py::handle name, py::handle params, const GenContext& ctx,
                              bool* pure) {
    py::object result;
    // Finds the `_generate` that super() would reach from Step for this instance's type. With
    // class S(Step, Mixin) or a patched base this may not be the group's own, so it is compared
    // before the direct C++ route is taken.
    PyObject* up = kt::find_after(Py_TYPE(self.ptr()), g_step_ops.step_cls, kt::interned<"_generate">());
    if (up == group_ops().group_generate) {
        result = group_generate_body(self, name, params, ctx, pure);
    } else {
        // Nothing is known about what a foreign `_generate` does, so purity is denied. This is set
        // before the call, so it holds even if the call raises.
        if (pure) *pure = false;
        result = kt::super_attr(g_step_ops.step_cls, self, "_generate")(name, params, py::arg("entity_id") = ctx.entity_id,
                                                               py::arg("entity_name") = ctx.entity_name,
                                                               py::arg("workspace_id") = ctx.workspace_id);
    }
    py::object description = kt::getitem(result, kt::interned<"parametrization">());
    kt::check(PyObject_DelItem(description.ptr(), kt::interned<"visible">()));
    // Removes the key inside the description. The list of the same name at the top level of the
    // result stays, and is the one that gets the entry below.
    kt::check(PyObject_DelItem(description.ptr(), kt::interned<"callback_exceptions">()));
    Resolved en = step_enabled(group_setting(self, kt::interned<"_enabled">()), params, ctx);
    kt::check(PyObject_SetItem(description.ptr(), kt::interned<"enabled">(), en.value.ptr()));
    // The record is None after a successful evaluation, so nothing is added then.
    if (kt::truthy(en.record)) {
        py::object entries = kt::getitem(result, kt::interned<"callback_exceptions">());
        py::object message = kt::getitem(en.record, kt::interned<"message">());
        // The entry carries the step's title and name, so a failing `enabled` callback is reported
        // against this step. According to the handler's description, the message is the error's
        // text for a UserError and None otherwise.
        py::object entry = exception_entry(group_setting(self, kt::interned<"_title">()), name, message);
        // PyList_Append works on list objects alone. An overridden `_generate` may return some
        // other container, which is extended through its own `append`.
        if (PyList_Check(entries.ptr())) {
            kt::check(PyList_Append(entries.ptr(), entry.ptr()));
        } else {
            kt::get<"append">(entries)(entry);
        }
    }
    return result;
}

// Registers the Python methods as thin wrappers around the bodies above and keeps the returned
// function pointers, against which later calls detect overrides.
void declare_steps(py::module_& m) {
    using kt::arg;
    using kt::kwonly;
    py::object none = py::none();
    py::object yes = py::bool_(true);

    kt::ClassBuilder b(kModule, "Step");
    b.doc(kStepDoc);
    b.attr("_type", py::str("step"));
    b.method("__init__",
             {arg("self"), arg("title").ann("str"), kwonly("views", none).ann("Union[str, Sequence[str]]"),
              kwonly("description", none).ann("str"), kwonly("enabled", yes).ann(kEnabledType),
              kwonly("previous_label", none).ann("str"), kwonly("next_label", none).ann("str"),
              kwonly("on_next", none).ann("Callable"), kwonly("width", none).ann("int")},
             [](py::handle self, py::handle title, py::handle views, py::handle description, py::handle enabled,
                py::handle previous_label, py::handle next_label, py::handle on_next, py::handle width) {
                 step_init(self, {title, views, description, enabled, previous_label, next_label, on_next, width});
             });
    g_step_ops.step_static = add_static_description(
        b, Purity::impure(), [](py::handle self, py::handle name) { return step_static_body(self, name, true); },
        "dict", "The static description of the step (the page's description with the step's own settings).");
    // Passes nullptr because a call from Python has nobody to report purity to.
    g_step_ops.step_generate = add_generate(
        b, Takes::NoDynamicArrayName,
        [](const GenerateCall& c) { return step_generate_body(c.self, c.name, c.params, c.ctx, nullptr); },
        kGenerateReturns, "The step's description under the given values, with its enabled state evaluated.");
    // Registered as a class method: the lambda gets cls first, while Python callers start with the
    // constraint. resolved_pair turns the C++ result into the tuple that unpack_pair reads back.
    g_enabled_handler = add_own_method(
        b, "_handle_step_enabled_constraint",
        {arg("cls"), arg("constraint").ann(kEnabledType), arg("params").ann("Munch"), kwonly("entity_id").ann("int"),
         kwonly("entity_name").ann("str"), kwonly("workspace_id").ann("int")},
        [](py::handle cls, py::handle constraint, py::handle params, py::handle entity_id, py::handle entity_name,
           py::handle workspace_id) {
            return resolved_pair(
                step_enabled_handler_body(cls, constraint, params, {entity_id, entity_name, workspace_id}));
        },
        kt::MethodOptions{"Tuple[Optional[bool], Optional[dict]]", kStepEnabledHandlerDoc}, Binding::ClassMethod);
    // A static method, so unlike the handler above it has no cls parameter, although both are
    // called with the same arguments.
    g_get_enabled = add_own_method(
        b, "_get_step_enabled",
        {arg("operand").ann(kEnabledType), arg("params").ann("Munch"), kwonly("entity_id").ann("int"),
         kwonly("entity_name").ann("str"), kwonly("workspace_id").ann("int")},
        [](py::handle operand, py::handle params, py::handle entity_id, py::handle entity_name, py::handle workspace_id) {
            return step_enabled_value(operand, params, {entity_id, entity_name, workspace_id});
        },
        kt::MethodOptions{"bool", "Gives a valid enabled state for the constraint and the parameter set; errors that an "
                                  "incorrectly used constraint causes (for example TypeError, _ParamNotFoundError) are "
                                  "caught here."},
        Binding::StaticMethod);
    // The page class must already exist in group_ops, so pages have to be declared before steps.
    py::object cls = b.build_plain(kt::bases(py::handle(group_ops().page_cls)));
    // Needed before any step is described or generated: both bodies start their super lookup from
    // this class.
    g_step_ops.step_cls = cls.ptr();
    bind_name(m, "Step", cls);
}

}  // namespace kalvos::parametrization

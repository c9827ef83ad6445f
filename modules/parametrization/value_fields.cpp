// The value fields: ColorField, DateField, BooleanField, NumberField and IntegerField. Number limits
// (numbers, lookups, callbacks) are checked when described or validated, as apps build forms at import.
#include "field_family.hpp"

#include <cmath>

namespace kalvos::parametrization {

namespace {

// NumberField's own operations, registered
PyObject* g_validate_parameters = nullptr;  // _validate_parameters
// Each pointer is set while the class is declared and serves as a reference point: when an
// instance still resolves the name to this object, the C++ body can be called directly, otherwise
// the override must be called through Python.
PyObject* g_handle_min_max = nullptr;       // _handle_min_max_constraint
PyObject* g_handle_min = nullptr;           // _handle_min_constraint
PyObject* g_handle_max = nullptr;           // _handle_max_constraint


// int or float, subclasses (bool) included.
bool is_int_or_float(py::handle v) { return PyLong_Check(v.ptr()) || PyFloat_Check(v.ptr()); }

// isinstance(v, numbers.Number).

// math.isclose(a, b, abs_tol=abs_tol) with the default relative tolerance, on floats as it converts.
bool isclose(py::handle a, py::handle b, py::handle abs_tol) {
    // PyFloat_AsDouble returns -1.0 both for a real -1.0 and for a failure, so only the pending
    // Python error tells them apart. The same holds for the next two conversions.
    const double x = PyFloat_AsDouble(a.ptr());
    if (x == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    const double y = PyFloat_AsDouble(b.ptr());
    if (y == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    const double atol = PyFloat_AsDouble(abs_tol.ptr());
    if (atol == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    if (atol < 0.0) kt::raise_value_error("tolerances must be non-negative");
    constexpr double rtol = 1e-9;
    // Has to come before the infinity test: two equal infinities are close, but their difference
    // is NaN and would fail the comparisons below.
    if (x == y) return true;
    // With just one side infinite, or with opposite signs, both the difference and the relative
    // bound are infinite, so the last line would wrongly report them as close.
    if (std::isinf(x) || std::isinf(y)) return false;
    const double diff = std::fabs(y - x);
    // The relative bound may be met from either side. Against zero it is of little use: for 1e-12
    // and 0 the bounds are 1e-21 and 0, so only the absolute tolerance can accept the pair. A NaN
    // fails all three comparisons.
    return diff <= std::fabs(rtol * y) || diff <= std::fabs(rtol * x) || diff <= atol;
}

py::object python_number_op(PyObject* (*op)(PyObject*, PyObject*), py::handle a, py::handle b) {
    // The operation returns a new reference, which is taken over here. validate_number_settings
    // counts on a failed operation arriving as error_already_set, since it catches division by
    // zero that way.
    return kt::steal(op(a.ptr(), b.ptr()));
}

// ---------------------------------------------------------------------------------------------------
// Number settings

void validate_number_settings(py::handle self) {
    py::object min = kt::get<"_min">(self);
    py::object max = kt::get<"_max">(self);
    // Texts are refused before the number test. Past this point a setting that is not a number is
    // taken for an absent or computed limit, and a text such as "5" would slip through without a
    // word.
    if (PyUnicode_Check(min.ptr()) || PyUnicode_Check(max.ptr())) kt::raise_value_error("Min or max is of type str!");
    // A limit that is absent, a lookup or a callback cannot be compared yet. This also skips the
    // step check, which needs a fixed span between both limits.
    if (!is_number(min) || !is_number(max)) return;
    // Equal limits are allowed, since only a strictly larger min is refused.
    if (kt::rich_compare(min, max, Py_GT)) kt::raise_value_error("min is larger than max");
    py::object step = kt::get<"_step">(self);
    if (step.is_none()) return;
    py::object remainder;
    try {
        // The step must divide the span from min to max. For min 0, max 10 and step 5 the
        // remainder is 0 and the step fits, while step 3 leaves 1.
        remainder = python_number_op(PyNumber_Remainder, python_number_op(PyNumber_Subtract, max, min), step);
    } catch (py::error_already_set& e) {
        // A step of zero fits no span: report it as the unfitting step it is.
        if (!e.matches(PyExc_ZeroDivisionError)) throw;
        kt::raise_value_error("Provided step not valid");
    }
    // The remainder may land next to zero or next to the step itself. In floating point 1 % 0.1
    // gives about 0.09999999999999995, although ten steps fit, so closeness to the step has to
    // count as well.
    py::object atol = global<"ISCLOSE_ATOL">();
    if (isclose(remainder, py::int_(0), atol) || isclose(remainder, step, atol)) return;
    kt::raise_value_error("Provided step not valid");
}

// A number field's description calls nothing an app can change when the settings check is the kit's
// own and the settings it compares are plain numbers or absent; a walk may then describe it once.
bool number_description_is_pure(py::handle node) {
    // An overridden settings check may run any code, so the description then cannot be counted as
    // repeatable.
    if (!kt::finds_own(node, kt::interned<"_validate_parameters">(), g_validate_parameters)) return false;
    for (const char* setting : {"_min", "_max", "_step"}) {
        py::object v = kt::get(node, setting);
        // Exact types only: an instance of a subclass of int or float could bring its own
        // comparison or arithmetic. A bool is not an exact int either and also gives false.
        if (!v.is_none() && !PyLong_CheckExact(v.ptr()) && !PyFloat_CheckExact(v.ptr())) return false;
    }
    return true;
}

void validate_parameters_of(py::handle self) {
    // Shared by validation and the static description, so both honour a subclass that replaces
    // `_validate_parameters`, and both use the C++ check directly when none does.
    kt::call_own<"_validate_parameters">(self, g_validate_parameters, validate_number_settings);
}

py::object get_min_max_of(py::handle self, py::handle setting, py::handle params, py::handle dan,
                          const GenContext& ctx) {
    // The direct call stands in for the method only while the class still uses Field's own
    // `_get_min_max`. It needs the type of self as its first argument. An override is called with
    // the context values as keywords.
    if (uses_field_operation(self, "_get_min_max"))
        return get_min_max(reinterpret_cast<PyObject*>(Py_TYPE(self.ptr())), setting, params, dan, ctx);
    return kt::get<"_get_min_max">(self)(setting, params, dan, py::arg("entity_id") = ctx.entity_id,
                                     py::arg("entity_name") = ctx.entity_name,
                                     py::arg("workspace_id") = ctx.workspace_id);
}

// The min or max limit for `params`; an app error becomes a record with the limit's origin.
Resolved resolve_limit(py::handle self, py::handle params, py::handle dan, const char* which, const GenContext& ctx) {
    // The second letter tells the two names apart: "min" has an i there, "max" an a. The setting
    // is read outside the try block, so only its evaluation can become a record.
    py::object setting = kt::get(self, which[1] == 'i' ? "_min" : "_max");
    try {
        return Resolved{get_min_max_of(self, setting, params, dan, ctx), py::none()};
    } catch (py::error_already_set& e) {
        // A failing lookup or callback leaves the field without this one limit: the error is
        // logged and recorded under "min" or "max", and the other limit is still resolved by its
        // own call.
        py::object error = caught_exception(e);
        py::object record = constraint_record(which, error);
        log_caught(error);
        return Resolved{py::none(), record};
    }
}

Resolved handle_limit(py::handle self, py::handle params, py::handle dan, py::handle origin, const GenContext& ctx) {
    // The origin arrives as a Python object from whoever calls the method, so it is compared by
    // Python equality, and anything but the two known texts is refused with a ValueError.
    if (kt::rich_equals(origin, py::str("min"))) return resolve_limit(self, params, dan, "min", ctx);
    if (kt::rich_equals(origin, py::str("max"))) return resolve_limit(self, params, dan, "max", ctx);
    kt::raise_value_error("'origin' should be 'min' or 'max'");
}

Resolved limit_of(py::handle self, const char* handler, PyObject* own, py::handle params, py::handle dan,
                  const GenContext& ctx) {
    // The shortcut needs both methods unchanged. If a subclass replaces only
    // `_handle_min_max_constraint`, the per-limit handler still has to be called, because it is
    // what leads to that override.
    if (kt::finds_own(self, kt::interned(handler), own)) {
        // The handler would only pass its origin on to _handle_min_max_constraint.
        if (kt::finds_own(self, kt::interned<"_handle_min_max_constraint">(), g_handle_min_max))
            return resolve_limit(self, params, dan, own == g_handle_min ? "min" : "max", ctx);
    }
    // The route for overrides: the method is called by name with the Python signature and must
    // return a pair of value and record.
    return unpack_pair(self.attr(handler)(params, dan, py::arg("entity_id") = ctx.entity_id,
                                          py::arg("entity_name") = ctx.entity_name,
                                          py::arg("workspace_id") = ctx.workspace_id));
}

std::vector<kt::Param> handler_params(bool with_origin) {
    // The order has to match the parameters of the bodies in add_limit_handlers. With an origin,
    // it sits between dynamic_array_name and entity_id.
    std::vector<kt::Param> params{kt::arg("self"), kt::arg("params").ann("Munch"),
                                  kt::arg("dynamic_array_name", py::none()).ann("str")};
    if (with_origin) params.push_back(kt::kwonly("origin").ann("str"));
    params.push_back(kt::kwonly("entity_id").ann("int"));
    params.push_back(kt::kwonly("entity_name").ann("str"));
    params.push_back(kt::kwonly("workspace_id").ann("int"));
    return params;
}

constexpr const char* kHandlerReturns = "Tuple[Optional[Union[float, list]], Optional[dict]]";

// NumberField's and IntegerField's constructors: an integer field takes integer defaults and steps
// and fixes the decimals and the variant itself.
FieldInit number_init(bool integer) {
    const char* number = integer ? "int" : "float";
    py::object none = py::none();
    // The row order is the argument order of the constructor bodies: add_number_init takes all
    // fourteen values including self, while declare_integer_field takes twelve, without
    // num_decimals and variant. Adding or moving a row means changing those bodies too.
    std::vector<InitRow> rows{
        {kt::arg("ui_name").ann("str"), kSeeField},
        {kt::arg("name", none).ann("str"), kSeeField},
        {kt::arg("prefix", none).ann("str"), kSeeField},
        {kt::kwonly("suffix", none).ann("str"), kSeeField},
        {kt::kwonly("default", none).ann(number), kSeeField},
        {kt::kwonly("step", none).ann(number), "Stepping interval when clicking the up and down spinner buttons."},
        {kt::kwonly("min", none).ann("MinMaxType"),
         "Minimum-value constraint: a number, or a Lookup, FunctionLookup, RowLookup or callback that yields it."},
        {kt::kwonly("max", none).ann("MinMaxType"), "Maximum-value constraint, of the same kinds as min."},
    };
    // Placed between max and visible, where the body of NumberField's constructor expects it.
    if (!integer) rows.push_back({kt::kwonly("num_decimals", none).ann("int"), "Number of decimals shown."});
    rows.push_back({kt::kwonly("visible", py::bool_(true)).ann("VisibleType"), kSeeField});
    rows.push_back({kt::kwonly("flex", none).ann("int"), kSeeField});
    if (!integer)
        rows.push_back({kt::kwonly("variant", py::str("standard")).ann("str"),
                        "Changes the way the input is shown: 'standard' (default) is a plain number input; 'slider' "
                        "shows a slider (ignored when the field is a column of a table)."});
    rows.push_back({kt::kwonly("description", none).ann("str"), kSeeField});
    if (!integer) return field_init("", rows);
    // The integer field's parameters lose their individual texts, as its intro refers the reader
    // to NumberField.
    for (InitRow& row : rows) row.doc = nullptr;
    return field_init("See NumberField; an integer field shows no decimals and has no variant.\n", rows);
}

void check_variant(py::handle variant, py::handle min, py::handle max) {
    // Uses Python's own inequality, so the variant need not be an exact str. None is accepted as
    // well, which IntegerField relies on, since it passes None for the variant.
    auto differs = [&](py::handle other) { return kt::rich_compare(variant, other, Py_NE); };
    if (differs(py::str("standard")) && differs(py::str("slider")) && differs(py::none()))
        kt::raise_value_error("NumberField '" + kt::text_of(variant) + "' is not a valid variant.");
    if (kt::rich_equals(variant, py::str("slider"))) {
        // The two errors are kept apart: min=0 with max=None raises a ValueError for the missing
        // limit, while min=0 with a Lookup as max raises a TypeError because the limit is not
        // static. A limit of 0 counts as given, since only None is absent.
        if (min.is_none() || max.is_none())
            kt::raise_value_error("Both 'min' and 'max' need to be defined if variant is 'slider'");
        if (!is_int_or_float(min) || !is_int_or_float(max))
            kt::raise_type_error("Both 'min' and 'max' need to be static if variant is 'slider'");
    }
}

void add_number_init(kt::ClassBuilder& b) {
    const FieldInit init = number_init(false);
    b.method(
        "__init__", init.params,
        [](py::handle self, py::handle ui_name, py::handle name, py::handle prefix, py::handle suffix,
           py::handle default_value, py::handle step, py::handle min, py::handle max, py::handle num_decimals,
           py::handle visible, py::handle flex, py::handle variant, py::handle description) {
            // Names NumberField as the starting point of the lookup, not the type of self. An
            // IntegerField instance also passes through here, and starting from its own type would
            // lead back to NumberField's constructor.
            kt::super_attr(created_classes().defining_class("NumberField"), self, "__init__")(
                py::arg("ui_name") = ui_name, py::arg("name") = name, py::arg("prefix") = prefix,
                py::arg("suffix") = suffix, py::arg("default") = default_value, py::arg("flex") = flex,
                py::arg("visible") = visible, py::arg("description") = description);
            // Limits may be callbacks, so they are checked at declaration. Whether min, max and
            // step agree with each other is not tested here, but when the field is described or
            // validated.
            check_field_callback(min, ui_name);
            check_field_callback(max, ui_name);
            check_variant(variant, min, max);
            // Stored as given, lookups and callbacks included, and only after the checks above
            // have passed. The limits are evaluated anew for each set of params.
            kt::set(self, "_step", step);
            kt::set(self, "_min", min);
            kt::set(self, "_max", max);
            kt::set(self, "_num_decimals", num_decimals);
            kt::set(self, "_variant", variant);
        },
        kt::MethodOptions{"", init.doc});
}

void add_number_validation(kt::ClassBuilder& b) {
    // The returned function object is kept, so that validate_parameters_of and
    // number_description_is_pure can tell whether a subclass has replaced it.
    g_validate_parameters = add_own_method(b, "_validate_parameters", {kt::arg("self")},
                                           [](py::handle self) { validate_number_settings(self); },
                                           kt::MethodOptions{"None"});
    b.method(
        "_specific_validation",
        {kt::arg("self"), kt::arg("value").ann("Any"), kt::arg("params", py::none()).ann("Union[dict, Munch]")},
        [](py::handle self, py::handle value, py::handle params) {
            // The kind of value is settled first, because the comparisons with the limits below
            // assume a number.
            if (!is_number(value)) raise_wrong_kind("NumberField value", value, "a number");
            // Decided by `_type` and not by the class, because IntegerField inherits this body.
            // 3.0 is refused for an integer field, while subclasses of int pass the check.
            if (kt::rich_equals(kt::get<"_type">(self), py::str("integer")) && !PyLong_Check(value.ptr()))
                raise_wrong_kind("IntegerField value", value, "an integer");
            // Fixed settings that contradict each other are reported before the value is measured
            // against them.
            validate_parameters_of(self);
            // Validation runs outside any entity: callbacks get fixed context values.
            py::int_ one(1);
            py::str entity("entity");
            const GenContext ctx{one, entity, one};
            // Evaluated without a dynamic array name. Nothing is caught here, so an error from a
            // lookup or callback ends the validation, whereas resolve_limit turns the same error
            // into a record.
            py::object minimum = get_min_max_of(self, kt::get<"_min">(self), params, py::none(), ctx);
            py::object maximum = get_min_max_of(self, kt::get<"_max">(self), params, py::none(), ctx);
            // None means there is no limit on that side. The bounds themselves are allowed: with
            // min 0 and max 10, both 0 and 10 pass and -1 is refused.
            if (!minimum.is_none() && kt::rich_compare(value, minimum, Py_LT))
                kt::raise_value_error("NumberField value " + kt::text_of(value) + " is lower than minimum " +
                                      kt::text_of(minimum));
            if (!maximum.is_none() && kt::rich_compare(value, maximum, Py_GT))
                kt::raise_value_error("NumberField value " + kt::text_of(value) + " is higher than maximum " +
                                      kt::text_of(maximum));
        },
        kt::MethodOptions{"None"});
}

py::object number_static_description(py::handle self, py::handle name) {
    // Raises for contradicting fixed settings before any part of the description is built.
    validate_parameters_of(self);
    py::object min = kt::get<"_min">(self), max = kt::get<"_max">(self), step = kt::get<"_step">(self),
               variant = kt::get<"_variant">(self);
    py::dict options;
    // Only limits that are already numbers can be given here. A lookup or callback is left out
    // until number_generate resolves it for actual params.
    if (is_int_or_float(min)) options["min"] = min;
    if (is_int_or_float(max)) options["max"] = max;
    py::dict out = field_description_head(self, name);
    kt::put<"prefix">(out, kt::get<"_prefix">(self));
    kt::put<"suffix">(out, kt::get<"_suffix">(self));
    kt::put<"options">(out, options);
    kt::put<"default">(out, kt::get<"_default">(self));
    kt::put<"num_decimals">(out, kt::get<"_num_decimals">(self));
    kt::put<"flex">(out, kt::get<"_flex">(self));
    kt::put<"visible">(out, py::none());
    kt::put<"callback_exceptions">(out, py::list());
    // These two keys are present only when set. An IntegerField has the variant None, so its
    // description has no "variant" key, although "num_decimals" is there with 0.
    if (!step.is_none()) out["step"] = step;
    if (!variant.is_none()) out["variant"] = variant;
    return out;
}

// The runtime description: the limits are resolved only while the field is visible.
py::object number_generate(const GenerateCall& c) {
    py::handle self = c.self, name = c.name, params = c.params, dan = c.dynamic_array_name;
    const GenContext& ctx = c.ctx;
    // Starts from the node's described form and replaces three entries at the end: visible,
    // options and callback_exceptions.
    py::object description = describe_node(self, name);
    py::list records;
    Resolved visible = visible_of(c);
    if (kt::truthy(visible.record)) records.append(visible.record);
    py::dict options;
    if (kt::truthy(visible.value)) {
        // Both limits are resolved even if the first fails, so one pass can report errors for
        // both, in the order visible, min, max.
        Resolved lower = limit_of(self, "_handle_min_constraint", g_handle_min, params, dan, ctx);
        if (kt::truthy(lower.record)) records.append(lower.record);
        Resolved upper = limit_of(self, "_handle_max_constraint", g_handle_max, params, dan, ctx);
        if (kt::truthy(upper.record)) records.append(upper.record);
        // An unresolved limit is left out rather than given as None, so a failed or undeclared
        // limit looks like no limit at all.
        if (!lower.value.is_none()) options["min"] = lower.value;
        if (!upper.value.is_none()) options["max"] = upper.value;
    }
    description[py::str("visible")] = visible.value;
    // Replaces the static options as a whole. While the field is hidden this is an empty dict, so
    // even fixed limits disappear from the description.
    description[py::str("options")] = options;
    description[py::str("callback_exceptions")] = records;
    py::list entries;
    // Inside a dynamic array the outer list stays empty and the records are found only in the
    // description. Outside one they are also returned here, labelled with ui_name and name.
    if (dan.is_none()) entries = label_records(records, kt::get<"_ui_name">(self), name);
    py::dict out;
    kt::put<"parametrization">(out, description);
    kt::put<"callback_exceptions">(out, entries);
    return out;
}

void add_limit_handlers(kt::ClassBuilder& b) {
    // The shared handler, which the two handlers made below reach by name. Its function object is
    // kept for the shortcut in limit_of.
    g_handle_min_max = add_own_method(
        b, "_handle_min_max_constraint", handler_params(true),
        [](py::handle self, py::handle params, py::handle dynamic_array_name, py::handle origin, py::handle entity_id,
           py::handle entity_name, py::handle workspace_id) {
            return resolved_pair(
                handle_limit(self, params, dynamic_array_name, origin, {entity_id, entity_name, workspace_id}));
        },
        kt::MethodOptions{kHandlerReturns});

    for (const char* origin : {"min", "max"}) {
        // Makes `_handle_min_constraint` and `_handle_max_constraint` from one body. The captured
        // origin points to a string literal, so it stays valid for as long as the method exists.
        PyObject* fn = add_own_method(
            b, std::string("_handle_") + origin + "_constraint", handler_params(false),
            [origin](py::handle self, py::handle params, py::handle dynamic_array_name, py::handle entity_id,
                     py::handle entity_name, py::handle workspace_id) {
                // Looked up on self, not called in C++, so a subclass that replaces the shared
                // handler affects both limits.
                return kt::get<"_handle_min_max_constraint">(self)(
                    params, dynamic_array_name, py::arg("origin") = origin, py::arg("entity_id") = entity_id,
                    py::arg("entity_name") = entity_name, py::arg("workspace_id") = workspace_id);
            },
            kt::MethodOptions{kHandlerReturns});
        (std::string(origin) == "min" ? g_handle_min : g_handle_max) = fn;
    }
}

py::object declare_number_field(py::module_& m, py::handle field) {
    kt::ClassBuilder b(kModule, "NumberField");
    b.attr("_type", py::str("number"));
    add_number_init(b);
    add_number_validation(b);
    // Whether the description may be reused is decided for each node, since it depends on the
    // settings that node was given.
    add_static_description(b, Purity::decided_by(number_description_is_pure), number_static_description);
    add_generate(b, Takes::DynamicArrayName, number_generate, kGenerateReturns);
    add_limit_handlers(b);
    py::object cls = b.build(metaclass_of(field), kt::bases(field));
    // Registers the class under its name, which is how the constructor's defining_class call finds
    // it. It must happen before the first instance is made.
    created_classes().bind(m, "NumberField", cls);
    return cls;
}

void declare_integer_field(py::module_& m, py::handle number_field) {
    // Validation, description and limit handling are inherited from NumberField. The type text and
    // the constructor are what differ, and the type text is what switches on the integer check
    // during validation.
    kt::ClassBuilder b(kModule, "IntegerField");
    b.attr("_type", py::str("integer"));
    const FieldInit init = number_init(true);
    b.method(
        "__init__", init.params,
        [](py::handle self, py::handle ui_name, py::handle name, py::handle prefix, py::handle suffix,
           py::handle default_value, py::handle step, py::handle min, py::handle max, py::handle visible,
           py::handle flex, py::handle description) {
            // Goes to NumberField's constructor, which checks and stores the settings and calls
            // Field's in turn. The decimals are fixed at 0 and the variant at None, so an integer
            // field cannot be a slider.
            kt::super_attr(created_classes().defining_class("IntegerField"), self, "__init__")(
                ui_name, py::arg("name") = name, py::arg("prefix") = prefix, py::arg("suffix") = suffix,
                py::arg("default") = default_value, py::arg("step") = step, py::arg("min") = min,
                py::arg("max") = max, py::arg("visible") = visible, py::arg("flex") = flex,
                py::arg("description") = description, py::arg("num_decimals") = 0, py::arg("variant") = py::none());
        },
        kt::MethodOptions{"", init.doc});
    py::object cls = b.build(metaclass_of(number_field), kt::bases(number_field));
    created_classes().bind(m, "IntegerField", cls);
}

// ---------------------------------------------------------------------------------------------------
// Colour and date


// ColorField's and DateField's constructors: (self, ui_name, name=None, *, default=None, flex=None,
// visible=True, description=None).
FieldInit plain_value_init_decl(const char* intro, const char* default_annotation, const char* default_doc) {
    // The order must match the body returned by plain_value_init: default, flex, visible,
    // description. BooleanField's list has visible before flex, so the two are not
    // interchangeable.
    return field_init(intro, {{kt::arg("ui_name").ann("str"), kSeeField},
                              {kt::arg("name", py::none()).ann("str"), kSeeField},
                              {kt::kwonly("default", py::none()).ann(default_annotation), default_doc},
                              {kt::kwonly("flex", py::none()).ann("int"), kSeeField},
                              {kt::kwonly("visible", py::bool_(true)).ann("VisibleType"), kSeeField},
                              {kt::kwonly("description", py::none()).ann("str"), kSeeField}});
}

// The constructor of the class `qualname`, which hands its settings on to Field's.
kt::Body plain_value_init(const char* qualname) {
    // Captures the pointer, not a copy of the text, so callers must pass something that lives as
    // long as the class. The two callers pass string literals.
    return [qualname](py::handle self, py::handle ui_name, py::handle name, py::handle default_value,
                      py::handle flex, py::handle visible, py::handle description) {
        kt::super_attr(created_classes().defining_class(qualname), self, "__init__")(
            py::arg("ui_name") = ui_name, py::arg("name") = name, py::arg("default") = default_value,
            py::arg("flex") = flex, py::arg("visible") = visible, py::arg("description") = description);
    };
}

// The serialised default, or None.
py::object serialized_default(py::handle self) {
    // None is passed through without calling `_serialize_param`, whose bodies read attributes that
    // None does not have. The method is looked up on self, so a subclass may bring its own format.
    py::object value = kt::get<"_default">(self);
    if (value.is_none()) return py::none();
    return kt::get<"_serialize_param">(self)(value);
}

void declare_color_field(py::module_& m, py::handle field) {
    kt::ClassBuilder b(kModule, "ColorField");
    b.attr("_type", py::str("color"));
    const FieldInit init = plain_value_init_decl("::version(v14.0.0)\n\n", "Color", "The initial colour, a Color.");
    b.method("__init__", init.params, plain_value_init("ColorField"), kt::MethodOptions{"", init.doc});
    add_accept_any(b);
    // Declared impure, because serialising the default reads attributes of an object the app
    // supplied and may reach an overridden `_serialize_param`.
    add_static_description(b, Purity::impure(), [](py::handle self, py::handle name) {
            py::dict out = field_description_head(self, name);
            kt::put<"default">(out, serialized_default(self));
            kt::put<"flex">(out, kt::get<"_flex">(self));
            kt::put<"visible">(out, py::none());
            kt::put<"callback_exceptions">(out, py::list());
            return out;
        });
    add_generate(b, Takes::DynamicArrayName, default_generate, "dict");
    b.static_method(
        "_serialize_param", {kt::arg("value").ann("Color")},
        [](py::handle value) {
            // Only the attributes r, g and b are read. A colour of 255, 0 and 10 becomes {"r":
            // 255, "g": 0, "b": 10}, the shape that `_deserialize_param` expects back.
            py::dict out;
            kt::put<"r">(out, kt::get<"r">(value));
            kt::put<"g">(out, kt::get<"g">(value));
            kt::put<"b">(out, kt::get<"b">(value));
            return out;
        },
        kt::MethodOptions{"Dict[str, int]"});
    b.static_method(
        "_deserialize_param", converter_params(),
        [](py::handle value, py::handle /*workspace_id*/, py::handle /*api*/) -> py::object {
            // Only an exact dict with three entries is considered. {"r": 1, "g": 2} and a dict
            // with a fourth key both read as None, not as an error.
            if (!PyDict_CheckExact(value.ptr()) || PyDict_Size(value.ptr()) != 3) return py::none();
            // held: a key's __eq__ may change the dict while the others are looked up
            auto channel = [&](const char* key) { return py::reinterpret_borrow<py::object>(kt::item(value, key)); };
            py::object r = channel("r"), g = channel("g"), bl = channel("b");
            // Three entries are not enough if one has another name: {"r": 1, "g": 2, "x": 3} ends
            // here with None.
            if (!r || !g || !bl) return py::none();
            try {
                // The class is looked up in the module's globals when the call runs, and the
                // channels are passed by position as r, g, b.
                return global<"Color">()(r, g, bl);
            } catch (py::error_already_set& e) {
                caught_exception(e);  // whatever the colour refuses reads as no colour
                return py::none();
            }
        },
        kt::MethodOptions{"Optional[Color]"});
    py::object cls = b.build(metaclass_of(field), kt::bases(field));
    created_classes().bind(m, "ColorField", cls);
}

void declare_date_field(py::module_& m, py::handle field) {
    kt::ClassBuilder b(kModule, "DateField");
    b.attr("_type", py::str("date"));
    const FieldInit init = plain_value_init_decl("", "datetime.date", "The initial date, a datetime.date.");
    b.method("__init__", init.params, plain_value_init("DateField"), kt::MethodOptions{"", init.doc});
    add_accept_any(b);
    add_static_description(b, Purity::impure(), [](py::handle self, py::handle name) {
            py::dict out = field_description_head(self, name);
            // The constructor takes no prefix or suffix, so both entries are fixed at None, though
            // the keys are still present.
            kt::put<"prefix">(out, py::none());
            kt::put<"suffix">(out, py::none());
            kt::put<"options">(out, py::list());
            kt::put<"default">(out, serialized_default(self));
            kt::put<"flex">(out, kt::get<"_flex">(self));
            kt::put<"visible">(out, py::none());
            kt::put<"callback_exceptions">(out, py::list());
            return out;
        });
    add_generate(b, Takes::DynamicArrayName, default_generate, "dict");
    b.static_method(
        "_serialize_param", {kt::arg("value").ann("datetime.date")},
        [](py::handle value) { return kt::get<"isoformat">(value)(); }, kt::MethodOptions{"str"});
    b.static_method(
        "_deserialize_param", converter_params(),
        [](py::handle value, py::handle /*workspace_id*/, py::handle /*api*/) -> py::object {
            // An absent date stays absent and is not handed to strptime, which would raise a
            // TypeError for it.
            if (value.is_none()) return py::none();
            py::object strptime = global<"datetime">().attr("datetime").attr("strptime");
            try {
                // strptime gives a datetime at midnight, and date() keeps only the day, so
                // "2024-03-09" returns the date 9 March 2024.
                return strptime(value, global<"_DATE_FORMAT">()).attr("date")();
            } catch (py::error_already_set& e) {
                // Only a text that is no date reads as None, such as "2024-02-30" or "soon". A
                // value of the wrong type raises a TypeError, which is passed on.
                if (!e.matches(PyExc_ValueError)) throw;
                return py::none();
            }
        },
        kt::MethodOptions{"Optional[datetime.date]"});
    py::object cls = b.build(metaclass_of(field), kt::bases(field));
    created_classes().bind(m, "DateField", cls);
}

}  // namespace

void declare_boolean_field(py::module_& m, py::handle field) {
    kt::ClassBuilder b(kModule, "BooleanField");
    b.attr("_type", py::str("toggle"));
    const FieldInit decl = field_init("On/off input; its value is False or True.\n\n",
                                      {{kt::arg("ui_name").ann("str"), kSeeField},
                                       {kt::arg("name", py::none()).ann("str"), kSeeField},
                                       {kt::kwonly("default", py::none()).ann("bool"), kSeeField},
                                       {kt::kwonly("visible", py::bool_(true)).ann("VisibleType"), kSeeField},
                                       {kt::kwonly("flex", py::none()).ann("int"), kSeeField},
                                       {kt::kwonly("always_available", py::bool_(false)).ann("bool"), "Deprecated."},
                                       {kt::kwonly("description", py::none()).ann("str"), kSeeField}});
    // Kept as a loose function so that removed_argument can wrap it before it becomes the
    // constructor.
    py::object init = b.function(
        "__init__", decl.params,
        [](py::handle self, py::handle ui_name, py::handle name, py::handle default_value, py::handle visible,
           py::handle flex, py::handle /*always_available*/, py::handle description) {
            // None becomes False, so an omitted default still gives the field a boolean to start
            // with.
            py::object shown = default_value.is_none() ? py::object(py::bool_(false)) : obj(default_value);
            kt::super_attr(created_classes().defining_class("BooleanField"), self, "__init__")(
                py::arg("ui_name") = ui_name, py::arg("name") = name, py::arg("default") = shown,
                py::arg("flex") = flex, py::arg("visible") = visible, py::arg("description") = description);
        },
        kt::MethodOptions{"", decl.doc});
    // Finds always_available by its name in the parameter list, so no position has to be kept in
    // step here. The body ignores that argument.
    b.attr("__init__", removed_argument(init, decl.params, "always_available"));
    b.method(
        "_specific_validation",
        {kt::arg("self"), kt::arg("value").ann("Any"), kt::arg("params", py::none()).ann("Union[dict, Munch]")},
        [](py::handle /*self*/, py::handle value, py::handle /*params*/) {
            // Accepts just the two boolean objects: 1 and 0 are refused even though they equal
            // True and False.
            if (!PyBool_Check(value.ptr())) raise_wrong_kind("Value", value, "a boolean");
        },
        kt::MethodOptions{"None"});
    // Declared pure, unlike colour and date: the default goes out as stored, with no serialising
    // step that could run app code.
    add_static_description(b, Purity::pure(), [](py::handle self, py::handle name) {
        py::dict out = field_description_head(self, name);
        kt::put<"options">(out, py::list());
        kt::put<"default">(out, kt::get<"_default">(self));
        kt::put<"flex">(out, kt::get<"_flex">(self));
        kt::put<"alwaysAvailable">(out, py::bool_(false));
        kt::put<"visible">(out, py::none());
        kt::put<"callback_exceptions">(out, py::list());
        return out;
    });
    add_generate(b, Takes::DynamicArrayName, default_generate, "Dict[str, Any]");
    py::object cls = b.build(metaclass_of(field), kt::bases(field));
    created_classes().bind(m, "BooleanField", cls);
    // An alias for the same class object, so both names share one constructor and one registry
    // entry.
    bind_name(m, "ToggleButton", cls);
}

void declare_value_fields(py::module_& m) {
    // Field has to exist before this call, since four of the classes take it as base and metaclass
    // source.
    py::object field = earlier("Field");
    declare_color_field(m, field);
    declare_date_field(m, field);
    declare_boolean_field(m, field);
    // Must come before the integer field, which uses the returned class as its base.
    py::object number_field = declare_number_field(m, field);
    declare_integer_field(m, number_field);
}

}  // namespace kalvos::parametrization

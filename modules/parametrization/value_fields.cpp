// The colour, date, number and integer fields. Number limits may be numbers, lookups or app
// callbacks; their consistency with each other and with the step is checked whenever a description
// is built or a value validated, not at construction, because apps build forms at import time.
#include "form_internal.hpp"
#include "node_helpers.hpp"

#include <cmath>

namespace kalvos::parametrization {

namespace {

using nodes::ClassSlot;

ClassSlot g_color_field, g_date_field, g_number_field, g_integer_field;
PyObject* g_validate_parameters = nullptr;      // NumberField._validate_parameters
PyObject* g_handle_min_max = nullptr;           // NumberField._handle_min_max_constraint
PyObject* g_handle_min = nullptr;               // NumberField._handle_min_constraint
PyObject* g_handle_max = nullptr;               // NumberField._handle_max_constraint

py::object obj(py::handle h) { return py::reinterpret_borrow<py::object>(h); }

// int or float, subclasses (bool) included.
bool is_int_or_float(py::handle v) { return PyLong_Check(v.ptr()) || PyFloat_Check(v.ptr()); }

// isinstance(v, numbers.Number).
bool is_number(py::handle v) {
    if (PyLong_CheckExact(v.ptr()) || PyFloat_CheckExact(v.ptr())) return true;
    static PyObject* number = py::object(py::module_::import("numbers").attr("Number")).release().ptr();
    const int r = PyObject_IsInstance(v.ptr(), number);
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

// math.isclose(a, b, abs_tol=abs_tol) with the default relative tolerance, on floats as it converts.
bool isclose(py::handle a, py::handle b, py::handle abs_tol) {
    const double x = PyFloat_AsDouble(a.ptr());
    if (x == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    const double y = PyFloat_AsDouble(b.ptr());
    if (y == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    const double atol = PyFloat_AsDouble(abs_tol.ptr());
    if (atol == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    if (atol < 0.0) kt::raise_value_error("tolerances must be non-negative");
    constexpr double rtol = 1e-9;
    if (x == y) return true;
    if (std::isinf(x) || std::isinf(y)) return false;
    const double diff = std::fabs(y - x);
    return diff <= std::fabs(rtol * y) || diff <= std::fabs(rtol * x) || diff <= atol;
}

py::object python_number_op(PyObject* (*op)(PyObject*, PyObject*), py::handle a, py::handle b) {
    PyObject* r = op(a.ptr(), b.ptr());
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}

// ---------------------------------------------------------------------------------------------------
// Number settings

void validate_number_settings(py::handle self) {
    py::object min = nodes::get(self, "_min");
    py::object max = nodes::get(self, "_max");
    if (PyUnicode_Check(min.ptr()) || PyUnicode_Check(max.ptr())) kt::raise_value_error("Min or max is of type str!");
    if (!is_number(min) || !is_number(max)) return;
    if (min > max) kt::raise_value_error("min is larger than max");
    py::object step = nodes::get(self, "_step");
    if (step.is_none()) return;
    py::object remainder;
    try {
        remainder = python_number_op(PyNumber_Remainder, python_number_op(PyNumber_Subtract, max, min), step);
    } catch (py::error_already_set& e) {
        // A step of zero fits no span: report it as the unfitting step it is.
        if (!e.matches(PyExc_ZeroDivisionError)) throw;
        kt::raise_value_error("Provided step not valid");
    }
    py::object atol = nodes::global("ISCLOSE_ATOL");
    if (isclose(remainder, py::int_(0), atol) || isclose(remainder, step, atol)) return;
    kt::raise_value_error("Provided step not valid");
}

// A number field's description calls nothing an app can change when the settings check is the kit's
// own and the settings it compares are plain numbers or absent; a walk may then describe it once.
bool number_description_is_pure(py::handle node) {
    if (!nodes::finds(node, "_validate_parameters", g_validate_parameters)) return false;
    for (const char* setting : {"_min", "_max", "_step"}) {
        py::object v = nodes::get(node, setting);
        if (!v.is_none() && !PyLong_CheckExact(v.ptr()) && !PyFloat_CheckExact(v.ptr())) return false;
    }
    return true;
}

void validate_parameters_of(py::handle self) {
    if (nodes::finds(self, "_validate_parameters", g_validate_parameters)) {
        validate_number_settings(self);
    } else {
        nodes::get(self, "_validate_parameters")();
    }
}

py::object get_min_max_of(py::handle self, py::handle setting, py::handle params, py::handle dan,
                          const GenContext& ctx) {
    if (nodes::uses_field_operation(self, "_get_min_max"))
        return get_min_max(reinterpret_cast<PyObject*>(Py_TYPE(self.ptr())), setting, params, dan, ctx);
    return nodes::get(self, "_get_min_max")(setting, params, dan, py::arg("entity_id") = ctx.entity_id,
                                     py::arg("entity_name") = ctx.entity_name,
                                     py::arg("workspace_id") = ctx.workspace_id);
}

// The min or max limit for `params`; an app error becomes a record with the limit's origin.
Resolved resolve_limit(py::handle self, py::handle params, py::handle dan, const char* which, const GenContext& ctx) {
    py::object setting = nodes::get(self, which[1] == 'i' ? "_min" : "_max");
    try {
        return Resolved{get_min_max_of(self, setting, params, dan, ctx), py::none()};
    } catch (py::error_already_set& e) {
        py::object error = nodes::caught_exception(e);
        py::object record = constraint_record(which, error);
        log_caught(error);
        return Resolved{py::none(), record};
    }
}

Resolved handle_limit(py::handle self, py::handle params, py::handle dan, py::handle origin, const GenContext& ctx) {
    py::object o = obj(origin);
    if (o.equal(py::str("min"))) return resolve_limit(self, params, dan, "min", ctx);
    if (o.equal(py::str("max"))) return resolve_limit(self, params, dan, "max", ctx);
    kt::raise_value_error("'origin' should be 'min' or 'max'");
}

Resolved limit_of(py::handle self, const char* handler, PyObject* own, py::handle params, py::handle dan,
                  const GenContext& ctx) {
    if (nodes::finds(self, handler, own)) {
        // The handler would only pass its origin on to _handle_min_max_constraint.
        if (nodes::finds(self, "_handle_min_max_constraint", g_handle_min_max))
            return resolve_limit(self, params, dan, own == g_handle_min ? "min" : "max", ctx);
    }
    return unpack_pair(self.attr(handler)(params, dan, py::arg("entity_id") = ctx.entity_id,
                                          py::arg("entity_name") = ctx.entity_name,
                                          py::arg("workspace_id") = ctx.workspace_id));
}

std::vector<kt::Param> handler_params(bool with_origin) {
    std::vector<kt::Param> params{kt::arg("self"), kt::arg("params").ann("Munch"),
                                  kt::arg("dynamic_array_name", py::none()).ann("str")};
    if (with_origin) params.push_back(kt::kwonly("origin").ann("str"));
    params.push_back(kt::kwonly("entity_id").ann("int"));
    params.push_back(kt::kwonly("entity_name").ann("str"));
    params.push_back(kt::kwonly("workspace_id").ann("int"));
    return params;
}

constexpr const char* kHandlerReturns = "Tuple[Optional[Union[float, list]], Optional[dict]]";

constexpr const char* kNumberFieldInitDoc =
    ":param ui_name: See Field.\n"
    ":param name: See Field.\n"
    ":param prefix: See Field.\n"
    ":param suffix: See Field.\n"
    ":param default: See Field.\n"
    ":param step: Stepping interval when clicking the up and down spinner buttons.\n"
    ":param min: Minimum-value constraint: a number, or a Lookup, FunctionLookup, RowLookup or callback that "
    "yields it.\n"
    ":param max: Maximum-value constraint, of the same kinds as min.\n"
    ":param num_decimals: Number of decimals shown.\n"
    ":param visible: See Field.\n"
    ":param flex: See Field.\n"
    ":param variant: Changes the way the input is shown: 'standard' (default) is a plain number input; "
    "'slider' shows a slider (ignored when the field is a column of a table).\n"
    ":param description: See Field.\n";

py::object declare_number_field(py::module_& m, py::handle field) {
    kt::ClassBuilder b(kModule, "NumberField");
    b.attr("_type", py::str("number"));
    b.method(
        "__init__",
        {kt::arg("self"), kt::arg("ui_name").ann("str"), kt::arg("name", py::none()).ann("str"),
         kt::arg("prefix", py::none()).ann("str"), kt::kwonly("suffix", py::none()).ann("str"),
         kt::kwonly("default", py::none()).ann("float"), kt::kwonly("step", py::none()).ann("float"),
         kt::kwonly("min", py::none()).ann("MinMaxType"), kt::kwonly("max", py::none()).ann("MinMaxType"),
         kt::kwonly("num_decimals", py::none()).ann("int"), kt::kwonly("visible", py::bool_(true)).ann("VisibleType"),
         kt::kwonly("flex", py::none()).ann("int"), kt::kwonly("variant", py::str("standard")).ann("str"),
         kt::kwonly("description", py::none()).ann("str")},
        [](const kt::Args& a) -> py::object {
            py::handle self = a[0], ui_name = a[1], step = a[6], min = a[7], max = a[8], num_decimals = a[9],
                       variant = a[12];
            kt::super_attr(g_number_field.get(), self, "__init__")(
                py::arg("ui_name") = ui_name, py::arg("name") = a[2], py::arg("prefix") = a[3],
                py::arg("suffix") = a[4], py::arg("default") = a[5], py::arg("flex") = a[11],
                py::arg("visible") = a[10], py::arg("description") = a[13]);
            check_field_callback(min, ui_name);
            check_field_callback(max, ui_name);
            py::object v = obj(variant);
            if (v.not_equal(py::str("standard")) && v.not_equal(py::str("slider")) && v.not_equal(py::none()))
                kt::raise_value_error("NumberField '" + text_of(variant) + "' is not a valid variant.");
            if (v.equal(py::str("slider"))) {
                if (min.is_none() || max.is_none())
                    kt::raise_value_error("Both 'min' and 'max' need to be defined if variant is 'slider'");
                if (!is_int_or_float(min) || !is_int_or_float(max))
                    kt::raise_type_error("Both 'min' and 'max' need to be static if variant is 'slider'");
            }
            self.attr("_step") = step;
            self.attr("_min") = min;
            self.attr("_max") = max;
            self.attr("_num_decimals") = num_decimals;
            self.attr("_variant") = variant;
            return py::none();
        },
        kt::MethodOptions{"", kNumberFieldInitDoc});

    py::object validate = b.function(
        "_validate_parameters", {kt::arg("self")},
        [](const kt::Args& a) -> py::object {
            validate_number_settings(a[0]);
            return py::none();
        },
        kt::MethodOptions{"None"});
    g_validate_parameters = nodes::kept(validate);
    b.attr("_validate_parameters", validate);

    b.method(
        "_specific_validation",
        {kt::arg("self"), kt::arg("value").ann("Any"), kt::arg("params", py::none()).ann("Union[dict, Munch]")},
        [](const kt::Args& a) -> py::object {
            py::handle self = a[0], value = a[1], params = a[2];
            if (!is_number(value)) nodes::raise_wrong_kind("NumberField value", value, "a number");
            if (py::object(nodes::get(self, "_type")).equal(py::str("integer")) && !PyLong_Check(value.ptr()))
                nodes::raise_wrong_kind("IntegerField value", value, "an integer");
            validate_parameters_of(self);
            // Validation runs outside any entity: callbacks get fixed context values.
            py::int_ one(1);
            py::str entity("entity");
            const GenContext ctx{one, entity, one};
            py::object minimum = get_min_max_of(self, nodes::get(self, "_min"), params, py::none(), ctx);
            py::object maximum = get_min_max_of(self, nodes::get(self, "_max"), params, py::none(), ctx);
            if (!minimum.is_none() && obj(value) < minimum)
                kt::raise_value_error("NumberField value " + text_of(value) + " is lower than minimum " +
                                      text_of(minimum));
            if (!maximum.is_none() && obj(value) > maximum)
                kt::raise_value_error("NumberField value " + text_of(value) + " is higher than maximum " +
                                      text_of(maximum));
            return py::none();
        },
        kt::MethodOptions{"None"});

    nodes::add_static_description(
        b,
        [](const kt::Args& a) -> py::object {
            py::handle self = a[0], name = a[1];
            validate_parameters_of(self);
            py::object min = nodes::get(self, "_min"), max = nodes::get(self, "_max"), step = nodes::get(self, "_step"),
                       variant = nodes::get(self, "_variant");
            py::dict options;
            if (is_int_or_float(min)) options["min"] = min;
            if (is_int_or_float(max)) options["max"] = max;
            py::dict out = nodes::field_description_head(self, name);
            nodes::put(out, "prefix", nodes::get(self, "_prefix"));
            nodes::put(out, "suffix", nodes::get(self, "_suffix"));
            nodes::put(out, "options", options);
            nodes::put(out, "default", nodes::get(self, "_default"));
            nodes::put(out, "num_decimals", nodes::get(self, "_num_decimals"));
            nodes::put(out, "flex", nodes::get(self, "_flex"));
            nodes::put(out, "visible", py::none());
            nodes::put(out, "callback_exceptions", py::list());
            if (!step.is_none()) out["step"] = step;
            if (!variant.is_none()) out["variant"] = variant;
            return out;
        },
        number_description_is_pure);

    nodes::add_generate(
        b, true,
        [](const kt::Args& a) -> py::object {
            py::handle self = a[kSelf], name = a[kName], params = a[kParams], dan = a[kDynamicArrayName];
            const GenContext ctx = context_of(a);
            py::object description = describe_node(self, name);
            py::list records;
            Resolved visible = nodes::visible_of(a, dan);
            if (nodes::truthy(visible.record)) records.append(visible.record);
            py::dict options;
            if (nodes::truthy(visible.value)) {
                Resolved lower = limit_of(self, "_handle_min_constraint", g_handle_min, params, dan, ctx);
                if (nodes::truthy(lower.record)) records.append(lower.record);
                Resolved upper = limit_of(self, "_handle_max_constraint", g_handle_max, params, dan, ctx);
                if (nodes::truthy(upper.record)) records.append(upper.record);
                if (!lower.value.is_none()) options["min"] = lower.value;
                if (!upper.value.is_none()) options["max"] = upper.value;
            }
            description[py::str("visible")] = visible.value;
            description[py::str("options")] = options;
            description[py::str("callback_exceptions")] = records;
            py::list entries;
            if (dan.is_none()) entries = nodes::label_records(records, nodes::get(self, "_ui_name"), name);
            py::dict out;
            nodes::put(out, "parametrization", description);
            nodes::put(out, "callback_exceptions", entries);
            return out;
        },
        kGenerateReturns);

    py::object handle_min_max = b.function(
        "_handle_min_max_constraint", handler_params(true),
        [](const kt::Args& a) -> py::object {
            Resolved r = handle_limit(a[0], a[1], a[2], a[3], GenContext{a[4], a[5], a[6]});
            return py::make_tuple(r.value, r.record);
        },
        kt::MethodOptions{kHandlerReturns});
    g_handle_min_max = nodes::kept(handle_min_max);
    b.attr("_handle_min_max_constraint", handle_min_max);

    for (const char* origin : {"min", "max"}) {
        const std::string method = std::string("_handle_") + origin + "_constraint";
        py::object fn = b.function(
            method, handler_params(false),
            [origin](const kt::Args& a) -> py::object {
                return nodes::get(a[0], "_handle_min_max_constraint")(a[1], a[2], py::arg("origin") = origin,
                                                               py::arg("entity_id") = a[3],
                                                               py::arg("entity_name") = a[4],
                                                               py::arg("workspace_id") = a[5]);
            },
            kt::MethodOptions{kHandlerReturns});
        (std::string(origin) == "min" ? g_handle_min : g_handle_max) = nodes::kept(fn);
        b.attr(method, fn);
    }

    py::object cls = b.build(nodes::metaclass_of(field), kt::bases(field));
    g_number_field.set(cls);
    bind_name(m, "NumberField", cls);
    return cls;
}

void declare_integer_field(py::module_& m, py::handle number_field) {
    kt::ClassBuilder b(kModule, "IntegerField");
    b.attr("_type", py::str("integer"));
    b.method(
        "__init__",
        {kt::arg("self"), kt::arg("ui_name").ann("str"), kt::arg("name", py::none()).ann("str"),
         kt::arg("prefix", py::none()).ann("str"), kt::kwonly("suffix", py::none()).ann("str"),
         kt::kwonly("default", py::none()).ann("int"), kt::kwonly("step", py::none()).ann("int"),
         kt::kwonly("min", py::none()).ann("MinMaxType"), kt::kwonly("max", py::none()).ann("MinMaxType"),
         kt::kwonly("visible", py::bool_(true)).ann("VisibleType"), kt::kwonly("flex", py::none()).ann("int"),
         kt::kwonly("description", py::none()).ann("str")},
        [](const kt::Args& a) -> py::object {
            kt::super_attr(g_integer_field.get(), a[0], "__init__")(
                a[1], py::arg("name") = a[2], py::arg("prefix") = a[3], py::arg("suffix") = a[4],
                py::arg("default") = a[5], py::arg("step") = a[6], py::arg("min") = a[7], py::arg("max") = a[8],
                py::arg("visible") = a[9], py::arg("flex") = a[10], py::arg("description") = a[11],
                py::arg("num_decimals") = 0, py::arg("variant") = py::none());
            return py::none();
        },
        kt::MethodOptions{"", "See NumberField; an integer field shows no decimals and has no variant.\n"});
    py::object cls = b.build(nodes::metaclass_of(number_field), kt::bases(number_field));
    g_integer_field.set(cls);
    bind_name(m, "IntegerField", cls);
}

// ---------------------------------------------------------------------------------------------------
// Colour and date

py::object accept_any(const kt::Args&) { return py::none(); }

std::vector<kt::Param> deserialize_params() {
    return {kt::arg("value").ann("Any"), kt::arg("workspace_id", py::none()).ann("int"),
            kt::arg("api", py::none()).ann("_API")};
}

// (self, ui_name, name=None, *, default=None, flex=None, visible=True, description=None)
std::vector<kt::Param> plain_value_init_params(const char* default_annotation) {
    return {kt::arg("self"), kt::arg("ui_name").ann("str"), kt::arg("name", py::none()).ann("str"),
            kt::kwonly("default", py::none()).ann(default_annotation), kt::kwonly("flex", py::none()).ann("int"),
            kt::kwonly("visible", py::bool_(true)).ann("VisibleType"), kt::kwonly("description", py::none()).ann("str")};
}

kt::Body plain_value_init(const ClassSlot& slot) {
    return [&slot](const kt::Args& a) -> py::object {
        kt::super_attr(slot.get(), a[0], "__init__")(py::arg("ui_name") = a[1], py::arg("name") = a[2],
                                                     py::arg("default") = a[3], py::arg("flex") = a[4],
                                                     py::arg("visible") = a[5], py::arg("description") = a[6]);
        return py::none();
    };
}

// The serialised default, or None.
py::object serialized_default(py::handle self) {
    py::object value = nodes::get(self, "_default");
    if (value.is_none()) return py::none();
    return nodes::get(self, "_serialize_param")(value);
}

void declare_color_field(py::module_& m, py::handle field) {
    kt::ClassBuilder b(kModule, "ColorField");
    b.attr("_type", py::str("color"));
    b.method("__init__", plain_value_init_params("Color"), plain_value_init(g_color_field),
             kt::MethodOptions{"",
                               "::version(v14.0.0)\n\n"
                               ":param ui_name: See Field.\n"
                               ":param name: See Field.\n"
                               ":param default: The initial colour, a Color.\n"
                               ":param flex: See Field.\n"
                               ":param visible: See Field.\n"
                               ":param description: See Field.\n"});
    b.method("_specific_validation",
             {kt::arg("self"), kt::arg("value").ann("Any"), kt::arg("params").ann("Union[dict, Munch]")}, accept_any,
             kt::MethodOptions{"None"});
    nodes::add_static_description(
        b,
        [](const kt::Args& a) -> py::object {
            py::handle self = a[0], name = a[1];
            py::dict out = nodes::field_description_head(self, name);
            nodes::put(out, "default", serialized_default(self));
            nodes::put(out, "flex", nodes::get(self, "_flex"));
            nodes::put(out, "visible", py::none());
            nodes::put(out, "callback_exceptions", py::list());
            return out;
        },
        false);
    nodes::add_generate(b, true, nodes::default_generate_of, "dict");
    b.static_method(
        "_serialize_param", {kt::arg("value").ann("Color")},
        [](const kt::Args& a) -> py::object {
            py::dict out;
            nodes::put(out, "r", nodes::get(a[0], "r"));
            nodes::put(out, "g", nodes::get(a[0], "g"));
            nodes::put(out, "b", nodes::get(a[0], "b"));
            return out;
        },
        kt::MethodOptions{"Dict[str, int]"});
    b.static_method(
        "_deserialize_param", deserialize_params(),
        [](const kt::Args& a) -> py::object {
            py::handle value = a[0];
            if (!PyDict_CheckExact(value.ptr()) || PyDict_Size(value.ptr()) != 3) return py::none();
            PyObject* r = PyDict_GetItemString(value.ptr(), "r");
            PyObject* g = PyDict_GetItemString(value.ptr(), "g");
            PyObject* bl = PyDict_GetItemString(value.ptr(), "b");
            if (!r || !g || !bl) return py::none();
            try {
                return nodes::global("Color")(py::handle(r), py::handle(g), py::handle(bl));
            } catch (py::error_already_set& e) {
                nodes::caught_exception(e);  // whatever the colour refuses reads as no colour
                return py::none();
            }
        },
        kt::MethodOptions{"Optional[Color]"});
    py::object cls = b.build(nodes::metaclass_of(field), kt::bases(field));
    g_color_field.set(cls);
    bind_name(m, "ColorField", cls);
}

void declare_date_field(py::module_& m, py::handle field) {
    kt::ClassBuilder b(kModule, "DateField");
    b.attr("_type", py::str("date"));
    b.method("__init__", plain_value_init_params("datetime.date"), plain_value_init(g_date_field),
             kt::MethodOptions{"",
                               ":param ui_name: See Field.\n"
                               ":param name: See Field.\n"
                               ":param default: The initial date, a datetime.date.\n"
                               ":param flex: See Field.\n"
                               ":param visible: See Field.\n"
                               ":param description: See Field.\n"});
    b.method("_specific_validation",
             {kt::arg("self"), kt::arg("value").ann("Any"), kt::arg("params").ann("Union[dict, Munch]")}, accept_any,
             kt::MethodOptions{"None"});
    nodes::add_static_description(
        b,
        [](const kt::Args& a) -> py::object {
            py::handle self = a[0], name = a[1];
            py::dict out = nodes::field_description_head(self, name);
            nodes::put(out, "prefix", py::none());
            nodes::put(out, "suffix", py::none());
            nodes::put(out, "options", py::list());
            nodes::put(out, "default", serialized_default(self));
            nodes::put(out, "flex", nodes::get(self, "_flex"));
            nodes::put(out, "visible", py::none());
            nodes::put(out, "callback_exceptions", py::list());
            return out;
        },
        false);
    nodes::add_generate(b, true, nodes::default_generate_of, "dict");
    b.static_method(
        "_serialize_param", {kt::arg("value").ann("datetime.date")},
        [](const kt::Args& a) -> py::object { return nodes::get(a[0], "isoformat")(); }, kt::MethodOptions{"str"});
    b.static_method(
        "_deserialize_param", deserialize_params(),
        [](const kt::Args& a) -> py::object {
            py::handle value = a[0];
            if (value.is_none()) return py::none();
            py::object strptime = nodes::global("datetime").attr("datetime").attr("strptime");
            try {
                return strptime(value, nodes::global("_DATE_FORMAT")).attr("date")();
            } catch (py::error_already_set& e) {
                if (!e.matches(PyExc_ValueError)) throw;
                return py::none();
            }
        },
        kt::MethodOptions{"Optional[datetime.date]"});
    py::object cls = b.build(nodes::metaclass_of(field), kt::bases(field));
    g_date_field.set(cls);
    bind_name(m, "DateField", cls);
}

}  // namespace

void declare_value_fields(py::module_& m) {
    nodes::bind_module(m);
    py::object field = nodes::earlier("Field");
    declare_color_field(m, field);
    declare_date_field(m, field);
    py::object number_field = declare_number_field(m, field);
    declare_integer_field(m, number_field);
}

}  // namespace kalvos::parametrization

// The operands a form's settings can depend on: lookups, the boolean and comparison operators and
// the per-row constraint of a dynamic array. Operands of the kit's own classes are evaluated here
// without Python calls while their `_evaluate` is the kit's; an app's override is always called.
#include "operands.hpp"

namespace kalvos::parametrization {

namespace {

// Gives the class name for a kind, or null for Plain, which has no class to test against. The name
// of RowConstraint differs from its enumerator.
PyObject* kind_name(OperandKind kind) {
    switch (kind) {
        case OperandKind::Lookup:
            return kt::interned<"Lookup">();
        case OperandKind::RowLookup:
            return kt::interned<"RowLookup">();
        case OperandKind::FunctionLookup:
            return kt::interned<"FunctionLookup">();
        case OperandKind::BoolOperator:
            return kt::interned<"BoolOperator">();
        case OperandKind::RowConstraint:
            return kt::interned<"DynamicArrayConstraint">();
        case OperandKind::Plain:
            break;
    }
    return nullptr;
}

}  // namespace

// Tests the kinds in the order given and returns the first that matches, so the order matters for
// a value that is an instance of several. Plain means that none matched.
OperandKind kind_among(py::handle value, std::initializer_list<OperandKind> kinds) {
    for (OperandKind kind : kinds) {
        PyObject* name = kind_name(kind);
        if (name && is_instance_of(value, name)) return kind;
    }
    return OperandKind::Plain;
}

// The test used by the boolean operators and comparisons. A FunctionLookup counts as plain here;
// evaluated_by_functions is the wider test that accepts it.
bool evaluated_by_operators(py::handle value) {
    return kind_among(value, {OperandKind::Lookup, OperandKind::BoolOperator}) != OperandKind::Plain;
}

bool evaluated_by_functions(py::handle value) {
    return kind_among(value, {OperandKind::Lookup, OperandKind::BoolOperator, OperandKind::FunctionLookup}) !=
           OperandKind::Plain;
}

bool own_kinds_bound() {
    // The two names are exactly the kinds evaluated_by_operators tests. The comparison is by
    // identity, so rebinding either name in the module to another class makes the answer false.
    for (const char* name : {"Lookup", "BoolOperator"})
        if (module_object(name).ptr() != created_classes().defining_class(name).ptr()) return false;
    return true;
}

namespace {

// Values of And / Or / Not: an evaluable operand must give a bool, a plain one is taken by its truth
// (a bool unless set after construction, so its __bool__ may raise).
bool boolean_value(py::handle operand, py::handle params) {
    if (!evaluated_by_operators(operand)) return kt::truthy(operand);
    py::object value = evaluate(operand, params);
    // The check is strict: a Lookup that yields 1 raises a TypeError instead of counting as true.
    if (!PyBool_Check(value.ptr())) {
        // the operand itself is the error's argument
        kt::raise_instance(kt::steal(PyObject_CallOneArg(PyExc_TypeError, operand.ptr())));
    }
    // Comparing with Py_True is enough here, since the value has just been shown to be one of the
    // two bool objects.
    return value.ptr() == Py_True;
}

// Warns about plain texts that name an entry in the params. It is a template because it runs over
// both an initializer list and a Python tuple. For the operands 'a' and 'b' with only 'b' in the
// params, it returns at 'a' and gives no warning.
template <class Items>
void check_strings(py::handle params, const Items& operands) {
    for (py::handle operand : operands) {
        if (!PyUnicode_Check(operand.ptr())) continue;
        if (!find_key_path(params, operand)) return;  // the check stops at a text naming nothing
        const std::string text = kt::text_of(operand);
        kt::warn("Operand '" + text + "' is found in the params. Did you mean to use Lookup('" + text + "') instead?");
    }
}

// Warns about suspicious texts, resolves each side that is a Lookup or BoolOperator, then compares
// the results. Both sides are evaluated before the comparison, so an error in the second is raised
// whatever the first gave.
py::object is_equal(py::handle self, py::handle params) {
    py::object first = kt::get<"_operand1">(self);
    py::object second = kt::get<"_operand2">(self);
    check_strings(params, std::initializer_list<py::handle>{first, second});
    py::object a = evaluated_by_operators(first) ? evaluate(first, params) : first;
    py::object b = evaluated_by_operators(second) ? evaluate(second, params) : second;
    // The types must be identical, which is stricter than Python's ==: a field value of 5.0 is not
    // equal to 5, and True is not equal to 1.
    if (Py_TYPE(a.ptr()) != Py_TYPE(b.ptr())) return py::bool_(false);
    // One check covers both sides, as their types are already known to match. The tolerance grows
    // with the second value: 100.0005 against 100.0 differs by 0.0005, which is within about
    // 0.001, so they count as equal.
    if (PyFloat_Check(a.ptr())) return py::bool_(all_close(PyFloat_AS_DOUBLE(a.ptr()), PyFloat_AS_DOUBLE(b.ptr())));
    // The result of == is returned as it comes and need not be a bool when the operands' class
    // defines its own comparison.
    return kt::steal(PyObject_RichCompare(a.ptr(), b.ptr(), Py_EQ));
}

// Resolves the stored arguments in order and calls the stored function with them by position.
// Nested FunctionLookups are resolved through evaluate, so the innermost function runs first.
py::object function_lookup(py::handle self, py::handle params) {
    py::object args = kt::get<"_func_args">(self);
    py::list values;
    for (py::handle arg : args) {
        if (PyUnicode_Check(arg.ptr())) {
            // Each text is checked in a list of its own, so one that names nothing does not stop
            // the warnings for the arguments after it.
            check_strings(params, std::initializer_list<py::handle>{arg});
            values.append(arg);
        } else if (evaluated_by_functions(arg)) {
            values.append(evaluate(arg, params));
        } else {
            values.append(arg);
        }
    }
    return kt::steal(PyObject_CallObject(kt::get<"_func">(self).ptr(), py::tuple(values).ptr()));
}

}  // namespace

// The kit's `_evaluate` tag of an operand, 0 for any other evaluation.
int own_tag(py::handle operand) {
    // 0 can stand for "none" because Evaluates starts at 1. The range test also turns down tags
    // that other registrations use, such as the negative ones of the node protocol.
    int tag = 0;
    PyObject* op = kt::own_operation(operand, kt::interned<"_evaluate">(), &tag);
    return op && tag >= kLookup && tag <= kRowConstraint ? tag : 0;
}

// The kind of an instance of exactly one of the kit's lookups and operators: telling it apart and
// reading its settings runs no app code (a subclass may have a __class__ or a setting of its own that
// does).
OperandKind own_kind(py::handle item) {
    // The abstract BoolOperator and DynamicArrayConstraint are not listed, so own_kind gives Plain
    // for an instance of the latter. A new operator class has to be added here to be recognised.
    static const std::pair<const char*, OperandKind> own[] = {
        {"Lookup", OperandKind::Lookup},          {"RowLookup", OperandKind::RowLookup},
        {"FunctionLookup", OperandKind::FunctionLookup},
        {"And", OperandKind::BoolOperator},       {"Or", OperandKind::BoolOperator},
        {"Not", OperandKind::BoolOperator},       {"IsEqual", OperandKind::BoolOperator},
        {"IsNotEqual", OperandKind::BoolOperator}, {"IsTrue", OperandKind::BoolOperator},
        {"IsFalse", OperandKind::BoolOperator},   {"IsNotNone", OperandKind::BoolOperator},
    };
    // Py_TYPE reads the real type from the object without asking for `__class__`. The comparison
    // below is by identity, so an instance of a subclass comes out as Plain.
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(item.ptr()));
    for (const auto& [name, kind] : own)
        if (created_classes().defining_class(name).ptr() == type) return kind;
    return OperandKind::Plain;
}

// The shared implementation behind both the Python-visible `_evaluate` methods and the native path
// in evaluate. A tag outside Evaluates gives a null object rather than an error, so callers have
// to check the tag first.
py::object evaluate_own(int tag, py::handle operand, py::handle params) {
    switch (tag) {
        // Both lookups resolve their target in whatever mapping they are given. What makes a
        // RowLookup read from a row is that its caller passes the row instead of the whole
        // parameter set.
        case kLookup:
        case kRowLookup:
            return get_key_recursive(params, kt::get<"_target">(operand));
        case kFunctionLookup:
            return function_lookup(operand, params);
        case kAnd:
        case kOr: {
            // The start value is also the answer for no operands: And() gives True and Or() gives
            // False.
            bool result = tag == kAnd;
            for (py::handle item : kt::get<"_operands">(operand)) {
                // Evaluating each one means that a bad operand is reported even when the result is
                // settled: Or(True, Lookup('x')) still raises a TypeError if x is 3.
                const bool value = boolean_value(item, params);  // every operand, no short cut
                result = tag == kAnd ? (result && value) : (result || value);
            }
            return py::bool_(result);
        }
        case kNot:
            // The operand goes through boolean_value, so a lookup that yields a non-bool raises
            // instead of being negated by its truth.
            return py::bool_(!boolean_value(kt::get<"_operand">(operand), params));
        case kIsEqual:
            return is_equal(operand, params);
        case kIsNotEqual:
            // Negating is_equal turns a difference in type into True. With None as the second
            // operand, a value of 0 gives True because int is not NoneType, while None gives
            // False.
            return py::bool_(!kt::truthy(is_equal(operand, params)));
        case kRowConstraint:
            return row_constraint(operand, params);
        default:
            return py::object();
    }
}

namespace {

// Registers `_evaluate` for the native dispatch and puts it in the class namespace.
void add_evaluate(kt::ClassBuilder& b, Evaluates tag, const char* param, const char* returns) {
    // The lambda keeps the tag, so a call from Python ends in the same evaluate_own as a native
    // one. `param` becomes the Python parameter name and matters to keyword callers: OutputField
    // passes `params=` to the operands that use that name, but passes a row to RowLookup by
    // position.
    py::object fn = b.function(
        "_evaluate", {kt::arg("self"), kt::arg(param).ann("Munch")},
        [tag](py::handle self, py::handle params) { return evaluate_own(tag, self, params); }, kt::MethodOptions{returns});
    b.attr("_evaluate", fn);
    // The tag stored here is what own_tag and evaluate read back through own_operation; it must
    // fit the operand's stored attributes, since evaluate_own reads them by tag.
    kt::register_own(fn, tag);
}

// ---------------------------------------------------------------------------------------------------
// Lookups

void declare_target_lookup(py::module_& m, const char* qualname, Evaluates tag, const char* param, const char* doc) {
    // Builds a lookup class that stores one dotted path in `_target`. Lookup and RowLookup share
    // it and differ in name, tag, parameter name and documentation.
    kt::ClassBuilder b(kModule, qualname);
    const std::string name = qualname;
    b.method("__init__", {kt::arg("self"), kt::arg("target").ann("str")},
             [](py::handle self, py::handle target) {
                 // Refused at construction, so evaluation can treat `_target` as text without
                 // testing it again.
                 if (!PyUnicode_Check(target.ptr())) {
                     kt::raise(PyExc_NotImplementedError, "Can only lookup string");
                 }
                 kt::set(self, "_target", target);
             },
             kt::MethodOptions{"", doc});
    b.method("__repr__", {kt::arg("self")},
             [name](py::handle self) { return name + "('" + kt::text_of(kt::get<"_target">(self)) + "')"; },
             kt::MethodOptions{"str"});
    add_evaluate(b, tag, param, "Any");
    created_classes().bind(m, qualname, b.build_plain());
}

// Builds the class that stores a function and its arguments for a later call. The argument count
// is checked when the form is declared, so a mismatch shows up there and not when the form is
// evaluated.
void declare_function_lookup(py::module_& m) {
    kt::ClassBuilder b(kModule, "FunctionLookup");
    b.method(
        "__init__",
        {kt::arg("self"), kt::arg("func").ann("Callable"), kt::varargs("func_args").ann("Any"), kt::varkw("kwargs").ann("Any")},
        [](py::handle self, py::handle func, py::tuple func_args, py::dict /*kwargs*/) {
            py::object spec = global<"getfullargspec">()(func);
            // `args` holds the named positional parameters; keyword-only parameters and a `*args`
            // catch-all are not part of it and so do not count.
            Py_ssize_t nargs = kt::len(kt::get<"args">(spec));
            py::object defaults = kt::get<"defaults">(spec);
            // The spec gives None, not an empty tuple, for a function without defaults.
            Py_ssize_t ndefaults = defaults.is_none() ? 0 : kt::len(defaults);
            // a bound method's first parameter is already given by the binding
            if (PyMethod_Check(func.ptr()) && nargs > 0) {
                // getfullargspec still lists self for a bound method. For a method (self, a, b=1)
                // it reports 3 parameters and 1 default; after this step there are 2, so the
                // lookup takes one or two arguments.
                --nargs;
                // Needed when the bound parameter has a default itself. A method (self=None)
                // starts with 1 parameter and 1 default; without the clamp, the minimum below
                // would be 0 - 1 = -1.
                if (ndefaults > nargs) ndefaults = nargs;
            }
            const Py_ssize_t minimum = nargs - ndefaults;
            const Py_ssize_t n = PyTuple_GET_SIZE(func_args.ptr());
            // Both ends are included: for a plain function (a, b=2) the minimum is 1 and the
            // maximum 2.
            if (n < minimum || n > nargs)
                kt::raise_type_error("Lookup function " + kt::text_of(kt::get<"__name__">(func)) + " requires from " +
                                     std::to_string(minimum) + " to " + std::to_string(nargs) + " arguments (" +
                                     std::to_string(n) + " given)");
            kt::set(self, "_func", func);
            kt::set(self, "_func_args", func_args);
            // These are the counts after the adjustment for a bound method, not those of the spec.
            kt::set(self, "_nargs", py::int_(nargs));
            kt::set(self, "_ndefaults", py::int_(ndefaults));
        },
        kt::MethodOptions{"", "Can be used to evaluate a function with the values of other fields as arguments.\n\n"
                              "Example: FunctionLookup(multiply, Lookup('field_1'), 8)\n\n"
                              ":param func: The function to be evaluated.\n"
                              ":param func_args: Its arguments: plain values, or a Lookup, BoolOperator or "
                              "FunctionLookup evaluated against the parameters.\n"});
    b.method("__repr__", {kt::arg("self")},
             [](py::handle self) {
                 return "FunctionLookup(" + kt::text_of(kt::get<"__name__">(kt::get<"_func">(self))) + ", ...)";
             },
             kt::MethodOptions{"str"});
    add_evaluate(b, kFunctionLookup, "params", "Any");
    py::object cls = b.build_plain();
    created_classes().bind(m, "FunctionLookup", cls);
}

// ---------------------------------------------------------------------------------------------------
// Operators

void check_boolean_operand(py::handle operand) {
    // Runs at construction so that a wrong operand fails where the form is written. It is what
    // lets boolean_value expect a bool in its plain branch. The number 1 is refused, as it is
    // neither a bool nor one of the two evaluable kinds.
    if (evaluated_by_operators(operand) || PyBool_Check(operand.ptr())) return;
    kt::raise_type_error("Operand '" + kt::text_of(operand) +
                         "' cannot evaluate to a boolean. Please use types Lookup, BoolOperator, or boolean.");
}

py::object declare_bool_operator(py::module_& m) {
    kt::ClassBuilder b(kModule, "BoolOperator");
    b.doc(".. warning:: Do not use this class directly in an application.\n\n"
          "Base class for operators that can be used for field visibility and min/max.\n\n"
          "See the documentation of the subclasses for example implementations.");
    // Added with b.method and not add_evaluate, so no tag is registered for it. A subclass that an
    // app derives from this class supplies its own `_evaluate`, which evaluate reaches by a method
    // call.
    b.method("_evaluate", {kt::arg("self"), kt::arg("params").ann("Munch")},
             [](py::handle /*self*/, py::handle /*params*/) {}, kt::MethodOptions{"bool", "Evaluate the operator.", true});
    py::object cls = b.build_abstract(kt::bases(require_object("ABC")));
    created_classes().bind(m, "BoolOperator", cls);
    return cls;
}

// Reuses the metaclass of the base, because Python refuses a class whose metaclass is not
// compatible with that of its bases, and these descend from ABC. The class is bound under its
// name, from which own_kind later finds it.
py::object build_operator(py::module_& m, kt::ClassBuilder& b, py::handle base, const char* qualname) {
    py::object cls = b.build(metaclass_of(base), kt::bases(base));
    created_classes().bind(m, qualname, cls);
    return cls;
}

void declare_variadic_operator(py::module_& m, py::handle base, const char* qualname, Evaluates tag, const char* doc) {
    kt::ClassBuilder b(kModule, qualname);
    b.doc(doc);
    b.method("__init__", {kt::arg("self"), kt::varargs("operands").ann("Union[Lookup, BoolOperator, bool]")},
             [](py::handle self, py::tuple operands) {
                 // Every operand is checked before anything is stored. An empty tuple passes, and
                 // evaluate_own defines the result for it.
                 for (py::handle operand : operands) check_boolean_operand(operand);
                 kt::set(self, "_operands", operands);
             },
             kt::MethodOptions{"", ":param operands: Operands to be evaluated.\n"});
    add_evaluate(b, tag, "params", "bool");
    build_operator(m, b, base, qualname);
}

void declare_not(py::module_& m, py::handle base) {
    kt::ClassBuilder b(kModule, "Not");
    b.doc("Can be used to evaluate an operand to be False.\n\n"
          "Note: Not(IsEqual(Lookup('field_1'), 5)) is the same construction as IsNotEqual(Lookup('field_1'), 5).\n\n"
          "Example::\n\n    field_2 = NumberField('Field 2', visible=Not(Lookup('field_1')))\n");
    b.method("__init__", {kt::arg("self"), kt::arg("operand").ann("Union[Lookup, BoolOperator, bool]")},
             [](py::handle self, py::handle operand) {
                 check_boolean_operand(operand);
                 // A single value under `_operand`, unlike the tuple `_operands` of And and Or;
                 // the kNot case reads this name.
                 kt::set(self, "_operand", operand);
             },
             kt::MethodOptions{"", ":param operand: Operand to be evaluated.\n"});
    add_evaluate(b, kNot, "params", "bool");
    build_operator(m, b, base, "Not");
}

constexpr const char* kComparisonAnnotation = "Union[Lookup, BoolOperator, Any]";

// Stores both operands unchecked, since a comparison accepts a value of any type; is_equal decides
// later which to evaluate. The class is returned because IsNotEqual, IsTrue and IsFalse derive
// from it.
py::object declare_is_equal(py::module_& m, py::handle base) {
    kt::ClassBuilder b(kModule, "IsEqual");
    b.doc("Can be used to evaluate two operands to be equal.\n\n"
          "Example::\n\n    field_2 = NumberField('Field 2', visible=IsEqual(Lookup('field_1'), 5))\n");
    b.method("__init__",
             {kt::arg("self"), kt::arg("operand1").ann(kComparisonAnnotation), kt::arg("operand2").ann(kComparisonAnnotation)},
             [](py::handle self, py::handle operand1, py::handle operand2) {
                 kt::set(self, "_operand1", operand1);
                 kt::set(self, "_operand2", operand2);
             },
             kt::MethodOptions{"", ":param operand1: First operand to be evaluated.\n"
                                   ":param operand2: Second operand to be evaluated.\n"});
    add_evaluate(b, kIsEqual, "params", "bool");
    return build_operator(m, b, base, "IsEqual");
}

// Makes check_strings callable from Python, with the operands arriving as a tuple.
void declare_check_string_in_params(py::module_& m) {
    py::object fn = kt::make_function(kt::FunctionDecl{
        kModule, "_check_string_in_params",
        {kt::arg("params").ann("Munch"), kt::varargs("operands").ann("Union[Lookup, 'BoolOperator', Any]")},
        [](py::handle params, py::tuple operands) { check_strings(params, operands); },
        "None"});
    bind_name(m, "_check_string_in_params", fn);
}

// Builds a one-operand comparison whose second operand is fixed. It defines no `_evaluate`, so the
// one inherited from `base` decides the result, including its strict type test: IsTrue of the
// number 1 is False. `qualname` is captured as a pointer and must stay valid for as long as the
// class; the callers pass literals.
void declare_fixed_comparison(py::module_& m, py::handle base, const char* qualname, py::object fixed, const char* doc) {
    kt::ClassBuilder b(kModule, qualname);
    b.doc(doc);
    // The lambda captures a raw pointer, so the reference is released here to keep the object
    // alive for every later construction.
    PyObject* second = fixed.release().ptr();  // kept for the process
    b.method("__init__", {kt::arg("self"), kt::arg("operand").ann(kComparisonAnnotation)},
             [qualname, second](py::handle self, py::handle operand) {
                 // The class is looked up when an instance is made, because it does not exist yet
                 // when this lambda is created. The base's `__init__` then stores the operand and
                 // the fixed value as `_operand1` and `_operand2`.
                 kt::super_attr(created_classes().defining_class(qualname), self, "__init__")(operand,
                                                                                            py::handle(second));
             },
             kt::MethodOptions{"", ":param operand: Operand to be evaluated.\n"});
    build_operator(m, b, base, qualname);
}

}  // namespace

// The entry point for evaluating an operand: the kit's own `_evaluate` runs natively, while
// another one is called as a Python method with the params by position.
py::object evaluate(py::handle operand, py::handle params) {
    int tag = 0;
    PyObject* op = kt::own_operation(operand, kt::interned<"_evaluate">(), &tag);
    if (op && tag >= kLookup && tag <= kRowConstraint) {
        // Operands nest and come back here through evaluate_own without a Python call in between,
        // so the depth has to be counted here. The guard lasts until the nested evaluation
        // returns.
        const kt::RecursionGuard guard(" while evaluating an operand");
        return evaluate_own(tag, operand, params);
    }
    return call_method(operand, kt::interned<"_evaluate">(), {params}, 1, nullptr);
}

// Gives the path that a Lookup or RowLookup reads without evaluating it; an empty path means that
// the operand is something else.
KeyPath own_lookup_path(py::handle operand) {
    // A class with its own `__getattribute__` or `__getattr__` has a different slot here. Turning
    // it down first means that reading `_target` below cannot run such a hook.
    if (Py_TYPE(operand.ptr())->tp_getattro != PyObject_GenericGetAttr) return {};
    const int tag = own_tag(operand);
    if (tag != kLookup && tag != kRowLookup) return {};
    return key_path(kt::get<"_target">(operand));
}

// The order matters: the abstract base comes before the operators, IsEqual before the classes
// derived from it, and IsNotEqual before IsNotNone, which looks it up by name.
void declare_lookups_and_operators(py::module_& m) {
    declare_target_lookup(m, "Lookup", kLookup, "params",
                          "Can be used to lookup the value of an input field.\n\n"
                          "Example: a field shown while a boolean field is on::\n\n"
                          "    field_1 = BooleanField('Field 1')\n"
                          "    field_2 = NumberField('Field 2', visible=Lookup('field_1'))\n\n"
                          ":param target: Name of the input field, as its dotted path in the parameter set.\n");
    declare_function_lookup(m);
    declare_target_lookup(m, "RowLookup", kRowLookup, "row_params",
                          "Can be used to lookup the value of an input field within the same row of a dynamic "
                          "array. For more complex constructions a callback function is advised.\n\n"
                          "Example::\n\n"
                          "    array.field_1 = NumberField('Field 1')\n"
                          "    array.field_2 = NumberField('Field 2', min=RowLookup('field_1'))\n\n"
                          ":param target: Name of the input field within the dynamic array.\n");
    py::object base = declare_bool_operator(m);
    declare_variadic_operator(m, base, "And", kAnd,
                              "Can be used to evaluate multiple operands to be True.\n\n"
                              "Example::\n\n    field_3 = NumberField('Field 3', visible=And(IsEqual(Lookup('field_1'), "
                              "5), Lookup('field_2')))\n");
    declare_variadic_operator(m, base, "Or", kOr,
                              "Can be used to evaluate if at least one operand is True.\n\n"
                              "Example::\n\n    field_3 = NumberField('Field 3', visible=Or(IsEqual(Lookup('field_1'), "
                              "5), Lookup('field_2')))\n");
    declare_not(m, base);
    py::object is_equal_cls = declare_is_equal(m, base);
    declare_check_string_in_params(m);
    {
        // IsNotEqual adds nothing but `_evaluate`; its constructor and the two stored operands
        // come from IsEqual.
        kt::ClassBuilder b(kModule, "IsNotEqual");
        b.doc("Can be used to evaluate two operands to be NOT equal.\n\n"
              "Example::\n\n    field_2 = NumberField('Field 2', visible=IsNotEqual(Lookup('field_1'), 5))\n");
        add_evaluate(b, kIsNotEqual, "params", "bool");
        build_operator(m, b, is_equal_cls, "IsNotEqual");
    }
    declare_fixed_comparison(m, is_equal_cls, "IsTrue", py::bool_(true),
                             "Can be used to evaluate an operand to be True.\n\n"
                             "Example::\n\n    field_2 = NumberField('Field 2', visible=IsTrue(Lookup('field_1')))\n");
    declare_fixed_comparison(m, is_equal_cls, "IsFalse", py::bool_(false),
                             "Can be used to evaluate an operand to be False.\n\n"
                             "Example::\n\n    field_2 = NumberField('Field 2', visible=IsFalse(Lookup('field_1')))\n");
    // Derives from IsNotEqual, so the inherited negation turns "equal to None" into "not None".
    declare_fixed_comparison(m, created_classes().defining_class("IsNotEqual"), "IsNotNone", py::none(),
                             "Can be used to evaluate an operand to be NOT None.\n\n"
                             "Example::\n\n    field_2 = NumberField('Field 2', visible=IsNotNone(Lookup('field_1')))\n");
}

void declare_row_constraint(py::module_& m) {
    kt::ClassBuilder b(kModule, "DynamicArrayConstraint");
    b.method("__init__",
             {kt::arg("self"), kt::arg("dynamic_array_name").ann("str"),
              kt::arg("operand").ann("Union[Lookup, BoolOperator, FunctionLookup]")},
             [](py::handle self, py::handle dynamic_array_name, py::handle operand) {
                 // Accepts the three kinds of evaluated_by_functions, so a plain value such as
                 // True is refused: there would be nothing to evaluate per row.
                 if (!evaluated_by_functions(operand)) {
                     kt::raise(PyExc_NotImplementedError, "Can only invert Lookup, BoolOperator, FunctionLookup");
                 }
                 kt::set(self, "_dynamic_array_name", dynamic_array_name);
                 kt::set(self, "_operand", operand);
             },
             kt::MethodOptions{"", "Constraint that evaluates its operand once per row of a dynamic array; the row's "
                                   "fields are reached as Lookup('$row.<field name>').\n\n"
                                   "Example::\n\n"
                                   "    array.field = NumberField('Field', visible=DynamicArrayConstraint("
                                   "'array_name', IsTrue(Lookup('$row.param_x'))))\n\n"
                                   ":param dynamic_array_name: Name of the dynamic array, as its dotted path.\n"
                                   ":param operand: A Lookup, BoolOperator or FunctionLookup.\n"});
    b.method("__repr__", {kt::arg("self")},
             [](py::handle self) {
                 return "DynamicArrayConstraint('" + kt::text_of(kt::get<"_dynamic_array_name">(self)) + "', ...)";
             },
             kt::MethodOptions{"str"});
    // The tag leads evaluate_own to row_constraint. The declared return type covers both a list
    // with one value per row and a single value.
    add_evaluate(b, kRowConstraint, "params", "Union[List[bool], List[int], List[float], bool, int, float]");
    bind_name(m, "DynamicArrayConstraint", b.build_plain());
}

}  // namespace kalvos::parametrization

// The operands a form's settings can depend on: lookups, the boolean and comparison operators and
// the per-row constraint of a dynamic array. Operands of the kit's own classes are evaluated here
// without Python calls while their `_evaluate` is the kit's; an app's override is always called.
#include "form_core.hpp"

#include <cmath>

namespace kalvos::parametrization {

namespace {

ClassSlot g_lookup, g_function_lookup, g_row_lookup, g_bool_operator, g_and, g_or, g_not, g_is_equal, g_is_not_equal,
    g_is_true, g_is_false, g_is_not_none;

// What each kit `_evaluate` is registered with, for the native dispatch.
enum Evaluates : int { kLookup = 1, kRowLookup, kFunctionLookup, kAnd, kOr, kNot, kIsEqual, kIsNotEqual, kRowConstraint };


bool is_a(py::handle value, const ClassSlot& cls) { return kt::isinstance(value, cls.get()); }

// Lookups and operators are evaluated by the operators; other values stand for themselves.
bool is_evaluable(py::handle value) { return is_a(value, g_lookup) || is_a(value, g_bool_operator); }

// Values of And / Or / Not: an evaluable operand must give a bool, a plain one is taken by its truth
// (a bool unless set after construction, so its __bool__ may raise).
bool boolean_value(py::handle operand, py::handle params) {
    if (!is_evaluable(operand)) return kt::truthy(operand);
    py::object value = evaluate(operand, params);
    if (!PyBool_Check(value.ptr())) {
        // the operand itself is the error's argument
        kt::raise_instance(kt::steal(PyObject_CallOneArg(PyExc_TypeError, operand.ptr())));
    }
    return value.ptr() == Py_True;
}

template <class Items>
void check_strings(py::handle params, const Items& operands) {
    for (py::handle operand : operands) {
        if (!PyUnicode_Check(operand.ptr())) continue;
        if (!find_key_path(params, operand)) return;  // the check stops at a text naming nothing
        const std::string text = kt::text_of(operand);
        kt::warn("Operand '" + text + "' is found in the params. Did you mean to use Lookup('" + text + "') instead?");
    }
}

// numpy.allclose(a, b) on two floats with its default tolerances.
bool close(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return false;
    if (std::isinf(a) || std::isinf(b)) return a == b;
    return std::fabs(a - b) <= 1e-8 + 1e-5 * std::fabs(b);
}

py::object is_equal(py::handle self, py::handle params) {
    py::object first = kt::get<"_operand1">(self);
    py::object second = kt::get<"_operand2">(self);
    check_strings(params, std::initializer_list<py::handle>{first, second});
    py::object a = is_evaluable(first) ? evaluate(first, params) : first;
    py::object b = is_evaluable(second) ? evaluate(second, params) : second;
    if (Py_TYPE(a.ptr()) != Py_TYPE(b.ptr())) return py::bool_(false);
    if (PyFloat_Check(a.ptr())) return py::bool_(close(PyFloat_AS_DOUBLE(a.ptr()), PyFloat_AS_DOUBLE(b.ptr())));
    return kt::steal(PyObject_RichCompare(a.ptr(), b.ptr(), Py_EQ));
}

py::object function_lookup(py::handle self, py::handle params) {
    py::object args = kt::get<"_func_args">(self);
    py::list values;
    for (py::handle arg : args) {
        if (PyUnicode_Check(arg.ptr())) {
            check_strings(params, std::initializer_list<py::handle>{arg});
            values.append(arg);
        } else if (is_evaluable(arg) || is_a(arg, g_function_lookup)) {
            values.append(evaluate(arg, params));
        } else {
            values.append(arg);
        }
    }
    return kt::steal(PyObject_CallObject(kt::get<"_func">(self).ptr(), py::tuple(values).ptr()));
}

py::object evaluate_own(int tag, py::handle operand, py::handle params);

// The kit's `_evaluate` tag of an operand, 0 for any other evaluation.
int own_tag(py::handle operand) {
    int tag = 0;
    PyObject* op = kt::own_operation(operand, kt::interned<"_evaluate">(), &tag);
    return op && tag >= kLookup && tag <= kRowConstraint ? tag : 0;
}

// An instance of exactly one of the kit's lookups and operators: telling it apart and reading its
// settings runs no app code (a subclass may have a __class__ or a setting of its own that does).
bool kit_operand(py::handle item) {
    PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(item.ptr()));
    for (const ClassSlot* slot : {&g_lookup, &g_row_lookup, &g_and, &g_or, &g_not, &g_is_equal, &g_is_not_equal,
                                  &g_is_true, &g_is_false, &g_is_not_none})
        if (slot->get().ptr() == type) return true;
    return false;
}

// A value IsEqual compares without app code.
bool plain_value(py::handle item) {
    PyTypeObject* type = Py_TYPE(item.ptr());
    return type == &PyUnicode_Type || type == &PyLong_Type || type == &PyBool_Type || type == &PyFloat_Type ||
           item.is_none();
}

// An operand of a row constraint as it is taken row after row: a tree of the kit's own lookups and
// operators (of exactly their classes, so that building the plan runs no app code: an error or a
// change the ordinary evaluation would meet first cannot be met here out of turn), its classes,
// settings and `_evaluate`s looked up once, tried on one copy of the
// parameters that only "$row" changes in. A try reads plain dicts and compares plain values only;
// when it cannot decide (a warning to give, an error to raise, any other kind of value) nothing has
// happened yet, and the row is evaluated the ordinary way instead.
class RowPlan {
public:
    // False when the operand, or the parameters, are not of that kind.
    bool build(py::handle operand, py::handle params) {
        nodes_.clear();
        known_ = {};
        // a dict subclass is copied without app code while it iterates as a dict
        if (Py_TYPE(params.ptr())->tp_iter != PyDict_Type.tp_iter) return false;
        root_ = add(operand, 0);
        if (root_ < 0) return false;
        copy_ = kt::steal(PyDict_Copy(params.ptr()));
        return true;
    }

    // The row's value (a new reference), or null when the row must be evaluated the ordinary way.
    PyObject* try_row(py::handle row) {
        kt::check(PyDict_SetItem(copy_.ptr(), kt::interned<"$row">(), row.ptr()));
        return value(root_);
    }

private:
    enum class Kind { Lookup, Equal, NotEqual, And, Or, Not };
    // An operand of a node: another node, or a plain value (a text among them also checked).
    struct Arg {
        int node = -1;
        py::object value;
        KeyPath text;
    };
    struct Node {
        Kind kind;
        KeyPath path;           // Lookup
        std::vector<Arg> args;  // the operators' operands, in order
    };
    static constexpr int kDeepest = 32;  // deeper trees are left to the ordinary evaluation

    int add(py::handle operand, int depth) {
        if (depth > kDeepest || !kit_operand(operand) || Py_TYPE(operand.ptr())->tp_getattro != PyObject_GenericGetAttr)
            return -1;
        const int tag = own_tag(operand);
        Node node;
        switch (tag) {
            case kLookup:
            case kRowLookup:
                node.kind = Kind::Lookup;
                node.path = key_path(kt::get<"_target">(operand));
                if (!node.path) return -1;
                break;
            case kAnd:
            case kOr:
            case kNot: {
                node.kind = tag == kAnd ? Kind::And : tag == kOr ? Kind::Or : Kind::Not;
                py::object operands =
                    tag == kNot ? py::make_tuple(kt::get<"_operand">(operand)) : kt::get<"_operands">(operand);
                if (!PyTuple_CheckExact(operands.ptr())) return -1;
                for (py::handle item : operands) {
                    Arg arg;
                    if (PyBool_Check(item.ptr())) {
                        arg.value = obj(item);
                    } else if ((arg.node = add(item, depth + 1)) < 0) {
                        return -1;
                    }
                    node.args.push_back(std::move(arg));
                }
                break;
            }
            case kIsEqual:
            case kIsNotEqual:
                node.kind = tag == kIsEqual ? Kind::Equal : Kind::NotEqual;
                for (py::object item : {kt::get<"_operand1">(operand), kt::get<"_operand2">(operand)}) {
                    Arg arg;
                    if (PyUnicode_CheckExact(item.ptr())) arg.text = key_path(item);
                    if (plain_value(item)) {
                        arg.value = item;
                    } else if ((arg.node = add(item, depth + 1)) < 0) {
                        return -1;
                    }
                    node.args.push_back(std::move(arg));
                }
                break;
            default:
                return -1;
        }
        nodes_.push_back(std::move(node));
        return static_cast<int>(nodes_.size()) - 1;
    }

    // An operand's value; a node's is evaluated as `evaluate` would, one recursion level deeper.
    PyObject* argument(const Arg& arg) {
        if (arg.node < 0) return Py_NewRef(arg.value.ptr());
        const kt::RecursionGuard guard(" while evaluating an operand", kt::RecursionGuard::no_throw);
        if (!guard.entered()) {
            PyErr_Clear();
            return nullptr;
        }
        return value(arg.node);
    }

    // The values And, Or and Not combine: booleans, or the ordinary evaluation raises.
    bool booleans(const Node& node, bool* first_and, bool* any_or) {
        *first_and = true;
        *any_or = false;
        for (const Arg& arg : node.args) {
            PyObject* v = argument(arg);
            if (!v) return false;
            const bool boolean = PyBool_Check(v), truth = v == Py_True;
            Py_DECREF(v);
            if (!boolean) return false;
            *first_and = *first_and && truth;
            *any_or = *any_or || truth;
        }
        return true;
    }

    // IsEqual's result, or -1 when undecided.
    int equal(const Node& node) {
        for (const Arg& arg : node.args) {
            if (!arg.text) continue;
            py::object found;
            const Peek peek = peek_key_path(copy_, arg.text, found, known_);
            if (peek == Peek::Missing) break;  // the check stops at a text naming nothing
            return -1;                         // a warning to give, or undecided
        }
        py::object a = py::reinterpret_steal<py::object>(argument(node.args[0]));
        if (!a) return -1;
        py::object b = py::reinterpret_steal<py::object>(argument(node.args[1]));
        if (!b) return -1;
        PyTypeObject* type = Py_TYPE(a.ptr());
        if (type != Py_TYPE(b.ptr())) return 0;
        if (PyFloat_Check(a.ptr())) return close(PyFloat_AS_DOUBLE(a.ptr()), PyFloat_AS_DOUBLE(b.ptr()));
        if (type != &PyUnicode_Type && type != &PyLong_Type && type != &PyBool_Type && a.ptr() != Py_None) return -1;
        const int same = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_EQ);
        if (same < 0) PyErr_Clear();
        return same;
    }

    PyObject* value(int index) {
        const Node& node = nodes_[static_cast<size_t>(index)];
        switch (node.kind) {
            case Kind::Lookup: {
                py::object found;
                return peek_key_path(copy_, node.path, found, known_) == Peek::Found ? found.release().ptr() : nullptr;
            }
            case Kind::Equal:
            case Kind::NotEqual: {
                const int same = equal(node);
                if (same < 0) return nullptr;
                return PyBool_FromLong(node.kind == Kind::Equal ? same : !same);
            }
            case Kind::And:
            case Kind::Or:
            case Kind::Not: {
                bool all = true, any = false;
                if (!booleans(node, &all, &any)) return nullptr;
                return PyBool_FromLong(node.kind == Kind::And ? all : node.kind == Kind::Or ? any : !all);
            }
        }
        return nullptr;
    }

    std::vector<Node> nodes_;
    int root_ = -1;
    py::object copy_;
    DictTypes known_;
};

py::object row_constraint(py::handle self, py::handle params) {
    py::object rows = get_key_recursive(params, kt::get<"_dynamic_array_name">(self));
    if (!PyList_Check(rows.ptr())) return py::bool_(true);
    py::list out;
    RowPlan plan;
    bool planned = false, plannable = true;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(rows.ptr()); ++i) {
        py::object row = obj(PyList_GET_ITEM(rows.ptr(), i));
        if (!PyDict_Check(params.ptr())) {
            PyErr_Format(PyExc_TypeError, "'%.200s' object is not a mapping", Py_TYPE(params.ptr())->tp_name);
            throw py::error_already_set();
        }
        if (plannable && !planned) plannable = planned = plan.build(kt::get<"_operand">(self), params);
        if (planned) {
            py::object v = py::reinterpret_steal<py::object>(plan.try_row(row));
            if (v) {
                out.append(v);
                continue;
            }
            planned = false;  // app code may run now: the next row looks everything up again
        }
        // a fresh plain copy per row, so that no row sees what an operand did with another's
        py::object copy = kt::steal(PyDict_Copy(params.ptr()));
        kt::check(PyDict_SetItem(copy.ptr(), kt::interned<"$row">(), row.ptr()));
        py::object operand = kt::get<"_operand">(self);
        const int tag = own_tag(operand);
        out.append(tag ? evaluate_own(tag, operand, copy)
                       : call_method(operand, kt::interned<"_evaluate">(), {copy}, 1, nullptr));
    }
    return out;
}

py::object evaluate_own(int tag, py::handle operand, py::handle params) {
    switch (tag) {
        case kLookup:
        case kRowLookup:
            return get_key_recursive(params, kt::get<"_target">(operand));
        case kFunctionLookup:
            return function_lookup(operand, params);
        case kAnd:
        case kOr: {
            bool result = tag == kAnd;
            for (py::handle item : kt::get<"_operands">(operand)) {
                const bool value = boolean_value(item, params);  // every operand, no short cut
                result = tag == kAnd ? (result && value) : (result || value);
            }
            return py::bool_(result);
        }
        case kNot:
            return py::bool_(!boolean_value(kt::get<"_operand">(operand), params));
        case kIsEqual:
            return is_equal(operand, params);
        case kIsNotEqual:
            return py::bool_(!kt::truthy(is_equal(operand, params)));
        case kRowConstraint:
            return row_constraint(operand, params);
        default:
            return py::object();
    }
}

// Registers `_evaluate` for the native dispatch and puts it in the class namespace.
void add_evaluate(kt::ClassBuilder& b, Evaluates tag, const char* param, const char* returns) {
    py::object fn = b.function(
        "_evaluate", {kt::arg("self"), kt::arg(param).ann("Munch")},
        [tag](py::handle self, py::handle params) { return evaluate_own(tag, self, params); }, kt::MethodOptions{returns});
    b.attr("_evaluate", fn);
    kt::register_own(fn, tag);
}

// ---------------------------------------------------------------------------------------------------
// Lookups

void declare_target_lookup(py::module_& m, const char* qualname, Evaluates tag, const char* param, ClassSlot& slot,
                           const char* doc) {
    kt::ClassBuilder b(kModule, qualname);
    const std::string name = qualname;
    b.method("__init__", {kt::arg("self"), kt::arg("target").ann("str")},
             [](py::handle self, py::handle target) {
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
    py::object cls = b.build_plain();
    slot.set(cls);
    bind_name(m, qualname, cls);
}

void declare_function_lookup(py::module_& m) {
    kt::ClassBuilder b(kModule, "FunctionLookup");
    b.method(
        "__init__",
        {kt::arg("self"), kt::arg("func").ann("Callable"), kt::varargs("func_args").ann("Any"), kt::varkw("kwargs").ann("Any")},
        [](py::handle self, py::handle func, py::tuple func_args, py::dict /*kwargs*/) {
            py::object spec = global<"getfullargspec">()(func);
            Py_ssize_t nargs = kt::len(kt::get<"args">(spec));
            py::object defaults = kt::get<"defaults">(spec);
            Py_ssize_t ndefaults = defaults.is_none() ? 0 : kt::len(defaults);
            // a bound method's first parameter is already given by the binding
            if (PyMethod_Check(func.ptr()) && nargs > 0) {
                --nargs;
                if (ndefaults > nargs) ndefaults = nargs;
            }
            const Py_ssize_t minimum = nargs - ndefaults;
            const Py_ssize_t n = PyTuple_GET_SIZE(func_args.ptr());
            if (n < minimum || n > nargs)
                kt::raise_type_error("Lookup function " + kt::text_of(kt::get<"__name__">(func)) + " requires from " +
                                     std::to_string(minimum) + " to " + std::to_string(nargs) + " arguments (" +
                                     std::to_string(n) + " given)");
            kt::set(self, "_func", func);
            kt::set(self, "_func_args", func_args);
            kt::set(self, "_nargs", py::int_(nargs));
            kt::set(self, "_ndefaults", py::int_(ndefaults));
        },
        kt::MethodOptions{"", "Can be used to evaluate a function with the values of other fields as arguments.\n\n"
                              "Example: FunctionLookup(multiply, Lookup('field_1'), 8)\n\n"
                              ":param func: The function to be evaluated.\n"
                              ":param func_args: Its arguments: plain values, or a Lookup, BoolOperator or "
                              "FunctionLookup evaluated against the parameters.\n"});
    b.method("__repr__", {kt::arg("self")},
             [](py::handle self) { return "FunctionLookup(" + kt::text_of(kt::get<"__name__">(kt::get<"_func">(self))) + ", ...)"; },
             kt::MethodOptions{"str"});
    add_evaluate(b, kFunctionLookup, "params", "Any");
    py::object cls = b.build_plain();
    g_function_lookup.set(cls);
    bind_name(m, "FunctionLookup", cls);
}

// ---------------------------------------------------------------------------------------------------
// Operators

void check_boolean_operand(py::handle operand) {
    if (is_evaluable(operand) || PyBool_Check(operand.ptr())) return;
    kt::raise_type_error("Operand '" + kt::text_of(operand) +
                         "' cannot evaluate to a boolean. Please use types Lookup, BoolOperator, or boolean.");
}

py::object declare_bool_operator(py::module_& m) {
    kt::ClassBuilder b(kModule, "BoolOperator");
    b.doc(".. warning:: Do not use this class directly in an application.\n\n"
          "Base class for operators that can be used for field visibility and min/max.\n\n"
          "See the documentation of the subclasses for example implementations.");
    b.method("_evaluate", {kt::arg("self"), kt::arg("params").ann("Munch")},
             [](py::handle /*self*/, py::handle /*params*/) {}, kt::MethodOptions{"bool", "Evaluate the operator.", true});
    py::object cls = b.build_abstract(kt::bases(require_object("ABC")));
    g_bool_operator.set(cls);
    bind_name(m, "BoolOperator", cls);
    return cls;
}

py::object build_operator(py::module_& m, kt::ClassBuilder& b, py::handle base, const char* qualname) {
    py::object cls = b.build(metaclass_of(base), kt::bases(base));
    bind_name(m, qualname, cls);
    return cls;
}

void declare_variadic_operator(py::module_& m, py::handle base, const char* qualname, Evaluates tag, ClassSlot& slot,
                               const char* doc) {
    kt::ClassBuilder b(kModule, qualname);
    b.doc(doc);
    b.method("__init__", {kt::arg("self"), kt::varargs("operands").ann("Union[Lookup, BoolOperator, bool]")},
             [](py::handle self, py::tuple operands) {
                 for (py::handle operand : operands) check_boolean_operand(operand);
                 kt::set(self, "_operands", operands);
             },
             kt::MethodOptions{"", ":param operands: Operands to be evaluated.\n"});
    add_evaluate(b, tag, "params", "bool");
    slot.set(build_operator(m, b, base, qualname));
}

void declare_not(py::module_& m, py::handle base) {
    kt::ClassBuilder b(kModule, "Not");
    b.doc("Can be used to evaluate an operand to be False.\n\n"
          "Note: Not(IsEqual(Lookup('field_1'), 5)) is the same construction as IsNotEqual(Lookup('field_1'), 5).\n\n"
          "Example::\n\n    field_2 = NumberField('Field 2', visible=Not(Lookup('field_1')))\n");
    b.method("__init__", {kt::arg("self"), kt::arg("operand").ann("Union[Lookup, BoolOperator, bool]")},
             [](py::handle self, py::handle operand) {
                 check_boolean_operand(operand);
                 kt::set(self, "_operand", operand);
             },
             kt::MethodOptions{"", ":param operand: Operand to be evaluated.\n"});
    add_evaluate(b, kNot, "params", "bool");
    g_not.set(build_operator(m, b, base, "Not"));
}

constexpr const char* kComparisonAnnotation = "Union[Lookup, BoolOperator, Any]";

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
    py::object cls = build_operator(m, b, base, "IsEqual");
    g_is_equal.set(cls);
    return cls;
}

void declare_check_string_in_params(py::module_& m) {
    py::object fn = kt::make_function(kt::FunctionDecl{
        kModule, "_check_string_in_params",
        {kt::arg("params").ann("Munch"), kt::varargs("operands").ann("Union[Lookup, 'BoolOperator', Any]")},
        [](py::handle params, py::tuple operands) { check_strings(params, operands); },
        "None"});
    bind_name(m, "_check_string_in_params", fn);
}

void declare_fixed_comparison(py::module_& m, py::handle base, ClassSlot& own, const char* qualname, py::object fixed,
                              const char* doc) {
    kt::ClassBuilder b(kModule, qualname);
    b.doc(doc);
    PyObject* second = fixed.release().ptr();  // kept for the process
    b.method("__init__", {kt::arg("self"), kt::arg("operand").ann(kComparisonAnnotation)},
             [&own, second](py::handle self, py::handle operand) {
                 kt::super_attr(own.get(), self, "__init__")(operand, py::handle(second));
             },
             kt::MethodOptions{"", ":param operand: Operand to be evaluated.\n"});
    own.set(build_operator(m, b, base, qualname));
}

}  // namespace

py::object evaluate(py::handle operand, py::handle params) {
    int tag = 0;
    PyObject* op = kt::own_operation(operand, kt::interned<"_evaluate">(), &tag);
    if (op && tag >= kLookup && tag <= kRowConstraint) {
        const kt::RecursionGuard guard(" while evaluating an operand");
        return evaluate_own(tag, operand, params);
    }
    return call_method(operand, kt::interned<"_evaluate">(), {params}, 1, nullptr);
}

KeyPath own_lookup_path(py::handle operand) {
    if (Py_TYPE(operand.ptr())->tp_getattro != PyObject_GenericGetAttr) return {};
    const int tag = own_tag(operand);
    if (tag != kLookup && tag != kRowLookup) return {};
    return key_path(kt::get<"_target">(operand));
}

void declare_lookups_and_operators(py::module_& m) {
    declare_target_lookup(m, "Lookup", kLookup, "params", g_lookup,
                          "Can be used to lookup the value of an input field.\n\n"
                          "Example: a field shown while a boolean field is on::\n\n"
                          "    field_1 = BooleanField('Field 1')\n"
                          "    field_2 = NumberField('Field 2', visible=Lookup('field_1'))\n\n"
                          ":param target: Name of the input field, as its dotted path in the parameter set.\n");
    declare_function_lookup(m);
    declare_target_lookup(m, "RowLookup", kRowLookup, "row_params", g_row_lookup,
                          "Can be used to lookup the value of an input field within the same row of a dynamic "
                          "array. For more complex constructions a callback function is advised.\n\n"
                          "Example::\n\n"
                          "    array.field_1 = NumberField('Field 1')\n"
                          "    array.field_2 = NumberField('Field 2', min=RowLookup('field_1'))\n\n"
                          ":param target: Name of the input field within the dynamic array.\n");
    py::object base = declare_bool_operator(m);
    declare_variadic_operator(m, base, "And", kAnd, g_and,
                              "Can be used to evaluate multiple operands to be True.\n\n"
                              "Example::\n\n    field_3 = NumberField('Field 3', visible=And(IsEqual(Lookup('field_1'), "
                              "5), Lookup('field_2')))\n");
    declare_variadic_operator(m, base, "Or", kOr, g_or,
                              "Can be used to evaluate if at least one operand is True.\n\n"
                              "Example::\n\n    field_3 = NumberField('Field 3', visible=Or(IsEqual(Lookup('field_1'), "
                              "5), Lookup('field_2')))\n");
    declare_not(m, base);
    py::object is_equal_cls = declare_is_equal(m, base);
    declare_check_string_in_params(m);
    {
        kt::ClassBuilder b(kModule, "IsNotEqual");
        b.doc("Can be used to evaluate two operands to be NOT equal.\n\n"
              "Example::\n\n    field_2 = NumberField('Field 2', visible=IsNotEqual(Lookup('field_1'), 5))\n");
        add_evaluate(b, kIsNotEqual, "params", "bool");
        g_is_not_equal.set(build_operator(m, b, is_equal_cls, "IsNotEqual"));
    }
    declare_fixed_comparison(m, is_equal_cls, g_is_true, "IsTrue", py::bool_(true),
                             "Can be used to evaluate an operand to be True.\n\n"
                             "Example::\n\n    field_2 = NumberField('Field 2', visible=IsTrue(Lookup('field_1')))\n");
    declare_fixed_comparison(m, is_equal_cls, g_is_false, "IsFalse", py::bool_(false),
                             "Can be used to evaluate an operand to be False.\n\n"
                             "Example::\n\n    field_2 = NumberField('Field 2', visible=IsFalse(Lookup('field_1')))\n");
    declare_fixed_comparison(m, g_is_not_equal.get(), g_is_not_none, "IsNotNone", py::none(),
                             "Can be used to evaluate an operand to be NOT None.\n\n"
                             "Example::\n\n    field_2 = NumberField('Field 2', visible=IsNotNone(Lookup('field_1')))\n");
}

void declare_row_constraint(py::module_& m) {
    kt::ClassBuilder b(kModule, "DynamicArrayConstraint");
    b.method("__init__",
             {kt::arg("self"), kt::arg("dynamic_array_name").ann("str"),
              kt::arg("operand").ann("Union[Lookup, BoolOperator, FunctionLookup]")},
             [](py::handle self, py::handle dynamic_array_name, py::handle operand) {
                 if (!is_evaluable(operand) && !is_a(operand, g_function_lookup)) {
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
    add_evaluate(b, kRowConstraint, "params", "Union[List[bool], List[int], List[float], bool, int, float]");
    bind_name(m, "DynamicArrayConstraint", b.build_plain());
}

}  // namespace kalvos::parametrization

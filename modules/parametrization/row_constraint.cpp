// A dynamic array's constraint, evaluated row after row: through a plan of its operand while the
// operand is a tree of the kit's own lookups and operators over plain values, the ordinary way otherwise.
#include "operands.hpp"

namespace kalvos::parametrization {

namespace {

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
        if (Py_TYPE(params.ptr())->tp_iter != PyDict_Type.tp_iter || !own_kinds_bound()) return false;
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

    // What the operators evaluate among the kit's own operands (the others are values to them).
    static bool evaluated(py::handle item) {
        const OperandKind kind = own_kind(item);
        return kind == OperandKind::Lookup || kind == OperandKind::BoolOperator;
    }

    int add(py::handle operand, int depth) {
        if (depth > kDeepest || own_kind(operand) == OperandKind::Plain ||
            Py_TYPE(operand.ptr())->tp_getattro != PyObject_GenericGetAttr)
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
                    } else if (!evaluated(item) || (arg.node = add(item, depth + 1)) < 0) {
                        return -1;  // another value counts by its truth, which may be app code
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
                    if (plain_value(item) || (own_kind(item) != OperandKind::Plain && !evaluated(item))) {
                        arg.value = item;  // compared unchanged: a RowLookup is no Lookup here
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
        if (PyFloat_Check(a.ptr())) return all_close(PyFloat_AS_DOUBLE(a.ptr()), PyFloat_AS_DOUBLE(b.ptr()));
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

}  // namespace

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

}  // namespace kalvos::parametrization

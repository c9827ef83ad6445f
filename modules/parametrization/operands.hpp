// The native evaluation of the kit's own operands, shared by the operand classes (operands.cpp) and
// the per-row plan of a dynamic array's constraint (row_constraint.cpp).
#pragma once

#include "form_core.hpp"

#include <cmath>

namespace kalvos::parametrization {

// What each kit `_evaluate` is registered with, for the native dispatch.
enum Evaluates : int { kLookup = 1, kRowLookup, kFunctionLookup, kAnd, kOr, kNot, kIsEqual, kIsNotEqual, kRowConstraint };

// The kit's `_evaluate` tag of an operand, 0 for any other evaluation.
int own_tag(py::handle operand);
// The kind of an instance of exactly one of the kit's lookups and operators, Plain for any other value
// (see operands.cpp).
OperandKind own_kind(py::handle item);
// The kit's `_evaluate` of tag `tag` run on `operand` (one recursion level is the caller's).
py::object evaluate_own(int tag, py::handle operand, py::handle params);
// Whether the module binds the kit's own Lookup and BoolOperator, so that own_kind() tells what
// evaluated_by_operators() would without a class test (an app's class may run code in one).
bool own_kinds_bound();
// DynamicArrayConstraint's `_evaluate`: its operand once per row of the array.
py::object row_constraint(py::handle self, py::handle params);

// numpy.allclose(a, b) on two floats with its default tolerances.
inline bool all_close(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return false;
    if (std::isinf(a) || std::isinf(b)) return a == b;
    return std::fabs(a - b) <= 1e-8 + 1e-5 * std::fabs(b);
}

}  // namespace kalvos::parametrization

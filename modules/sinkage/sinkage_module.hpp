// The parts of kalvos.external.sinkage, one binding file each; module.cpp runs them in import order.
#pragma once

#include "kt/kt.hpp"

#include <pybind11/pybind11.h>

#include <initializer_list>
#include <string>
#include <utility>

namespace kalvos::sinkage {
namespace py = pybind11;

inline constexpr const char* kModule = "kalvos.external.sinkage";

kt::Namespace& module_globals();  // this module's globals (the imported names included), read at call time

// The classes the module created, by the names it bound them under, kept for the process (read by
// bodies that construct records and by super() calls).
kt::ClassRegistry& created_classes();
// True while the interpreter's assertions are on (read once at import).
bool assertions_enabled();

// Message texts: literal parts and str() of values, joined as one Python str.
struct Part {
    Part(const char* t) : obj(py::str(t)) {}  // NOLINT: implicit, for message pieces
    Part(py::handle v);                       // NOLINT: str(v)
    py::object obj;
};
py::object cat(std::initializer_list<Part> parts);

[[noreturn]] void model_error(py::handle message);  // raises the module's ModelError(message)

// Python's operators, with their own errors.
bool eq(py::handle a, py::handle b);  // bool(a == b)
bool ne(py::handle a, py::handle b);  // bool(a != b)
bool lt(py::handle a, py::handle b);  // bool(a < b)
bool le(py::handle a, py::handle b);  // bool(a <= b)
bool gt(py::handle a, py::handle b);  // bool(a > b)
bool ge(py::handle a, py::handle b);  // bool(a >= b)
// lo <= v <= hi, as Python chains it (the upper bound is not compared once the lower fails).
bool within(py::handle lo, py::handle v, py::handle hi);
py::object not_implemented();
py::object new_dict();
// Unpacks an iterable into exactly two values, with the interpreter's texts for any other count.
std::pair<py::object, py::object> unpack2(py::handle pair);
py::object as_list(py::handle seq);     // list(seq)
py::object as_dict(py::handle mapping); // dict(mapping)
py::object list_of(std::initializer_list<py::object> items);  // [items...]

void bind_enums(py::module_& m);           // CalculationModel, ConsolidationModel, DrainType, DrainGrid
void bind_drain_records(py::module_& m);   // DrainageSimpleMode (VerticalDrain comes later in the order)
void bind_metadata_material(py::module_& m);  // Metadata, _Material
void bind_geometry_2d(py::module_& m);     // _Point, _Curve, _CurveList, _PlLine, _Boundary, _Layer
void bind_vertical_drain(py::module_& m);  // _Vertical, VerticalDrain
void bind_geometry_1d(py::module_& m);     // _Geometry1D
void bind_loads(py::module_& m);           // _Load, _NonUniformLoad, _OtherLoad, _UniformLoad
void bind_model_base(py::module_& m);      // _Model with its two constants
void bind_model_1d(py::module_& m);        // Model1D
void bind_model_2d(py::module_& m);        // Model2D
void bind_analysis(py::module_& m);        // SinkageAnalysis
void bind_output_parser(py::module_& m);   // OutputFileParser

// Model2D's operations, split by concern.
void add_model_2d_construction(kt::ClassBuilder& b);  // points, curves, boundaries, pl-lines, layers
void add_model_2d_document(kt::ClassBuilder& b);      // _validate, _serialize and the numbered tables
void add_model_2d_loads(kt::ClassBuilder& b);         // verticals and non-uniform loads

}  // namespace kalvos::sinkage

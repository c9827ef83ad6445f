// The parts of kalvos.external.pilecap, one binding file per family; module.cpp calls them in the
// order in which the module's top level creates them.
#pragma once

#include "kt/kt.hpp"

#include <pybind11/pybind11.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace kalvos::pilecap {
namespace py = pybind11;

inline constexpr const char* kModule = "kalvos.external.pilecap";
inline constexpr const char* kDictResult = "Dict[str, Any]";  // what the sub-document writers return

kt::Namespace& module_globals();  // this module's globals, read when a call runs

// ModelError(message), the class as the module's global `ModelError` holds it now; `message` is made
// with kt::text_of and its friends.
[[noreturn]] void model_error(const std::string& message);

// Python's comparison and arithmetic operators, raising what they raise.
bool eq(py::handle a, py::handle b);
bool ge(py::handle a, py::handle b);
bool gt(py::handle a, py::handle b);
// `low <= value <= high`: a value that fails either comparison (NaN) is outside.
bool within(py::handle value, double low, double high);
py::object div(py::handle a, py::handle b);
py::object mul(py::handle a, py::handle b);
py::object sub(py::handle a, py::handle b);

// `<Enum>.<member>` as the module's globals hold it now.
py::object member(const char* enumeration, const char* name);
// The member's `value`, or None for None.
py::object value_or_none(py::handle member);

// A new dict with the entries in the given order.
py::dict ordered(std::initializer_list<std::pair<const char*, py::handle>> entries);

// Stores `value` as `self.<name>`.
inline void keep(py::handle self, const char* name, py::handle value) { kt::set(self, name, value); }

// The values of an iterable of exactly `count` items, with the interpreter's unpacking errors.
std::vector<py::object> unpack(py::handle iterable, size_t count);

// A copy of nested dicts, lists and tuples that shares no container with `value`.
py::object fresh(py::handle value);

// The classes the module created, by the names it bound them under (the defining classes of super()
// calls), kept for the process.
kt::ClassRegistry& created_classes();

void bind_frame(py::module_& m);        // imports and __all__
void bind_analysis(py::module_& m);     // PilecapAnalysis
void bind_enums(py::module_& m);        // the twelve enumerations
void bind_naming(py::module_& m);       // _TYPE_NAMING, _MATERIAL_NAMING, _SLIP_LAYER_NAMING
void bind_options(py::module_& m);      // Metadata, _CalculationOptions and the two variants
void bind_soil(py::module_& m);         // _Material, _CPT, ProfileLayer, _Profile
void bind_shapes(py::module_& m);       // _PileShape and the twelve shapes
void bind_pile_types(py::module_& m);   // _PileTypeConfig, its two variants, _PileType, _Pile
void bind_models(py::module_& m);       // _Model, BearingPilesModel, TensionPilesModel
void bind_parsers(py::module_& m);      // OutputFileParser, _to_numeric, _ParserV19 and the version parsers

// What the model classes share between their binding files.
namespace model {
// _Model._cpt_from_gef_data: the test's name and its CPT record.
py::object cpt_from_gef_data(py::handle gef_data, py::handle manual_ground_level, py::handle cpt_rule,
                             py::handle min_layer_thickness);
// The default material table of one model kind: a new list of new 11-tuples.
py::object default_materials(bool tension);
// The constructor's documentation of one model kind.
std::string constructor_doc(const char* head);
void bind_base(py::module_& m);
void bind_kinds(py::module_& m);
}  // namespace model

}  // namespace kalvos::pilecap

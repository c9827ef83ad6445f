// The parts of kalvos.external.xsecta.xsecta: the model (document, input file, creators), its two
// interfaces with the section prototypes and member handles, and the analysis run.
#pragma once

#include "runner_conventions/runner_conventions.hpp"

#include <pybind11/pybind11.h>

namespace kalvos::xsecta {
namespace py = pybind11;

inline constexpr const char* kModule = "kalvos.external.xsecta.xsecta";

// Defaults of the declaration tables, defined once (the files are compiled together in batches).
inline py::object f(double v) { return py::float_(v); }
inline py::object i(long v) { return py::int_(v); }

kt::Namespace& module_globals();  // this module's globals, read when a call runs
kt::Namespace& objects_module();  // kalvos.external.xsecta.objects

// A class of this module as created (super() names its defining class, not a rebound global).
py::handle defining_class(const char* name);
void bind(py::module_& m, const char* name, py::handle cls);

// objects.<cls>.<member>, an enumeration member.
py::object enum_member(const char* cls, const char* member);
// objects.<table>[base][key], a row of the base materials' tables.
py::object table_entry(const char* table, py::handle base, const char* key);
// `rows` with a `self` row first.
std::vector<kt::Param> with_self(std::vector<kt::Param> rows);

// The material creators' rows after `self`; on the open model's front all but the first two are
// keyword-only.
std::vector<kt::Param> concrete_rows(bool keyword_only);
std::vector<kt::Param> reinforcement_rows(bool keyword_only);

void bind_imports(py::module_& m);
void declare_model(py::module_& m);       // _EnumEncoder, _Model
void declare_interfaces(py::module_& m);  // OpenModel, the prototypes, Model, the member handles
void declare_analysis(py::module_& m);    // XsectaAnalysis

}  // namespace kalvos::xsecta

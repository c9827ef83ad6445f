// The parts of kalvos.external.trusso, one binding file per family of classes; module.cpp creates
// the classes in the module's order. Every class is a Python-level class whose state lives in its
// instances' __dict__, so the collector sees the cycles between models, collections and entities.
#pragma once

#include "kt/kt.hpp"

#include <pybind11/pybind11.h>

#include <string>
#include <utility>
#include <vector>

namespace kalvos::trusso {
namespace py = pybind11;

inline constexpr const char* kModule = "kalvos.external.trusso";

// The two class documentation texts every entity and collection carries.
inline constexpr const char* kEntityDoc = "Do not use this __init__ directly, but create the object from :class:`Model`";
std::string collection_doc(const char* property);

kt::Namespace& module_globals();  // this module's globals, read when a call runs

// A module global as bound now (the classes a body builds, ModelError).
template <kt::Literal L>
py::object global() {
    return module_globals().get(kt::interned<L>());
}

// Binds a class as a module attribute right after its creation, as a module body does.
void bind(py::module_& m, const char* name, py::handle cls);
// Keeps a class the module uses without binding it; the handle stays valid for the process.
py::handle keep(const char* name, py::handle cls);

// super().__init__ of `cls`'s body (bound), for constructors that run their base's first.
py::object super_init(const char* cls_name, py::handle self);
void init_super(const char* cls_name, py::handle self, py::handle id);
void init_super_plain(const char* cls_name, py::handle self);

// An enumeration nested in `owner`, made from (name, value) rows, with its documentation text.
using Members = std::vector<std::pair<std::string, py::object>>;
py::object nested_enum(kt::ClassBuilder& owner, const char* name, Members members, const char* doc = nullptr);
Members ints(std::initializer_list<std::pair<const char*, long>> rows);

// Reading what the collections record of the entities app code hands back.
inline py::object id_of(py::handle entity) { return kt::get<"id">(entity); }
inline py::object value_of(py::handle member) { return kt::get<"value">(member); }
// [e.id for e in entities], iterating once.
py::list ids_of(py::handle entities);

// {"x": seq[0], "y": seq[1], "z": seq[2]}, as _Point3D.from_tuple(seq).serialize() makes it.
py::dict point_record(py::handle seq);
py::dict point_of(py::handle x, py::handle y, py::handle z);
py::dict zero_point();                // 0.0 in each coordinate
py::dict int_zero_point();            // the integer 0 in each coordinate
py::object float_zero();
py::object int_of(long value);

// ModelError(message) raised; the message is built as a text object so any name fits in it.
[[noreturn]] void model_error(py::handle message);
[[noreturn]] void model_error(const char* message);

// The collection protocol: the id rule, recording, appending, names.
py::object next_id(py::handle collection);                    // len(self._objects) + 1
void record(py::handle instructions, const char* name, py::handle parameters);  // .add_function(name, params)
void record_in(py::handle collection, const char* name, py::handle parameters);  // self._instructions...
py::object append_object(py::handle collection, py::handle entity);  // self._objects.append(entity); entity
// `name` when it is truthy, else the id as decimal text.
py::object resolve_name(py::handle name, py::handle id);
// ModelError "<opening><name>' already exists" when an entity of the collection has that name.
void check_unique(py::handle collection, py::handle name, const char* opening);

// __contains__, __getitem__, __iter__, __len__ of every collection, delegating to the object list.
void add_container_ops(kt::ClassBuilder& b, const char* entity);
// The collection class documented for its model property, built on _Interface.
py::object build_collection(kt::ClassBuilder& b);

// The member that ends at `node`, found by walking the line collection's member map of the node-support
// collection `supports`, with the ModelErrors of a node on none or on several members.
py::object find_node_member(py::handle supports, py::handle node);

// The classes, in the module's order of creation.
void declare_top_level(py::module_& m);
void declare_analysis(py::module_& m);   // TrussoAnalysis
void declare_records(py::module_& m);    // _Point3D, CircleArc, _InstructionList
void declare_references(py::module_& m);  // Object, Reference, the five kinds, _ReferenceData
void declare_entities(py::module_& m);   // Material ... Section
void declare_interface(py::module_& m);  // _Interface
void declare_basic_collections(py::module_& m);  // references, materials, nodes, cross sections
void declare_lines(py::module_& m);
void declare_domains(py::module_& m);
void declare_supports(py::module_& m);
void declare_loads(py::module_& m);      // load cases, loads, load combinations
void declare_sections(py::module_& m);
void declare_results(py::module_& m);    // ResultInterface
void declare_model(py::module_& m);      // _CalculationInterface, Model

}  // namespace kalvos::trusso

// The parts of kalvos.external.xsecta.objects: a few class shapes (stored fields, ordered document
// keys) cover most classes; the rest write their own bodies. Every field lives in the instance
// __dict__, so app subclasses and copies see plain attributes.
#pragma once

#include "kt/kt.hpp"

#include <pybind11/pybind11.h>

#include <string>
#include <utility>
#include <vector>

namespace kalvos::xsecta {
namespace py = pybind11;

inline constexpr const char* kModule = "kalvos.external.xsecta.objects";

// The class as created under `name` (super() names its defining class, not a rebound global).
py::handle defining_class(const char* name);
// Binds a class as a module attribute right after its creation, as a module body does.
void bind(py::module_& m, const char* name, py::handle cls);
kt::Namespace& abc_module();

// super(cls, self).<op>
py::object super_of(const char* cls, py::handle self, const char* op);

// A plain enumeration from (name, value) rows, bound in the module.
using Members = std::vector<std::pair<std::string, py::object>>;
py::object int_enum(py::module_& m, const char* name, std::initializer_list<std::pair<const char*, long>> rows);

// Declares __init__ with `params`: each of `attrs` is stored from its row (the one named as the
// attribute without its leading underscore, or with a trailing one, as class_ for _class), in their
// order, after every other row but self has gone to super().__init__ by position. The slots are found
// by name when the method is made; an attribute without its row fails the module's load.
kt::ClassBuilder& stored_init(kt::ClassBuilder& b, const char* cls, std::vector<kt::Param> params,
                              std::vector<const char*> attrs, kt::MethodOptions opts);

// One document key: read `attr`, written when `when` allows, converted by `as`.
enum class When { Always, NotNone, Truthy, NonEmpty };
enum class As { Plain, Date, Radians, List, Dict, Points, Openings, Pairs };
struct Key {
    const char* key;
    const char* attr;
    When when = When::Always;
    As as = As::Plain;
};
// `_serialize` bodies: the parent's mapping (copied) first when `from_parent`, then `keys` in order.
kt::Body serializer(const char* cls, bool from_parent, std::vector<Key> keys);

// Method options of constructors and serialisers.
kt::MethodOptions init_options(const char* doc = "", bool abstract = false);
kt::MethodOptions returns(const char* annotation, const char* doc = "");

// Declaration rows: `self`, then one required row per (name, annotation), then `more`.
using Rows = std::vector<std::pair<const char*, const char*>>;
std::vector<kt::Param> self_and(const Rows& required, std::vector<kt::Param> more = {});
std::vector<const char*> private_names(const Rows& rows);  // "_<name>" per row, kept for the process

// A `_ReferenceElement(material.id, type_name)`, reading the id first.
py::object reference_to(py::handle material, const char* type_name);

// Declarations, in the module's order of creation.
void declare_roots(py::module_& m);      // _OpenObject, _OpenElementId, _ReferenceElement
void declare_settings(py::module_& m);   // ProjectData, CodeSettings and their enumerations
void declare_grades(py::module_& m);     // ConcreteMaterial, ReinforcementMaterial, the two tables
void declare_materials(py::module_& m);  // thermal state, concrete and reinforcement materials
void declare_sections(py::module_& m);   // cross sections, bars, stirrups, reinforced sections
void declare_members(py::module_& m);    // check members, loadings, check sections, member data
void declare_all(py::module_& m);

}  // namespace kalvos::xsecta

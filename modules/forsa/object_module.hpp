// kalvos.external.forsa.object: the classes of the forsa model's objects, made from one declaration
// table (object_table.cpp) by one constructor and one serialiser (object_classes.cpp).
#pragma once

#include "kt/kt.hpp"

#include <string>
#include <vector>

namespace kalvos::forsa {
namespace py = pybind11;

inline constexpr const char* kObjectModule = "kalvos.external.forsa.object";

struct ObjectDecl {
    const char* name;
    const char* base;      // another class of the table, or nullptr for ForsaObject
    const char* params;    // the constructor's parameters after self
    const char* defaults;  // "field=value; ...": what None stands for (a literal, "Enum.MEMBER" or "@other_field")
    const char* enums;     // "Name: MEMBER MEMBER; ...": the nested enumerations
    bool whole;            // written whole where referenced, not as its number
    const char* doc;
};

const std::vector<ObjectDecl>& object_table();

void bind_object_classes(py::module_& m);

}  // namespace kalvos::forsa

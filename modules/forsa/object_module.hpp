// kalvos.external.forsa.object: the classes of the forsa model's objects, made from one declaration
// table (object_table.cpp) by one constructor and one serialiser (object_classes.cpp).
#pragma once

#include "rows.hpp"

#include <string>
#include <utility>
#include <vector>

namespace kalvos::forsa {
namespace py = pybind11;

inline constexpr const char* kObjectModule = "kalvos.external.forsa.object";

// An enumeration nested in its class; each member's value is its name.
struct EnumDecl {
    const char* name;
    std::vector<const char*> members;
};

// What None given for `field` stands for: `value`, the member `member` of the class's enumeration
// `enumeration`, or the value of the field `same_as`.
struct Fallback {
    const char* field;
    py::object value;
    const char* enumeration = nullptr;
    const char* member = nullptr;
    const char* same_as = nullptr;
};
inline Fallback is(const char* field, py::object value) { return {field, std::move(value)}; }
inline Fallback is(const char* field, const char* enumeration, const char* member) {
    return {field, py::object(), enumeration, member};
}
inline Fallback same_as(const char* field, const char* other) { return {field, py::object(), nullptr, nullptr, other}; }
// The same member for each of `fields`.
inline std::vector<Fallback> each_is(const std::vector<const char*>& fields, const char* enumeration,
                                     const char* member) {
    std::vector<Fallback> out;
    for (const char* f : fields) out.push_back(is(f, enumeration, member));
    return out;
}

struct ObjectDecl {
    const char* name;
    const char* base = nullptr;  // another class of the table, or nullptr for ForsaObject
    Params params;               // the constructor's, after self
    std::vector<Fallback> fallbacks;
    std::vector<EnumDecl> enums;
    bool whole = false;          // written whole where referenced, not as its number
    const char* doc = nullptr;
    std::vector<std::pair<const char*, const char*>> readers;  // read-only properties: (name, attribute)
};

// Built on first use, with the interpreter running; kept for the process.
const std::vector<ObjectDecl>& object_table();

void bind_object_classes(py::module_& m);

}  // namespace kalvos::forsa

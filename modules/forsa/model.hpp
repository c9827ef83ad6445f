// Model: its collections, the create engine that runs every create method from its declaration row,
// and the model document.
#pragma once

#include "forsa_module.hpp"
#include "rows.hpp"

#include <string>
#include <vector>

namespace kalvos::forsa {

// A reference check of one parameter: what it names must be an object of `collection`, else
// ValueError "<subject> not defined in current model".
enum class Mode {
    One,           // the value itself
    Optional,      // the value, only when true
    Each,          // each item of the value
    EachOptional,  // each item, only when the value is true
    Edge,          // a (plane, index) pair's plane, or else an internal edge
};
struct RefCheck {
    Mode mode;
    std::string param;
    std::string collection;
    std::string subject;
};
inline RefCheck one(std::string p, std::string c, std::string s) { return {Mode::One, p, c, s}; }
inline RefCheck given(std::string p, std::string c, std::string s) { return {Mode::Optional, p, c, s}; }
inline RefCheck each(std::string p, std::string c, std::string s) { return {Mode::Each, p, c, s}; }
inline RefCheck each_given(std::string p, std::string c, std::string s) { return {Mode::EachOptional, p, c, s}; }
inline RefCheck on_edge(std::string p) { return {Mode::Edge, p, {}, {}}; }

// What the class receives: a parameter by name, or a value the create method makes.
enum class Made {
    Param,
    Id,        // the number within the collection
    Name,      // the name given, or prefix + number
    Material,  // the rest: what the row's special case sets on its Call
    Entries,
    Vertex,
    Axis,
};
struct Source {
    Source(const char* param_name) : made(Made::Param), param(param_name) {}  // NOLINT: rows name parameters
    Source(std::string param_name) : made(Made::Param), param(std::move(param_name)) {}  // NOLINT
    Source(Made m) : made(m) {}                                                         // NOLINT
    Made made;
    std::string param;
};
// Each of `params` passed on by its name.
std::vector<Source> names(const Params& params);
// A keyword argument of the class: "key" passes the parameter of that name, {"key", source} any value.
struct Keyword {
    Keyword(const char* param_name) : key(param_name), source(param_name) {}  // NOLINT
    Keyword(const char* k, Source s) : key(k), source(std::move(s)) {}
    std::string key;
    Source source;
};

// A call of a create method as its special case sees it: the parameters by name, and the values it
// makes for the class.
class Call {
public:
    Call(py::handle self, const Params& params, const std::vector<py::object>& values)
        : self_(self), params_(params), values_(values) {}
    py::handle self() const { return self_; }
    py::handle operator[](const char* name) const { return values_[kt::slot_of(params_, name)]; }
    py::object material, entries, vertex, axis;

private:
    py::handle self_;
    const Params& params_;
    const std::vector<py::object>& values_;
};
using Special = void (*)(Call& call);
void selection_entries(Call& call);  // entries: id, name and type of each of `objects`
void polygon_material(Call& call);   // material: that of the one POLYGON of `elements`
void circular_plane(Call& call);     // vertex (a node of the model) and axis point of the circle

struct CreateDecl {
    const char* method;
    Params params;  // after self
    std::vector<RefCheck> checks;
    const char* collection;   // numbered from and appended to
    const char* prefix = "";  // default-name prefix; empty: the name as given
    const char* cls;          // class of the object module, read from this module's globals at each call
    std::vector<Source> args;
    std::vector<Keyword> kwargs;
    const char* doc;
    bool numbered = true;                // false: no number, no name prefix
    std::vector<const char*> new_lists;  // parameters whose false value becomes a new list
    Special special = nullptr;           // run after the checks, before numbering
};

// Built on first use, with the interpreter running; kept for the process.
const std::vector<CreateDecl>& create_table();
std::string check_message(const std::string& subject);

// The collections in the order in which the constructor makes them.
const std::vector<std::string>& collection_names();

void add_create_methods(kt::ClassBuilder& b);
void add_document_ops(kt::ClassBuilder& b);  // _serialize, generate_xml_input

}  // namespace kalvos::forsa

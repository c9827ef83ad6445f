// Model: its collections, the create engine that runs every create method from its declaration row,
// and the model document.
#pragma once

#include "forsa_module.hpp"
#include "signature.hpp"

#include <string>
#include <vector>

namespace kalvos::forsa {

enum class Special {
    None,
    Unnumbered,           // no number, no name prefix (elements, spans, concrete updates)
    Layer,                // stored in _layers under its name, which must be new
    Selection,            // "#entries": id, name and type of each given object
    GeneralCrossSection,  // "#material": that of the one POLYGON element
    InternalNodes,        // internal_nodes: a new list when false
    CircularPlane,        // InternalNodes, and "#vertex", "#axis" from the geometry of the circle
    ResultClass,          // combinations and nonlinear_combinations: new lists when false
};

struct CreateDecl {
    std::string method;
    std::string params;
    std::string checks;      // "<mode> <param> <collection> <subject>|..."
    std::string collection;  // numbered from and appended to
    std::string prefix;      // default-name prefix; empty: the name as given
    std::string cls;         // class of the object module, read from this module's globals at each call
    std::string args;        // positional arguments of the class
    std::string kwargs;      // keyword arguments of the class
    Special special;
    std::string doc;
};

const std::vector<CreateDecl>& create_table();
std::string check_message(const std::string& subject);

// The collections in the order in which the constructor makes them.
const std::vector<std::string>& collection_names();

void add_create_methods(kt::ClassBuilder& b);
void add_document_ops(kt::ClassBuilder& b);  // _serialize, generate_xml_input

}  // namespace kalvos::forsa

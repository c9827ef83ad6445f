// The analyses that send their input as one base64 "body" and return their output: the Geosuite
// family's (retainwall, embankcalc), whose files are picked by extension and whose worker messages
// are the family's map, and drivewave's, one body back and a map of its own. One implementation, each
// module its row.
#pragma once

#include "runner_conventions/runner_conventions.hpp"

#include <string>
#include <utility>
#include <vector>

namespace kalvos::runners {

struct GeosuiteProgram {
    const char* module;      // dotted module name
    const char* class_name;
    const char* queue;
    std::string doc;         // the class documentation
    // The constructor stores input_file before calling the runner's constructor instead of after it.
    bool input_first = false;
    // get_output_file's default extension; null for a program returning one body (no extension asked).
    const char* default_extension = nullptr;
    std::string output_doc;  // get_output_file's documentation
    // The program's own worker messages (message, user message); empty for the family's shared map.
    std::vector<std::pair<const char*, const char*>> messages = {};
};

// The class documentation of a family member whose input file has the extension `input_kind`.
KT_API std::string geosuite_doc(const char* input_kind);
// get_output_file's documentation of a family member, naming the extensions it returns.
KT_API std::string geosuite_output_doc(const char* output_extensions);

// Binds the program's analysis class and its module's imports and __all__.
KT_API void bind_geosuite_analysis(py::module_& m, const GeosuiteProgram& program);

}  // namespace kalvos::runners

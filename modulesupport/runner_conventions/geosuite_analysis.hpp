// The analyses of the Geosuite family that send their input as one base64 "body" and return their
// output files by extension (retainwall, embankcalc): one implementation, each module its table row.
#pragma once

#include "runner_conventions/runner_conventions.hpp"

namespace kalvos::runners {

struct GeosuiteProgram {
    const char* module;             // dotted module name
    const char* class_name;
    const char* queue;
    const char* input_kind;         // the input file's extension, for the documentation
    const char* default_extension;  // of get_output_file
    const char* output_extensions;  // named in get_output_file's documentation
};

// Binds the program's analysis class and its module's imports and __all__.
KT_API void bind_geosuite_analysis(py::module_& m, const GeosuiteProgram& program);

}  // namespace kalvos::runners

// The program-specific analyses: one module per program, each binding its one class from its row of
// program_table.hpp. Each class only names its queue; the job, the worker messages and the output
// files are its base's.
#pragma once

#include "kt/api.hpp"

#include <pybind11/pybind11.h>

namespace kalvos::analyses {
namespace py = pybind11;

struct Program {
    const char* word;         // queue word and module leaf
    const char* class_name;
    const char* script_kind;  // what the documentation calls the program's script
    const char* example;      // the documentation's example script, or null for the executable runner
    bool two_inputs;          // the documentation's example uploads two input files
};

// Binds the analysis class of the program `word` (its row of the table) into its module `m`
// (kalvos.external.<word>), with the names the module imports and its __all__.
KT_API void bind_program_analysis(py::module_& m, const char* word);

}  // namespace kalvos::analyses

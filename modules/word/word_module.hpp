// kalvos.external.word: the template components (components.cpp) and the rendering through the
// platform's word-file service (rendering.cpp), bound in the module's order by module.cpp.
#pragma once

#include "documents/documents.hpp"

#include "kt/kt.hpp"

#include <pybind11/pybind11.h>

namespace kalvos::word {
namespace py = pybind11;

inline constexpr const char* kModule = "kalvos.external.word";

kt::Namespace& module_globals();  // the module's globals, read when a call runs
inline py::object global(const char* name) { return module_globals().get(name); }

void bind_components(py::module_& m);  // WordFileComponent, WordFileTag, WordFileImage
void bind_rendering(py::module_& m);   // WordFileResult to _call_fill_word_file_addon

}  // namespace kalvos::word

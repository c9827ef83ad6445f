// What the kit library exports to the extension modules. The library is built with hidden
// visibility, and pybind11 declares its namespace hidden, which hides every function whose signature
// names a pybind11 type even where nothing else would: each declaration of the library's interface
// says that it is exported. Inline functions and templates stay each module's own.
#pragma once

#define KT_API __attribute__((visibility("default")))

// Releasing and retaking the GIL around blocking native work (network, disk, locks). Use these, never
// pybind11's gil_scoped_* guards directly: the kit's one place that decides what a thread does when
// it would retake the GIL while the interpreter is shutting down.
#pragma once

#include <pybind11/pybind11.h>

namespace kt {
namespace py = pybind11;

// Releases the GIL for the scope's lifetime.
class ReleasedGil {
public:
    ReleasedGil() = default;
    ReleasedGil(const ReleasedGil&) = delete;
    ReleasedGil& operator=(const ReleasedGil&) = delete;

private:
    py::gil_scoped_release release_;
};

// Retakes the GIL inside a released section, for the scope's lifetime (a callback that needs Python).
class HeldGil {
public:
    HeldGil() = default;
    HeldGil(const HeldGil&) = delete;
    HeldGil& operator=(const HeldGil&) = delete;

private:
    py::gil_scoped_acquire acquire_;
};

}  // namespace kt

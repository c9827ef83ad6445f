// Releasing and retaking the GIL around blocking native work (network, disk, locks). Use these, never
// pybind11's gil_scoped_* guards directly: the kit's one place that decides what a thread does when
// it would retake the GIL while the interpreter is shutting down.
//
// At exit the interpreter ends a daemon thread that retakes the GIL by unwinding it (pthread_exit).
// Through native frames that is fatal: destructors run without the GIL and noexcept frames
// terminate the process. So once the process is ending (see kt/detail/shutdown.hpp), a thread
// other than the one that runs the exit never retakes the GIL here: it parks for good instead.
// A parked thread keeps whatever it holds, so hold no lock across retaking the GIL (that would
// deadlock against a thread holding the GIL anyway).
#pragma once

#include "kt/api.hpp"

#include <pybind11/pybind11.h>

#include <optional>

namespace kt {
namespace py = pybind11;

// Releases the GIL for the scope's lifetime. Constructed with the GIL held.
class KT_API ReleasedGil {
public:
    ReleasedGil();
    // Not noexcept: should the interpreter still end the thread while it retakes the GIL (a thread
    // that outlived the exit's bounded wait), the unwind passes instead of terminating the process.
    ~ReleasedGil() noexcept(false);
    ReleasedGil(const ReleasedGil&) = delete;
    ReleasedGil& operator=(const ReleasedGil&) = delete;

private:
    bool gated_;
    PyThreadState* tstate_;
    bool was_using_python_;
};

// Retakes the GIL inside a released section, for the scope's lifetime (a callback that needs Python).
// On a thread that already holds the GIL it does nothing.
class KT_API HeldGil {
public:
    HeldGil();
    ~HeldGil();
    HeldGil(const HeldGil&) = delete;
    HeldGil& operator=(const HeldGil&) = delete;

private:
    bool gated_ = false;
    std::optional<py::gil_scoped_acquire> acquire_;
    bool was_using_python_ = false;
};

}  // namespace kt

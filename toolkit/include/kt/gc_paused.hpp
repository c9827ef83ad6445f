// The cyclic collector paused for a scope: a body that builds many lists and dicts holding no cycle
// would otherwise have the collector walk them again and again as they grow. Use it only where no
// app code runs inside the scope (app code may build cycles, or turn the collector on itself).
#pragma once

#include <pybind11/pybind11.h>

namespace kt {

class GcPaused {
public:
    GcPaused() : was_enabled_(PyGC_Disable() == 1) {}
    // A nested scope found it paused and leaves it paused: only the outermost turns it back on.
    ~GcPaused() {
        if (was_enabled_) PyGC_Enable();
    }
    GcPaused(const GcPaused&) = delete;
    GcPaused& operator=(const GcPaused&) = delete;

private:
    bool was_enabled_;
};

}  // namespace kt

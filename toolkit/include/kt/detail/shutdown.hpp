// The shutdown gate: what keeps the kit's threads out of native frames when the interpreter ends
// daemon threads at exit.
//
// The interpreter runs the atexit handlers before it starts finalizing, that is before a daemon
// thread that retakes the GIL gets ended. The first kit call registers one handler that closes the
// gate. From then on a thread other than the closing one:
//   - parks (GIL released, blocked for good) when it enters a kit function or would retake the GIL
//     in kt::ReleasedGil / kt::HeldGil, so it is never unwound;
//   - and the closing thread waits, GIL released and for a bounded time, until no other thread is
//     running Python inside a kit call (or retaking the GIL in one of the guards), so no thread is
//     in kit frames with the GIL wanted when finalization begins.
//
// The gate lives in the kit library, which every module shares: the counts and each thread's mark
// are in one place for the whole process.
#pragma once

#include "kt/api.hpp"

#include <Python.h>

namespace kt::detail {

// Installs the gate on first use; GIL held. False when the interpreter offers no place for it (its
// atexit could not be reached): the kit then runs as it would without a gate.
KT_API bool gate();
// True once the gate is installed; any thread.
KT_API bool gate_if_known();

// Marks this thread as using Python inside the kit (or not); returns the previous mark.
KT_API bool gate_mark(bool using_python);
// True once the gate is closed, on every thread but the closing one.
KT_API bool gate_stopping();
// Never returns. Drops this thread's mark and, when it holds the GIL, releases it for good.
[[noreturn]] KT_API void gate_park(bool holds_gil);

// Brackets one call of a kit function, GIL held. Parks the thread when the gate is closed.
class CallScope {
public:
    CallScope() : gated_(gate()) {
        if (!gated_) return;
        was_using_python_ = gate_mark(true);
        if (gate_stopping()) gate_park(true);
    }
    ~CallScope() {
        if (gated_) gate_mark(was_using_python_);
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

private:
    bool gated_;
    bool was_using_python_ = false;
};

}  // namespace kt::detail

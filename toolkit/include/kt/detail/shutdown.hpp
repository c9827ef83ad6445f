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
// Every module carries its own copy of the toolkit, but the gate is one per process: the first
// module to need it publishes its table of functions in the interpreter's dict and every later
// module calls through that table, so the counts and each thread's mark live in one place.
#pragma once

#include <Python.h>

namespace kt::detail {

struct GateTable {
    unsigned version;
    // Marks this thread as using Python inside the kit (or not); returns the previous mark.
    bool (*mark)(bool using_python);
    // True once the gate is closed, on every thread but the closing one.
    bool (*stopping)();
    // Never returns. Drops this thread's mark and, when it holds the GIL, releases it for good.
    void (*park)(bool holds_gil);
};

// The gate; installs it on first use. GIL held. Null when the interpreter offers no place for it.
const GateTable* gate();
// The gate if this module has seen it already; any thread.
const GateTable* gate_if_known();

// Brackets one call of a kit function, GIL held. Parks the thread when the gate is closed.
class CallScope {
public:
    CallScope() : gate_(gate()) {
        if (!gate_) return;
        was_using_python_ = gate_->mark(true);
        if (gate_->stopping()) gate_->park(true);
    }
    ~CallScope() {
        if (gate_) gate_->mark(was_using_python_);
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

private:
    const GateTable* gate_;
    bool was_using_python_ = false;
};

}  // namespace kt::detail

// The GIL guards and the shutdown gate behind them (kt/detail/shutdown.hpp).
//
// Why a closed gate keeps every thread out of the interpreter's unwind:
//   - A thread that would take the GIL in the kit (a kit call's entry holds it already; the guards
//     retake it) first marks itself, then reads the gate. The closing thread closes the gate, then
//     reads the count. Both are sequentially consistent, so at least one sees the other: the thread
//     parks, or the closer counts it and waits until it has left.
//   - A thread inside a kit call keeps its mark while it runs Python (callbacks, attribute reads), so
//     the closer waits for it to leave the call; released sections drop the mark, as a thread there
//     parks before retaking the GIL, so a long download never holds up the exit.
//   - The closer releases the GIL while it waits, so marked threads can finish; the wait is bounded
//     because a thread may be stuck in an app's callback for ever.
//   - A parked thread never retakes the GIL and never returns, so it is never unwound; the objects
//     it holds are never released, which is what the exit of a process asks for anyway.
//   - The closing thread itself never parks: later atexit handlers and finalization may call the kit.
#include "kt/detail/shutdown.hpp"
#include "kt/gil.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace kt {
namespace detail {
namespace {

// How long the exit waits for threads that are running Python inside a kit call.
constexpr auto kExitWait = std::chrono::seconds(2);

std::atomic<bool> g_closed{false};
std::atomic<unsigned long> g_closer{0};
std::atomic<long> g_using_python{0};  // threads marked
thread_local bool t_using_python = false;

// The atexit handler: closes the gate, then lets marked threads leave.
PyObject* close_gate(PyObject*, PyObject*) {
    g_closer.store(PyThread_get_thread_ident(), std::memory_order_relaxed);
    g_closed.store(true);  // publishes the closer with it
    const long own = t_using_python ? 1 : 0;
    Py_BEGIN_ALLOW_THREADS
    const auto deadline = std::chrono::steady_clock::now() + kExitWait;
    while (g_using_python.load() > own && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    Py_END_ALLOW_THREADS
    Py_RETURN_NONE;
}

// A forked child has only the forking thread, and runs its own exit.
void after_fork_in_child() {
    g_using_python.store(t_using_python ? 1 : 0);
    g_closed.store(false);
}

PyMethodDef g_close_def = {"_close_shutdown_gate", close_gate, METH_NOARGS, nullptr};

std::atomic<bool> g_installed{false};
bool g_unavailable = false;  // GIL held

// Registers the close with atexit. False (error set) on failure.
bool register_close() {
    PyObject* atexit = PyImport_ImportModule("atexit");
    if (!atexit) return false;
    PyObject* close = PyCFunction_New(&g_close_def, nullptr);
    PyObject* done = close ? PyObject_CallMethod(atexit, "register", "O", close) : nullptr;
    Py_XDECREF(close);
    Py_DECREF(atexit);
    if (!done) return false;
    Py_DECREF(done);
    return true;
}

// GIL held, so that two threads never install it at once.
bool install() {
    py::error_scope caller_error;  // a pending error of the caller stays as it was
    if (!register_close()) {
        // Without a gate the kit runs as it would without one; nothing else depends on it.
        PyErr_Clear();
        g_unavailable = true;
        return false;
    }
    pthread_atfork(nullptr, nullptr, after_fork_in_child);
    g_installed.store(true, std::memory_order_release);
    return true;
}

}  // namespace

bool gate_mark(bool using_python) {
    const bool was = t_using_python;
    if (was != using_python) {
        t_using_python = using_python;
        if (using_python)
            g_using_python.fetch_add(1);
        else
            g_using_python.fetch_sub(1);
    }
    return was;
}

bool gate_stopping() {
    return g_closed.load() && g_closer.load(std::memory_order_relaxed) != PyThread_get_thread_ident();
}

void gate_park(bool holds_gil) {
    gate_mark(false);
    // Signals go to the threads that still run.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    if (holds_gil) PyEval_SaveThread();  // its thread state is left behind for good
    for (;;) pause();
}

bool gate() {
    if (g_installed.load(std::memory_order_acquire)) return true;
    if (g_unavailable) return false;
    return install();
}

bool gate_if_known() { return g_installed.load(std::memory_order_acquire); }

}  // namespace detail

ReleasedGil::ReleasedGil() : gated_(detail::gate()) {
    // Sets up pybind11's thread-state key before the first release, as pybind11's own guard does.
    py::detail::get_internals();
    was_using_python_ = gated_ && detail::gate_mark(false);
    tstate_ = PyEval_SaveThread();
}

ReleasedGil::~ReleasedGil() noexcept(false) {
    if (gated_) {
        detail::gate_mark(true);  // before reading the gate: see the top of this file
        if (detail::gate_stopping()) detail::gate_park(false);
    }
    PyEval_RestoreThread(tstate_);
    if (gated_ && !was_using_python_) detail::gate_mark(false);
}

HeldGil::HeldGil() {
    if (PyGILState_Check()) return;  // held already: nothing to retake
    gated_ = detail::gate_if_known();
    if (gated_) {
        was_using_python_ = detail::gate_mark(true);
        if (detail::gate_stopping()) detail::gate_park(false);
    }
    acquire_.emplace();
}

HeldGil::~HeldGil() {
    if (!acquire_) return;
    acquire_.reset();
    if (gated_) detail::gate_mark(was_using_python_);
}

}  // namespace kt

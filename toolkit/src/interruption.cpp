// The native library's interruption hook (kalvos/interruption.hpp): Python runs its signal handlers
// on the main thread, at PyErr_CheckSignals, and what a handler raises (KeyboardInterrupt for Ctrl-C)
// ends the native call that asked, as it ends a read of Python's own.
#include "kt/gil.hpp"

#include "kalvos/interruption.hpp"

#include <unistd.h>

#include <atomic>

namespace kt::detail {
namespace {

class Interrupted final : public py::error_already_set, public kalvos::interruption::Interrupted {};

// The main thread of the process that learnt it; a child forked by another thread has that thread
// as its main one, so each process learns its own.
std::atomic<unsigned long> g_main{0};
std::atomic<pid_t> g_main_pid{0};

// With the GIL held.
bool on_main_thread() {
    const pid_t pid = ::getpid();
    if (g_main_pid.load() != pid) {
        py::object threading = py::reinterpret_steal<py::object>(PyImport_ImportModule("threading"));
        if (!threading) throw py::error_already_set();
        py::object ident = threading.attr("main_thread")().attr("ident");
        g_main.store(ident.cast<unsigned long>());
        g_main_pid.store(pid);
    }
    return g_main.load() == PyThread_get_thread_ident();
}

void check_python_signals() {
    // Other threads never run a handler: they go on without retaking the GIL.
    if (g_main_pid.load() == ::getpid() && g_main.load() != PyThread_get_thread_ident()) return;
    if (!Py_IsInitialized()) return;
    HeldGil gil;
    bool main;
    try {
        main = on_main_thread();
    } catch (py::error_already_set& e) {  // a handler that ran meanwhile raised, as may the lookup
        e.restore();
        throw Interrupted();
    }
    if (main && PyErr_CheckSignals() != 0) throw Interrupted();
}

[[maybe_unused]] const bool g_installed = (kalvos::interruption::set_hook(check_python_signals), true);

}  // namespace
}  // namespace kt::detail

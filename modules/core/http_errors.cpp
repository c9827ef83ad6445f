// The Python classes of HTTP failures and the translation of the native ones.
#include "http_internal.hpp"

#include "kalvos/http/errors.hpp"

#include "kt/kt.hpp"

namespace kalvos::core {

namespace {

py::object new_class(const char* name, py::handle bases, py::dict ns) {
    std::string dotted = std::string(kModule) + "." + name;
    return kt::steal(PyErr_NewException(dotted.c_str(), bases.ptr(), ns.ptr()));
}

// _HTTPError(*args, response=None): an error status; `response`, `status_code` and `url` tell which.
void http_error_init(py::handle self, py::tuple args, py::handle response) {
    py::object base_init = kt::get(PyExc_OSError, "__init__");
    base_init(self, *args);
    kt::set(self, "response", response);
    kt::set(self, "status_code", response.is_none() ? py::object(py::none()) : kt::get(response, "status_code"));
    // The address the answer came from, as the kit's own errors carry it; an app's stand-in
    // response without one leaves it unknown; any other failure of the lookup is the caller's.
    kt::set(self, "url", response.is_none() ? py::object(py::none()) : kt::get_or(response, "url", py::none()));
}

void raise_status_error(const kalvos::http::StatusError& e) {
    py::handle cls = created_classes().defining_class("_HTTPError");
    py::object exc = cls(e.what());
    kt::set(exc, "status_code", py::int_(e.status()));
    kt::set(exc, "url", py::str(e.url()));
    PyErr_SetObject(cls.ptr(), exc.ptr());
}

}  // namespace

void set_transport_error(const kalvos::http::TransportError& e) {
    PyErr_SetString(created_classes().defining_class(e.timed_out() ? "_TimeoutError" : "_TransportError").ptr(), e.what());
}

void bind_http_errors(py::module_& m) {
    py::dict http_ns;
    http_ns["__doc__"] = py::str(
        "The answer had an error status; `response` (when known), `status_code` and `url` tell which.");
    http_ns["__init__"] = kt::make_function(kt::FunctionDecl{
        kModule, "_HTTPError.__init__", {kt::arg("self"), kt::varargs("args"), kt::kwonly("response", py::none())},
        http_error_init});
    http_ns["response"] = py::none();
    http_ns["status_code"] = py::none();
    http_ns["url"] = py::none();
    created_classes().bind(m, "_HTTPError", new_class("_HTTPError", PyExc_OSError, http_ns));

    py::dict transport_ns;
    transport_ns["__doc__"] = py::str("No answer arrived: no connection, a broken one, or too many redirects.");
    py::object transport_error = new_class("_TransportError", PyExc_ConnectionError, transport_ns);
    created_classes().bind(m, "_TransportError", transport_error);

    py::dict timeout_ns;
    timeout_ns["__doc__"] = py::str("The server did not connect or answer within the time-out.");
    py::tuple timeout_bases = py::make_tuple(transport_error, py::handle(PyExc_TimeoutError));
    created_classes().bind(m, "_TimeoutError", new_class("_TimeoutError", timeout_bases, timeout_ns));

    // Global, so that every binding of the kit that lets a native HTTP failure escape raises these.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const kalvos::http::TransportError& e) {
            set_transport_error(e);
        } catch (const kalvos::http::StatusError& e) {
            raise_status_error(e);
        }
    });
}

}  // namespace kalvos::core

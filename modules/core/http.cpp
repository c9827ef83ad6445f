/*
 * Registers the HTTP bindings on one module, the error classes first.
 */
#include "http_internal.hpp"

namespace kalvos::core {

void bind_http(py::module_& m) {
    bind_http_errors(m);
    bind_http_response(m);
    bind_http_multipart(m);
    bind_http_session(m);
    bind_http_headers(m);
}

}  // namespace kalvos::core

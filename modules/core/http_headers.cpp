// The kit's request headers and the platform's API address.
#include "http_internal.hpp"

#include "kalvos/version.hpp"

#include "kt/app_text.hpp"
#include "kt/kt.hpp"
#include "kt/text.hpp"

namespace kalvos::core {

namespace {

KT_NAMESPACE(os_module, "os")

std::string user_agent() { return std::string("kalvos-sdk/") + kalvos::kVersion; }

// Adds a slash only when the address does not end in one: "host/api" becomes "host/api/", while
// "host/api/" comes back as the same object. Slashes already doubled at the end are not reduced,
// and an empty address becomes "/".
py::str slashed(py::handle address) {
    if (!PyUnicode_Check(address.ptr()))
        kt::raise_type_error("An address must be str, not " + kt::type_name(address) + " (" + kt::repr_text(address) + ")");
    py::str s = py::reinterpret_borrow<py::str>(address);
    if (kt::truthy(kt::get(s, "endswith")("/"))) return s;
    return py::str(s + py::str("/"));
}

// Every function made here is declared under kModule, so the callers below give just the name,
// parameters, body, return type and doc text.
py::object f(const char* name, std::vector<kt::Param> params, kt::Body body, const char* returns, const char* doc) {
    return kt::make_function(kt::FunctionDecl{kModule, name, std::move(params), std::move(body), returns, doc});
}

// Checks the type before joining, so None or bytes raises a TypeError that names the type but does
// not show the token's value. The text itself is not examined.
py::dict authorization_header(py::handle token) {
    if (!PyUnicode_Check(token.ptr()))
        throw py::type_error(std::string("The token must be str, not ") + Py_TYPE(token.ptr())->tp_name);
    py::dict h;
    kt::put(h, "Authorization", py::str("Bearer ") + py::reinterpret_borrow<py::str>(token));
    return h;
}

py::dict user_agent_header() {
    py::dict h;
    kt::put(h, "User-Agent", py::str(user_agent()));
    return h;
}

}  // namespace

// Extends the dict that authorization_header has just made; as it is new at each call, a caller
// may add its own headers without affecting other requests.
py::dict requests_headers(py::handle token) {
    py::dict h = authorization_header(token);
    kt::put(h, "User-Agent", py::str(user_agent()));
    return h;
}

std::string api_endpoint() {
    // Read at each call: the app runtime and the tests set the environment late.
    py::object environ = os_module().get("environ");
    // The order is the precedence: when both variables are set, KALVOS_API_ENDPOINT wins and
    // API_HOST is not looked at. Being present is what counts, not the value.
    for (const char* name : {"KALVOS_API_ENDPOINT", "API_HOST"}) {
        py::str key(name);
        if (kt::contains(environ, key)) return kt::utf8_encoded(slashed(environ[key]));
    }
    // Reached only when neither name is in the environment; this call has to throw, as no return
    // follows it.
    kt::raise(PyExc_OSError, "Environment is not set");
}

void bind_http_headers(py::module_& m) {
    m.attr("_get_requests_authorization_header") =
        f("_get_requests_authorization_header", {kt::arg("token")},
          [](py::handle token) { return authorization_header(token); }, "dict",
          "The header that authorises a platform request with `token`.");
    m.attr("_get_requests_user_agent_header") =
        f("_get_requests_user_agent_header", {},
          [] { return user_agent_header(); }, "dict",
          "The kit's user-agent header, in a new dict.");
    m.attr("_get_requests_headers") =
        f("_get_requests_headers", {kt::arg("token")},
          [](py::handle token) { return requests_headers(token); }, "dict",
          "The headers of a platform request: authorisation with `token` and the user agent.");
    m.attr("_url_slash") = f("_url_slash", {kt::arg("address")},
                             [](py::handle address) { return slashed(address); }, "str",
                             "`address` ending in one \"/\" (appended when missing).");
    // The address comes back as UTF-8 in a std::string, which py::str decodes into a Python str
    // again.
    m.attr("_get_api_endpoint") = f("_get_api_endpoint", {},
                                    [] { return py::str(api_endpoint()); }, "str",
                                    "The platform's API address, from KALVOS_API_ENDPOINT or else API_HOST.");
}

}  // namespace kalvos::core

// Test-only module: the certificate authorities that the kit's HTTP clients trust in place of the
// system's, so that they verify the tests' TLS servers as they verify any other.
#include "kalvos/http/client.hpp"

#include <pybind11/pybind11.h>

#include <string>

namespace py = pybind11;

PYBIND11_MODULE(_tls_trust, m) {
    m.def(
        "trust", [](std::string pem_file) { kalvos::http::set_certificate_authorities(std::move(pem_file)); },
        py::arg("pem_file"), "Trust the certificates of this PEM file alone; \"\" trusts the system's again.");
}

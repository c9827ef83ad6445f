#pragma once
// Addresses as redirects need them: resolving a Location and comparing origins.

#include <string>

namespace kalvos::http {

// `reference` (absolute or relative) resolved against `base`; throws TransportError when it is no URL.
std::string resolve_reference(const std::string& base, const std::string& reference);

// Same scheme, host and port (default ports filled in, host compared without case).
bool same_origin(const std::string& a, const std::string& b);

}  // namespace kalvos::http

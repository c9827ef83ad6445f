// The namespace of the forsa program's XML documents: its input XML (the def element) and its
// output tables are read in it.
#pragma once

namespace kalvos::forsa {

inline constexpr const char* kForsaNamespace = "urn:kalvos:forsa:xml";

}  // namespace kalvos::forsa

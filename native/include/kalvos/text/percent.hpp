#pragma once
// Percent-encoding of a value that must stay one segment of a URL path.

#include <string>
#include <string_view>

namespace kalvos::text {

// `value` with every byte outside A-Z a-z 0-9 '-' '_' '~' written as %XX. '/' and '.' are encoded
// too, so that no value can add a segment or step up one ("..") in the path it is put into.
std::string path_segment(std::string_view value);

}  // namespace kalvos::text

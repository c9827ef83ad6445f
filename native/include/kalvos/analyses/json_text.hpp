// JSON text that the worker-run analyses write by hand into their job documents.
#pragma once

#include <string>
#include <string_view>

namespace kalvos::analyses {

// `utf8` as a JSON string, quotes included, the way a standard encoder writes it without ASCII
// escapes: double quote, backslash and control characters escaped, every other character as it is.
void append_json_string(std::string_view utf8, std::string& out);

}  // namespace kalvos::analyses

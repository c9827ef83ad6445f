// JSON of the HTTP layer: the toolkit's writer and reader, which every module of the kit shares.
#include "http_internal.hpp"

#include "kt/json.hpp"

namespace kalvos::core {

std::string json_dumps(py::handle value) { return kt::json_dumps(value); }

py::object json_loads(std::string_view text) { return kt::json_loads(text); }

}  // namespace kalvos::core

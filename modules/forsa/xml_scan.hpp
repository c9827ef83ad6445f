// Reading the forsa program's XML with expat, in 64 KiB chunks and with namespace processing (tags
// as "{uri}local"). Nothing is loaded or fetched: no external entity, DTD or parameter entity.
#pragma once

#include "forsa_module.hpp"

#include <string>

namespace kalvos::forsa {

// The "uri" of the def element in the program's namespace that ends last: "" when there is none,
// None when that element has no "uri". Reads `stream` from where it stands; builds no tree.
py::object find_def_name(py::handle stream);

// The first table named `table_name` to complete (after a table named `parent` completed, when
// `parent` is not empty), as an ET element; None when the document ends first. The first element of
// the document to complete is set aside unexamined: it is neither the table nor its parent. Elements are built
// only for tables of that name, and parsing stops at the end of the returned one.
py::object find_table(py::handle stream, py::handle table_name, py::handle parent);

}  // namespace kalvos::forsa

// The (key, value) pairs of a mapping's items(), read as dict() reads an update sequence: any
// iterable of exactly two items is a pair, anything else raises dict()'s TypeError or ValueError
// naming the element's index. Mapping subclasses (Munch, an app's own) may yield lists or other
// iterables from items(); casting those to tuples would raise SystemError.
#pragma once

#include "kt/api.hpp"

#include <pybind11/pybind11.h>

#include <functional>

namespace kt {
namespace py = pybind11;

// Calls `each(key, value)` for every pair of mapping.items(), in its order. The items are listed
// first (as PyMapping_Items lists them), so `each` may change the mapping; a bad element raises when
// the walk reaches it, after the pairs before it were handed out.
KT_API void for_each_pair(py::handle mapping, const std::function<void(py::handle key, py::handle value)>& each);

}  // namespace kt

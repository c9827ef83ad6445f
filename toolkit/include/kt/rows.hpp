// Declaration rows read by name. A body that takes `const kt::Args&` (one that handles many rows
// alike) reads the rows it treats apart through slots found by name when the function is made, never
// through a bare index: a table edit moves the slot with its row, and a name the table lacks fails
// when the module loads.
#pragma once

#include "kt/function.hpp"

#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kt {

// The slot of the row named `name`; std::logic_error when no row has that name (a table mistake).
inline size_t slot_of(const std::vector<Param>& params, std::string_view name) {
    for (size_t i = 0; i < params.size(); ++i)
        if (params[i].name == name) return i;
    throw std::logic_error("no parameter named " + std::string(name));
}

// The rows of several lists, in order: tables that share runs of rows write each run once.
template <class T>
std::vector<T> join(std::initializer_list<std::vector<T>> parts) {
    std::vector<T> out;
    for (const std::vector<T>& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

}  // namespace kt

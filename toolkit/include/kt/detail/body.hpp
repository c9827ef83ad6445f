// How a body written with one parameter per declared row is called with the bound slots.
#pragma once

#include "kt/app_text.hpp"

#include <pybind11/pybind11.h>

#include <cstddef>
#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace kt {
namespace py = pybind11;

struct Given;
class Args;

namespace detail {

// What a body parameter accepts, checked against the declaration row when the function is made.
enum class SlotType { Value, Tuple, Dict };

template <class T> struct slot;
template <> struct slot<py::handle> {
    static constexpr SlotType type = SlotType::Value;
    static py::handle from(PyObject* v, bool) { return v; }
};
template <> struct slot<py::tuple> {
    static constexpr SlotType type = SlotType::Tuple;
    static py::tuple from(PyObject* v, bool) { return py::reinterpret_borrow<py::tuple>(v); }
};
template <> struct slot<py::dict> {
    static constexpr SlotType type = SlotType::Dict;
    static py::dict from(PyObject* v, bool) { return py::reinterpret_borrow<py::dict>(v); }
};

// The parameter list of a lambda, a function object or a function pointer.
template <class F> struct parameters_of : parameters_of<decltype(&std::decay_t<F>::operator())> {};
template <class R, class... A> struct parameters_of<R (*)(A...)> { using type = std::tuple<std::decay_t<A>...>; };
template <class R, class... A> struct parameters_of<R (*)(A...) noexcept> : parameters_of<R (*)(A...)> {};
template <class R, class... A> struct parameters_of<R(A...)> : parameters_of<R (*)(A...)> {};
template <class C, class R, class... A> struct parameters_of<R (C::*)(A...) const> : parameters_of<R (*)(A...)> {};
template <class C, class R, class... A> struct parameters_of<R (C::*)(A...)> : parameters_of<R (*)(A...)> {};
template <class C, class R, class... A>
struct parameters_of<R (C::*)(A...) const noexcept> : parameters_of<R (*)(A...)> {};
template <class C, class R, class... A> struct parameters_of<R (C::*)(A...) noexcept> : parameters_of<R (*)(A...)> {};

template <class R>
py::object to_object(R&& result) {
    if constexpr (std::is_base_of_v<py::handle, std::decay_t<R>>) {
        return py::object(std::forward<R>(result));
    } else if constexpr (std::is_same_v<std::decay_t<R>, std::string>) {
        // A text the kit made (a repr naming an app's value) holds lone surrogates in the toolkit's form.
        return str_from_utf8(result);
    } else {
        return py::cast(std::forward<R>(result));
    }
}

template <class F, class... P, size_t... I>
py::object call_with_slots(F& f, PyObject* const* values, const unsigned char* given, std::tuple<P...>*,
                           std::index_sequence<I...>) {
    using R = decltype(f(slot<P>::from(values[I], given[I] != 0)...));
    if constexpr (std::is_void_v<R>) {
        f(slot<P>::from(values[I], given[I] != 0)...);
        return py::none();
    } else {
        return to_object(f(slot<P>::from(values[I], given[I] != 0)...));
    }
}

template <class... P>
std::vector<SlotType> slot_types(std::tuple<P...>*) {
    return {slot<P>::type...};
}

}  // namespace detail
}  // namespace kt

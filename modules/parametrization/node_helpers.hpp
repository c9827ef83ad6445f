// What the value, text, static and output fields, the buttons and the interactions share beyond
// field_support.hpp: call-time lookups in the module namespace, direct calls of the Field base's
// operations while a node's class does not override them, and the class-building steps they repeat.
#pragma once

#include "field_support.hpp"

#include <string>
#include <vector>

namespace kalvos::parametrization::nodes {

// Remembers the module whose namespace global() reads; every declare step of these families calls it.
void bind_module(py::module_& m);

// A module global looked up when the call runs, as a Python body would (apps and tests may rebind
// it); a missing name raises NameError.
py::object global(const char* name);

// The interned text of a string literal, created on first use and kept for the process; the hot
// bodies read attributes and fill descriptions through it instead of re-creating key strings.
PyObject* interned(const char* literal);
// obj.<literal>
py::object get(py::handle obj, const char* literal);
// dict[literal] = value
void put(py::handle dict, const char* literal, py::handle value);

// Python truth value (raises what __bool__ raises).
bool truthy(py::handle value);

// The stored parameter name when it is truthy, else the dotted path.
py::object name_or_path(py::handle stored_name, py::handle path);

// A new description holding the keys every value field's opens with, in this order: "name",
// "description", "parametrization_path", "type", "ui_name".
py::dict field_description_head(py::handle self, py::handle path);

// One {"label", "parametrization_path", "message"} entry per record.
py::list label_records(py::handle records, py::handle label, py::handle path);

// The object of a caught error that an `except Exception` clause would catch; rethrows any other.
py::object caught_exception(py::error_already_set& e);

// True when `self.<name>` finds `expected` in `self`'s class (no override in its MRO, no instance
// attribute of that name), so the native body behind it may be called directly.
bool finds(py::handle self, const char* name, py::handle expected);

// True when `self`'s class finds the Field base's own `name` (no override anywhere in its MRO), so
// the native body may be called directly.
bool uses_field_operation(py::handle self, const char* name);

// self._default_generate(...) with the arguments of a body declared with field_generate_params().
py::object default_generate_of(const kt::Args& a);
// self._handle_visible_constraint(self._visible, params, dan, ...) as a pair.
Resolved visible_of(const kt::Args& a, py::handle dan);

// A new reference to `fn`, never released: a native operation whose address is compared later must
// stay alive, or an app's replacement could be allocated at that address and be taken for it.
PyObject* kept(const py::object& fn);

// ValueError("<subject> <value> is not <kind> but <type of value>"), the wording of the value checks.
[[noreturn]] void raise_wrong_kind(const std::string& subject, py::handle value, const char* kind);
// Adds `_specific_validation(self, value, params=None)`, which accepts text values only.
void add_string_validation(kt::ClassBuilder& b, const std::string& subject);

// The metaclass that a class statement with this base would use.
py::object metaclass_of(py::handle base);

// A class object kept for the process, for bodies that call super() in it.
struct ClassSlot {
    PyObject* cls = nullptr;
    void set(const py::object& c) { cls = py::object(c).release().ptr(); }
    py::handle get() const { return cls; }
};

// Adds `_generate` / `_generate_entity_type` to a class under construction, registered for the walks.
void add_generate(kt::ClassBuilder& b, bool takes_dynamic_array_name, kt::Body body, const std::string& returns);
void add_static_description(kt::ClassBuilder& b, kt::Body body, bool pure, const std::string& returns = "dict");
// The same with purity decided per node (see register_static).
void add_static_description(kt::ClassBuilder& b, kt::Body body, PurityTest pure_for, const std::string& returns = "dict");

// `_removed_argument_deprecation(argument, argument_index=index, upgrade_id=88)(fn)`.
py::object removed_argument(py::object fn, const char* argument, int index);

// The class `name` bound by an earlier load step, as a new reference.
py::object earlier(const char* name);

}  // namespace kalvos::parametrization::nodes

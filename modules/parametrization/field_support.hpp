// What the field, button, lookup and array binding files share with the form core: the module's
// object registry, the imported handles, the node protocol (declaration tables, direct calls of the
// kit's own operations, records of failed callbacks) and the Field base's resolution operations.
//
// Rules of use:
// - Bind every class and function the module creates with bind_name(); later steps find it with
//   module_object(). The field-type table is built at its load step from the classes bound under its
//   sixteen names by then: a field class joins it by being bound under its name, nothing more.
// - Declare a node's `_generate` / `_generate_entity_type` with the parameter tables below and
//   register them (register_generate / register_static), so that the form walk may call their bodies
//   directly. A walk only does so while the class attribute is still the registered function, so app
//   overrides always run.
// - Every function here must be called with the GIL held and may throw py::error_already_set.
#pragma once

#include "parametrization_module.hpp"

#include "kt/kt.hpp"

#include <string>
#include <utility>
#include <vector>

namespace kalvos::parametrization {

// ---------------------------------------------------------------------------------------------------
// Module objects

// Binds `value` as the module global `name` and records it for module_object().
void bind_name(py::module_& m, const char* name, py::object value);
// A module global bound so far (borrowed; it lives as long as the module), or an empty handle.
py::handle module_object(const char* name);
// Like module_object, but a missing name is a logic error (throws).
py::handle require_object(const char* name);
// isinstance(obj, <module class `class_name`>); false while that class does not exist yet.
bool is_instance_of(py::handle obj, const char* class_name);

// Imported names, read from the module namespace when called (NameError once unbound).
py::handle user_error();            // UserError
py::handle param_not_found_error();  // _ParamNotFoundError
kt::Logger& logger();               // logging.getLogger("kalvos.parametrization")

// ---------------------------------------------------------------------------------------------------
// Small Python semantics

bool is_callable(py::handle obj);           // "its type can be called"
bool exact_type(py::handle obj, PyTypeObject* type);
std::string text_of(py::handle obj);        // str(obj)
// True when `exc` (an exception instance) is a UserError.
bool is_user_error(py::handle exc);

// ---------------------------------------------------------------------------------------------------
// Constructor checks, with the kit's message shapes

// "The '{argument}' in {kind} '{label}' exceeds the maximum number of characters ({length} / {limit})"
// raised as ValueError when `value` is not None and len(value) > limit. `kind` is e.g. "field",
// "DynamicArray", "page"; `label` is put in by its str().
void check_max_length(py::handle value, const char* argument, const std::string& kind, py::handle label,
                      long limit);
// A callable `cb` whose signature text lacks "**kwargs" raises TypeError with
// before + cb.__name__ + after. Non-callables pass.
void check_callback(py::handle cb, const std::string& before, const std::string& after);
// The field form: "Signature of callback function '{name}' in field '{label}' should be of format
// func(..., **kwargs)".
void check_field_callback(py::handle cb, py::handle label);

// ---------------------------------------------------------------------------------------------------
// Field.__init__'s work

struct FieldSettings {
    py::handle ui_name;
    py::handle name = Py_None;
    py::handle prefix = Py_None;
    py::handle suffix = Py_None;
    py::handle default_value = Py_None;
    py::handle flex = Py_None;
    py::handle visible = Py_True;
    py::handle description = Py_None;
};
// Checks description and visible, then sets _ui_name, _name, _description, _prefix, _suffix,
// _default, _flex, _visible on `self` (by ordinary setattr, so an _AttrGroup stores them in _attrs).
void init_field(py::handle self, const FieldSettings& s);

// ---------------------------------------------------------------------------------------------------
// Node protocol

// The context every walk hands on by keyword.
struct GenContext {
    py::handle entity_id;
    py::handle entity_name;
    py::handle workspace_id;
};

// Declaration tables:
//   field:  (self, name: "str", params: "Munch", *, entity_id: "int", entity_name: "str",
//            workspace_id: "int", dynamic_array_name: "str" = None)
//   group:  (self, name: "str", params: "Munch", *, entity_id: "int", entity_name: "str",
//            workspace_id: "int")  -- groups and buttons
//   static: (self, name: "str")
std::vector<kt::Param> field_generate_params();
std::vector<kt::Param> group_generate_params();
std::vector<kt::Param> static_description_params();
inline constexpr const char* kGenerateReturns = "Dict[str, Union[dict, list]]";

// How a registered `_generate` body reads its bound arguments (same slots for both tables).
enum GenerateSlot : size_t { kSelf = 0, kName, kParams, kEntityId, kEntityName, kWorkspaceId, kDynamicArrayName };
inline GenContext context_of(const kt::Args& a) { return {a[kEntityId], a[kEntityName], a[kWorkspaceId]}; }

// Registers a native `_generate` (made with one of the two tables) for direct calls from the walks.
void register_generate(py::handle fn, bool takes_dynamic_array_name);
// Registers a native `_generate_entity_type`. `pure`: the body calls nothing an app may override,
// warns nothing and depends on its arguments only, so a group may skip describing such a child a
// second time when its runtime description was just produced the same way.
void register_static(py::handle fn, bool pure);
// The same with purity decided per node: a group asks `pure_for(node)` when it would leave the node
// out of its second static description (e.g. pure unless the node's class overrides a helper the
// description calls).
using PurityTest = bool (*)(py::handle node);
void register_static(py::handle fn, PurityTest pure_for);

// node._generate_entity_type(name), direct when the node's class still has a registered function.
py::object describe_node(py::handle node, py::handle name);
// node._generate(name, params, entity_id=..., entity_name=..., workspace_id=...[, dynamic_array_name=dan]).
// An empty `dan` handle means: not passed (groups and buttons refuse the keyword).
py::object generate_node(py::handle node, py::handle name, py::handle params, const GenContext& ctx,
                         py::handle dan = py::handle());

// The records of failed callbacks.
// {"origin": origin, "message": str(exc) for a UserError, else None}
py::object constraint_record(const char* origin, py::handle exc);
// {"label": label, "parametrization_path": path, "message": message}
py::object exception_entry(py::handle label, py::handle path, py::handle message);
// logger.exception("", exc_info=exc): one error-level record with the traceback.
void log_caught(py::handle exc);

// An app callback called as cb(params=..., entity_id=..., entity_name=..., workspace_id=...).
py::object call_app_callback(py::handle cb, py::handle params, const GenContext& ctx);

// ---------------------------------------------------------------------------------------------------
// The Field base's resolution operations, each run as `cls.<operation>(...)` would run it: an app
// override on `cls` of the operation itself or of the inner operations it calls is honoured.

struct Resolved {
    py::object value;   // the resolved setting, None after a failure
    py::object record;  // None, or the constraint error record
};

// Field._handle_visible_constraint(constraint, params, dan, ...): never raises for an Exception. An
// empty `dan` handle is not passed on to an app's replacement of the handler (None for the kit's).
Resolved handle_visible_constraint(py::handle cls, py::handle constraint, py::handle params, py::handle dan,
                                   const GenContext& ctx);
// Field._get_visibility / _get_valid_visible_evaluation.
py::object get_visibility(py::handle cls, py::handle visible, py::handle params, py::handle dan,
                          const GenContext& ctx);
py::object get_valid_visible_evaluation(py::handle operand, py::handle params, const GenContext& ctx);
// Field._get_min_max / _get_valid_min_max_evaluation: warnings and None for badly built bounds;
// app errors propagate.
py::object get_min_max(py::handle cls, py::handle constraint, py::handle params, py::handle dan,
                       const GenContext& ctx);
py::object get_valid_min_max_evaluation(py::handle operand, py::handle params, const GenContext& ctx);

// self._default_generate(...): the static description with "visible" and "callback_exceptions"
// filled in, and the labelled entries beside it (none inside a dynamic array).
py::object default_generate(py::handle self, py::handle name, py::handle params, const GenContext& ctx,
                            py::handle dan);

// ---------------------------------------------------------------------------------------------------
// Dotted key paths (the module functions' bodies)

py::object get_key_recursive(py::handle params, py::handle key);  // raises _ParamNotFoundError
void set_key_recursive(py::handle params, py::handle key, py::handle value);
py::object add_key_recursive(py::handle dictionary, py::handle keys, py::handle value);

}  // namespace kalvos::parametrization

// What a field family (fields, buttons, interactions, static nodes) may use: the module namespace,
// the node protocol's registration and calls, the Field base's resolution operations and checks.
#pragma once

// Rules of use:
// - Bind every class and function the module creates with bind_name(); later load steps find it with
//   require_object(). Bodies read module globals when they run (global<"Name">(), module_globals()):
//   apps may rebind them. Hot bodies name attributes and keys through kt::interned<"...">(),
//   kt::get<> and kt::put<>.
// - Add a node's `_generate` / `_generate_entity_type` with add_generate / add_static_description:
//   one call builds the function, registers it with its purity for the form walks' direct calls and
//   puts it in the class namespace. A walk calls a body directly only while the node finds exactly
//   that function, so app overrides always run.
// - Every function here must be called with the GIL held and may throw py::error_already_set.

#include "kt/kt.hpp"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace kalvos::parametrization {
namespace py = pybind11;

inline constexpr const char* kModule = "kalvos.parametrization";

// Helpers every file of the module uses, defined once (the files are compiled together in batches).
inline py::object obj(py::handle h) { return py::reinterpret_borrow<py::object>(h); }

// An int or float, or any other numbers.Number.
inline bool is_number(py::handle v) {
    if (PyLong_CheckExact(v.ptr()) || PyFloat_CheckExact(v.ptr())) return true;
    static PyObject* number = py::object(py::module_::import("numbers").attr("Number")).release().ptr();
    return kt::isinstance(v, number);
}

inline constexpr const char* kSelectTypeDoc = " Type of select field required for frontend. ";

// The module's globals, bound at init; global<"name">() reads them through a name fetched once per
// use site (the walks read globals for every node).
kt::Namespace& module_globals();
template <kt::Literal L>
py::object global() {
    return module_globals().get(kt::interned<L>());
}
// The classes the module created, by the names it bound them under: a body's super() names its
// defining class through defining_class(), whatever the module attribute is rebound to later.
kt::ClassRegistry& created_classes();
// Binds `value` as the module global `name`.
void bind_name(py::module_& m, const char* name, py::object value);
// A module global bound by an earlier load step (borrowed), or an empty handle.
py::handle module_object(const char* name);
// Like module_object, but a missing name is a logic error (throws).
py::handle require_object(const char* name);
// isinstance(obj, <module global `class_name`>) as bound when called; false while it is unbound.
bool is_instance_of(py::handle obj, PyObject* class_name);

// The form's operand kinds, told apart here only: each is the module class of its name as bound when
// asked (a RowLookup or a FunctionLookup is never a Lookup); any other value is Plain.
enum class OperandKind { Plain, Lookup, RowLookup, FunctionLookup, BoolOperator, RowConstraint };
// The first of `kinds` that `value` is an instance of, tested in the order given; Plain when none.
OperandKind kind_among(py::handle value, std::initializer_list<OperandKind> kinds);
inline bool is_kind(py::handle value, OperandKind kind) { return kind_among(value, {kind}) == kind; }
// What the boolean and comparison operators evaluate: a Lookup or a BoolOperator. Every other operand,
// a RowLookup among them, stands for itself.
bool evaluated_by_operators(py::handle value);
// What a FunctionLookup evaluates among its arguments, and what a DynamicArrayConstraint wraps: the
// same and a FunctionLookup.
bool evaluated_by_functions(py::handle value);

// ---------------------------------------------------------------------------------------------------
// Small Python semantics

bool is_callable(py::handle obj);     // "its type can be called"
// True when `exc` (an exception instance) is a UserError.
bool is_user_error(py::handle exc);
// The object of a caught error that an `except Exception` clause would catch; rethrows any other.
py::object caught_exception(py::error_already_set& e);
// `value, record = pair`, with the interpreter's messages for a wrong count.
struct Resolved {
    py::object value;   // the resolved setting, None after a failure
    py::object record;  // None, or the constraint error record
};
Resolved unpack_pair(py::handle pair);
py::object resolved_pair(const Resolved& r);  // (value, record)
// A new dict with the items of dict(mapping), in order. A dict (a subclass too: its own storage) is
// copied from a list of its items, since setting a key runs the key's __hash__ and __eq__, which may
// change the dict being read.
py::dict copy_dict(py::handle mapping);

// ---------------------------------------------------------------------------------------------------
// Constructor checks, with the kit's message shapes

// "The '{argument}' in {kind} '{label}' exceeds the maximum number of characters ({length} / {limit})"
// raised as ValueError when `value` is not None and len(value) > limit.
void check_max_length(py::handle value, const char* argument, const std::string& kind, py::handle label,
                      long limit);
// "**kwargs" in str(signature(cb)), with the module's `signature` global read when called.
bool accepts_var_kwargs(py::handle cb);
// A callable `cb` whose signature text lacks "**kwargs" raises TypeError with
// before + cb.__name__ + after. Non-callables pass.
void check_callback(py::handle cb, const std::string& before, const std::string& after);
// "Signature of callback function '{name}' in field '{label}' should be of format func(..., **kwargs)".
void check_field_callback(py::handle cb, py::handle label);
// ValueError("<subject> <value> is not <kind> but <type of value>"), the wording of the value checks.
[[noreturn]] void raise_wrong_kind(const std::string& subject, py::handle value, const char* kind);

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
// A field constructor's declaration table, written once: each row is a parameter and the text that
// documents it. The constructor's signature and its docstring are both made from it.
struct InitRow {
    kt::Param param;
    const char* doc = nullptr;  // null: the docstring says nothing of this parameter
};
inline constexpr const char* kSeeField = "See Field.";
struct FieldInit {
    std::vector<kt::Param> params;  // `self`, then the rows
    std::string doc;                // `intro`, then ":param <name>: <doc>" per documented row, in order
};
FieldInit field_init(const std::string& intro, const std::vector<InitRow>& rows);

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

// The arguments of one `_generate` call. Fields are declared
//   (self, name: "str", params: "Munch", *, entity_id: "int", entity_name: "str", workspace_id: "int",
//    dynamic_array_name: "str" = None)
// groups and buttons the same without dynamic_array_name (None here).
struct GenerateCall {
    py::handle self;
    py::handle name;
    py::handle params;
    GenContext ctx;
    py::handle dynamic_array_name;
};
using GenerateBody = py::object (*)(const GenerateCall& call);
enum class Takes { DynamicArrayName, NoDynamicArrayName };
inline constexpr const char* kGenerateReturns = "Dict[str, Union[dict, list]]";

// Whether a group may leave a child out of its second static description after producing the
// child's runtime description through the kit: a pure `_generate_entity_type` calls nothing an app
// may override, warns nothing and depends on its arguments only.
class Purity {
public:
    using Test = bool (*)(py::handle node);
    static Purity pure() { return Purity(Kind::Pure, nullptr); }
    static Purity impure() { return Purity(Kind::Impure, nullptr); }
    // Decided per node, e.g. pure unless the node's class overrides a helper the description calls.
    static Purity decided_by(Test test) { return Purity(Kind::PerNode, test); }
    bool holds_for(py::handle node) const { return kind_ == Kind::Pure || (kind_ == Kind::PerNode && test_(node)); }

private:
    enum class Kind { Pure, Impure, PerNode };
    Purity(Kind kind, Test test) : kind_(kind), test_(test) {}
    Kind kind_;
    Test test_;
};

// Builds `_generate` with the table `takes` names, registers it for direct calls and puts it in
// the class namespace; returns the registered function (alive for the process).
PyObject* add_generate(kt::ClassBuilder& b, Takes takes, GenerateBody body, const std::string& returns,
                       const std::string& doc = {});
// The same for `_generate_entity_type(self, name: "str")`.
PyObject* add_static_description(kt::ClassBuilder& b, Purity purity, kt::Body body, const std::string& returns = "dict",
                                 const std::string& doc = {});
// A kit operation other than the node protocol's, put in the class namespace (as a plain, class or
// static method) and registered, for bodies that run it directly while kt::finds_own /
// kt::class_finds_own say it is still what the node or class finds. Returns the registered object.
enum class Binding { Method, ClassMethod, StaticMethod };
PyObject* add_own_method(kt::ClassBuilder& b, const std::string& name, std::vector<kt::Param> params, kt::Body body,
                         kt::MethodOptions opts = {}, Binding binding = Binding::Method);

// node._generate_entity_type(name), direct when the node finds a registered function.
py::object describe_node(py::handle node, py::handle name);
// node._generate(name, params, entity_id=..., entity_name=..., workspace_id=...[, dynamic_array_name=dan]).
// An empty `dan` handle means: not passed (groups and buttons refuse the keyword).
py::object generate_node(py::handle node, py::handle name, py::handle params, const GenContext& ctx,
                         py::handle dan = py::handle());

// A new dict {"parametrization": description, "callback_exceptions": entries}.
py::object runtime_description(py::handle description, py::handle entries);
// The `_generate` of a node whose runtime description is its static one: no callbacks, no records.
py::object static_only_generate(const GenerateCall& call);

// The records of failed callbacks.
// {"origin": origin, "message": str(exc) for a UserError, else None}
py::object constraint_record(const char* origin, py::handle exc);
// {"label": label, "parametrization_path": path, "message": message}
py::object exception_entry(py::handle label, py::handle path, py::handle message);
// One such entry per record.
py::list label_records(py::handle records, py::handle label, py::handle path);
// logger.exception("", exc_info=exc) through the module global `logger`.
void log_caught(py::handle exc);

// cb(params=..., entity_id=..., entity_name=..., workspace_id=...).
py::object call_app_callback(py::handle cb, py::handle params, const GenContext& ctx);
// An operand of a visibility, bound or enabled setting evaluated: operand(params=..., ...) for a
// callable, operand._evaluate(params) otherwise.
py::object evaluate_operand(py::handle operand, py::handle params, const GenContext& ctx);
// operand._evaluate(params), run natively while the operand finds the kit's own `_evaluate`.
py::object evaluate(py::handle operand, py::handle params);
// The same with a wrongly used operand warned about instead of raised: a TypeError warns what
// `wrong_type` makes of the operand, a missing lookup target what `not_found` makes of its key; both
// give `fallback`. The texts are made only when warned.
using WarningText = std::string (*)(py::handle operand, const std::string& key);
py::object evaluate_or_warn(py::handle operand, py::handle params, const GenContext& ctx, WarningText wrong_type,
                            WarningText not_found, py::handle fallback);

// ---------------------------------------------------------------------------------------------------
// The Field base's operations, each run as `cls.<operation>(...)` would run it: an app override on
// `cls` of the operation itself or of the inner operations it calls is honoured.

// Field._handle_visible_constraint(constraint, params, dan, ...): never raises for an Exception. An
// empty `dan` handle is not passed on to an app's replacement of the handler (None for the kit's).
Resolved handle_visible_constraint(py::handle cls, py::handle constraint, py::handle params, py::handle dan,
                                   const GenContext& ctx);
// The module's Field class, read when called.
py::object field_class();
// Field._get_visibility / _get_valid_visible_evaluation.
py::object get_visibility(py::handle cls, py::handle visible, py::handle params, py::handle dan,
                          const GenContext& ctx);
py::object get_valid_visible_evaluation(py::handle operand, py::handle params, const GenContext& ctx);
// Field._get_min_max: warnings and None for badly built bounds;
// app errors propagate.
py::object get_min_max(py::handle cls, py::handle constraint, py::handle params, py::handle dan,
                       const GenContext& ctx);

// True when `self.<name>` finds the Field base's own operation `name`, so its body may run directly.
bool uses_field_operation(py::handle self, const char* name);
// self._default_generate(...) for the call, direct while self finds the kit's.
py::object default_generate(const GenerateCall& call);
// self._handle_visible_constraint(self._visible, params, dan, ...) as a pair.
Resolved visible_of(const GenerateCall& call);

// ---------------------------------------------------------------------------------------------------
// Shared pieces of the field families' descriptions and classes

// The stored parameter name when it is truthy, else the dotted path.
py::object name_or_path(py::handle stored_name, py::handle path);
// A new description holding the keys every value field's opens with, in this order: "name",
// "description", "parametrization_path", "type", "ui_name".
py::dict field_description_head(py::handle self, py::handle path);

// The same for the reference fields (entities, files): "name", "description", "parametrization_path",
// "ui_name", "flex", "type".
py::dict reference_description_head(py::handle self, py::handle path);

// Adds `_specific_validation(self, value, params)` that accepts any value.
void add_accept_any(kt::ClassBuilder& b);

// Adds the abstract read-only `_type` (annotated "str") whose base body gives None, as a subclass's
// `super()._type` finds it; concrete classes replace it with a class attribute.
void add_abstract_type(kt::ClassBuilder& b, const char* doc);

// The metaclass that a class statement with this base would use.
py::object metaclass_of(py::handle base);
// `_removed_argument_deprecation(argument, argument_index=index, upgrade_id=88)(fn)`, with `index`
// the position of `argument` in fn's declaration table `params` (`self` counts).
py::object removed_argument(py::object fn, const std::vector<kt::Param>& params, const char* argument);
// The class `name` bound by an earlier load step, as a new reference.
py::object earlier(const char* name);

// _get_key_recursive(params, key) as the module names it when called.
py::object read_key_path(py::handle params, py::handle key);

// (value, workspace_id=None, api=None): the declaration of every `_deserialize_param`.
std::vector<kt::Param> converter_params();
// raise TypeError(message) from None in place of the pending error (a failed attempt the report
// leaves out).
[[noreturn]] void raise_type_error_from_none(const std::string& message);
// raise TypeError("Could not create a list of <kind> objects: value is not a sequence.") from None.
[[noreturn]] void raise_not_a_sequence(const char* kind);
// iter(value), a value without one reported by raise_not_a_sequence(kind).
py::object iterate_sequence(py::handle value, const char* kind);
// str(type(value)).
std::string type_text(py::handle value);

// The reference fields' value checks, with `who` naming the field class in the message: None or an
// integer; a list of integers.
void check_integer_or_none(py::handle value, const char* who);
void check_integer_list(py::handle value, const char* who);
// The list forms of a reference field's converters: each element through `<owner>._serialize_param`
// or `._deserialize_param(element, workspace_id, api)` of the module's class `owner`, run directly
// while that class still finds the kit's `own` operation. A None element read back raises
// "Could not create a list of <kind> objects: array value cannot be None."
using ReadElement = py::object (*)(py::handle value, py::handle workspace_id, py::handle api);
using WriteElement = py::object (*)(py::handle value);
py::object read_elements(py::handle value, py::handle workspace_id, py::handle api, const char* kind,
                         const char* owner, PyObject* own, ReadElement read);
py::object write_elements(py::handle value, const char* owner, PyObject* own, WriteElement write);

// ---------------------------------------------------------------------------------------------------
// The field families' load steps, in the module's load order (module.cpp)

void declare_interactions_and_buttons(py::module_& m);  // Interaction, MapSelectInteraction, the buttons
void declare_lookups_and_operators(py::module_& m);     // the lookups, BoolOperator and its operators,
                                                        // _check_string_in_params
void declare_row_constraint(py::module_& m);            // DynamicArrayConstraint
void declare_dynamic_array(py::module_& m);             // DynamicArray
void declare_field_base(py::module_& m);                // Field
void declare_value_fields(py::module_& m);              // ColorField, DateField, BooleanField, NumberField,
                                                        // IntegerField
void declare_text_fields(py::module_& m);               // TextField, TextAreaField
void declare_output_fields(py::module_& m);             // OutputField, LineBreak
void declare_select_fields(py::module_& m);             // _SelectField, OptionField, MultiSelectField,
                                                        // AutocompleteField
void declare_entity_fields(py::module_& m);             // the entity fields, ChildEntityManager
void declare_file_and_geometry_fields(py::module_& m);  // the file and geometry selection fields
void declare_table(py::module_& m);                     // Table, TableInput
void declare_geo_fields(py::module_& m);                // the geographic fields
void declare_static_fields(py::module_& m);             // Text, Image, HiddenField
void declare_option_list_element(py::module_& m);       // OptionListElement

}  // namespace kalvos::parametrization

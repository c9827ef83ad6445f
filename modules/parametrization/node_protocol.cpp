// The node protocol as the walks use it: the registration of the kit's `_generate` and
// `_generate_entity_type` functions, their direct calls while a node finds them, method calls otherwise.
#include "form_core.hpp"

#include <stdexcept>
#include <vector>

namespace kalvos::parametrization {

namespace {

// The tag a registered operation carries: which table a `_generate` was made with, or the index of
// a static description's purity in purities().
enum Tag : int { kOwnMethod = -3, kGenerateGroup = -2, kGenerateField = -1 };

// The pointer is never deleted, so the table outlives static destruction. A registered tag is an
// index into it, so entries may be appended but not removed or reordered.
std::vector<Purity>& purities() {
    static auto* table = new std::vector<Purity>();  // kept for the process
    return *table;
}

std::vector<kt::Param> field_generate_params() {
    // The order must match the lambda's parameters in add_generate and the values array in
    // generate_node, because the direct call passes values by position and without names.
    return {kt::arg("self"),
            kt::arg("name").ann("str"),
            kt::arg("params").ann("Munch"),
            kt::kwonly("entity_id").ann("int"),
            kt::kwonly("entity_name").ann("str"),
            kt::kwonly("workspace_id").ann("int"),
            kt::kwonly("dynamic_array_name", py::none()).ann("str")};
}

std::vector<kt::Param> group_generate_params() {
    auto params = field_generate_params();
    // This drops dynamic_array_name, which works because field_generate_params lists it last. A
    // parameter added after it there would be dropped instead.
    params.pop_back();
    return params;
}

py::object kw_tuple(std::initializer_list<const char*> names) {
    py::tuple t(names.size());
    size_t i = 0;
    for (const char* n : names) {
        PyObject* key = kt::interned(n);
        // PyTuple_SET_ITEM steals a reference, so the tuple gets a new one of its own for each
        // name.
        PyTuple_SET_ITEM(t.ptr(), static_cast<Py_ssize_t>(i++), Py_NewRef(key));
    }
    return t;
}

}  // namespace

PyObject* kw_context() {
    // Built on the first call and released, so the tuple stays alive and callers borrow it. The
    // names must stand in the order in which generate_node lists its trailing arguments, since a
    // vectorcall pairs the two by position.
    static PyObject* const names = kw_tuple({"entity_id", "entity_name", "workspace_id"}).release().ptr();
    return names;
}

PyObject* kw_context_dan() {
    static PyObject* const names =
        kw_tuple({"entity_id", "entity_name", "workspace_id", "dynamic_array_name"}).release().ptr();
    return names;
}

// Makes `_generate` with the parameter table that `takes` selects and registers it under a tag
// naming that table. generate_node reads the tag back to decide whether to pass seven values or
// six. Both variants hand the body the same GenerateCall, so a body need not know which table was
// used.
PyObject* add_generate(kt::ClassBuilder& b, Takes takes, GenerateBody body, const std::string& returns,
                       const std::string& doc) {
    py::object fn;
    if (takes == Takes::DynamicArrayName) {
        fn = b.function("_generate", field_generate_params(),
                        [body](py::handle self, py::handle name, py::handle params, py::handle entity_id,
                               py::handle entity_name, py::handle workspace_id, py::handle dynamic_array_name) {
                            return body({self, name, params, {entity_id, entity_name, workspace_id}, dynamic_array_name});
                        },
                        kt::MethodOptions{returns, doc});
    } else {
        fn = b.function("_generate", group_generate_params(),
                        [body](py::handle self, py::handle name, py::handle params, py::handle entity_id,
                               py::handle entity_name, py::handle workspace_id) {
                            // None fills the slot for the array name, so a body can test it with
                            // is_none() under either table.
                            return body({self, name, params, {entity_id, entity_name, workspace_id}, Py_None});
                        },
                        kt::MethodOptions{returns, doc});
    }
    b.attr("_generate", fn);
    return kt::register_own(fn, takes == Takes::DynamicArrayName ? kGenerateField : kGenerateGroup);
}

PyObject* add_static_description(kt::ClassBuilder& b, Purity purity, kt::Body body, const std::string& returns,
                                 const std::string& doc) {
    py::object fn = b.function("_generate_entity_type", {kt::arg("self"), kt::arg("name").ann("str")}, std::move(body),
                               kt::MethodOptions{returns, doc});
    b.attr("_generate_entity_type", fn);
    purities().push_back(purity);
    // The purity is pushed first, so its index is the size minus one: the third description
    // registered gets tag 2. These tags are zero or more, which keeps them apart from the negative
    // ones in Tag.
    return kt::register_own(fn, static_cast<int>(purities().size() - 1));
}

// Registers a method under kOwnMethod, a tag that both describe_node and generate_node turn down
// for direct calls. The pointer it returns is meant for later identity checks, such as finds_own
// on `_handle_value`.
PyObject* add_own_method(kt::ClassBuilder& b, const std::string& name, std::vector<kt::Param> params, kt::Body body,
                         kt::MethodOptions opts, Binding binding) {
    py::object fn = b.function(name, std::move(params), std::move(body), std::move(opts));
    // The wrapping comes before both the binding and the registration, so the object in the class
    // namespace and the registered one are the same.
    if (binding == Binding::ClassMethod) fn = kt::steal(PyClassMethod_New(fn.ptr()));
    if (binding == Binding::StaticMethod) fn = kt::steal(PyStaticMethod_New(fn.ptr()));
    b.attr(name, fn);
    return kt::register_own(fn, kOwnMethod);
}

// Calls the kit's `_generate_entity_type` directly when the node still finds it, and otherwise
// makes an ordinary method call so that an app's override runs.
py::object describe_node(py::handle node, py::handle name) {
    PyObject* key = kt::interned<"_generate_entity_type">();
    int tag = 0;
    PyObject* op = kt::own_operation(node, key, &tag);
    if (op && tag >= 0) {
        // Borrowed pointers in the order of the declared parameters, self and then name; the
        // caller's handles keep them alive during the call.
        PyObject* values[2] = {node.ptr(), name.ptr()};
        return kt::call_body(op, values, 2);
    }
    return call_method(node, key, {name}, 1, nullptr);
}

// Picks between the two direct calls and a method call. A null `dan` means that no array name is
// given, while a `dan` holding Python's None is not null and counts as given.
py::object generate_node(py::handle node, py::handle name, py::handle params, const GenContext& ctx,
                         py::handle dan) {
    PyObject* key = kt::interned<"_generate">();
    int tag = 0;
    PyObject* op = kt::own_operation(node, key, &tag);
    if (op && tag == kGenerateField) {
        PyObject* values[7] = {node.ptr(), name.ptr(), params.ptr(), ctx.entity_id.ptr(), ctx.entity_name.ptr(),
                               ctx.workspace_id.ptr(), dan ? dan.ptr() : Py_None};
        return kt::call_body(op, values, 7);
    }
    // The group table has no slot for an array name, so this path needs a null `dan`. With one
    // given, the call goes out as a method call with the extra keyword.
    if (op && tag == kGenerateGroup && !dan) {
        PyObject* values[6] = {node.ptr(), name.ptr(), params.ptr(), ctx.entity_id.ptr(), ctx.entity_name.ptr(),
                               ctx.workspace_id.ptr()};
        return kt::call_body(op, values, 6);
    }
    // Two positional arguments, name and params, are followed by four values that kw_context_dan
    // names one by one. The number of values after the first two must equal the length of the
    // names tuple.
    if (dan)
        return call_method(node, key, {name, params, ctx.entity_id, ctx.entity_name, ctx.workspace_id, dan}, 2,
                           kw_context_dan());
    return call_method(node, key, {name, params, ctx.entity_id, ctx.entity_name, ctx.workspace_id}, 2, kw_context());
}

// True when the node uses the kit's `_generate` with the field table and the kit's static
// description, and that description's purity holds for this node. An override of either method
// gives false before the purity is looked up.
bool generated_purely(py::handle node) {
    int gen = 0;
    if (!kt::own_operation(node, kt::interned<"_generate">(), &gen) || gen != kGenerateField) return false;
    int stat = 0;
    if (!kt::own_operation(node, kt::interned<"_generate_entity_type">(), &stat) || stat < 0) return false;
    return purities()[static_cast<size_t>(stat)].holds_for(node);
}

namespace {

// The vectorcall stack of call_method / call_attr: slot 0 is free for the callee's use.
constexpr size_t kMaxArgs = 11;

}  // namespace

// `nargs` counts the positional arguments without `obj`; the rest of `args` are keyword values
// matched to `kwnames`. For generate_node with an array name, `args` has 6 entries and `nargs` is
// 2, so 3 positionals are passed, `obj` included, and 4 keywords.
py::object call_method(py::handle obj, PyObject* name, std::initializer_list<py::handle> args, size_t nargs,
                       PyObject* kwnames) {
    // Checked before the copy, since the stack array has a fixed size and the loop does not test
    // its bound.
    if (args.size() > kMaxArgs || nargs > args.size()) throw std::logic_error("call_method: too many arguments");
    PyObject* stack[kMaxArgs + 1];
    stack[0] = obj.ptr();
    size_t i = 1;
    for (const auto& a : args) stack[i++] = a.ptr();
    // The flag allows the callee to overwrite stack[0] for a while, which is fine because `obj` is
    // not read from it afterwards.
    return kt::steal(PyObject_VectorcallMethod(name, stack, (nargs + 1) | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames));
}

// Unlike call_method, this fetches the attribute as an object first and then calls it, so slot 0
// holds no receiver. The arguments start at stack + 1, and the flag lets a bound method put its
// self into slot 0 without copying the arguments.
py::object call_attr(py::handle obj, PyObject* name, std::initializer_list<py::handle> args, size_t nargs,
                     PyObject* kwnames) {
    if (args.size() > kMaxArgs || nargs > args.size()) throw std::logic_error("call_attr: too many arguments");
    py::object fn = kt::steal(PyObject_GetAttr(obj.ptr(), name));
    PyObject* stack[kMaxArgs + 1];
    stack[0] = nullptr;
    size_t i = 1;
    for (const auto& a : args) stack[i++] = a.ptr();
    return kt::steal(PyObject_Vectorcall(fn.ptr(), stack + 1, nargs | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames));
}

py::object runtime_description(py::handle description, py::handle entries) {
    py::dict out;
    kt::put<"parametrization">(out, description);
    kt::put<"callback_exceptions">(out, entries);
    return out;
}

void set_item(py::handle dict, py::handle key, py::handle value) {
    // PyDict_SetItem takes references of its own, so borrowed handles are enough. It returns -1 on
    // failure, for instance for an unhashable key, and that result goes to kt::check.
    kt::check(PyDict_SetItem(dict.ptr(), key.ptr(), value.ptr()));
}

}  // namespace kalvos::parametrization

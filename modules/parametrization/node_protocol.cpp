// The node protocol as the walks use it: direct calls of the kit's registered operations while a
// node's class still holds them, ordinary method calls otherwise; the records of failed callbacks.
#include "field_support.hpp"
#include "form_internal.hpp"
#include "node_helpers.hpp"

#include <unordered_map>

namespace kalvos::parametrization {

namespace {

enum class OpKind { GenerateField, GenerateGroup, StaticPure, StaticImpure };

struct Op {
    OpKind kind;
    PurityTest pure_for = nullptr;  // for StaticImpure: asked per node
};

std::unordered_map<PyObject*, Op>& ops() {
    static auto* table = new std::unordered_map<PyObject*, Op>();
    return *table;
}

py::object intern(const char* s) { return py::reinterpret_steal<py::object>(PyUnicode_InternFromString(s)); }

py::object tuple_of(std::initializer_list<const char*> names) {
    py::tuple t(names.size());
    size_t i = 0;
    for (const char* n : names) t[i++] = intern(n);
    return t;
}

// The registered kind of the function `node`'s class uses for `name`, when the instance does not
// shadow it.
const Op* registered_entry(py::handle node, PyObject* name) {
    PyObject* fn = kt::find_in_mro(Py_TYPE(node.ptr()), name);
    if (!fn || !kt::is_function(fn)) return nullptr;
    auto it = ops().find(fn);
    if (it == ops().end()) return nullptr;
    if (!kt::not_shadowed(node, name)) return nullptr;
    return &it->second;
}

const OpKind* registered_op(py::handle node, PyObject* name) {
    const Op* op = registered_entry(node, name);
    return op ? &op->kind : nullptr;
}

}  // namespace

const Texts& texts() {
    static Texts* t = [] {
        auto* x = new Texts();
        x->generate = intern("_generate");
        x->generate_entity_type = intern("_generate_entity_type");
        x->specific_validation = intern("_specific_validation");
        x->attrs = intern("_attrs");
        x->fields = intern("__fields__");
        x->title = intern("title");
        x->type = intern("type");
        x->name = intern("name");
        x->description = intern("description");
        x->parametrization_path = intern("parametrization_path");
        x->content = intern("content");
        x->visible = intern("visible");
        x->callback_exceptions = intern("callback_exceptions");
        x->parametrization = intern("parametrization");
        x->label = intern("label");
        x->message = intern("message");
        x->origin = intern("origin");
        x->views = intern("views");
        x->width = intern("width");
        x->previous_label = intern("previous_label");
        x->next_label = intern("next_label");
        x->has_on_next = intern("has_on_next");
        x->enabled = intern("enabled");
        x->a_title = intern("_title");
        x->a_description = intern("_description");
        x->a_visible = intern("_visible");
        x->a_ui_name = intern("_ui_name");
        x->a_name = intern("_name");
        x->a_prefix = intern("_prefix");
        x->a_suffix = intern("_suffix");
        x->a_default = intern("_default");
        x->a_flex = intern("_flex");
        x->a_type = intern("_type");
        x->a_enabled = intern("_enabled");
        x->a_on_next = intern("_on_next");
        x->a_previous_label = intern("_previous_label");
        x->a_next_label = intern("_next_label");
        x->a_views = intern("_views");
        x->a_width = intern("_width");
        x->params = intern("params");
        x->entity_id = intern("entity_id");
        x->entity_name = intern("entity_name");
        x->workspace_id = intern("workspace_id");
        x->dynamic_array_name = intern("dynamic_array_name");
        x->handle_visible_constraint = intern("_handle_visible_constraint");
        x->get_visibility = intern("_get_visibility");
        x->get_valid_visible_evaluation = intern("_get_valid_visible_evaluation");
        x->get_min_max = intern("_get_min_max");
        x->get_valid_min_max_evaluation = intern("_get_valid_min_max_evaluation");
        x->evaluate = intern("_evaluate");
        x->dunder_name = intern("__name__");
        x->kw_context = tuple_of({"entity_id", "entity_name", "workspace_id"});
        x->kw_context_dan = tuple_of({"entity_id", "entity_name", "workspace_id", "dynamic_array_name"});
        x->kw_callback = tuple_of({"params", "entity_id", "entity_name", "workspace_id"});
        x->dot = intern(".");
        return x;
    }();
    return *t;
}

py::object call_method(py::handle obj, PyObject* name, std::initializer_list<py::handle> args, size_t nargs,
                       PyObject* kwnames) {
    PyObject* stack[12];
    stack[0] = obj.ptr();
    size_t i = 1;
    for (const auto& a : args) stack[i++] = a.ptr();
    PyObject* r = PyObject_VectorcallMethod(name, stack, (nargs + 1) | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames);
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}

py::object call_attr(py::handle obj, PyObject* name, std::initializer_list<py::handle> args, size_t nargs,
                     PyObject* kwnames) {
    py::object fn = py::reinterpret_steal<py::object>(PyObject_GetAttr(obj.ptr(), name));
    if (!fn) throw py::error_already_set();
    PyObject* stack[13];
    stack[0] = nullptr;
    size_t i = 1;
    for (const auto& a : args) stack[i++] = a.ptr();
    PyObject* r = PyObject_Vectorcall(fn.ptr(), stack + 1, nargs | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames);
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}

py::object runtime_description(py::handle description, py::handle entries) {
    const Texts& t = texts();
    py::dict out;
    set_item(out, t.parametrization, description);
    set_item(out, t.callback_exceptions, entries);
    return out;
}

void set_item(py::handle dict, py::handle key, py::handle value) {
    if (PyDict_SetItem(dict.ptr(), key.ptr(), value.ptr()) < 0) throw py::error_already_set();
}

Resolved unpack_pair(py::handle pair) {
    py::object items = py::reinterpret_steal<py::object>(PySequence_Tuple(pair.ptr()));
    if (!items) {
        if (PyErr_ExceptionMatches(PyExc_TypeError)) {
            PyErr_Clear();
            PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object", Py_TYPE(pair.ptr())->tp_name);
        }
        throw py::error_already_set();
    }
    const Py_ssize_t n = PyTuple_GET_SIZE(items.ptr());
    if (n > 2) {
        PyErr_SetString(PyExc_ValueError, "too many values to unpack (expected 2)");
        throw py::error_already_set();
    }
    if (n < 2) {
        PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected 2, got %zd)", n);
        throw py::error_already_set();
    }
    return {py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(items.ptr(), 0)),
            py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(items.ptr(), 1))};
}

py::handle get_item(py::handle dict, py::handle key) {
    PyObject* v = PyDict_GetItemWithError(dict.ptr(), key.ptr());
    if (!v && PyErr_Occurred()) throw py::error_already_set();
    return v;
}

std::vector<kt::Param> field_generate_params() {
    return {kt::arg("self"),
            kt::arg("name").ann("str"),
            kt::arg("params").ann("Munch"),
            kt::kwonly("entity_id").ann("int"),
            kt::kwonly("entity_name").ann("str"),
            kt::kwonly("workspace_id").ann("int"),
            kt::kwonly("dynamic_array_name", py::none()).ann("str")};
}

std::vector<kt::Param> group_generate_params() {
    return {kt::arg("self"),
            kt::arg("name").ann("str"),
            kt::arg("params").ann("Munch"),
            kt::kwonly("entity_id").ann("int"),
            kt::kwonly("entity_name").ann("str"),
            kt::kwonly("workspace_id").ann("int")};
}

std::vector<kt::Param> static_description_params() { return {kt::arg("self"), kt::arg("name").ann("str")}; }

// Registered functions are kept alive for the process, so that their addresses never name another object.
namespace {

void register_op(py::handle fn, Op op) {
    auto [it, added] = ops().insert_or_assign(fn.ptr(), op);
    if (added) Py_INCREF(fn.ptr());
}

}  // namespace

void register_generate(py::handle fn, bool takes_dynamic_array_name) {
    register_op(fn, {takes_dynamic_array_name ? OpKind::GenerateField : OpKind::GenerateGroup});
}

void register_static(py::handle fn, bool pure) { register_op(fn, {pure ? OpKind::StaticPure : OpKind::StaticImpure}); }

void register_static(py::handle fn, PurityTest pure_for) { register_op(fn, {OpKind::StaticImpure, pure_for}); }

py::object describe_node(py::handle node, py::handle name) {
    const Texts& t = texts();
    const OpKind* kind = registered_op(node, t.generate_entity_type.ptr());
    if (kind && (*kind == OpKind::StaticPure || *kind == OpKind::StaticImpure)) {
        PyObject* values[2] = {node.ptr(), name.ptr()};
        return kt::call_body(kt::find_in_mro(Py_TYPE(node.ptr()), t.generate_entity_type.ptr()), values, 2);
    }
    return call_method(node, t.generate_entity_type.ptr(), {name}, 1, nullptr);
}

py::object generate_node(py::handle node, py::handle name, py::handle params, const GenContext& ctx,
                         py::handle dan) {
    const Texts& t = texts();
    const OpKind* kind = registered_op(node, t.generate.ptr());
    if (kind && *kind == OpKind::GenerateField) {
        PyObject* values[7] = {node.ptr(), name.ptr(), params.ptr(), ctx.entity_id.ptr(), ctx.entity_name.ptr(),
                               ctx.workspace_id.ptr(), dan ? dan.ptr() : Py_None};
        return kt::call_body(kt::find_in_mro(Py_TYPE(node.ptr()), t.generate.ptr()), values, 7);
    }
    if (kind && *kind == OpKind::GenerateGroup && !dan) {
        PyObject* values[6] = {node.ptr(), name.ptr(), params.ptr(), ctx.entity_id.ptr(), ctx.entity_name.ptr(),
                               ctx.workspace_id.ptr()};
        return kt::call_body(kt::find_in_mro(Py_TYPE(node.ptr()), t.generate.ptr()), values, 6);
    }
    if (dan)
        return call_method(node, t.generate.ptr(), {name, params, ctx.entity_id, ctx.entity_name, ctx.workspace_id, dan},
                           2, t.kw_context_dan.ptr());
    return call_method(node, t.generate.ptr(), {name, params, ctx.entity_id, ctx.entity_name, ctx.workspace_id}, 2,
                       t.kw_context.ptr());
}

bool generated_purely(py::handle node) {
    const Texts& t = texts();
    const OpKind* gen = registered_op(node, t.generate.ptr());
    if (!gen || *gen != OpKind::GenerateField) return false;
    const Op* stat = registered_entry(node, t.generate_entity_type.ptr());
    if (!stat) return false;
    if (stat->kind == OpKind::StaticPure) return true;
    return stat->kind == OpKind::StaticImpure && stat->pure_for && stat->pure_for(node);
}

py::object constraint_record(const char* origin, py::handle exc) {
    const Texts& t = texts();
    py::dict rec;
    set_item(rec, t.origin, py::str(origin));
    if (is_user_error(exc)) {
        set_item(rec, t.message, py::str(exc));
    } else {
        set_item(rec, t.message, Py_None);
    }
    return rec;
}

py::object exception_entry(py::handle label, py::handle path, py::handle message) {
    const Texts& t = texts();
    py::dict e;
    set_item(e, t.label, label);
    set_item(e, t.parametrization_path, path);
    set_item(e, t.message, message);
    return e;
}

// Through the module global `logger`, read when the error is logged, as the module's code names it.
void log_caught(py::handle exc) {
    nodes::global("logger").attr("exception")("", py::arg("exc_info") = exc);
}

py::object call_app_callback(py::handle cb, py::handle params, const GenContext& ctx) {
    PyObject* stack[5] = {nullptr, params.ptr(), ctx.entity_id.ptr(), ctx.entity_name.ptr(), ctx.workspace_id.ptr()};
    PyObject* r = PyObject_Vectorcall(cb.ptr(), stack + 1, 0 | PY_VECTORCALL_ARGUMENTS_OFFSET, texts().kw_callback.ptr());
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
}

bool accepts_var_kwargs(py::handle cb) {
    static PyObject* const name = PyUnicode_InternFromString("signature");
    PyObject* text = PyObject_Str(module_global(name)(cb).ptr());
    if (!text) throw py::error_already_set();
    static PyObject* const marker = PyUnicode_InternFromString("**kwargs");
    const int found = PyUnicode_Contains(text, marker);
    Py_DECREF(text);
    if (found < 0) throw py::error_already_set();
    return found == 1;
}

bool is_callable(py::handle obj) { return PyCallable_Check(obj.ptr()) != 0; }

bool exact_type(py::handle obj, PyTypeObject* type) { return Py_TYPE(obj.ptr()) == type; }

std::string text_of(py::handle obj) { return py::str(obj).cast<std::string>(); }

bool is_user_error(py::handle exc) {
    const int r = PyObject_IsInstance(exc.ptr(), user_error().ptr());
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

void check_max_length(py::handle value, const char* argument, const std::string& kind, py::handle label,
                      long limit) {
    if (value.is_none()) return;
    const Py_ssize_t len = PyObject_Length(value.ptr());
    if (len < 0) throw py::error_already_set();
    if (len > limit)
        kt::raise_value_error(std::string("The '") + argument + "' in " + kind + " '" + text_of(label) +
                              "' exceeds the maximum number of characters (" + std::to_string(len) + " / " +
                              std::to_string(limit) + ")");
}

void check_callback(py::handle cb, const std::string& before, const std::string& after) {
    if (!is_callable(cb)) return;
    if (accepts_var_kwargs(cb)) return;
    kt::raise_type_error(before + text_of(cb.attr("__name__")) + after);
}

void check_field_callback(py::handle cb, py::handle label) {
    check_callback(cb, "Signature of callback function '",
                   "' in field '" + text_of(label) + "' should be of format func(..., **kwargs)");
}

}  // namespace kalvos::parametrization

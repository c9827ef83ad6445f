// The native callable type. It is a plain C-API heap type rather than a pybind11 class so that it
// can use vectorcall, the method-descriptor flag (no bound-method object on `obj.meth()`), a real
// instance __dict__ and garbage-collector support for the defaults and attributes it holds.
#include "kt/function.hpp"

#include "kt/detail/shutdown.hpp"
#include "kt/recursion.hpp"

#include <structmember.h>

#include <array>
#include <cstring>
#include <string_view>

namespace kt {

// Turns a declaration table of parameters and a C++ body into a Python callable. make_function
// checks the table, counts its parameter kinds into a Spec, creates the object, fills in its
// Python metadata and attaches the Spec last. A Python call enters function_vectorcall, which has
// bind put one value per parameter into a slot array, hands the slots to the body through
// run_body, and then drops the slot references. call_body is the direct route from C++: the caller
// supplies the finished slots and no binding takes place. Binding reads the Spec and not the
// Python-visible attributes.
Param arg(std::string name) { return Param{std::move(name), Kind::PositionalOrKeyword, {}, {}}; }
Param arg(std::string name, py::object d) {
    return Param{std::move(name), Kind::PositionalOrKeyword, std::move(d), {}};
}
Param posonly(std::string name) { return Param{std::move(name), Kind::PositionalOnly, {}, {}}; }
Param posonly(std::string name, py::object d) {
    return Param{std::move(name), Kind::PositionalOnly, std::move(d), {}};
}
Param kwonly(std::string name) { return Param{std::move(name), Kind::KeywordOnly, {}, {}}; }
Param kwonly(std::string name, py::object d) {
    return Param{std::move(name), Kind::KeywordOnly, std::move(d), {}};
}
Param varargs(std::string name) { return Param{std::move(name), Kind::VarPositional, {}, {}}; }
Param varkw(std::string name) { return Param{std::move(name), Kind::VarKeyword, {}, {}}; }

namespace {

// The parsed declaration, shared by the function object and never changed after creation.
struct Spec {
    // The position of a parameter in decl.params is also its index in `names`, in the slot array
    // and in the `given` flags.
    FunctionDecl decl;
    std::vector<py::object> names;  // interned parameter names
    py::object qualname;            // for error texts
    // For (a, /, b, c=1, *, d) this is 3, with n_posonly 1 and n_pos_defaults 1.
    size_t n_positional = 0;        // positional-only + positional-or-keyword
    size_t n_posonly = 0;
    size_t n_pos_defaults = 0;      // trailing positional parameters with defaults
    // Slot index of the parameter that collects surplus positionals, or -1 when none is declared;
    // varkw_slot works the same way for keywords.
    long varargs_slot = -1;
    long varkw_slot = -1;
};

// Owns its Spec through a raw pointer that function_dealloc deletes. The pointer is null while
// make_function is still building the object.
struct FunctionObject {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    PyObject* dict;
    Spec* spec;
};

PyTypeObject* g_type = nullptr;

// `text` is null when making it failed (a keyword name whose str() raises). Then, as the
// interpreter's own error formatting does, 3.12 and later raise what failed and 3.11 a bare TypeError.
[[noreturn]] void throw_type_error(PyObject* text) {
#if PY_VERSION_HEX >= 0x030C0000
    if (!text) throw py::error_already_set();
#endif
    // PyErr_SetObject takes its own reference, so the one handed in is dropped afterwards.
    PyErr_SetObject(PyExc_TypeError, text);
    Py_XDECREF(text);
    throw py::error_already_set();
}

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'" as the interpreter words missing arguments.
std::string join_names(const std::vector<std::string>& names) {
    auto q = [](const std::string& n) { return "'" + n + "'"; };
    if (names.size() == 1) return q(names[0]);
    if (names.size() == 2) return q(names[0]) + " and " + q(names[1]);
    std::string out;
    // Callers pass at least one name, so three or more are left here. For a, b, c the loop runs
    // once and yields "'a', "; the return adds "'b', and 'c'".
    for (size_t i = 0; i + 2 < names.size(); ++i) out += q(names[i]) + ", ";
    return out + q(names[names.size() - 2]) + ", and " + q(names.back());
}

// `kind` is the word put before "argument": with "positional" and the names a and b the text ends
// in "missing 2 required positional arguments: 'a' and 'b'".
[[noreturn]] void raise_missing(const Spec& s, const char* kind, const std::vector<std::string>& names) {
    throw_type_error(PyUnicode_FromFormat("%U() missing %zd required %s argument%s: %s", s.qualname.ptr(),
                                          static_cast<Py_ssize_t>(names.size()), kind,
                                          names.size() == 1 ? "" : "s", join_names(names).c_str()));
}

// With 3 positional parameters, 1 of them defaulted, and 4 values given: "takes from 2 to 3
// positional arguments but 4 were given". With 1 parameter, 2 values and 1 keyword-only: "takes 1
// positional argument but 2 positional arguments (and 1 keyword-only argument) were given".
[[noreturn]] void raise_too_many_positional(const Spec& s, size_t given, size_t kwonly_given) {
    std::string sig;
    bool plural;
    if (s.n_pos_defaults) {
        sig = "from " + std::to_string(s.n_positional - s.n_pos_defaults) + " to " + std::to_string(s.n_positional);
        plural = true;
    } else {
        sig = std::to_string(s.n_positional);
        plural = s.n_positional != 1;
    }
    std::string kwonly_sig;
    if (kwonly_given) {
        kwonly_sig = std::string(" positional argument") + (given != 1 ? "s" : "") + " (and " +
                     std::to_string(kwonly_given) + " keyword-only argument" + (kwonly_given != 1 ? "s" : "") + ")";
    }
    throw_type_error(PyUnicode_FromFormat("%U() takes %s positional argument%s but %zd%s %s given", s.qualname.ptr(),
                                          sig.c_str(), plural ? "s" : "", static_cast<Py_ssize_t>(given),
                                          kwonly_sig.c_str(), given == 1 && !kwonly_given ? "was" : "were"));
}

// True when the keyword `key` is the parameter name `name` (interned, so usually the same object).
bool same_name(PyObject* key, PyObject* name) {
    if (key == name) return true;
    const int cmp = PyUnicode_Compare(key, name);
    // PyUnicode_Compare returns -1 both for "less than" and for failure; only the pending error
    // tells them apart.
    if (cmp == -1 && PyErr_Occurred()) throw py::error_already_set();
    return cmp == 0;
}

// A keyword that names no parameter of a function without **kwargs. As the interpreter does, the
// first such keyword reports every positional-only parameter passed by keyword anywhere in the call
// (in declaration order), and only when there is none the unknown name itself.
[[noreturn]] void raise_unknown_keyword(const Spec& s, PyObject* kwnames, PyObject* key) {
    py::list posonly;
    // The outer loop runs over the parameters, not the keywords, which gives the declaration
    // order.
    for (size_t i = 0; i < s.n_posonly; ++i)
        for (py::handle kw : py::reinterpret_borrow<py::tuple>(kwnames))
            if (same_name(kw.ptr(), s.names[i].ptr())) posonly.append(kw);
    if (!posonly.empty()) {
        // The names share one pair of quotes: a and b passed by keyword read 'a, b'.
        throw_type_error(PyUnicode_FromFormat("%U() got some positional-only arguments passed as keyword arguments: '%U'",
                                              s.qualname.ptr(), py::str(", ").attr("join")(posonly).ptr()));
    }
    throw_type_error(PyUnicode_FromFormat("%U() got an unexpected keyword argument '%S'", s.qualname.ptr(), key));
}

// Binds one call into `slots` (new references) following the interpreter's own order of checks.
void bind(const Spec& s, PyObject* const* args, size_t nargs, PyObject* kwnames, PyObject** slots,
          unsigned char* given) {
    const size_t n = s.decl.params.size();
    // With 2 positional parameters and 5 values, take is 2 and the other 3 go to the varargs
    // tuple, or to the too-many error further down. Slots must arrive null, as null means "not
    // bound yet" throughout. When a check throws, the slots filled so far stay with the caller,
    // who releases them.
    const size_t take = std::min(nargs, s.n_positional);
    for (size_t i = 0; i < take; ++i) {
        slots[i] = Py_NewRef(args[i]);
        given[i] = 1;
    }
    if (s.varargs_slot >= 0) {
        // Made even when nothing is left over, so that the body gets an empty tuple and not a null
        // slot; `given` still records whether the call supplied anything for it.
        PyObject* rest = PyTuple_New(static_cast<Py_ssize_t>(nargs - take));
        if (!rest) throw py::error_already_set();
        for (size_t i = take; i < nargs; ++i) PyTuple_SET_ITEM(rest, static_cast<Py_ssize_t>(i - take), Py_NewRef(args[i]));
        slots[s.varargs_slot] = rest;
        given[s.varargs_slot] = nargs > take;
    }
    // A borrowed view of the dict: the slot owns it, so a throw further down needs no cleanup
    // here.
    PyObject* extra = nullptr;
    if (s.varkw_slot >= 0) {
        extra = PyDict_New();
        if (!extra) throw py::error_already_set();
        slots[s.varkw_slot] = extra;
    }
    const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t k = 0; k < nkw; ++k) {
        PyObject* key = PyTuple_GET_ITEM(kwnames, k);
        // Vectorcall puts the keyword values right after the positional ones: for f(1, 2, x=3),
        // nargs is 2, kwnames is ('x',) and args[2] is 3.
        PyObject* value = args[nargs + static_cast<size_t>(k)];
        long found = -1;
        // Positional-only parameters are left out of the search, so their names stay free for
        // **kwargs: with (a, /, **kw), f(1, a=2) binds a to 1 and puts 'a': 2 into kw.
        for (size_t i = s.n_posonly; i < n; ++i) {
            const Kind kind = s.decl.params[i].kind;
            // The collecting parameters cannot be addressed by name: a keyword spelled like the
            // *args parameter counts as unknown.
            if (kind != Kind::PositionalOrKeyword && kind != Kind::KeywordOnly) continue;
            PyObject* name = s.names[i].ptr();
            if (same_name(key, name)) {
                found = static_cast<long>(i);
                break;
            }
        }
        if (found < 0) {
            if (extra) {
                if (PyDict_SetItem(extra, key, value) < 0) throw py::error_already_set();
                given[s.varkw_slot] = 1;
                continue;
            }
            raise_unknown_keyword(s, kwnames, key);
        }
        // A filled slot means that a positional value or an earlier keyword took this parameter,
        // as in f(1, a=2) where a comes first.
        if (slots[found]) {
            throw_type_error(PyUnicode_FromFormat("%U() got multiple values for argument '%S'", s.qualname.ptr(), key));
        }
        slots[found] = Py_NewRef(value);
        given[found] = 1;
    }
    // Checked after the keywords so that their errors come first and the keyword-only count is
    // known. Defaults are not filled in yet, so a non-null slot here means the caller passed that
    // argument.
    if (nargs > s.n_positional && s.varargs_slot < 0) {
        size_t kwonly_given = 0;
        for (size_t i = 0; i < n; ++i)
            if (s.decl.params[i].kind == Kind::KeywordOnly && slots[i]) ++kwonly_given;
        raise_too_many_positional(s, nargs, kwonly_given);
    }
    // Has to run before the defaults are filled in, or a null slot would no longer show what the
    // caller left out. Missing positional arguments are reported first, and keyword-only ones only
    // when no positional is missing.
    std::vector<std::string> missing;
    for (size_t i = 0; i < s.n_positional; ++i)
        if (!slots[i] && !s.decl.params[i].has_default()) missing.push_back(s.decl.params[i].name);
    if (!missing.empty()) raise_missing(s, "positional", missing);
    for (size_t i = 0; i < n; ++i)
        if (s.decl.params[i].kind == Kind::KeywordOnly && !slots[i] && !s.decl.params[i].has_default())
            missing.push_back(s.decl.params[i].name);
    if (!missing.empty()) raise_missing(s, "keyword-only", missing);
    // What is still null here has a default, as the checks above threw for the rest and the
    // collecting slots are filled already. `given` stays 0, which lets a body tell a default from
    // the same value passed explicitly.
    for (size_t i = 0; i < n; ++i)
        if (!slots[i]) slots[i] = Py_NewRef(s.decl.params[i].default_value.ptr());
}

// Runs the body, turning C++ exceptions into the pending Python error.
PyObject* run_body(const Spec& s, PyObject* const* slots, const unsigned char* given, size_t n) {
    try {
        py::object result = s.decl.body(slots, given, n);
        return result.release().ptr();
    } catch (py::error_already_set& e) {
        // A null result must come with a pending error, so the caught one is handed back to the
        // interpreter.
        e.restore();
    } catch (abi::__forced_unwind&) {
        throw;  // the thread is being ended: no Python error to make, and it must not be swallowed
    } catch (...) {
        // Through pybind11's translators, so that the exception types modules register (and the
        // standard ones) map to the same Python classes as in pybind11's own functions.
        namespace d = py::detail;
        // Translators local to this module get the exception first, then the shared ones.
        // SystemError is set only when both decline, so the null return still has an error behind
        // it.
        if (!d::apply_exception_translators(d::get_local_internals().registered_exception_translators) &&
            !d::apply_exception_translators(d::get_internals().registered_exception_translators))
            PyErr_SetString(PyExc_SystemError, "Exception escaped from the default exception translator");
    }
    return nullptr;
}

// The vectorcall entry. It owns one reference per filled slot and releases them on success and
// failure alike. CallScope is declared first, so it is also destroyed last, after the recursion
// level is given back.
PyObject* function_vectorcall(PyObject* self, PyObject* const* args, size_t nargsf, PyObject* kwnames) {
    // First: at exit a thread parks here, before it holds anything.
    const detail::CallScope in_call;
    // A kit function takes a level of recursion as a Python function does: walks that recurse through
    // kit functions (nested forms, key paths named by the module) end in RecursionError.
    const RecursionGuard level(" while calling a Python object", RecursionGuard::no_throw);
    // The caller is C code, which a C++ exception must not cross, so the guard is asked not to
    // throw and is tested instead.
    if (!level.entered()) return nullptr;
    const Spec& s = *reinterpret_cast<FunctionObject*>(self)->spec;
    const size_t n = s.decl.params.size();
    // Up to 24 parameters need no heap allocation for the slots; from 25 on the vectors take over.
    // Both start zeroed because bind reads null as unbound.
    std::array<PyObject*, 24> small_slots{};
    std::array<unsigned char, 24> small_given{};
    std::vector<PyObject*> big_slots;
    std::vector<unsigned char> big_given;
    PyObject** slots = small_slots.data();
    unsigned char* given = small_given.data();
    if (n > small_slots.size()) {
        big_slots.assign(n, nullptr);
        big_given.assign(n, 0);
        slots = big_slots.data();
        given = big_given.data();
    }
    PyObject* result = nullptr;
    try {
        // PyVectorcall_NARGS strips the flag bit that the interpreter may set in nargsf; the raw
        // value is not a usable count.
        bind(s, args, PyVectorcall_NARGS(nargsf), kwnames, slots, given);
        result = run_body(s, slots, given, n);
    } catch (py::error_already_set& e) {
        e.restore();
    }
    // After a failed bind some slots may still be null, hence the XDECREF.
    for (size_t i = 0; i < n; ++i) Py_XDECREF(slots[i]);
    return result;
}

// Serves plain attribute reads such as `m = obj.meth`. Access through the class passes a null
// instance and gives the function itself; otherwise a bound method is made.
PyObject* function_get(PyObject* self, PyObject* instance, PyObject*) {
    if (instance == nullptr || instance == Py_None) return Py_NewRef(self);
    return PyMethod_New(self, instance);
}

// Uses the qualname fixed at creation, so assigning __qualname__ from Python changes neither this
// text nor the call errors.
PyObject* function_repr(PyObject* self) {
    const Spec& s = *reinterpret_cast<FunctionObject*>(self)->spec;
    return PyUnicode_FromFormat("<function %U at %p>", s.qualname.ptr(), self);
}

int function_traverse(PyObject* self, visitproc visit, void* arg) {
    auto* f = reinterpret_cast<FunctionObject*>(self);
    Py_VISIT(f->dict);
    // An instance of a heap type owns a reference to its type, which function_dealloc gives back,
    // so the collector must be told of it.
    Py_VISIT(Py_TYPE(self));
    return 0;
}

// Leaves the Spec alone, so a function reached while a cycle is being taken apart can still be
// called.
int function_clear(PyObject* self) {
    Py_CLEAR(reinterpret_cast<FunctionObject*>(self)->dict);
    return 0;
}

// Untracking comes first so that the collector cannot visit a half-destroyed object. The type is
// read before tp_free releases the memory and is dropped last, since tp_free is reached through
// it. The Spec may be null if make_function threw midway; delete accepts that.
void function_dealloc(PyObject* self) {
    PyObject_GC_UnTrack(self);
    auto* f = reinterpret_cast<FunctionObject*>(self);
    Py_CLEAR(f->dict);
    delete f->spec;  // releases the declaration's py::objects, under the GIL
    PyTypeObject* tp = Py_TYPE(self);
    tp->tp_free(self);
    Py_DECREF(tp);
}

// PyType_FromSpec recognizes these two special names and copies the offsets into the type. Without
// them instances would have no attribute dict and the interpreter would not find the vectorcall
// pointer.
PyMemberDef function_members[] = {
    {const_cast<char*>("__dictoffset__"), T_PYSSIZET, offsetof(FunctionObject, dict), READONLY, nullptr},
    {const_cast<char*>("__vectorcalloffset__"), T_PYSSIZET, offsetof(FunctionObject, vectorcall), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr}};

// Must outlive the type, whose descriptors keep pointing into this table.
PyGetSetDef function_getset[] = {
    {const_cast<char*>("__dict__"), PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

// Returns a new reference. PyVectorcall_Call as tp_call sends calls made with a tuple and dict
// through the same function_vectorcall.
PyTypeObject* create_type() {
    PyType_Slot slots[] = {
        {Py_tp_call, reinterpret_cast<void*>(PyVectorcall_Call)},
        {Py_tp_descr_get, reinterpret_cast<void*>(function_get)},
        {Py_tp_repr, reinterpret_cast<void*>(function_repr)},
        {Py_tp_traverse, reinterpret_cast<void*>(function_traverse)},
        {Py_tp_clear, reinterpret_cast<void*>(function_clear)},
        {Py_tp_dealloc, reinterpret_cast<void*>(function_dealloc)},
        {Py_tp_members, function_members},
        {Py_tp_getset, function_getset},
        {0, nullptr}};
    PyType_Spec spec{"kalvos._native_function", sizeof(FunctionObject), 0,
                     // Only make_function creates instances: one made from Python would have no declaration.
                     Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL | Py_TPFLAGS_METHOD_DESCRIPTOR |
                         Py_TPFLAGS_DISALLOW_INSTANTIATION,
                     slots};
    PyObject* type = PyType_FromSpec(&spec);
    if (!type) throw py::error_already_set();
    return reinterpret_cast<PyTypeObject*>(type);
}

py::object inspect_kind(py::module_& inspect, Kind kind) {
    py::object P = inspect.attr("Parameter");
    switch (kind) {
        case Kind::PositionalOnly: return P.attr("POSITIONAL_ONLY");
        case Kind::PositionalOrKeyword: return P.attr("POSITIONAL_OR_KEYWORD");
        case Kind::VarPositional: return P.attr("VAR_POSITIONAL");
        case Kind::KeywordOnly: return P.attr("KEYWORD_ONLY");
        case Kind::VarKeyword: return P.attr("VAR_KEYWORD");
    }
    return py::none();
}

// "Form.save" gives "save"; a name without a dot comes back whole.
std::string last_component(const std::string& qualname) {
    const auto dot = qualname.rfind('.');
    return dot == std::string::npos ? qualname : qualname.substr(dot + 1);
}

}  // namespace

// Creates the type on first use, with the GIL held, and returns a borrowed handle. If creation
// throws, g_type stays null and the next call tries again.
py::handle function_type() {
    if (!g_type) g_type = create_type();  // lives for the process: never released
    return reinterpret_cast<PyObject*>(g_type);
}

// An exact type match is enough because the type lacks the base-type flag and so cannot be
// subclassed. Before the first function exists the answer is false.
bool is_function(py::handle obj) { return g_type && Py_TYPE(obj.ptr()) == g_type; }

// The cast is unchecked: `fn` must be one for which is_function holds.
size_t parameter_count(py::handle fn) { return reinterpret_cast<FunctionObject*>(fn.ptr())->spec->decl.params.size(); }

py::object make_function(FunctionDecl decl) {
    decl.body.check_against(decl.qualname, decl.params);
    auto spec = std::make_unique<Spec>();
    spec->qualname = py::str(decl.qualname);
    Kind last = Kind::PositionalOnly;
    bool seen_default = false;
    for (size_t i = 0; i < decl.params.size(); ++i) {
        const Param& p = decl.params[i];
        // Relies on the enumerators of Kind standing in signature order. Equal neighbours pass, so
        // (a, b) is fine, while a positional parameter after a keyword-only one throws.
        if (p.kind < last) throw std::logic_error(decl.qualname + ": parameter '" + p.name + "' out of order");
        last = p.kind;
        spec->names.push_back(py::reinterpret_steal<py::object>(PyUnicode_InternFromString(p.name.c_str())));
        switch (p.kind) {
            case Kind::PositionalOnly:
                // A positional-only parameter counts in both totals, hence the fallthrough.
                ++spec->n_posonly;
                [[fallthrough]];
            case Kind::PositionalOrKeyword:
                ++spec->n_positional;
                if (p.has_default()) {
                    // (a, b=1, c) is rejected, so the defaulted positionals form one trailing run,
                    // and n_positional - n_pos_defaults is the smallest accepted count.
                    // Keyword-only parameters may mix freely.
                    seen_default = true;
                    ++spec->n_pos_defaults;
                } else if (seen_default) {
                    throw std::logic_error(decl.qualname + ": non-default parameter '" + p.name + "' follows a default");
                }
                break;
            case Kind::VarPositional: spec->varargs_slot = static_cast<long>(i); break;
            case Kind::VarKeyword: spec->varkw_slot = static_cast<long>(i); break;
            case Kind::KeywordOnly: break;
        }
    }

    py::handle type = function_type();
    auto* self = PyObject_GC_New(FunctionObject, reinterpret_cast<PyTypeObject*>(type.ptr()));
    if (!self) throw py::error_already_set();
    self->vectorcall = function_vectorcall;
    // PyObject_GC_New leaves these fields uninitialized. They must be null before tracking, as the
    // collector may traverse the object from then on, and deallocation reads both.
    self->dict = nullptr;
    self->spec = nullptr;
    PyObject_GC_Track(self);
    // From here `fn` owns the object, so an exception below deallocates it, while the unique_ptr
    // still frees the Spec.
    py::object fn = py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(self));

    // The Python-visible metadata, derived once from the declaration table.
    py::module_ inspect = py::module_::import("inspect");
    py::object Parameter = inspect.attr("Parameter");
    py::object empty = Parameter.attr("empty");
    py::list parameters;
    py::list pos_defaults;
    py::dict kw_defaults;
    py::dict annotations;
    // For (a, b=1, *, c=2) this leads to __defaults__ (1,) and __kwdefaults__ {'c': 2}. They are
    // for introspection: assigning to them later does not change what bind fills in.
    for (const Param& p : decl.params) {
        py::dict kwargs;
        if (p.has_default()) kwargs["default"] = p.default_value;
        if (!p.annotation.empty()) {
            kwargs["annotation"] = py::str(p.annotation);
            annotations[py::str(p.name)] = py::str(p.annotation);
        }
        parameters.append(Parameter(py::str(p.name), inspect_kind(inspect, p.kind), **kwargs));
        if (p.has_default() && p.kind <= Kind::PositionalOrKeyword) pos_defaults.append(p.default_value);
        if (p.has_default() && p.kind == Kind::KeywordOnly) kw_defaults[py::str(p.name)] = p.default_value;
    }
    py::dict sig_kwargs;
    if (!decl.returns.empty()) {
        sig_kwargs["return_annotation"] = py::str(decl.returns);
        annotations["return"] = py::str(decl.returns);
    }
    fn.attr("__signature__") = inspect.attr("Signature")(parameters, **sig_kwargs);
    // None stands for "no defaults", as on a Python function. The casts give both branches of the
    // conditional one type.
    fn.attr("__defaults__") = pos_defaults.empty() ? py::object(py::none()) : py::object(py::tuple(pos_defaults));
    fn.attr("__kwdefaults__") = kw_defaults.empty() ? py::object(py::none()) : py::object(kw_defaults);
    fn.attr("__annotations__") = annotations;
    fn.attr("__name__") = py::str(last_component(decl.qualname));
    fn.attr("__qualname__") = py::str(decl.qualname);
    fn.attr("__module__") = py::str(decl.module);
    fn.attr("__doc__") = decl.doc.empty() ? py::object(py::none()) : py::object(py::str(decl.doc));
    // The abc module treats a missing attribute as false, so it is set only when true.
    if (decl.abstract) fn.attr("__isabstractmethod__") = py::bool_(true);

    // Comes last because everything above still reads `decl`. Until the Spec is attached the
    // object cannot be called, and it has not been handed out yet.
    spec->decl = std::move(decl);
    self->spec = spec.release();
    return fn;
}

// `values` holds one entry per declared parameter, in slot order, with a tuple and a dict in the
// collecting slots; defaults are not filled in and each entry counts as given. The references stay
// the caller's. More than 24 values are refused, as there is no heap fallback here. Exceptions
// from the body reach the C++ caller unconverted.
py::object call_body(py::handle fn, PyObject* const* values, size_t count) {
    const Spec& s = *reinterpret_cast<FunctionObject*>(fn.ptr())->spec;
    std::array<unsigned char, 24> given{};
    given.fill(1);
    if (count != s.decl.params.size() || count > given.size())
        throw std::logic_error(s.decl.qualname + ": direct call with the wrong number of values");
    // A direct call stands for a call of the function: it takes its level of recursion too.
    const RecursionGuard level(" while calling a Python object");
    return s.decl.body(values, given.data(), count);
}

void Body::check_against(const std::string& qualname, const std::vector<Param>& params) const {
    if (!call_) throw std::logic_error(qualname + ": no body");
    // Such a body takes the slots as a whole, so there are no separate parameter types to compare.
    if (forwards_all_) return;
    if (types_.size() != params.size())
        throw std::logic_error(qualname + ": the body takes " + std::to_string(types_.size()) +
                               " parameters for the " + std::to_string(params.size()) + " declared");
    for (size_t i = 0; i < params.size(); ++i) {
        const Kind kind = params[i].kind;
        // Mirrors what bind stores: (a, *rest, **kw) needs Value, Tuple, Dict. make_function runs
        // this check, so a mismatch shows up when the function is made and not at a call.
        const detail::SlotType want = kind == Kind::VarPositional ? detail::SlotType::Tuple
                                      : kind == Kind::VarKeyword  ? detail::SlotType::Dict
                                                                  : detail::SlotType::Value;
        if (types_[i] != want)
            throw std::logic_error(qualname + ": the body's parameter for '" + params[i].name +
                                   "' must be " +
                                   (want == detail::SlotType::Tuple  ? "py::tuple"
                                    : want == detail::SlotType::Dict ? "py::dict"
                                                                     : "py::handle or kt::Given"));
    }
}

}  // namespace kt

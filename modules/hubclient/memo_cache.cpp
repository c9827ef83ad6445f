// The memo cache of the client's reads: keys are the MD5 of a sorted-keys JSON text of the call, so
// they have a fixed length however large the arguments; entries live in _Context.api_local_cache,
// ten at most, first in first out.
#include "hubclient_module.hpp"

#include "kalvos/text/digest.hpp"
#include "kt/json.hpp"


namespace kalvos::hubclient {

namespace {

// The key of one call: {"api_instance", "args", "kwargs", "name"} written in sorted order.
std::string memo_key(py::handle name, py::handle self_dict, PyObject* const* args, Py_ssize_t nargs,
                     py::handle kwargs) {
    py::tuple positional(nargs);
    for (Py_ssize_t i = 0; i < nargs; ++i) positional[static_cast<size_t>(i)] = py::handle(args[i]);
    py::dict call;
    kt::put(call, "api_instance", self_dict);
    kt::put(call, "args", positional);
    kt::put(call, "kwargs", kwargs);
    kt::put(call, "name", name);
    return "api-memoize-" + kalvos::text::md5_hex(kt::json_dumps(call, /*sort_keys=*/true));
}

std::string key_of_call(py::handle fun, py::tuple args, py::handle kwargs) {
    if (PyTuple_GET_SIZE(args.ptr()) < 1) throw py::index_error("tuple index out of range");
    py::object name = kt::get(fun, "__name__");
    py::object self_dict = kt::get(args[0], "__dict__");
    return memo_key(name, self_dict, &PyTuple_GET_ITEM(args.ptr(), 1), PyTuple_GET_SIZE(args.ptr()) - 1, kwargs);
}

bool is_type_error(py::error_already_set& e) { return e.matches(PyExc_TypeError); }

// The stored result under `key` (borrowed through `out`), or false.
bool lookup(py::handle cache, const py::str& key, py::object& out) {
    PyObject* found = PyObject_GetItem(cache.ptr(), key.ptr());
    if (found) {
        out = py::reinterpret_steal<py::object>(found);
        return true;
    }
    if (!PyErr_ExceptionMatches(PyExc_KeyError)) throw py::error_already_set();
    PyErr_Clear();
    return false;
}

py::object memoized_call(py::handle fun, py::handle cache, py::tuple args, py::dict kwargs) {
    std::string key_text;
    try {
        key_text = key_of_call(fun, args, kwargs);
    } catch (py::error_already_set& e) {
        if (!is_type_error(e)) throw;
        // No JSON form: served uncached.
        return kt::steal(PyObject_Call(fun.ptr(), args.ptr(), kwargs.ptr()));
    }
    py::str key(key_text);
    py::object hit;
    if (lookup(cache, key, hit)) return hit;
    PyObject* include = kt::item(kwargs, "include_params");
    if (include == Py_False) {
        // A result with the parameters serves a call without them.
        py::dict with_params = kwargs.attr("copy")();
        kt::put(with_params, "include_params", Py_True);
        std::string other;
        bool made = true;
        try {
            other = key_of_call(fun, args, with_params);
        } catch (py::error_already_set& e) {
            if (!is_type_error(e)) throw;
            made = false;
        }
        if (made && lookup(cache, py::str(other), hit)) return hit;
    }
    py::object result = kt::steal(PyObject_Call(fun.ptr(), args.ptr(), kwargs.ptr()));
    kt::check(PyObject_SetItem(cache.ptr(), key.ptr(), result.ptr()));
    if (kt::check(static_cast<int>(PyObject_Size(cache.ptr()))) > 10) cache.attr("popitem")(py::arg("last") = false);
    return result;
}

py::object make_wrapper(py::handle fun) {
    py::object cache = kt::get(global("_Context"), "api_local_cache");  // bound once, for the process
    py::object f = py::reinterpret_borrow<py::object>(fun);
    py::object wrapper = module_function(
        "_memoize.<locals>.wrapped_fun", {kt::varargs("args").ann("Any"), kt::varkw("kwargs").ann("Any")},
        [f, cache](py::tuple args, py::dict kwargs) { return memoized_call(f, cache, args, kwargs); }, "Any");
    // Introspection (help, signature) shows the wrapped method.
    kt::set(wrapper, "__wrapped__", fun);
    // Kit functions carry their signature; a plain function's is found through __wrapped__.
    if (py::hasattr(fun, "__signature__")) kt::set(wrapper, "__signature__", kt::get(fun, "__signature__"));
    else kt::set(wrapper, "__signature__", py::none());
    py::object doc = kt::get(fun, "__doc__");
    kt::set(wrapper, "__doc__", doc);
    return wrapper;
}

}  // namespace

py::object module_function(const std::string& qualname, std::vector<kt::Param> params, kt::Body body,
                           std::string returns, std::string doc) {
    return kt::make_function(kt::FunctionDecl{kModule, qualname, std::move(params), std::move(body),
                                              std::move(returns), std::move(doc)});
}

void memoize_method(kt::ClassBuilder& b, const char* name) {
    py::dict& body = b.namespace_dict();
    py::object method = body[py::str(name)];
    body[py::str(name)] = global("_memoize")(method);
}

void declare_memo_functions(py::module_& m) {
    m.attr("_serialize_target") = module_function(
        "_serialize_target", {kt::arg("fun").ann("Callable"), kt::arg("args").ann("tuple"), kt::arg("kwargs").ann("dict")},
        [](py::handle fun, py::handle args, py::handle kwargs) {
            if (!PyTuple_Check(args.ptr())) kt::raise_type_error("args must be a tuple, not " + kt::type_name(args));
            return key_of_call(fun, py::reinterpret_borrow<py::tuple>(args), kwargs);
        },
        "str",
        "The memo key of one call of an _API method. Unlike a general memo key it leaves out the function's "
        "module path and adds the client's attributes as `api_instance`.");
    m.attr("_memoize") = module_function(
        "_memoize", {kt::arg("fun").ann("Callable")}, [](py::handle fun) { return make_wrapper(fun); }, "Callable",
        "Caches the results of an _API method in memory for the duration of a job, also results that cannot be "
        "serialised.\n\nKeys differ with the way arguments are passed: f(1, y=2) and f(x=1, y=2) are two "
        "entries, so decorated methods should take keyword-only arguments.");
}

}  // namespace kalvos::hubclient

// The memo cache of the client's reads: keys are the MD5 of a sorted-keys JSON text of the call, so
// they have a fixed length however large the arguments; entries live in _Context.api_local_cache,
// ten at most, first in first out.
#include "hubclient_module.hpp"

#include "kalvos/text/digest.hpp"

#include <algorithm>
#include <unordered_set>

namespace kalvos::hubclient {

namespace {

// The text json.dumps(value, sort_keys=True) gives (default separators, ASCII only).
class KeyWriter {
public:
    std::string out;

    void value(PyObject* o) {
        if (o == Py_None) {
            out += "null";
        } else if (o == Py_True) {
            out += "true";
        } else if (o == Py_False) {
            out += "false";
        } else if (PyUnicode_Check(o)) {
            string(o);
        } else if (PyLong_Check(o)) {
            out += repr_with(reinterpret_cast<PyObject*>(&PyLong_Type), o);
        } else if (PyFloat_Check(o)) {
            floating(o);
        } else if (PyList_Check(o) || PyTuple_Check(o)) {
            nested(o, [&] { array(o); });
        } else if (PyDict_Check(o)) {
            nested(o, [&] { object(o); });
        } else {
            PyErr_Format(PyExc_TypeError, "Object of type %s is not JSON serializable", Py_TYPE(o)->tp_name);
            throw py::error_already_set();
        }
    }

private:
    std::unordered_set<PyObject*> open_;

    template <class F>
    void nested(PyObject* o, F write) {
        if (!open_.insert(o).second) throw py::value_error("Circular reference detected");
        // Deep nesting raises RecursionError, as json does, instead of overflowing the stack.
        if (Py_EnterRecursiveCall(" while encoding a JSON object")) throw py::error_already_set();
        try {
            write();
        } catch (...) {
            Py_LeaveRecursiveCall();
            throw;
        }
        Py_LeaveRecursiveCall();
        open_.erase(o);
    }

    static std::string repr_with(PyObject* type, PyObject* o) {
        // int.__repr__ / float.__repr__ of the value itself, as json does for subclasses (enums).
        py::object text = kt::steal(reinterpret_cast<PyTypeObject*>(type)->tp_repr(o));
        return text.cast<std::string>();
    }

    void floating(PyObject* o) {
        double d = PyFloat_AS_DOUBLE(o);
        if (d != d) out += "NaN";
        else if (d == std::numeric_limits<double>::infinity()) out += "Infinity";
        else if (d == -std::numeric_limits<double>::infinity()) out += "-Infinity";
        else out += repr_with(reinterpret_cast<PyObject*>(&PyFloat_Type), o);
    }

    void hex4(unsigned v) {
        static const char* hex = "0123456789abcdef";
        out += "\\u";
        for (int s = 12; s >= 0; s -= 4) out += hex[(v >> s) & 15];
    }

    void string(PyObject* o) {
        Py_ssize_t n = PyUnicode_GET_LENGTH(o);
        int kind = PyUnicode_KIND(o);
        const void* data = PyUnicode_DATA(o);
        out += '"';
        for (Py_ssize_t i = 0; i < n; ++i) {
            Py_UCS4 c = PyUnicode_READ(kind, data, i);
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                default:
                    if (c < 0x20 || c > 0x7e) {
                        if (c > 0xffff) {
                            c -= 0x10000;
                            hex4(0xd800 | (c >> 10));
                            hex4(0xdc00 | (c & 0x3ff));
                        } else {
                            hex4(c);
                        }
                    } else {
                        out += static_cast<char>(c);
                    }
            }
        }
        out += '"';
    }

    void array(PyObject* o) {
        py::object seq = kt::steal(PySequence_Fast(o, "not a sequence"));
        Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.ptr());
        PyObject** items = PySequence_Fast_ITEMS(seq.ptr());
        out += '[';
        for (Py_ssize_t i = 0; i < n; ++i) {
            if (i) out += ", ";
            value(items[i]);
        }
        out += ']';
    }

    // A key's text as json writes it; other key types are refused as json refuses them.
    std::string key_text(PyObject* k) {
        if (PyUnicode_Check(k)) return {};
        if (k == Py_True) return "true";
        if (k == Py_False) return "false";
        if (k == Py_None) return "null";
        if (PyLong_Check(k)) return repr_with(reinterpret_cast<PyObject*>(&PyLong_Type), k);
        if (PyFloat_Check(k)) {
            KeyWriter w;
            w.floating(k);
            return w.out;
        }
        PyErr_Format(PyExc_TypeError, "keys must be str, int, float, bool or None, not %s", Py_TYPE(k)->tp_name);
        throw py::error_already_set();
    }

    void object(PyObject* o) {
        // sorted(d.items()) compares the keys themselves: mixed key types raise TypeError, as in json.
        py::object keys = kt::steal(PyDict_Keys(o));
        kt::check(PyList_Sort(keys.ptr()));
        Py_ssize_t n = PyList_GET_SIZE(keys.ptr());
        out += '{';
        for (Py_ssize_t i = 0; i < n; ++i) {
            PyObject* k = PyList_GET_ITEM(keys.ptr(), i);
            if (i) out += ", ";
            if (PyUnicode_Check(k)) {
                string(k);
            } else {
                out += '"';
                out += key_text(k);
                out += '"';
            }
            out += ": ";
            PyObject* v = PyDict_GetItemWithError(o, k);  // borrowed
            if (!v) {
                if (PyErr_Occurred()) throw py::error_already_set();
                throw py::key_error("dictionary changed while its key was made");
            }
            value(v);
        }
        out += '}';
    }
};

// The key of one call: {"api_instance", "args", "kwargs", "name"} written in sorted order.
std::string memo_key(py::handle name, py::handle self_dict, PyObject* const* args, Py_ssize_t nargs,
                     py::handle kwargs) {
    KeyWriter w;
    w.out.reserve(256);
    w.out += "{\"api_instance\": ";
    w.value(self_dict.ptr());
    w.out += ", \"args\": [";
    for (Py_ssize_t i = 0; i < nargs; ++i) {
        if (i) w.out += ", ";
        w.value(args[i]);
    }
    w.out += "], \"kwargs\": ";
    w.value(kwargs.ptr());
    w.out += ", \"name\": ";
    w.value(name.ptr());
    w.out += '}';
    return "api-memoize-" + kalvos::text::md5_hex(w.out);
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

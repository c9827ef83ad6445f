// The memo cache of the client's reads: keys are the MD5 of a sorted-keys JSON text of the call, so
// they have a fixed length however large the arguments; entries live in _Context.api_local_cache,
// ten at most, first in first out.
#include "hubclient_module.hpp"

#include "kalvos/text/digest.hpp"
#include "kt/json.hpp"

#include <array>
#include <cstring>
#include <memory>
#include <vector>


namespace kalvos::hubclient {

namespace {

using kalvos::text::Md5;

// A call's key is the same as long as its name, arguments and client attributes write the same text.
// Writing them and hashing the text is most of what a key costs, while a job repeats the same few calls
// with the same client. So a key is kept with a picture of what it was made from: the kinds and sizes of
// the containers, in the order they are written, and the leaves themselves, held. Values that match a
// picture write the same text, so the kept key serves; a changed value, entry or nested container (app
// code may change a client's headers in place) fails the match and the key is made again. Only plain
// values are pictured (exact dict, list, tuple, str, int, float, bool, None): their text depends on
// nothing but themselves, and neither writing nor matching them runs app code.
class Picture {
public:
    // Adds `o` with everything in it; false when it holds anything else, or too much to be worth keeping.
    bool add(PyObject* o) { return add(o, 0); }
    // Adds the sequence of `n` items as a tuple.
    bool add_items(PyObject* const* items, Py_ssize_t n) {
        nodes_.push_back({Kind::Tuple, n, {}});
        for (Py_ssize_t i = 0; i < n; ++i)
            if (!add(items[i], 1)) return false;
        return true;
    }

    // The same steps in the order the picture was taken, then done().
    bool match(PyObject* o, std::size_t& at) const {
        if (at >= nodes_.size()) return false;
        const Node& node = nodes_[at++];
        switch (node.kind) {
            case Kind::Leaf:
                return same_leaf(node.leaf.ptr(), o);
            case Kind::Dict: {
                if (!PyDict_CheckExact(o) || PyDict_Size(o) != node.size) return false;
                PyObject *k, *v;
                Py_ssize_t pos = 0;
                while (PyDict_Next(o, &pos, &k, &v))
                    if (!match(k, at) || !match(v, at)) return false;
                return true;
            }
            case Kind::List:
            case Kind::Tuple: {
                const bool list = node.kind == Kind::List;
                if (!(list ? PyList_CheckExact(o) : PyTuple_CheckExact(o)) || Py_SIZE(o) != node.size) return false;
                return match_items(list ? &PyList_GET_ITEM(o, 0) : &PyTuple_GET_ITEM(o, 0), node.size, at, false);
            }
        }
        return false;
    }
    bool match_items(PyObject* const* items, Py_ssize_t n, std::size_t& at, bool head = true) const {
        if (head) {
            if (at >= nodes_.size() || nodes_[at].kind != Kind::Tuple || nodes_[at].size != n) return false;
            ++at;
        }
        for (Py_ssize_t i = 0; i < n; ++i)
            if (!match(items[i], at)) return false;
        return true;
    }
    bool done(std::size_t at) const { return at == nodes_.size(); }

private:
    enum class Kind : unsigned char { Dict, List, Tuple, Leaf };
    struct Node {
        Kind kind;
        Py_ssize_t size;
        py::object leaf;
    };
    static constexpr std::size_t kMaxNodes = 256;
    static constexpr Py_ssize_t kMaxText = 1 << 16;  // characters of text held, at most
    static constexpr int kMaxDepth = 16;
    std::vector<Node> nodes_;  // in the order the values are met, containers before their items
    Py_ssize_t text_ = 0;

    bool add(PyObject* o, int depth) {
        if (nodes_.size() >= kMaxNodes || depth > kMaxDepth) return false;
        if (PyUnicode_CheckExact(o)) {
            text_ += PyUnicode_GET_LENGTH(o);
            if (text_ > kMaxText) return false;
        } else if (PyLong_CheckExact(o)) {
            // Only ints of a machine word: a longer one's text depends on the interpreter's limit on
            // int texts, which app code may change between calls.
            int overflow = 0;
            const long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
            if (overflow || (v == -1 && PyErr_Occurred())) {
                PyErr_Clear();
                return false;
            }
        } else if (!(o == Py_None || PyBool_Check(o) || PyFloat_CheckExact(o))) {
            if (PyDict_CheckExact(o)) {
                nodes_.push_back({Kind::Dict, PyDict_Size(o), {}});
                PyObject *k, *v;
                Py_ssize_t pos = 0;
                while (PyDict_Next(o, &pos, &k, &v))
                    if (!add(k, depth + 1) || !add(v, depth + 1)) return false;
                return true;
            }
            const bool list = PyList_CheckExact(o);
            if (!list && !PyTuple_CheckExact(o)) return false;
            const Py_ssize_t n = Py_SIZE(o);
            nodes_.push_back({list ? Kind::List : Kind::Tuple, n, {}});
            for (Py_ssize_t i = 0; i < n; ++i)
                if (!add(list ? PyList_GET_ITEM(o, i) : PyTuple_GET_ITEM(o, i), depth + 1)) return false;
            return true;
        }
        nodes_.push_back({Kind::Leaf, 0, py::reinterpret_borrow<py::object>(o)});
        return true;
    }

    // Equal leaves write equal text: the same type and the same value.
    static bool same_leaf(PyObject* held, PyObject* o) {
        if (held == o) return true;
        if (Py_TYPE(held) != Py_TYPE(o)) return false;
        if (PyUnicode_CheckExact(o)) {
            const Py_ssize_t n = PyUnicode_GET_LENGTH(o);
            const int kind = PyUnicode_KIND(o);
            return n == PyUnicode_GET_LENGTH(held) && kind == PyUnicode_KIND(held) &&
                   std::memcmp(PyUnicode_DATA(o), PyUnicode_DATA(held), static_cast<std::size_t>(n) * kind) == 0;
        }
        if (PyLong_CheckExact(o)) {  // the held one fits a machine word
            int overflow = 0;
            const long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
            if (overflow) return false;
            return v == PyLong_AsLongLong(held);
        }
        if (PyFloat_CheckExact(o)) {
            const double x = PyFloat_AS_DOUBLE(held), y = PyFloat_AS_DOUBLE(o);
            return std::memcmp(&x, &y, sizeof x) == 0;
        }
        return false;  // None, True and False are single objects
    }
};

// The client attributes open every key's text: their hash is kept for a few recent states, so that a
// call met for the first time hashes only its own arguments.
struct KnownState {
    Picture picture;
    Md5 prefix;  // after `{"api_instance": <state>, "args": `
};
constexpr std::size_t kKnownStates = 4;  // a few clients in turn, e.g. one per token

// Never freed: the leaves it holds must not be released once the interpreter is gone.
std::vector<KnownState>& known_states() {
    static auto* states = new std::vector<KnownState>();
    return *states;
}

Md5 state_prefix(py::handle state) {
    auto& known = known_states();
    for (const KnownState& k : known) {
        std::size_t at = 0;
        if (k.picture.match(state.ptr(), at) && k.picture.done(at)) return k.prefix;
    }
    // The picture first: when it is taken, writing the state runs no app code that could change it.
    KnownState fresh;
    const bool plain = fresh.picture.add(state.ptr());
    fresh.prefix.update("{\"api_instance\": ");
    fresh.prefix.update(kt::json_dumps(state, /*sort_keys=*/true));
    fresh.prefix.update(", \"args\": ");
    if (!plain) return fresh.prefix;
    Md5 prefix = fresh.prefix;
    known.insert(known.begin(), std::move(fresh));
    if (known.size() > kKnownStates) known.pop_back();
    return prefix;
}

// The key of one call: the MD5 of {"api_instance", "args", "kwargs", "name"} written with sorted keys,
// the members written in that order one after another.
std::string memo_key(py::handle name, py::handle self_dict, py::handle positional, py::handle kwargs) {
    Md5 md5;
    {
        // The one level of the object around the members, as when it is written whole.
        kt::RecursionGuard guard(" while encoding a JSON object");
        md5 = state_prefix(self_dict);
        md5.update(kt::json_dumps(positional, /*sort_keys=*/true));
        md5.update(", \"kwargs\": ");
        md5.update(kt::json_dumps(kwargs, /*sort_keys=*/true));
        md5.update(", \"name\": ");
        md5.update(kt::json_dumps(name, /*sort_keys=*/true));
        md5.update("}");
    }
    static constexpr char kPrefix[] = "api-memoize-";
    std::string key(kPrefix, sizeof kPrefix - 1);
    const std::array<char, 32> digits = md5.hex();
    key.append(digits.data(), digits.size());
    return key;
}

// The keys of one decorated method's recent calls, each with the picture of its name, keyword arguments,
// positional arguments after the client, and client attributes, in that order (what differs most often
// first, so a mismatch ends early).
class KnownCalls {
public:
    // The kept key of an equal call, borrowed, or null.
    PyObject* find(PyObject* name, PyObject* const* positional, Py_ssize_t n, PyObject* kwargs, PyObject* state) const {
        for (const Entry& e : entries_) {
            std::size_t at = 0;
            if (e.picture.match(name, at) && e.picture.match(kwargs, at) && e.picture.match_items(positional, n, at) &&
                e.picture.match(state, at) && e.picture.done(at))
                return e.key.ptr();
        }
        return nullptr;
    }
    // The picture is taken before the key is made; `plain` says whether it could be.
    static bool take(Picture& p, PyObject* name, PyObject* const* positional, Py_ssize_t n, PyObject* kwargs,
                     PyObject* state) {
        return p.add(name) && p.add(kwargs) && p.add_items(positional, n) && p.add(state);
    }
    void remember(Picture picture, py::object key) {
        entries_.insert(entries_.begin(), Entry{std::move(picture), std::move(key)});
        if (entries_.size() > kCalls) entries_.pop_back();
    }

private:
    struct Entry {
        Picture picture;
        py::object key;
    };
    static constexpr std::size_t kCalls = 8;
    std::vector<Entry> entries_;
};

// The key of a call of `fun` with `args` (the client first) and `kwargs`, through `known` when given.
py::object call_key(py::handle fun, py::tuple args, py::handle kwargs, KnownCalls* known) {
    // The members in the order the key object names them: the name, then the client's attributes.
    py::object name = kt::get(fun, "__name__");
    if (PyTuple_GET_SIZE(args.ptr()) < 1) throw py::index_error("tuple index out of range");
    py::object self_dict = kt::get(args[0], "__dict__");
    PyObject* const* positional = &PyTuple_GET_ITEM(args.ptr(), 1);
    const Py_ssize_t n = PyTuple_GET_SIZE(args.ptr()) - 1;
    if (known)
        if (PyObject* key = known->find(name.ptr(), positional, n, kwargs.ptr(), self_dict.ptr()))
            return py::reinterpret_borrow<py::object>(key);
    Picture picture;
    const bool plain = known && KnownCalls::take(picture, name.ptr(), positional, n, kwargs.ptr(), self_dict.ptr());
    py::object rest = kt::steal(PyTuple_GetSlice(args.ptr(), 1, PyTuple_GET_SIZE(args.ptr())));
    py::str key(memo_key(name, self_dict, rest, kwargs));
    if (plain) known->remember(std::move(picture), key);
    return key;
}

bool is_type_error(py::error_already_set& e) { return e.matches(PyExc_TypeError); }

// The stored result under `key` into `out`, or false when there is none.
bool lookup(py::handle cache, py::handle key, py::object& out) {
    try {
        out = kt::getitem(cache, key);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_KeyError)) throw;
        return false;
    }
    return true;
}

py::object memoized_call(py::handle fun, py::handle cache, KnownCalls& known, py::tuple args, py::dict kwargs) {
    py::object key;
    try {
        key = call_key(fun, args, kwargs, &known);
    } catch (py::error_already_set& e) {
        if (!is_type_error(e)) throw;
        // No JSON form: served uncached.
        return kt::steal(PyObject_Call(fun.ptr(), args.ptr(), kwargs.ptr()));
    }
    py::object hit;
    if (lookup(cache, key, hit)) return hit;
    PyObject* include = kt::item(kwargs, "include_params");
    if (include == Py_False) {
        // A result with the parameters serves a call without them.
        py::dict with_params = kwargs.attr("copy")();
        kt::put(with_params, "include_params", Py_True);
        // Only the call's own key falls back to an uncached call: this one's errors pass, TypeError too
        // (app code can make the second writing fail where the first did not).
        py::object other = call_key(fun, args, with_params, &known);
        if (lookup(cache, other, hit)) return hit;
    }
    py::object result = kt::steal(PyObject_Call(fun.ptr(), args.ptr(), kwargs.ptr()));
    kt::check(PyObject_SetItem(cache.ptr(), key.ptr(), result.ptr()));
    if (kt::len(cache) > 10) cache.attr("popitem")(py::arg("last") = false);
    return result;
}

py::object make_wrapper(py::handle fun) {
    py::object cache = kt::get(global("_Context"), "api_local_cache");  // bound once, for the process
    py::object f = py::reinterpret_borrow<py::object>(fun);
    auto known = std::make_shared<KnownCalls>();
    py::object wrapper = module_function(
        "_memoize.<locals>.wrapped_fun", {kt::varargs("args").ann("Any"), kt::varkw("kwargs").ann("Any")},
        [f, cache, known](py::tuple args, py::dict kwargs) { return memoized_call(f, cache, *known, args, kwargs); },
        "Any");
    // Introspection (help, signature) shows the wrapped method.
    kt::set(wrapper, "__wrapped__", fun);
    // Kit functions carry their signature; a plain function's is found through __wrapped__.
    kt::set(wrapper, "__signature__", kt::get_or(fun, "__signature__", py::none()));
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
            return call_key(fun, py::reinterpret_borrow<py::tuple>(args), kwargs, nullptr);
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

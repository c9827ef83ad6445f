// What the binding files share: class creation, the stored-field constructors and the serialisers.
#include "objects_module.hpp"

#include "kt/rows.hpp"

#include <cmath>
#include <memory>

namespace kalvos::xsecta {

namespace {

// Supplies the constructors and serialisers from which the other binding files assemble their
// classes. stored_init splits parameters into those stored and those passed to the parent;
// serializer walks a table of keys, asks wanted whether a value is written and lets converted
// shape it. Both find their class by name at call time, because their bodies are made before the
// class is built and bound. Each class must therefore be bound under the name given to them.
KT_CLASS_REGISTRY(created_classes, kModule)

// A new list of the items of `seq`, each converted by `each` (or kept).
py::object new_list(py::handle seq, py::object (*each)(py::handle) = nullptr) {
    // Takes a snapshot of any iterable, so the conversions below work on a list of their own.
    py::object items = kt::steal(PySequence_List(seq.ptr()));
    if (!each) return items;
    Py_ssize_t n = PyList_GET_SIZE(items.ptr());
    py::object out = kt::steal(PyList_New(0));
    for (Py_ssize_t i = 0; i < n && i < PyList_GET_SIZE(items.ptr()); ++i) {
        py::object item = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(items.ptr(), i));
        kt::check(PyList_Append(out.ptr(), each(item).ptr()));
    }
    return out;
}

// Gives new_list the one-argument form needed for 'each'; a function pointer does not carry the
// default of its second parameter.
py::object point_list(py::handle seq) { return new_list(seq); }

// [[type(e).__name__, e] for e in extremes]
py::object pair_of(py::handle item) {
    py::object name = kt::get<"__name__">(py::handle(reinterpret_cast<PyObject*>(Py_TYPE(item.ptr()))));
    py::object pair = kt::steal(PyList_New(2));
    // PyList_SET_ITEM takes over the reference, hence the release() here and on the next item. The
    // item itself is borrowed, so it gets an own reference first.
    PyList_SET_ITEM(pair.ptr(), 0, name.release().ptr());
    PyList_SET_ITEM(pair.ptr(), 1, py::reinterpret_borrow<py::object>(item).release().ptr());
    return pair;
}

py::object converted(py::handle value, As as) {
    switch (as) {
        case As::Plain: return py::reinterpret_borrow<py::object>(value);
        case As::Date: return kt::get<"strftime">(value)(py::str("%Y-%m-%d"));
        case As::Radians: {
            double degrees = PyFloat_AsDouble(value.ptr());
            if (degrees == -1.0 && PyErr_Occurred()) throw py::error_already_set();
            // For example 180 degrees gives pi, and 90 gives about 1.5708.
            return kt::steal(PyFloat_FromDouble(degrees * (M_PI / 180.0)));  // math.radians
        }
        case As::List: return new_list(value);
        case As::Dict: {
            py::object out = kt::steal(PyDict_New());
            // A shallow copy: the dict is new, its values are the same objects.
            kt::check(PyDict_Update(out.ptr(), value.ptr()));
            return out;
        }
        case As::Points: return new_list(value);
        // None is passed on as None. Otherwise the outer list and each opening's list are new,
        // while the points in them are shared.
        case As::Openings: return value.is_none() ? py::none() : new_list(value, point_list);
        case As::Pairs: return new_list(value, pair_of);
    }
    return py::none();
}

// The rules differ for values such as 0 and False: NotNone writes them, Truthy drops them.
// NonEmpty asks for the length, so it suits attributes that hold a list.
bool wanted(py::handle value, When when) {
    switch (when) {
        case When::Always: return true;
        case When::NotNone: return !value.is_none();
        case When::Truthy: return kt::truthy(value);
        case When::NonEmpty: return kt::len(value) > 0;
    }
    return true;
}

// super(cls, self)._serialize(): the kit's own body is run directly when that is what super() finds
// (a kit function of another module may take other parameters: that one is called as super() would).
py::object parent_serialize(PyObject* cls, py::handle self) {
    PyObject* name = kt::interned<"_serialize">();
    PyObject* found = kt::find_after(Py_TYPE(self.ptr()), cls, name);
    // The direct call passes self alone, so it is limited to functions with exactly one parameter.
    if (found && kt::is_function(found) && kt::parameter_count(found) == 1) {
        PyObject* values[] = {self.ptr()};
        return kt::call_body(found, values, 1);
    }
    return kt::super_attr(cls, self, "_serialize")();
}

}  // namespace

py::handle defining_class(const char* name) { return created_classes().defining_class(name); }

void bind(py::module_& m, const char* name, py::handle cls) { created_classes().bind(m, name, cls); }

KT_NAMESPACE(abc_module, "abc")

py::object super_of(const char* cls, py::handle self, const char* op) {
    return kt::super_attr(defining_class(cls), self, op);
}

py::object int_enum(py::module_& m, const char* name, std::initializer_list<std::pair<const char*, long>> rows) {
    Members members;
    for (const auto& [member, value] : rows) members.emplace_back(member, py::int_(value));
    py::object e = kt::make_enum(kModule, name, members);
    bind(m, name, e);
    return e;
}

namespace {

// Matches an attribute to its parameter by dropping one leading underscore, then trying the name
// with a trailing one. "_name" finds "name"; "_id" finds no "id" and falls back to "id_".
size_t row_of(const std::vector<kt::Param>& params, std::string_view attr) {
    const std::string name(attr.substr(attr.starts_with('_') ? 1 : 0));
    for (const kt::Param& p : params)
        if (p.name == name) return kt::slot_of(params, name);
    return kt::slot_of(params, name + "_");
}

}  // namespace

kt::ClassBuilder& stored_init(kt::ClassBuilder& b, const char* cls, std::vector<kt::Param> params,
                              std::vector<const char*> attrs, kt::MethodOptions opts) {
    const size_t self = kt::slot_of(params, "self");
    std::vector<bool> stored_row(params.size(), false);
    stored_row[self] = true;
    std::vector<std::pair<PyObject*, size_t>> stored;  // (attribute, slot)
    for (const char* a : attrs) {
        const size_t slot = row_of(params, a);
        stored.emplace_back(kt::interned(a), slot);
        stored_row[slot] = true;
    }
    std::vector<size_t> to_parent;
    // What is neither self nor stored goes to the parent. For CrossSection, with id_ and name and
    // the attribute _name, that leaves id_.
    for (size_t slot = 0; slot < params.size(); ++slot)
        if (!stored_row[slot]) to_parent.push_back(slot);
    const std::string owner = cls;
    kt::Body body = [owner, self, to_parent, stored](const kt::Args& args) -> py::object {
        py::handle me = args.value(self);
        if (!to_parent.empty()) {
            // With nothing to forward the parent's __init__ is not called at all.
            py::object init = super_of(owner.c_str(), me, "__init__");
            py::tuple values(to_parent.size());
            // Values are passed by position in parameter order, so this order must match the
            // parent's own signature.
            for (size_t i = 0; i < to_parent.size(); ++i)
                values[i] = py::reinterpret_borrow<py::object>(args.value(to_parent[i]));
            kt::steal(PyObject_Call(init.ptr(), values.ptr(), nullptr));
        }
        // Runs after the parent's constructor, so these values win if both set the same attribute.
        for (const auto& [attr, slot] : stored) kt::check(PyObject_SetAttr(me.ptr(), attr, args.value(slot).ptr()));
        return py::none();
    };
    return b.method("__init__", std::move(params), std::move(body), std::move(opts));
}

kt::Body serializer(const char* cls, bool from_parent, std::vector<Key> keys) {
    struct Row {
        PyObject* key;
        PyObject* attr;
        When when;
        As as;
    };
    // Shared pointers let copies of the returned body use one table and one cached class.
    auto rows = std::make_shared<std::vector<Row>>();
    for (const Key& k : keys) rows->push_back({kt::interned(k.key), kt::interned(k.attr), k.when, k.as});
    const std::string owner = cls;
    auto defining = std::make_shared<PyObject*>(nullptr);
    return [owner, from_parent, rows, defining](py::handle self) -> py::object {
        py::object out;
        if (from_parent) {
            // Resolved on the first call and kept; when the serialiser is made, its class does not
            // exist yet.
            if (!*defining) *defining = defining_class(owner.c_str()).ptr();
            py::object base = parent_serialize(*defining, self);
            // A copy, so an app's parent that hands out a kept mapping never sees our keys.
            out = kt::steal(PyDict_New());
            kt::check(PyDict_Update(out.ptr(), base.ptr()));
        } else {
            out = kt::steal(PyDict_New());
        }
        for (const Row& r : *rows) {
            py::object value = kt::steal(PyObject_GetAttr(self.ptr(), r.attr));
            if (!wanted(value, r.when)) continue;
            // A key the parent already wrote is replaced by this class's value and keeps its place
            // in the order.
            kt::check(PyDict_SetItem(out.ptr(), r.key, converted(value, r.as).ptr()));
        }
        return out;
    };
}

kt::MethodOptions init_options(const char* doc, bool abstract) { return kt::MethodOptions{"None", doc, abstract}; }
kt::MethodOptions returns(const char* annotation, const char* doc) { return kt::MethodOptions{annotation, doc, false}; }

// Puts self first, then the required parameters, then the extra ones, so those with defaults
// follow those without.
std::vector<kt::Param> self_and(const Rows& required, std::vector<kt::Param> more) {
    std::vector<kt::Param> params{kt::arg("self")};
    for (const auto& [name, annotation] : required) params.push_back(kt::arg(name).ann(annotation));
    for (auto& p : more) params.push_back(std::move(p));
    return params;
}

std::vector<const char*> private_names(const Rows& rows) {
    std::vector<const char*> out;
    for (const auto& row : rows) {
        // Callers receive bare char pointers, so the text must outlive this function: "bars"
        // yields a lasting "_bars".
        auto* kept = new std::string(std::string("_") + row.first);  // kept for the process
        out.push_back(kept->c_str());
    }
    return out;
}

py::object reference_to(py::handle material, const char* type_name) {
    // The id is read once, here. The type name comes from the caller and is not derived from the
    // material's class.
    py::object id = kt::get<"id">(material);
    return defining_class("_ReferenceElement")(id, py::str(type_name));
}

}  // namespace kalvos::xsecta

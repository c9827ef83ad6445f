// The object classes built from the declaration table: one constructor body that stores each
// parameter as `_<name>` (None read as the field's fallback), and one serialiser.
#include "object_module.hpp"

#include <stdexcept>
#include <unordered_map>

namespace kalvos::forsa {

namespace {

// One constructor parameter and the attribute that keeps it. apply_fallbacks sets either
// `fallback` or `same_as`, not both; a field named by no fallback keeps -1 and an empty object.
struct Field {
    PyObject* attr;        // interned "_<name>"
    PyObject* key;         // interned "<name>"
    py::object fallback;   // what None stands for; empty: None stays None
    int same_as = -1;      // None stands for the value of that field
};

// `fields` follows the order of the constructor's parameters, and both the constructor and the
// serialiser rely on it. An empty list makes serialize read the instance's own dictionary instead.
struct ClassSpec {
    std::string name;
    std::vector<Field> fields;
    bool whole = false;
};

std::unordered_map<PyTypeObject*, ClassSpec*>& registry() {
    static auto* r = new std::unordered_map<PyTypeObject*, ClassSpec*>();  // classes live for the process
    return *r;
}

KT_CLASS_REGISTRY(created_classes, kObjectModule)

PyTypeObject* g_forsa_object = nullptr;
PyTypeObject* g_enum = nullptr;

// The spec of the kit class that `type` is or derives from (app subclasses included).
const ClassSpec* spec_of(PyTypeObject* type) {
    auto& r = registry();
    auto found = r.find(type);
    if (found != r.end()) return found->second;
    py::object mro = kt::get(py::handle(reinterpret_cast<PyObject*>(type)), "__mro__");
    if (!PyTuple_Check(mro.ptr())) return nullptr;
    // The first registered class in the MRO wins, so an app subclass of RectangularCrossSection
    // gets that class's fields, width and height included, and not the shorter list of
    // CrossSection.
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(mro.ptr()); ++i) {
        auto it = r.find(reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro.ptr(), i)));
        if (it != r.end()) return it->second;
    }
    return nullptr;
}

py::object convert(py::handle value);

py::object convert_sequence(py::handle seq) {
    // Copying first lets lists and tuples share one path, and keeps the length fixed while convert
    // runs Python code.
    py::object items = kt::steal(PySequence_List(seq.ptr()));
    Py_ssize_t n = PyList_GET_SIZE(items.ptr());
    py::object out = kt::steal(PyList_New(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        py::object v = convert(PyList_GET_ITEM(items.ptr(), i));
        // PyList_SET_ITEM steals a reference, hence the release.
        PyList_SET_ITEM(out.ptr(), i, v.release().ptr());
    }
    return out;
}

// A mapping (the coefficients of a combination) as [key, value] pairs, so no object becomes a key.
py::object convert_mapping(py::handle mapping) {
    // The items are a snapshot, so Python code run by convert cannot disturb the iteration. With
    // load cases numbered 3 and 4, {case3: 1.35, case4: 1.5} becomes [[3, 1.35], [4, 1.5]].
    py::object items = kt::steal(PyDict_Items(mapping.ptr()));
    py::list out;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.ptr()); ++i) {
        PyObject* pair = PyList_GET_ITEM(items.ptr(), i);
        py::object k = convert(PyTuple_GET_ITEM(pair, 0));
        py::object v = convert(PyTuple_GET_ITEM(pair, 1));
        py::object entry = kt::steal(PyList_New(2));
        PyList_SET_ITEM(entry.ptr(), 0, k.release().ptr());
        PyList_SET_ITEM(entry.ptr(), 1, v.release().ptr());
        out.append(entry);
    }
    return out;
}

py::object convert(py::handle value) {
    PyObject* v = value.ptr();
    // The exact checks matter: an IntEnum member is also an int, and must fall through to the enum
    // test below to be written as its value.
    if (v == Py_None || PyBool_Check(v) || PyLong_CheckExact(v) || PyFloat_CheckExact(v) || PyUnicode_CheckExact(v))
        return py::reinterpret_borrow<py::object>(value);
    PyTypeObject* type = Py_TYPE(v);
    if (PyType_IsSubtype(type, g_forsa_object)) {
        const ClassSpec* spec = spec_of(type);
        // A reference shrinks to its number: a beam whose begin node has object_id 7 writes 7.
        // Whole classes go through the Python attribute, so an override of `_serialize` in a
        // subclass is honoured.
        if (spec && !spec->whole) return kt::get<"_object_id">(value);
        return kt::get<"_serialize">(value)();
    }
    if (PyType_IsSubtype(type, g_enum)) return kt::get<"value">(value);
    // A list or dict that contains itself would otherwise recurse until the stack ran out.
    kt::RecursionGuard guard(" while serializing a forsa object");
    if (PyDict_Check(v)) return convert_mapping(value);
    if (PyList_Check(v) || PyTuple_Check(v)) return convert_sequence(value);
    return py::reinterpret_borrow<py::object>(value);
}

py::object serialize(py::handle self) {
    py::dict out;
    const ClassSpec* spec = spec_of(Py_TYPE(self.ptr()));
    if (spec && !spec->fields.empty()) {
        for (const Field& f : spec->fields) {
            // Values are read at serialising time, so an attribute changed after construction is
            // written as changed, and a deleted one raises.
            py::object value = kt::steal(PyObject_GetAttr(self.ptr(), f.attr));
            kt::check(PyDict_SetItem(out.ptr(), f.key, convert(value).ptr()));
        }
        return out;
    }
    // The setting objects take no arguments: what the app set on them is what they hold.
    py::object own = kt::instance_dict(self);
    if (!own) return out;
    py::object items = kt::steal(PyDict_Items(own.ptr()));
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.ptr()); ++i) {
        PyObject* pair = PyList_GET_ITEM(items.ptr(), i);
        PyObject* key = PyTuple_GET_ITEM(pair, 0);
        // Underscore names are left out; a key that is not a string is kept.
        if (PyUnicode_Check(key) && PyUnicode_GetLength(key) > 0 && PyUnicode_READ_CHAR(key, 0) == '_') continue;
        kt::check(PyDict_SetItem(out.ptr(), key, convert(PyTuple_GET_ITEM(pair, 1)).ptr()));
    }
    return out;
}

// What None stands for in each field that has a fallback.
void apply_fallbacks(ClassSpec& spec, const ObjectDecl& decl, py::handle cls) {
    for (const Fallback& fb : decl.fallbacks) {
        // slot_of indexes decl.params, and the result is used on spec.fields, so the two must stay
        // in the same order.
        Field& f = spec.fields[kt::slot_of(decl.params, fb.field)];
        if (fb.same_as)
            f.same_as = static_cast<int>(kt::slot_of(decl.params, fb.same_as));
        else if (fb.enumeration)
            f.fallback = kt::get(kt::get(cls, fb.enumeration), fb.member);
        else
            f.fallback = fb.value;
    }
}

}  // namespace

void bind_object_classes(py::module_& m) {
    // convert hands g_enum and g_forsa_object straight to PyType_IsSubtype, so both must be set
    // before an object is serialised.
    g_enum = reinterpret_cast<PyTypeObject*>(py::module_::import("enum").attr("Enum").ptr());

    kt::ClassBuilder base(kObjectModule, "ForsaObject");
    base.doc("Base of the forsa model's objects.")
        .method("_serialize", {kt::arg("self")}, serialize, {"dict", "The object's values, under their names."});
    py::object forsa_object = base.build_plain();
    g_forsa_object = reinterpret_cast<PyTypeObject*>(forsa_object.ptr());
    created_classes().bind(m, "ForsaObject", forsa_object);

    for (const ObjectDecl& decl : object_table()) {
        auto* spec = new ClassSpec();  // lives with its class, for the process
        spec->name = decl.name;
        spec->whole = decl.whole;
        for (const kt::Param& p : decl.params)
            spec->fields.push_back(Field{intern("_" + p.name), intern(p.name), py::object(), -1});
        kt::ClassBuilder b(kObjectModule, decl.name);
        b.doc(decl.doc);
        for (const EnumDecl& e : decl.enums) {
            std::vector<std::pair<std::string, py::object>> items;
            for (const char* member : e.members) items.emplace_back(member, py::str(member));
            b.attr(e.name, kt::make_enum(kObjectModule, std::string(decl.name) + "." + e.name, items));
        }
        b.method("__init__", kt::join<kt::Param>({{kt::arg("self")}, decl.params}),
                 [spec](const kt::Args& args) {
                     // Every row after self is a field, in the table's order.
                     py::handle self = args.value(0);
                     // Two passes: the first settles fixed fallbacks, the second copies from other
                     // fields. A copied field therefore sees its source's fallback even if the
                     // source comes later. For LineMomentOnBeam with m1=5 and m2=None, the second
                     // pass stores 5 in both.
                     const size_t n = spec->fields.size();
                     std::vector<py::object> values(n);
                     for (size_t i = 0; i < n; ++i) {
                         py::handle v = args.value(i + 1);
                         const Field& f = spec->fields[i];
                         // The fallback object itself is stored, so instances share it.
                         py::handle chosen = (v.is_none() && f.fallback) ? py::handle(f.fallback) : v;
                         values[i] = py::reinterpret_borrow<py::object>(chosen);
                     }
                     for (size_t i = 0; i < n; ++i) {
                         const Field& f = spec->fields[i];
                         if (f.same_as >= 0 && values[i].is_none()) values[i] = values[static_cast<size_t>(f.same_as)];
                         kt::check(PyObject_SetAttr(self.ptr(), f.attr, values[i].ptr()));
                     }
                     return py::none();
                 },
                 {"None"});
        for (const auto& [prop, attr] : decl.readers) {
            PyObject* a = intern(attr);
            b.property(prop, [a](py::handle self) { return kt::steal(PyObject_GetAttr(self.ptr(), a)); });
        }
        // The base is looked up among the classes already bound to the module, so its row must
        // come earlier in the table.
        py::object base_cls = decl.base ? py::object(m.attr(decl.base)) : forsa_object;
        py::object cls = b.build_plain(kt::bases(base_cls));
        try {
            // Fallbacks can name members of the class's enumerations, which exist only once the
            // class is built. The constructor holds the same spec pointer, so it sees what is
            // filled in here.
            apply_fallbacks(*spec, decl, cls);
        } catch (const std::logic_error& e) {
            throw std::logic_error(std::string(decl.name) + " fallbacks: " + e.what());
        }
        registry()[reinterpret_cast<PyTypeObject*>(cls.ptr())] = spec;
        created_classes().bind(m, decl.name, cls);  // the registry names it by address
    }
}

}  // namespace kalvos::forsa

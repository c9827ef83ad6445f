// Model: the constructor, the collection properties and the one engine that runs every create
// method from its declaration row (model_methods.cpp): reference checks, number, name, the object
// built from its class of the object module, append, return.
//
// Each collection keeps an identity index beside it (a dict in `_identity` from each object to where
// it was put: its position in the list, or its name in the dict), so a check that passes takes
// constant time. The app can change a collection, so the index only says where to look: the object
// found there is in the collection, whatever else changed. A candidate not found there, or whose class
// has its own equality, is decided by the collection's own membership test, so every answer is the
// collection's.
#include "model.hpp"

#include <stdexcept>
#include <string>

namespace kalvos::forsa {

namespace {

// One reference check with its parameter and collection already turned into positions, so a call
// spends nothing on name lookups. `slot` counts the declared parameters from 0, self not included.
struct Check {
    Mode mode;
    size_t slot;
    // Stays 0 for Mode::Edge, just as `message` stays null: run_check then picks planes or
    // internal edges from the value it is given.
    size_t collection;
    PyObject* message;
};

// A create method's row resolved once: parameters and collections by slot, messages interned.
struct Engine {
    // Points into the static vector of create_table(), whose rows keep their addresses for the
    // process.
    const CreateDecl* decl;
    std::vector<Check> checks;
    // Parameters whose false value (None, an empty list) is replaced by a fresh list before the
    // checks run.
    std::vector<size_t> new_lists;
    size_t collection = 0;
    // -1 when no parameter is called `name`; a method with a prefix then forms its name from
    // prefix and number alone.
    long name_slot = -1;
    PyObject* cls = nullptr;
    // Where one constructor argument comes from. `slot` has a meaning only for Made::Param and is
    // 0 otherwise.
    struct Value {
        Made made;
        size_t slot;
    };
    std::vector<Value> args;
    std::vector<std::pair<PyObject*, Value>> kwargs;
};

// `attr` is the interned name; it reads the collection from the model and is also the key of its
// index in `_identity`.
struct Collection {
    std::string name;
    PyObject* attr;
    bool is_dict;
};

std::vector<Collection>& collections() {
    static auto* c = new std::vector<Collection>();  // kept for the process
    return *c;
}

// A linear search, used at setup only: engines keep the position it returns. An unknown name
// throws while the methods are being added, so a misspelt row shows before the first call.
size_t collection_index(const std::string& name) {
    for (size_t i = 0; i < collections().size(); ++i)
        if (collections()[i].name == name) return i;
    throw std::logic_error("no model collection " + name);
}

size_t planes_index, internal_edges_index, nodes_index;
PyObject* g_plane_message;
PyObject* g_edge_message;
void* g_default_richcompare;
void* g_default_hash;

// Read from the model on each use, so a list or dict the app has put in its place is the one
// checked and extended.
py::object container_of(py::handle self, size_t coll) {
    return kt::steal(PyObject_GetAttr(self.ptr(), collections()[coll].attr));
}

// An index starts on first use: the empty dict is stored in `_identity` and that same dict is
// returned, so what record writes into it is kept.
py::object index_of(py::handle self, size_t coll) {
    py::object identity = kt::get<"_identity">(self);
    if (!PyDict_Check(identity.ptr())) kt::raise_type_error("Model._identity must be a dict");
    py::object idx = kt::dict_get(identity, collections()[coll].attr);
    if (!idx) {
        py::dict fresh;
        kt::check(PyDict_SetItem(identity.ptr(), collections()[coll].attr, fresh.ptr()));
        return fresh;
    }
    if (!PyDict_Check(idx.ptr())) kt::raise_type_error("Model._identity must hold dicts");
    return idx;
}

// An object the index can hold: equality and hash are object's own, so a dict finds it by identity
// alone and nothing of the app's runs.
bool indexable(py::handle obj) {
    PyTypeObject* type = Py_TYPE(obj.ptr());
    return PyType_GetSlot(type, Py_tp_richcompare) == g_default_richcompare &&
           PyType_GetSlot(type, Py_tp_hash) == g_default_hash;
}

// Whether `candidate` is still where the index put it (only for the exact builtin containers, whose
// membership test finds an object that is there).
bool still_there(py::handle container, py::handle where, py::handle candidate) {
    // Example: a node was recorded at position 4 and the app deletes item 0. The node is now at 3,
    // position 4 holds another object or lies past the end, the answer is false and is_member
    // searches the list.
    if (PyList_CheckExact(container.ptr()) && PyLong_CheckExact(where.ptr())) {
        const Py_ssize_t i = PyLong_AsSsize_t(where.ptr());
        // -1 can be a stored value or the error return, so only a pending exception tells them
        // apart.
        if (i == -1 && PyErr_Occurred()) throw py::error_already_set();
        return i >= 0 && i < PyList_GET_SIZE(container.ptr()) && PyList_GET_ITEM(container.ptr(), i) == candidate.ptr();
    }
    if (PyDict_CheckExact(container.ptr()) && PyUnicode_CheckExact(where.ptr()))
        return kt::dict_get(container, where).ptr() == candidate.ptr();
    return false;
}

// The index can only answer yes. A miss, a moved object or a class that is not indexable goes on
// to the full membership test, which alone may say no.
bool is_member(py::handle self, size_t coll, py::handle candidate) {
    py::object container = container_of(self, coll);
    const bool is_dict = collections()[coll].is_dict;
    if (is_dict && !PyDict_Check(container.ptr()))
        kt::raise_type_error("Model." + collections()[coll].name + " must be a dict");
    if (indexable(candidate)) {
        py::object where = kt::dict_get(index_of(self, coll), candidate);
        if (where && still_there(container, where, candidate)) return true;
    }
    // Membership in a dict tests its keys, here the names; the candidate is an object, so the
    // values are searched.
    if (is_dict) container = kt::steal(PyDict_Values(container.ptr()));
    return kt::contains(container, candidate);
}

// Adds to the collection first and to the index second, because a list position is known only
// after the append: the new length minus 1. `name` matters only for a dict, where it is the key.
void record(py::handle self, size_t coll, py::handle obj, py::handle name) {
    py::object container = container_of(self, coll);
    py::object where;
    if (collections()[coll].is_dict) {
        if (!PyDict_Check(container.ptr())) kt::raise_type_error("Model." + collections()[coll].name + " must be a dict");
        kt::check(PyDict_SetItem(container.ptr(), name.ptr(), obj.ptr()));
        where = py::reinterpret_borrow<py::object>(name);
    } else {
        if (!PyList_Check(container.ptr())) kt::raise_type_error("Model." + collections()[coll].name + " must be a list");
        kt::check(PyList_Append(container.ptr(), obj.ptr()));
        where = kt::steal(PyLong_FromSsize_t(PyList_GET_SIZE(container.ptr()) - 1));
    }
    if (indexable(obj)) kt::check(PyDict_SetItem(index_of(self, coll).ptr(), obj.ptr(), where.ptr()));
}

// Takes `obj` out of a list collection again (the vertex node of a circular plane that failed).
void unrecord(py::handle self, size_t coll, py::handle obj) {
    py::object container = container_of(self, coll);
    if (!PyList_Check(container.ptr())) return;
    // Searches from the end, where a node just added normally sits, and compares by identity so
    // that an equal but different object stays.
    for (Py_ssize_t i = PyList_GET_SIZE(container.ptr()) - 1; i >= 0; --i) {
        if (PyList_GET_ITEM(container.ptr(), i) == obj.ptr()) {
            kt::check(PySequence_DelItem(container.ptr(), i));
            break;
        }
    }
    if (!indexable(obj)) return;
    py::object idx = index_of(self, coll);
    // Deleting a missing key would raise KeyError, hence the lookup first. Index entries for
    // objects behind the removed one now point one place too far; still_there notices that.
    if (kt::dict_get(idx, obj)) kt::check(PyDict_DelItem(idx.ptr(), obj.ptr()));
}

[[noreturn]] void fail(PyObject* message) {
    PyErr_SetObject(PyExc_ValueError, message);
    throw py::error_already_set();
}

// Optional and EachOptional skip any false value, then share the code of One and Each. One does
// not skip None, so None fails unless the collection holds it. Each passes an empty iterable and
// raises TypeError for a value that cannot be iterated.
void run_check(py::handle self, const Check& c, py::handle value) {
    switch (c.mode) {
        case Mode::Optional:
            if (!kt::truthy(value)) return;
            [[fallthrough]];
        case Mode::One:
            if (!is_member(self, c.collection, value)) fail(c.message);
            return;
        case Mode::EachOptional:
            if (!kt::truthy(value)) return;
            [[fallthrough]];
        case Mode::Each: {
            py::object it = kt::steal(PyObject_GetIter(value.ptr()));
            // Iterating a dict yields its keys, so for load combinations the load cases are
            // checked and not their coefficients.
            for (PyObject* item; (item = PyIter_Next(it.ptr()));) {
                py::object held = py::reinterpret_steal<py::object>(item);
                if (!is_member(self, c.collection, held)) fail(c.message);
            }
            // PyIter_Next returns null both at the end and on an error; without this test an error
            // in the app's iterator would pass as a finished check.
            if (PyErr_Occurred()) throw py::error_already_set();
            return;
        }
        case Mode::Edge:
            // A tuple names an edge by plane and number, so its first item is looked up among the
            // planes; an empty tuple raises IndexError.
            if (PyTuple_Check(value.ptr())) {
                py::object plane = kt::steal(PySequence_GetItem(value.ptr(), 0));
                if (!is_member(self, planes_index, plane)) fail(g_plane_message);
            } else if (!is_member(self, internal_edges_index, value)) {
                fail(g_edge_message);
            }
            return;
    }
}

py::object add(py::handle a, py::handle b) { return kt::steal(PyNumber_Add(a.ptr(), b.ptr())); }

// The order matters: defaults, checks, special step, number and name, construction, recording.
// Whatever fails before record leaves this method's own collection unchanged.
py::object run(const Engine& e, const kt::Args& a) {
    // Every row after self is a parameter of the table, in its order.
    py::handle self = a.value(0);
    const CreateDecl& decl = *e.decl;
    std::vector<py::object> values;
    values.reserve(decl.params.size());
    for (size_t i = 0; i < decl.params.size(); ++i) values.push_back(py::reinterpret_borrow<py::object>(a.value(i + 1)));
    // The list is new for each call, so two objects built without one do not share it. It must
    // come before the checks, since Each cannot iterate None.
    for (size_t slot : e.new_lists)
        if (!kt::truthy(values[slot])) values[slot] = py::list();
    for (const Check& c : e.checks) run_check(self, c, values[c.slot]);

    Call call(self, decl.params, values);
    // Runs after the checks, so a bad reference is reported before circular_plane has made a node.
    // It may fill material, entries, vertex or axis of `call`, which value_of reads below.
    if (decl.special) decl.special(call);

    try {
        py::object number, name;
        if (decl.numbered) {
            // With 4 objects in the collection the new one is number 5. The length is read after
            // the special step and before the append.
            number = py::int_(kt::len(container_of(self, e.collection)) + 1);
        }
        if (*decl.prefix) {
            // An empty name counts as missing: with prefix "B" and number 3 the name becomes "B3".
            if (e.name_slot >= 0 && kt::truthy(values[static_cast<size_t>(e.name_slot)]))
                name = values[static_cast<size_t>(e.name_slot)];
            else
                name = py::str(decl.prefix + py::str(number).cast<std::string>());
        } else if (e.name_slot >= 0) {
            // Without a prefix the name is used just as passed, even when it is None.
            name = values[static_cast<size_t>(e.name_slot)];
        }
        // Tested before the object is built, because record would replace the entry of the same
        // name. A default name is tested too: with 2 layers, "Layer3" is refused if one of them
        // already has it.
        if (collections()[e.collection].is_dict) {
            // A collection kept by name (the layers) takes each name once.
            py::object kept = container_of(self, e.collection);
            if (kt::contains(kept, name))
                kt::raise_value_error("Layer '" + kt::text_of(name) + "' already exists in current model.");
        }
        auto value_of = [&](const Engine::Value& v) -> py::object {
            switch (v.made) {
                case Made::Param: return values[v.slot];
                case Made::Id: return number;
                case Made::Name: return name;
                case Made::Material: return call.material;
                case Made::Entries: return call.entries;
                case Made::Vertex: return call.vertex;
                case Made::Axis: return call.axis;
            }
            return py::none();
        };
        py::tuple args(e.args.size());
        for (size_t i = 0; i < e.args.size(); ++i) {
            py::object v = value_of(e.args[i]);
            // PyTuple_SET_ITEM takes over the reference, so it is released here; keeping it in `v`
            // would drop it twice.
            PyTuple_SET_ITEM(args.ptr(), static_cast<Py_ssize_t>(i), v.release().ptr());
        }
        py::dict kwargs;
        for (const auto& [key, source] : e.kwargs) kt::check(PyDict_SetItem(kwargs.ptr(), key, value_of(source).ptr()));
        py::object cls = module_globals().get(e.cls);
        py::object obj = kt::steal(PyObject_Call(cls.ptr(), args.ptr(), kwargs.ptr()));
        record(self, e.collection, obj, name);
        return obj;
    } catch (py::error_already_set& err) {
        // A failed call leaves the model as it was: the circle's vertex node goes again.
        if (call.vertex) {
            // The exception is set aside as an object while the node is removed, then raised
            // again, so the caller sees the original error.
            py::object pending = kt::exception_object(err);
            unrecord(self, nodes_index, call.vertex);
            kt::raise_instance(pending);
        }
        throw;
    }
}

Engine::Value value_from(const Source& s, const CreateDecl& decl) {
    return {s.made, s.made == Made::Param ? kt::slot_of(decl.params, s.param) : 0};
}

// Does all name lookups once, when the method is added. It needs collections() to be filled
// already.
Engine* make_engine(const CreateDecl& decl) {
    auto* e = new Engine();  // kept for the process, like the method that runs it
    e->decl = &decl;
    e->collection = collection_index(decl.collection);
    e->cls = intern(decl.cls);
    for (size_t i = 0; i < decl.params.size(); ++i)
        if (decl.params[i].name == "name") e->name_slot = static_cast<long>(i);
    for (const RefCheck& r : decl.checks) {
        Check c{r.mode, kt::slot_of(decl.params, r.param), 0, nullptr};
        if (r.mode != Mode::Edge) {
            c.collection = collection_index(r.collection);
            c.message = intern(check_message(r.subject));
        }
        e->checks.push_back(c);
    }
    for (const Source& s : decl.args) e->args.push_back(value_from(s, decl));
    for (const Keyword& k : decl.kwargs) e->kwargs.emplace_back(intern(k.key), value_from(k.source, decl));
    for (const char* p : decl.new_lists) e->new_lists.push_back(kt::slot_of(decl.params, p));
    return e;
}

}  // namespace

// Notes id, name and class name of each object as they are at the time of the call; the selection
// gets these dicts instead of the objects.
void selection_entries(Call& call) {
    py::list entries;
    py::object it = kt::steal(PyObject_GetIter(call["objects"].ptr()));
    for (PyObject* item; (item = PyIter_Next(it.ptr()));) {
        py::object obj = py::reinterpret_steal<py::object>(item);
        py::dict entry;
        kt::put<"id">(entry, kt::get<"_object_id">(obj));
        kt::put<"name">(entry, kt::get<"_name">(obj));
        kt::put<"type">(entry, kt::get<"__name__">(py::handle(reinterpret_cast<PyObject*>(Py_TYPE(obj.ptr())))));
        entries.append(entry);
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    call.entries = entries;
}

// One POLYGON with two openings gives the polygon's material; no polygon, or two, is a ValueError.
void polygon_material(Call& call) {
    py::object polygon = kt::get<"POLYGON">(kt::get<"Type">(module_globals().get("GeneralCrossSectionElement")));
    py::list polygons;
    py::object it = kt::steal(PyObject_GetIter(call["elements"].ptr()));
    for (PyObject* item; (item = PyIter_Next(it.ptr()));) {
        py::object element = py::reinterpret_steal<py::object>(item);
        py::object kind = kt::get<"_element_type">(element);
        if (kt::equals(kind, polygon)) polygons.append(element);
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    if (PyList_GET_SIZE(polygons.ptr()) != 1)
        kt::raise_value_error("GeneralCrossSection should contain (only) one element of type POLYGON");
    call.material = kt::get<"_material">(polygons[0]);
}

// The vertex node and axis point of a circular plane (the node is made by this model's create_node).
void circular_plane(Call& call) {
    py::object vector = module_globals().get("Vector");
    // Example: center (2, 3, 0), diameter 6, no axis. The axis is (0, 0, 1), its cross product
    // with (1, 0, 0) is (0, 1, 0), the radius is (0, 3, 0), the vertex lies at (2, 6, 0) and the
    // axis point at (2, 3, 1).
    py::object axis = py::reinterpret_borrow<py::object>(call["axis"]);
    if (axis.is_none()) {
        axis = vector(0, 0, 1);
    } else if (PyTuple_Check(axis.ptr())) {
        axis = kt::steal(PyObject_Call(vector.ptr(), axis.ptr(), nullptr));
    }
    py::object radial = kt::get<"cross">(axis)(vector(1, 0, 0));
    // An axis along x gives a zero cross product, which has no direction to normalize; y is
    // perpendicular to it and takes its place.
    if (kt::equals(radial, vector(0, 0, 0))) radial = vector(0, 1, 0);
    py::object half = kt::steal(PyNumber_TrueDivide(call["diameter"].ptr(), py::int_(2).ptr()));
    py::object radius = kt::steal(PyNumber_Multiply(kt::get<"normalize">(radial)().ptr(), half.ptr()));
    py::handle center = call["center_node"];
    py::object cx = kt::get<"x">(center), cy = kt::get<"y">(center), cz = kt::get<"z">(center);
    py::object point = py::make_tuple(add(cx, kt::get<"x">(axis)), add(cy, kt::get<"y">(axis)), add(cz, kt::get<"z">(axis)));
    py::object vx = add(cx, kt::get<"x">(radius)), vy = add(cy, kt::get<"y">(radius)), vz = add(cz, kt::get<"z">(radius));
    py::object name = add(kt::get<"name">(center), py::str("_vertex"));
    // Comes after the other steps that can fail, so an error in them leaves no node behind. From
    // here on run removes the node if the plane fails.
    call.vertex = kt::get<"create_node">(call.self())(name, vx, vy, vz);
    call.axis = point;
}

// Every collection named in a declaration row must be listed here, or collection_index throws at
// setup.
const std::vector<std::string>& collection_names() {
    static const std::vector<std::string> names = {
        "_layers", "_cross_sections", "_general_cross_section_elements", "_concrete_materials", "_subsoils",
        "_nonlinear_functions", "_orthotropy_objects", "_selections", "_nodes", "_beams", "_cross_links",
        "_arbitrary_profile_spans", "_arbitrary_profiles", "_hinges_on_beam", "_hinges_on_plane", "_sections_on_beam",
        "_planes", "_open_slabs", "_internal_edges", "_rigid_arms", "_point_supports", "_point_supports_line",
        "_line_supports_line", "_line_supports_surface", "_surface_supports", "_load_cases", "_load_groups",
        "_load_combinations", "_nonlinear_load_combinations", "_result_classes", "_point_loads", "_point_loads_node",
        "_point_moments_node", "_line_loads", "_line_moments_on_beam", "_line_moments_on_plane",
        "_line_force_surface_list", "_surface_loads", "_thermal_loads", "_thermal_surface_loads", "_free_surface_loads",
        "_free_line_loads", "_free_point_loads", "_integration_strips", "_averaging_strips", "_sections_on_plane"};
    return names;
}

// Fills the shared state first and makes engines second, since indexable, collection_index and the
// Edge check all depend on it.
void add_create_methods(kt::ClassBuilder& b) {
    g_default_richcompare = PyType_GetSlot(&PyBaseObject_Type, Py_tp_richcompare);
    g_default_hash = PyType_GetSlot(&PyBaseObject_Type, Py_tp_hash);
    // A second call finds the list filled and adds nothing, so positions held by earlier engines
    // stay right.
    if (collections().empty())
        for (const std::string& name : collection_names()) collections().push_back({name, intern(name), name == "_layers"});
    planes_index = collection_index("_planes");
    internal_edges_index = collection_index("_internal_edges");
    nodes_index = collection_index("_nodes");
    g_plane_message = intern(check_message("Plane"));
    g_edge_message = intern(check_message("InternalEdge"));
    for (const CreateDecl& decl : create_table()) {
        Engine* e = make_engine(decl);
        // Self goes in front of the declared parameters, which is why run reads parameter i from
        // argument i + 1.
        b.method(decl.method, kt::join<kt::Param>({{kt::arg("self")}, decl.params}),
                 [e](const kt::Args& a) { return run(*e, a); }, {decl.cls, decl.doc});
    }
}

}  // namespace kalvos::forsa

// Model: the constructor, the collection properties and the one engine that runs every create
// method from its declaration row (model_methods.cpp): reference checks, number, name, the object
// built from its class of the object module, append, return.
//
// Each collection keeps an identity index beside it (a dict of its objects in `_identity`), so a check that
// passes takes constant time; a candidate the index does not hold, or whose class has its own
// equality, is decided by the collection's own membership test, so every answer is the list's.
#include "model.hpp"

#include <stdexcept>

namespace kalvos::forsa {

namespace {

enum class Mode { One, Optional, Each, EachOptional, Edge };
enum class SourceKind { Slot, Id, Name, Material, Entries, Vertex, Axis };

struct Source {
    SourceKind kind = SourceKind::Slot;
    size_t slot = 0;
};

struct Check {
    Mode mode;
    size_t slot;
    size_t collection;
    PyObject* message;
};

struct Engine {
    const CreateDecl* decl;
    std::vector<ParsedParam> params;
    std::vector<Check> checks;
    std::vector<size_t> empty_to_list;
    size_t collection = 0;
    long name_slot = -1;
    PyObject* cls = nullptr;
    std::vector<Source> args;
    std::vector<std::pair<PyObject*, Source>> kwargs;
    // create_circular_plane
    size_t center_slot = 0, axis_slot = 0, diameter_slot = 0;
    size_t objects_slot = 0;  // create_selection
};

struct Collection {
    std::string name;
    PyObject* attr;
    bool is_dict;
};

std::vector<Collection>& collections() {
    static auto* c = new std::vector<Collection>();  // kept for the process
    return *c;
}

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

std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(sep, start);
        if (end == std::string::npos) end = text.size();
        std::string piece = text.substr(start, end - start);
        size_t b = piece.find_first_not_of(' '), e = piece.find_last_not_of(' ');
        if (b != std::string::npos) out.push_back(piece.substr(b, e - b + 1));
        start = end + 1;
    }
    return out;
}

py::object container_of(py::handle self, size_t coll) {
    return kt::steal(PyObject_GetAttr(self.ptr(), collections()[coll].attr));
}

py::object index_of(py::handle self, size_t coll) {
    py::object identity = kt::get<"_identity">(self);
    if (!PyDict_Check(identity.ptr())) kt::raise_type_error("Model._identity must be a dict");
    PyObject* idx = PyDict_GetItemWithError(identity.ptr(), collections()[coll].attr);
    if (!idx) {
        if (PyErr_Occurred()) throw py::error_already_set();
        py::dict fresh;
        kt::check(PyDict_SetItem(identity.ptr(), collections()[coll].attr, fresh.ptr()));
        return fresh;
    }
    if (!PyDict_Check(idx)) kt::raise_type_error("Model._identity must hold dicts");
    return py::reinterpret_borrow<py::object>(idx);
}

// An object the index can hold: equality and hash are object's own, so a dict finds it by identity
// alone and nothing of the app's runs.
bool indexable(py::handle obj) {
    PyTypeObject* type = Py_TYPE(obj.ptr());
    return PyType_GetSlot(type, Py_tp_richcompare) == g_default_richcompare &&
           PyType_GetSlot(type, Py_tp_hash) == g_default_hash;
}

bool is_member(py::handle self, size_t coll, py::handle candidate) {
    if (indexable(candidate)) {
        py::object idx = index_of(self, coll);
        if (PyDict_GetItemWithError(idx.ptr(), candidate.ptr())) return true;
        if (PyErr_Occurred()) throw py::error_already_set();
    }
    py::object container = container_of(self, coll);
    if (collections()[coll].is_dict) {
        if (!PyDict_Check(container.ptr())) kt::raise_type_error("Model." + collections()[coll].name + " must be a dict");
        container = kt::steal(PyDict_Values(container.ptr()));
    }
    return kt::check(PySequence_Contains(container.ptr(), candidate.ptr())) != 0;
}

void record(py::handle self, size_t coll, py::handle obj, py::handle name) {
    py::object container = container_of(self, coll);
    if (collections()[coll].is_dict) {
        if (!PyDict_Check(container.ptr())) kt::raise_type_error("Model." + collections()[coll].name + " must be a dict");
        kt::check(PyDict_SetItem(container.ptr(), name.ptr(), obj.ptr()));
    } else {
        if (!PyList_Check(container.ptr())) kt::raise_type_error("Model." + collections()[coll].name + " must be a list");
        kt::check(PyList_Append(container.ptr(), obj.ptr()));
    }
    if (indexable(obj)) kt::check(PyDict_SetItem(index_of(self, coll).ptr(), obj.ptr(), Py_True));
}

// Takes `obj` out of a list collection again (the vertex node of a circular plane that failed).
void unrecord(py::handle self, size_t coll, py::handle obj) {
    py::object container = container_of(self, coll);
    if (!PyList_Check(container.ptr())) return;
    for (Py_ssize_t i = PyList_GET_SIZE(container.ptr()) - 1; i >= 0; --i) {
        if (PyList_GET_ITEM(container.ptr(), i) == obj.ptr()) {
            kt::check(PySequence_DelItem(container.ptr(), i));
            break;
        }
    }
    if (!indexable(obj)) return;
    py::object idx = index_of(self, coll);
    if (PyDict_GetItemWithError(idx.ptr(), obj.ptr())) kt::check(PyDict_DelItem(idx.ptr(), obj.ptr()));
    if (PyErr_Occurred()) throw py::error_already_set();
}

[[noreturn]] void fail(PyObject* message) {
    PyErr_SetObject(PyExc_ValueError, message);
    throw py::error_already_set();
}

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
            for (PyObject* item; (item = PyIter_Next(it.ptr()));) {
                py::object held = py::reinterpret_steal<py::object>(item);
                if (!is_member(self, c.collection, held)) fail(c.message);
            }
            if (PyErr_Occurred()) throw py::error_already_set();
            return;
        }
        case Mode::Edge:
            if (PyTuple_Check(value.ptr())) {
                py::object plane = kt::steal(PySequence_GetItem(value.ptr(), 0));
                if (!is_member(self, planes_index, plane)) fail(g_plane_message);
            } else if (!is_member(self, internal_edges_index, value)) {
                fail(g_edge_message);
            }
            return;
    }
}

py::object selection_entries(py::handle objects) {
    py::list entries;
    py::object it = kt::steal(PyObject_GetIter(objects.ptr()));
    for (PyObject* item; (item = PyIter_Next(it.ptr()));) {
        py::object obj = py::reinterpret_steal<py::object>(item);
        py::dict entry;
        kt::put<"id">(entry, kt::get<"_object_id">(obj));
        kt::put<"name">(entry, kt::get<"_name">(obj));
        kt::put<"type">(entry, kt::get<"__name__">(py::handle(reinterpret_cast<PyObject*>(Py_TYPE(obj.ptr())))));
        entries.append(entry);
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    return entries;
}

py::object polygon_material(py::handle elements) {
    py::object polygon = kt::get<"POLYGON">(kt::get<"Type">(own_globals().get("GeneralCrossSectionElement")));
    py::list polygons;
    py::object it = kt::steal(PyObject_GetIter(elements.ptr()));
    for (PyObject* item; (item = PyIter_Next(it.ptr()));) {
        py::object element = py::reinterpret_steal<py::object>(item);
        py::object kind = kt::get<"_element_type">(element);
        if (kt::check(PyObject_RichCompareBool(kind.ptr(), polygon.ptr(), Py_EQ))) polygons.append(element);
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    if (PyList_GET_SIZE(polygons.ptr()) != 1)
        kt::raise_value_error("GeneralCrossSection should contain (only) one element of type POLYGON");
    return kt::get<"_material">(polygons[0]);
}

py::object add(py::handle a, py::handle b) { return kt::steal(PyNumber_Add(a.ptr(), b.ptr())); }

// The vertex node and axis point of a circular plane (the node is made by this model's create_node).
std::pair<py::object, py::object> circle(py::handle self, const Engine& e, const std::vector<py::object>& values) {
    py::object vector = own_globals().get("Vector");
    py::object axis = values[e.axis_slot];
    if (axis.is_none()) {
        axis = vector(0, 0, 1);
    } else if (PyTuple_Check(axis.ptr())) {
        axis = kt::steal(PyObject_Call(vector.ptr(), axis.ptr(), nullptr));
    }
    py::object radial = kt::get<"cross">(axis)(vector(1, 0, 0));
    if (kt::check(PyObject_RichCompareBool(radial.ptr(), vector(0, 0, 0).ptr(), Py_EQ))) radial = vector(0, 1, 0);
    py::object half = kt::steal(PyNumber_TrueDivide(values[e.diameter_slot].ptr(), py::int_(2).ptr()));
    py::object radius = kt::steal(PyNumber_Multiply(kt::get<"normalize">(radial)().ptr(), half.ptr()));
    py::handle center = values[e.center_slot];
    py::object cx = kt::get<"x">(center), cy = kt::get<"y">(center), cz = kt::get<"z">(center);
    py::object point = py::make_tuple(add(cx, kt::get<"x">(axis)), add(cy, kt::get<"y">(axis)), add(cz, kt::get<"z">(axis)));
    py::object vx = add(cx, kt::get<"x">(radius)), vy = add(cy, kt::get<"y">(radius)), vz = add(cz, kt::get<"z">(radius));
    py::object name = add(kt::get<"name">(center), py::str("_vertex"));
    py::object node = kt::get<"create_node">(self)(name, vx, vy, vz);
    return {node, point};
}

py::object run(const Engine& e, const kt::Args& a) {
    py::handle self = a.value(0);
    std::vector<py::object> values;
    values.reserve(e.params.size());
    for (size_t i = 0; i < e.params.size(); ++i) values.push_back(py::reinterpret_borrow<py::object>(a.value(i + 1)));
    for (size_t slot : e.empty_to_list)
        if (!kt::truthy(values[slot])) values[slot] = py::list();
    for (const Check& c : e.checks) run_check(self, c, values[c.slot]);

    const Special special = e.decl->special;
    py::object material, entries, vertex, axis_point;
    if (special == Special::GeneralCrossSection) material = polygon_material(values[e.args.back().slot]);
    if (special == Special::Selection) entries = selection_entries(values[e.objects_slot]);
    if (special == Special::CircularPlane) std::tie(vertex, axis_point) = circle(self, e, values);

    try {
        py::object number, name;
        if (special != Special::Unnumbered) {
            Py_ssize_t count = PyObject_Length(container_of(self, e.collection).ptr());
            if (count < 0) throw py::error_already_set();
            number = py::int_(count + 1);
        }
        if (!e.decl->prefix.empty()) {
            if (e.name_slot >= 0 && kt::truthy(values[static_cast<size_t>(e.name_slot)]))
                name = values[static_cast<size_t>(e.name_slot)];
            else
                name = py::str(e.decl->prefix + py::str(number).cast<std::string>());
        } else if (e.name_slot >= 0) {
            name = values[static_cast<size_t>(e.name_slot)];
        }
        if (special == Special::Layer) {
            py::object layers = container_of(self, e.collection);
            if (kt::check(PySequence_Contains(layers.ptr(), name.ptr())))
                kt::raise_value_error("Layer '" + py::str(name).cast<std::string>() + "' already exists in current model.");
        }
        auto value_of = [&](const Source& s) -> py::object {
            switch (s.kind) {
                case SourceKind::Slot: return values[s.slot];
                case SourceKind::Id: return number;
                case SourceKind::Name: return name;
                case SourceKind::Material: return material;
                case SourceKind::Entries: return entries;
                case SourceKind::Vertex: return vertex;
                case SourceKind::Axis: return axis_point;
            }
            return py::none();
        };
        py::tuple args(e.args.size());
        for (size_t i = 0; i < e.args.size(); ++i) {
            py::object v = value_of(e.args[i]);
            PyTuple_SET_ITEM(args.ptr(), static_cast<Py_ssize_t>(i), v.release().ptr());
        }
        py::dict kwargs;
        for (const auto& [key, source] : e.kwargs) kt::check(PyDict_SetItem(kwargs.ptr(), key, value_of(source).ptr()));
        py::object cls = own_globals().get(e.cls);
        py::object obj = kt::steal(PyObject_Call(cls.ptr(), args.ptr(), kwargs.ptr()));
        record(self, e.collection, obj, name);
        return obj;
    } catch (py::error_already_set& err) {
        // A failed call leaves the model as it was: the circle's vertex node goes again.
        if (vertex) {
            py::object pending = kt::exception_object(err);
            unrecord(self, nodes_index, vertex);
            PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(pending.ptr())), pending.ptr());
            throw py::error_already_set();
        }
        throw;
    }
}

Source source_of(const std::string& token, const Engine& e) {
    static const std::vector<std::pair<std::string, SourceKind>> named = {
        {"#id", SourceKind::Id},         {"#name", SourceKind::Name},     {"#material", SourceKind::Material},
        {"#entries", SourceKind::Entries}, {"#vertex", SourceKind::Vertex}, {"#axis", SourceKind::Axis}};
    for (const auto& [text, kind] : named)
        if (token == text) return Source{kind, 0};
    return Source{SourceKind::Slot, slot_of(e.params, token, e.decl->method)};
}

py::object resolve_default(const std::string& text) {
    if (!text.empty() && std::isupper(static_cast<unsigned char>(text[0])) && text.find('.') != std::string::npos) {
        // A member of an object class's enumeration, fixed when the class is made.
        py::object value = py::module_::import("kalvos.external.forsa.object");
        for (const std::string& part : split(text, '.')) value = py::getattr(value, part.c_str());
        return value;
    }
    return literal(text);
}

Engine* make_engine(const CreateDecl& decl) {
    auto* e = new Engine();  // kept for the process, like the method that runs it
    e->decl = &decl;
    e->params = parse_signature(decl.params);
    e->collection = collection_index(decl.collection);
    e->cls = intern(decl.cls);
    for (size_t i = 0; i < e->params.size(); ++i)
        if (e->params[i].name == "name") e->name_slot = static_cast<long>(i);
    for (const std::string& row : split(decl.checks, '|')) {
        std::vector<std::string> words = split(row, ' ');
        Check c{};
        const std::string& mode = words.at(0);
        c.mode = mode == "one" ? Mode::One
                 : mode == "opt" ? Mode::Optional
                 : mode == "each" ? Mode::Each
                 : mode == "eachopt" ? Mode::EachOptional
                 : Mode::Edge;
        c.slot = slot_of(e->params, words.at(1), decl.method);
        if (c.mode != Mode::Edge) {
            c.collection = collection_index(words.at(2));
            size_t at = 0;
            for (size_t w = 0; w < 3; ++w) at = row.find(words[w], at) + words[w].size();
            ++at;
            c.message = intern(check_message(row.substr(at)));
        }
        e->checks.push_back(c);
    }
    for (const std::string& token : split(decl.args, ',')) e->args.push_back(source_of(token, *e));
    for (const std::string& item : split(decl.kwargs, ',')) {
        size_t eq = item.find('=');
        std::string key = eq == std::string::npos ? item : item.substr(0, eq);
        std::string from = eq == std::string::npos ? item : item.substr(eq + 1);
        e->kwargs.emplace_back(intern(key), source_of(from, *e));
    }
    if (decl.special == Special::InternalNodes || decl.special == Special::CircularPlane)
        e->empty_to_list.push_back(slot_of(e->params, "internal_nodes", decl.method));
    if (decl.special == Special::ResultClass) {
        e->empty_to_list.push_back(slot_of(e->params, "combinations", decl.method));
        e->empty_to_list.push_back(slot_of(e->params, "nonlinear_combinations", decl.method));
    }
    if (decl.special == Special::Selection) e->objects_slot = slot_of(e->params, "objects", decl.method);
    if (decl.special == Special::CircularPlane) {
        e->center_slot = slot_of(e->params, "center_node", decl.method);
        e->axis_slot = slot_of(e->params, "axis", decl.method);
        e->diameter_slot = slot_of(e->params, "diameter", decl.method);
    }
    return e;
}

}  // namespace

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

void add_create_methods(kt::ClassBuilder& b) {
    g_default_richcompare = PyType_GetSlot(&PyBaseObject_Type, Py_tp_richcompare);
    g_default_hash = PyType_GetSlot(&PyBaseObject_Type, Py_tp_hash);
    if (collections().empty())
        for (const std::string& name : collection_names()) collections().push_back({name, intern(name), name == "_layers"});
    planes_index = collection_index("_planes");
    internal_edges_index = collection_index("_internal_edges");
    nodes_index = collection_index("_nodes");
    g_plane_message = intern(check_message("Plane"));
    g_edge_message = intern(check_message("InternalEdge"));
    for (const CreateDecl& decl : create_table()) {
        Engine* e = make_engine(decl);
        std::vector<kt::Param> params = {kt::arg("self")};
        for (kt::Param& p : to_params(e->params, resolve_default)) params.push_back(std::move(p));
        std::string returns = decl.cls;
        b.method(decl.method, std::move(params), [e](const kt::Args& a) { return run(*e, a); }, {returns, decl.doc});
    }
}

}  // namespace kalvos::forsa

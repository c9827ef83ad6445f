// The line collection's member map and the search for the member that ends at a node. The map is a
// dict that also keeps, in its __dict__, an index from each line end (the node's address: the index
// never keeps a node alive, the map's members do) to the keys whose member's line ends there, so a
// nodal support finds its member without walking every member. Any change of the map the index does
// not follow (deleting, updating, a value it cannot read) drops it; the next search walks the map as it
// is and rebuilds it. The app can also give a member another line or a line other nodes, which no map
// operation sees: the kit's Line and Member count such writes, and an index older than the latest one is
// rebuilt (it holds members and lines of exactly those classes only). Even then the index only
// proposes: a single member it finds is the answer while that member's line still ends at the node; any
// other outcome is the walk's, so answers and errors are those of the walk.
#include "trusso_module.hpp"

namespace kalvos::trusso {

namespace {

PyObject* g_member_map = nullptr;  // the class, kept by the module
PyTypeObject* g_line = nullptr;      // the classes whose writes are counted
PyTypeObject* g_member = nullptr;
unsigned long long g_end_writes = 0;  // writes of a line's nodes or a member's line so far

// Whether setting `name` can change what the index read: the ends, or the whole __dict__. A name that
// is no exact text may stand for any attribute.
bool names_an_end(PyObject* name) {
    if (!PyUnicode_CheckExact(name)) return true;
    for (const char* n : {"_node1", "_node2", "_line", "__dict__"})
        if (PyUnicode_CompareWithASCIIString(name, n) == 0) return true;
    return false;
}

// The attribute write of Line and Member: a first setting of an end (the constructor's) changes no
// index; a later one, or a deletion (no value), is counted.
int counting_setattro(PyObject* obj, PyObject* name, PyObject* value) {
    if (names_an_end(name)) {
        PyObject* old = value ? PyObject_GenericGetAttr(obj, name) : nullptr;
        if (old) {
            Py_DECREF(old);
            ++g_end_writes;
        } else if (!value) {
            ++g_end_writes;
        } else {
            PyErr_Clear();  // not set yet
        }
    }
    return PyObject_GenericSetAttr(obj, name, value);
}

py::object writes_now() { return kt::steal(PyLong_FromUnsignedLongLong(g_end_writes)); }

py::object address_of(py::handle node) { return kt::steal(PyLong_FromVoidPtr(node.ptr())); }

// (start, end) of a member's line, or false when the member does not give them or is not of the
// classes whose writes are counted.
bool ends_of(py::handle member, py::object& start, py::object& end) {
    if (Py_TYPE(member.ptr()) != g_member) return false;
    try {
        py::object line = kt::get<"_line">(member);
        if (Py_TYPE(line.ptr()) != g_line) return false;
        start = kt::get<"_node1">(line);
        end = kt::get<"_node2">(line);
        return true;
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;
        return false;  // the walk reports it, in its own order
    }
}

void drop_index(py::handle map) {
    kt::set(map, "_ends", py::none());
    kt::set(map, "_key_ends", py::none());
}

void index_add(py::handle ends, py::handle key, py::handle address) {
    py::object keys = kt::dict_get(ends, address);
    if (!keys) {
        keys = py::list();
        kt::check(PyDict_SetItem(ends.ptr(), address.ptr(), keys.ptr()));
    }
    kt::check(PyList_Append(keys.ptr(), key.ptr()));
}

void index_remove(py::handle ends, py::handle key, py::handle address) {
    py::object hold = kt::dict_get(ends, address);
    if (!hold) return;
    kt::get<"remove">(hold)(key);
    if (kt::len(hold) == 0) kt::check(PyDict_DelItem(ends.ptr(), address.ptr()));
}

// Records `key`'s ends in the index; false when the member does not give them.
bool index_member(py::handle ends, py::handle key_ends, py::handle key, py::handle member) {
    py::object start, end;
    if (!ends_of(member, start, end)) return false;
    py::tuple pair = py::make_tuple(address_of(start), address_of(end));
    index_add(ends, key, pair[0]);
    index_add(ends, key, pair[1]);
    kt::check(PyDict_SetItem(key_ends.ptr(), key.ptr(), pair.ptr()));
    return true;
}

void update_index(py::handle self, py::handle key, py::handle value) {
    py::object ends = kt::get<"_ends">(self);
    py::object key_ends = kt::get<"_key_ends">(self);
    if (!PyDict_Check(ends.ptr()) || !PyDict_Check(key_ends.ptr())) return;
    // A redefined line keeps its place in the map; its old ends leave the index.
    py::object old = kt::dict_get(key_ends, key);
    if (old) {
        if (!PyTuple_Check(old.ptr()) || PyTuple_GET_SIZE(old.ptr()) != 2) return drop_index(self);
        index_remove(ends, key, PyTuple_GET_ITEM(old.ptr(), 0));
        index_remove(ends, key, PyTuple_GET_ITEM(old.ptr(), 1));
        kt::check(PyDict_DelItem(key_ends.ptr(), key.ptr()));
    }
    if (!index_member(ends, key_ends, key, value)) drop_index(self);
}

// The map's methods work on its dict storage: another self is refused, as dict's own methods do.
void check_map(py::handle self, const char* method) {
    kt::check_self(self, py::handle(g_member_map), method);
}

py::object set_item(py::handle self, py::handle key, py::handle value) {
    check_map(self, "__setitem__");
    kt::check(PyDict_SetItem(self.ptr(), key.ptr(), value.ptr()));
    try {
        update_index(self, key, value);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;
        drop_index(self);  // the item is stored; the next search walks the map
    }
    return py::none();
}

// The index of `map`, rebuilt when dropped; false when the map is no member map or a member does not
// give its line's ends.
bool ready_index(py::handle map, py::object& ends) {
    // exactly the kit's map: a subclass may give its members otherwise than the dict holds them
    if (!g_member_map || Py_TYPE(map.ptr()) != reinterpret_cast<PyTypeObject*>(g_member_map)) return false;
    ends = kt::get<"_ends">(map);
    py::object now = writes_now();
    if (PyDict_Check(ends.ptr()) && kt::equals(kt::get<"_ends_at">(map), now)) return true;
    py::dict fresh_ends, fresh_keys;
    py::object items = kt::steal(PyDict_Items(map.ptr()));
    for (py::handle item : items) {
        py::tuple kv = py::reinterpret_borrow<py::tuple>(item);
        if (!index_member(fresh_ends, fresh_keys, kv[0], kv[1])) return false;
    }
    kt::set(map, "_ends", fresh_ends);
    kt::set(map, "_key_ends", fresh_keys);
    kt::set(map, "_ends_at", now);
    ends = fresh_ends;
    return true;
}

[[noreturn]] void not_on_a_member() { model_error("node is not part of a member (line)"); }
[[noreturn]] void on_two_members() {
    model_error("cannot create a nodal support on a node that is part of 2 or more members");
}

// The search over every member's two line ends, in the map's order.
py::object walk(py::handle members, py::handle node) {
    py::list node_list;
    py::object values = kt::get<"values">(members)();
    py::object it = kt::steal(PyObject_GetIter(values.ptr()));
    while (PyObject* raw = PyIter_Next(it.ptr())) {
        py::object member = py::reinterpret_steal<py::object>(raw);
        py::object line = kt::get<"_line">(member);
        kt::check(PyList_Append(node_list.ptr(), kt::get<"_node1">(line).ptr()));
        kt::check(PyList_Append(node_list.ptr(), kt::get<"_node2">(line).ptr()));
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    Py_ssize_t count = 0, position = -1;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(node_list.ptr()); ++i)
        if (PyList_GET_ITEM(node_list.ptr(), i) == node.ptr()) {
            if (count++ == 0) position = i;
        }
    if (count == 0) not_on_a_member();
    if (count > 1) on_two_members();
    py::object fresh = kt::steal(PySequence_List(kt::get<"values">(members)().ptr()));
    return kt::steal(PySequence_GetItem(fresh.ptr(), position / 2));
}

}  // namespace

void count_end_writes(py::handle line_class, py::handle member_class) {
    g_line = reinterpret_cast<PyTypeObject*>(line_class.ptr());
    g_member = reinterpret_cast<PyTypeObject*>(member_class.ptr());
    // As __setattr__ and __delattr__ in the classes' namespaces rather than a C-level slot, so that an
    // app subclass's own __setattr__ can reach them through super(), as it reaches object's.
    for (auto [cls, class_name] : {std::pair{line_class, "Line"}, std::pair{member_class, "Member"}}) {
        const std::string qualname(class_name);
        kt::set(cls, "__setattr__",
                kt::make_function(kt::FunctionDecl{
                    kModule, qualname + ".__setattr__", {kt::arg("self"), kt::arg("name"), kt::arg("value")},
                    [](py::handle self, py::handle name, py::handle value) {
                        kt::check_setattr_self(self, PyObject_GenericSetAttr, "__setattr__");
                        kt::check(counting_setattro(self.ptr(), name.ptr(), value.ptr()));
                        return py::none();
                    },
                    "None"}));
        kt::set(cls, "__delattr__",
                kt::make_function(kt::FunctionDecl{kModule, qualname + ".__delattr__", {kt::arg("self"), kt::arg("name")},
                                                   [](py::handle self, py::handle name) {
                                                       kt::check_setattr_self(self, PyObject_GenericSetAttr, "__delattr__");
                                                       kt::check(counting_setattro(self.ptr(), name.ptr(), nullptr));
                                                       return py::none();
                                                   },
                                                   "None"}));
    }
}

py::object new_member_map() { return py::reinterpret_borrow<py::object>(g_member_map)(); }

// The member the index proposes for `node`, or an empty object when the walk must decide.
py::object proposed(py::handle members, py::handle ends, py::handle node) {
    py::object keys = kt::dict_get(ends, address_of(node));
    if (!keys || !PyList_CheckExact(keys.ptr()) || PyList_GET_SIZE(keys.ptr()) != 1) return py::object();
    py::object key = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(keys.ptr(), 0));
    py::object member = kt::dict_get(members, key);
    if (!member) return py::object();
    py::object start, end;
    if (!ends_of(member, start, end)) return py::object();
    // one end only: a line from the node to itself is on two ends
    if ((start.ptr() == node.ptr()) == (end.ptr() == node.ptr())) return py::object();
    return member;
}

py::object find_node_member(py::handle members, py::handle node) {
    py::object ends;
    if (!ready_index(members, ends)) return walk(members, node);
    if (py::object member = proposed(members, ends, node)) return member;
    return walk(members, node);
}

void declare_member_map() {
    // Not a module attribute: the map is what LineInterface keeps as `_members`.
    kt::ClassBuilder b(kModule, "LineInterface._MemberMap");
    b.method("__init__", {kt::arg("self")},
             [](py::handle self) {
                 check_map(self, "__init__");
                 kt::set(self, "_ends", py::dict());
                 kt::set(self, "_key_ends", py::dict());
                 kt::set(self, "_ends_at", writes_now());
             },
             {"None"})
        .method("__setitem__", {kt::arg("self"), kt::arg("key"), kt::arg("value")}, set_item, {"None"})
        .method("__reduce_ex__", {kt::arg("self"), kt::arg("protocol")},
                [](py::handle self, py::handle) {
                    check_map(self, "__reduce_ex__");
                    // Copies and pickles are plain dicts, which the search walks.
                    py::object plain = kt::steal(PyDict_Copy(self.ptr()));
                    return py::make_tuple(py::handle(reinterpret_cast<PyObject*>(&PyDict_Type)), py::make_tuple(plain));
                });
    for (const char* name : {"__delitem__", "pop", "popitem", "clear", "setdefault", "update", "__ior__"}) {
        b.method(name, {kt::arg("self"), kt::varargs("args"), kt::varkw("kwargs")},
                 [name](py::handle self, py::tuple args, py::dict kwargs) {
                     check_map(self, name);
                     drop_index(self);
                     py::object unbound = kt::get(py::handle(reinterpret_cast<PyObject*>(&PyDict_Type)), name);
                     py::tuple full(PyTuple_GET_SIZE(args.ptr()) + 1);
                     full[0] = self;
                     for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(args.ptr()); ++i) full[i + 1] = args[i];
                     return kt::steal(PyObject_Call(unbound.ptr(), full.ptr(), kwargs.ptr()));
                 });
    }
    g_member_map = keep("LineInterface._MemberMap",
                        b.build_plain(kt::bases(py::handle(reinterpret_cast<PyObject*>(&PyDict_Type)))))
                       .ptr();
}

}  // namespace kalvos::trusso

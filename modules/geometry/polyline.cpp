// Polyline: a Python-level class whose path lives natively. The instance keeps the coordinates and
// the Point objects it was given in one native object (`_path`); points the kernels compute stay
// plain coordinates until app code reads them, and are made into Points once. The path object takes
// part in garbage collection, so a Point that refers back to its polyline leaves a collectable cycle.
#include "geometry_module.hpp"
#include "polyline/polyline_access.hpp"

#include "kalvos/geometry/polyline.hpp"
#include "kt/kt.hpp"

#include <array>
#include <string>
#include <vector>

namespace kalvos::geometry_module {
namespace {

namespace g = kalvos::geometry;

// Null until bind_polyline sets it. all_points_on compares against it to see whether a profile
// still uses the native test.
PyObject* g_point_on_fn = nullptr;  // Polyline.point_is_on_polyline as placed in the class and registered

// The vertices of one path in two parallel vectors: objs[k] belongs to pts[k], and both have the
// same length. Each non-null entry in objs is an owned reference, so copying is disabled; a copy
// would release the same references twice.
struct PathData {
    g::Path pts;
    std::vector<PyObject*> objs;  // the Point of each vertex, or null until it is read
    PathData() = default;
    PathData(const PathData&) = delete;
    PathData& operator=(const PathData&) = delete;
    ~PathData() {
        // Entries are null for vertices that have not been read as Points, hence the X form.
        // Releasing a Point can run Python code, so the GIL must be held here.
        for (PyObject* o : objs) Py_XDECREF(o);
    }
};

// The holder of a PathData: a small native type that the collector can traverse and clear.
struct PathObject {
    // The object header has to come first, because the type's functions cast between PyObject and
    // PathObject.
    PyObject_HEAD
    PathData* data;
};

// Created once by bind_polyline. find_path compares against it before it trusts the layout of a
// `_path` value.
PyTypeObject* g_path_type = nullptr;  // kept for the process

// Reports each Point the path owns, so the collector can find cycles that run through them.
int path_traverse(PyObject* self, visitproc visit, void* arg) {
    // data is null between the allocation in attach and the store that follows, and a collection
    // may visit the object in that gap.
    if (const PathData* d = reinterpret_cast<PathObject*>(self)->data)
        for (PyObject* o : d->objs) Py_VISIT(o);
    // An instance of a heap type owns a reference to its type, which the collector has to be told
    // about too.
    Py_VISIT(Py_TYPE(self));
    return 0;
}

// Drops the Point objects; the coordinates stay, so a vertex read later is made anew from them.
int path_clear(PyObject* self) {
    // Py_CLEAR empties the slot before it releases the object, so code run by a Point's finaliser
    // finds a null slot and not a dying object.
    if (PathData* d = reinterpret_cast<PathObject*>(self)->data)
        for (PyObject*& o : d->objs) Py_CLEAR(o);
    return 0;
}

// Runs when the last reference goes. The steps are ordered so that neither the collector nor code
// run while the Points are released can reach freed data.
void path_dealloc(PyObject* self) {
    // Untracked first, because releasing the Points below may start a collection that would
    // otherwise traverse this half-destroyed object.
    PyObject_GC_UnTrack(self);
    auto* p = reinterpret_cast<PathObject*>(self);
    PathData* d = p->data;
    // Detached before the delete, so that the object no longer points at data being destroyed.
    p->data = nullptr;
    delete d;
    // The type is read before tp_free releases the memory of self, and its reference is dropped
    // last because tp_free is reached through it.
    PyTypeObject* tp = Py_TYPE(self);
    tp->tp_free(self);
    Py_DECREF(tp);
}

// Builds the type from a spec. The slots and the spec can live on the stack because
// PyType_FromSpec copies what it needs from them.
PyTypeObject* create_path_type() {
    PyType_Slot slots[] = {{Py_tp_traverse, reinterpret_cast<void*>(path_traverse)},
                           {Py_tp_clear, reinterpret_cast<void*>(path_clear)},
                           {Py_tp_dealloc, reinterpret_cast<void*>(path_dealloc)},
                           {0, nullptr}};
    // Only Polyline makes them: one made from Python would hold no path.
    PyType_Spec spec{"kalvos.geometry._PolylinePath", sizeof(PathObject), 0,
                     Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_DISALLOW_INSTANTIATION, slots};
    // The released reference passes to g_path_type.
    return reinterpret_cast<PyTypeObject*>(kt::steal(PyType_FromSpec(&spec)).release().ptr());
}

// Gives the type name and repr used in error messages, such as int (5).
std::string describe(py::handle v) { return kt::type_name(v) + " (" + kt::repr_text(v) + ")"; }

// A polyline's path, held for as long as a body uses it: app code that the body runs (a point's
// coordinates, a truth value, another argument's class test) may give the polyline another path.
class HeldPath {
public:
    // An empty holder stands for "no path" and tests false.
    HeldPath() = default;
    explicit HeldPath(PyObject* path) : owner_(py::reinterpret_borrow<py::object>(path)) {}
    explicit operator bool() const { return static_cast<bool>(owner_); }
    // Valid only for a non-empty holder; an empty one has no object to read data from.
    PathData* get() const { return reinterpret_cast<PathObject*>(owner_.ptr())->data; }
    PathData* operator->() const { return get(); }
    PathData& operator*() const { return *get(); }

private:
    // A strong reference to the path object, not to the polyline. If `_path` is replaced during a
    // call, the old path and its vectors live until this holder goes.
    py::object owner_;
};

// The lookup that does not raise for a missing path: it returns an empty holder when obj is no
// Polyline, has no instance dict, or has no native path in it. It reads the instance dict
// directly, so a class attribute named `_path` is not taken for the path.
HeldPath find_path(py::handle obj) {
    if (!kt::isinstance(obj, created_classes().defining_class("Polyline"))) return HeldPath();
    py::object d = kt::instance_dict(obj);
    if (!d) return HeldPath();
    py::object path = kt::dict_get(d, kt::interned<"_path">());
    // `_path` is an ordinary dict entry that Python code can overwrite. This exact type test is
    // what makes the cast in HeldPath::get valid.
    if (!path || !Py_IS_TYPE(path.ptr(), g_path_type)) return HeldPath();
    return HeldPath(path.ptr());
}

// The raising form of find_path, used by the methods. `what` opens the message, so it should name
// the argument at fault.
HeldPath path_of(py::handle obj, const std::string& what) {
    if (!kt::isinstance(obj, created_classes().defining_class("Polyline"))) kt::raise_type_error(what + " must be a Polyline, not " + describe(obj));
    HeldPath d = find_path(obj);
    // Reached, for example, when a subclass defines its own __init__ and does not call the base
    // one.
    if (!d) kt::raise_type_error(what + " holds no points: Polyline.__init__ has not run on it");
    return d;
}

// Reads x, y and z in that order through normal attribute access. This can run app code and can
// raise, so callers keep their paths in a HeldPath around it.
g::Pt coordinates(py::handle point) {
    auto num = [&](PyObject* name) {
        const double v = PyFloat_AsDouble(kt::steal(PyObject_GetAttr(point.ptr(), name)).ptr());
        // A coordinate of -1.0 is valid, so an error is reported only when an exception is pending
        // as well.
        if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
        return v;
    };
    return {num(kt::interned<"x">()), num(kt::interned<"y">()), num(kt::interned<"z">())};
}

// The class is tested before the coordinates are read, so an object that merely has x, y and z is
// refused.
g::Pt point_arg(const std::string& what, py::handle value) {
    if (!kt::isinstance(value, created_classes().defining_class("Point"))) kt::raise_type_error(what + " must be a Point, not " + describe(value));
    return coordinates(value);
}

// Makes a Point from computed coordinates, which are therefore floats even where the operands held
// ints.
py::object new_point(const g::Pt& p) { return created_classes().defining_class("Point")(py::float_(p.x), py::float_(p.y), py::float_(p.z)); }

// Makes the Point of vertex k on first use and keeps it in its slot, so later reads return the
// same object until path_clear empties the slot. The caller gets its own reference, and k must be
// within the path.
py::object point_of(PathData& d, std::size_t k) {
    if (!d.objs[k]) d.objs[k] = new_point(d.pts[k]).release().ptr();
    return py::reinterpret_borrow<py::object>(d.objs[k]);
}

// Wraps the data in a path object and stores it on self, replacing an earlier path. Methods still
// working on the old one keep it through their HeldPath.
void attach(py::handle self, std::unique_ptr<PathData> data) {
    // Allocated before data.release(), so if this fails the unique_ptr still owns the data and
    // frees it.
    py::object path = kt::steal(g_path_type->tp_alloc(g_path_type, 0));
    reinterpret_cast<PathObject*>(path.ptr())->data = data.release();
    kt::set(self, "_path", path);
}

// Builds a path from an iterable of Points. Coordinates are copied once, here, so assigning to a
// Point's x later does not move the path the kernels work on. An empty input gives an empty path,
// and an error partway releases the Points taken so far.
std::unique_ptr<PathData> from_points(py::handle points) {
    // Copying first accepts generators as well and fixes the contents while reading the points'
    // coordinates runs app code.
    py::list pts = kt::steal(PySequence_List(points.ptr()));
    const Py_ssize_t n = PyList_GET_SIZE(pts.ptr());
    auto data = std::make_unique<PathData>();
    data->pts.reserve(static_cast<std::size_t>(n));
    // With the room reserved, push_back does not reallocate, so the reference taken just before it
    // cannot be lost to a failed allocation.
    data->objs.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        py::handle p = PyList_GET_ITEM(pts.ptr(), i);  // our own list: nothing below changes it
        data->pts.push_back(point_arg("Polyline point " + std::to_string(i), p));
        data->objs.push_back(p.inc_ref().ptr());
    }
    return data;
}

// The Point objects behind a result's vertices: those of operands 0 and 1 (null: made when read).
using Sources = std::array<const std::vector<PyObject*>*, 2>;

// Turns a kernel result into a Polyline that shares the operands' Points. Each vertex names its
// source: src 1 with idx 2 takes the third object of the second source, while a negative src marks
// a computed vertex. Those, and vertices whose source slot is still empty, stay null until
// point_of makes them.
py::object make(const g::Result& r, const Sources& src) {
    auto data = std::make_unique<PathData>();
    data->pts.reserve(r.size());
    data->objs.reserve(r.size());
    for (const g::Vertex& v : r) {
        PyObject* o = nullptr;
        if (v.src >= 0 && src[static_cast<std::size_t>(v.src)]) o = (*src[static_cast<std::size_t>(v.src)])[v.idx];
        // The new path needs its own reference, as its destructor releases each entry.
        Py_XINCREF(o);
        data->pts.push_back(v.p);
        data->objs.push_back(o);
    }
    // The class is the registered Polyline, so a method called on a subclass instance still
    // returns a plain Polyline.
    auto* type = reinterpret_cast<PyTypeObject*>(created_classes().defining_class("Polyline").ptr());
    py::tuple no_args;
    // Made by tp_new without running __init__, which would demand a list of Points and so force
    // one to be built for each vertex.
    py::object out = kt::steal(type->tp_new(type, no_args.ptr(), nullptr));
    attach(out, std::move(data));
    return out;
}

// Points of a result, each the given object where the vertex came from an operand.
py::list points_list(const g::Result& r, std::array<PathData*, 2> operands) {
    py::list out(r.size());
    for (std::size_t k = 0; k < r.size(); ++k) {
        const g::Vertex& v = r[k];
        // A computed vertex, or one whose operand is null, has no slot to share and gets a fresh
        // Point.
        PathData* d = v.src >= 0 ? operands[static_cast<std::size_t>(v.src)] : nullptr;
        py::object p = d ? point_of(*d, v.idx) : new_point(v.p);
        // PyList_SET_ITEM takes over the reference, hence the release.
        PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(k), p.release().ptr());
    }
    return out;
}

py::object end_point(py::handle self, bool last) {
    HeldPath d = path_of(self, "self");
    // Checked first, because size() - 1 on an empty path would wrap round to a huge index.
    if (d->pts.empty()) kt::raise(PyExc_IndexError, kt::type_name(self) + " has no points");
    return point_of(*d, last ? d->pts.size() - 1 : 0);
}

// Writes one dict per vertex without creating Points. A vertex that has its Point is written from
// that object's attributes, so an int given as 3 stays 3, while a computed vertex is written as
// floats.
py::object serialize(py::handle self) {
    HeldPath d = path_of(self, "self");
    py::list out(d->pts.size());
    for (std::size_t k = 0; k < d->pts.size(); ++k) {
        py::dict p;
        if (PyObject* o = d->objs[k]) {
            py::handle obj(o);
            kt::put<"x">(p, kt::get<"x">(obj));
            kt::put<"y">(p, kt::get<"y">(obj));
            kt::put<"z">(p, kt::get<"z">(obj));
        } else {
            kt::put<"x">(p, py::float_(d->pts[k].x));
            kt::put<"y">(p, py::float_(d->pts[k].y));
            kt::put<"z">(p, py::float_(d->pts[k].z));
        }
        PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(k), p.release().ptr());
    }
    return out;
}

// The reverse of serialize. It accepts an iterable of mappings, takes a missing z as the int 0 and
// needs both x and y.
py::object deserialize(py::handle cls, py::handle data) {
    py::list items = kt::steal(PySequence_List(data.ptr()));
    py::list points;
    py::handle point_cls = created_classes().defining_class("Point");
    for (py::handle it : items) {
        PyObject* o = it.ptr();
        // Lists and strings also pass PyMapping_Check because they support subscripts.
        // PySequence_Check filters them out, and it answers no for dicts.
        if (!PyMapping_Check(o) || PySequence_Check(o))
            kt::raise_type_error("a serialised polyline point must be a mapping with 'x', 'y' and 'z', not " +
                                 describe(it));
        py::object z = py::int_(0);
        // A dict is asked directly; for another mapping the test runs on its list of keys.
        if (PyDict_Check(o) ? kt::contains(it, kt::interned<"z">())
                            : kt::contains(kt::steal(PyMapping_Keys(o)), kt::interned<"z">()))
            z = kt::getitem(it, kt::interned<"z">());
        // Calling the class runs Point's own checks, so a coordinate stored as text is refused
        // here.
        points.append(point_cls(kt::getitem(it, kt::interned<"x">()), kt::getitem(it, kt::interned<"y">()), z));
    }
    // Calls the class the method was reached through, so a subclass gets an instance of itself,
    // unlike the paths that make returns.
    return cls(points);
}

// The check that other modules reach through polyline/polyline_access.hpp.
int all_points_on(PyObject* profile, PyObject* candidate) {
    try {
        // The candidate must be exactly a Polyline, since a subclass could supply its points in
        // another way.
        if (Py_TYPE(candidate) != reinterpret_cast<PyTypeObject*>(created_classes().defining_class("Polyline").ptr()))
            return -1;
        // If the profile has another point_is_on_polyline, for example an override in a subclass,
        // the native kernel would bypass it, so the question is left open.
        if (!kt::finds_own(profile, kt::interned<"point_is_on_polyline">(), g_point_on_fn)) return -1;
        HeldPath p = find_path(profile);
        HeldPath c = find_path(candidate);
        if (!p || !c) return -1;
        return g::all_on(p->pts, c->pts) ? 1 : 0;
    } catch (py::error_already_set& e) {
        // restore() hands the error back to the interpreter so that PyErr_Clear can drop it; no
        // Python error stays pending on return.
        e.restore();
        PyErr_Clear();  // undecided: the caller asks point by point and meets the error there
        return -1;
    }
}

// The points as Points, the ends and the stored form.
void add_points(kt::ClassBuilder& b) {
    // Running __init__ a second time replaces the path, and if a point is refused the old path
    // stays, because from_points finishes before attach begins.
    b.method("__init__", {kt::arg("self"), kt::arg("points").ann("List[Point]")},
             [](py::handle self, py::handle points) { attach(self, from_points(points)); }, {"None"})
        .property("points",
                  [](py::handle self) {
                      // Each read gives a new list, so changing it does not alter the path, but
                      // the Points in it are the same objects each time.
                      HeldPath d = path_of(self, "self");
                      py::list out(d->pts.size());
                      for (std::size_t k = 0; k < d->pts.size(); ++k)
                          PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(k), point_of(*d, k).release().ptr());
                      return out;
                  },
                  nullptr, {"List[Point]", "A new list of the points, in order."})
        .property("start_point", [](py::handle self) { return end_point(self, false); }, nullptr, {"Point"})
        .property("end_point", [](py::handle self) { return end_point(self, true); }, nullptr, {"Point"})
        .method("serialize", {kt::arg("self")}, serialize,
                {"List[dict]", "The points as mappings with 'x', 'y' and 'z', numbers as stored."})
        .class_method("_deserialize", {kt::arg("cls"), kt::arg("data").ann("List[dict]")}, deserialize, {"Polyline"});
}

// New paths made from this one and others, their vertices the operands' Points where they came from them.
void add_derived_paths(kt::ClassBuilder& b) {
    // The methods here share one pattern: hold the operands' paths, run a kernel on plain
    // coordinates, then let make link the result's vertices to existing Points. The operands'
    // coordinates are not changed.
    b.method("get_reversed_polyline", {kt::arg("self")},
             [](py::handle self) {
                 HeldPath d = path_of(self, "self");
                 // There is one operand, so the second source is null.
                 return make(g::reversed(d->pts), {&d->objs, nullptr});
             },
             {"Polyline"})
        .method("combine_with", {kt::arg("self"), kt::arg("other").ann("Polyline")},
                [](py::handle self, py::handle other) {
                    HeldPath a = path_of(self, "self");
                    HeldPath o = path_of(other, "Polyline.combine_with: other");
                    // The sources must be listed in the order the paths are passed to the kernel,
                    // because a vertex's src indexes this array. Swapped, the vertices would be
                    // tied to Points of the wrong path.
                    return make(g::combine(a->pts, o->pts), {&a->objs, &o->objs});
                },
                {"Polyline", "This path, then `other`'s; where `other` lies on this path, this path with its points."})
        .class_method("_concatenate",
                      {kt::arg("cls"), kt::arg("polyline_1").ann("Polyline"), kt::arg("polyline_2").ann("Polyline")},
                      [](py::handle, py::handle polyline_1, py::handle polyline_2) {
                          // The class argument is ignored; make decides the type of the result.
                          HeldPath a = path_of(polyline_1, "Polyline._concatenate: polyline_1");
                          HeldPath o = path_of(polyline_2, "Polyline._concatenate: polyline_2");
                          return make(g::concatenate(a->pts, o->pts), {&a->objs, &o->objs});
                      },
                      {"Polyline"})
        .method("find_overlaps", {kt::arg("self"), kt::arg("other").ann("Polyline")},
                [](py::handle self, py::handle other) {
                    HeldPath a = path_of(self, "self");
                    HeldPath o = path_of(other, "Polyline.find_overlaps: other");
                    py::list out;
                    // Each overlap becomes a polyline of its own; without overlaps the list is
                    // empty.
                    for (const g::Result& r : g::overlaps(a->pts, o->pts)) out.append(make(r, {&a->objs, &o->objs}));
                    return out;
                },
                {"List[Polyline]"})
        .method("split", {kt::arg("self"), kt::arg("point").ann("Point")},
                [](py::handle self, py::handle point) {
                    HeldPath a = path_of(self, "self");
                    // Reading the coordinates can run app code that gives self another path; `a`
                    // still holds the one this call began with.
                    const g::Pt p = point_arg("Polyline.split: point", point);
                    auto parts = g::split_at(a->pts, p);
                    // The kernel returns no value when the point is off the path, and that becomes
                    // a ValueError.
                    if (!parts) kt::raise_value_error("Point " + kt::repr_text(point) + " does not lie on the polyline");
                    // The given Point serves as the second source, so a vertex marked src 1
                    // becomes that very object and not a copy. The pointer is borrowed for the
                    // length of the call, and make takes its own references.
                    const std::vector<PyObject*> query{point.ptr()};
                    return py::make_tuple(make(parts->first, {&a->objs, &query}), make(parts->second, {&a->objs, &query}));
                },
                {"Tuple[Polyline, Polyline]"})
        .method("get_polyline_between",
                {kt::arg("self"), kt::arg("start_point").ann("Point"), kt::arg("end_point").ann("Point"),
                 kt::arg("inclusive").ann("bool")},
                [](py::handle self, py::handle start_point, py::handle end_point, py::handle inclusive) {
                    HeldPath a = path_of(self, "self");
                    const g::Pt p = point_arg("Polyline.get_polyline_between: start_point", start_point);
                    const g::Pt q = point_arg("Polyline.get_polyline_between: end_point", end_point);
                    // `inclusive` follows Python truth, so 0 and an empty list count as false;
                    // testing it may run app code or raise.
                    auto r = g::between(a->pts, p, q, kt::truthy(inclusive));
                    if (!r)
                        kt::raise_value_error("Points " + kt::repr_text(start_point) + " and " + kt::repr_text(end_point) +
                                              " do not lie on the polyline in this order");
                    // The index in this list is the vertex's idx: 0 is start_point and 1 is
                    // end_point.
                    const std::vector<PyObject*> query{start_point.ptr(), end_point.ptr()};
                    return make(*r, {&a->objs, &query});
                },
                {"Polyline"});
}

// Where the path meets others, how it lies against them and its shape.
void add_comparisons(kt::ClassBuilder& b) {
    // These methods return plain answers or Points, apart from get_lowest_or_highest_profile_x,
    // which builds a new polyline through make.
    b.method("intersections_with_polyline", {kt::arg("self"), kt::arg("other").ann("Polyline")},
             [](py::handle self, py::handle other) {
                 HeldPath a = path_of(self, "self");
                 HeldPath o = path_of(other, "Polyline.intersections_with_polyline: other");
                 // The operands are passed as whole paths and not just as their Points, since
                 // points_list may have to fill empty slots in them.
                 return points_list(g::meetings(a->pts, o->pts), {a.get(), o.get()});
             },
             {"List[Point]"})
        .method("intersections_with_x_location", {kt::arg("self"), kt::arg("x").ann("float")},
                [](py::handle self, py::handle x) {
                    HeldPath a = path_of(self, "self");
                    // Refuses bools and numeric strings before the conversion.
                    if (!is_real_number(x))
                        kt::raise_type_error("Polyline.intersections_with_x_location: x must be a number, not " +
                                             describe(x));
                    const double xv = PyFloat_AsDouble(x.ptr());
                    // An int too large for a float passes the type check and ends here with
                    // Python's own OverflowError.
                    if (xv == -1.0 && PyErr_Occurred()) throw py::error_already_set();
                    // A line at constant x has no Points of its own, so the second operand is
                    // null.
                    return points_list(g::x_meetings(a->pts, xv), {a.get(), nullptr});
                },
                {"List[Point]"})
        .method("point_is_on_polyline", {kt::arg("self"), kt::arg("point").ann("Point")},
                [](py::handle self, py::handle point) {
                    HeldPath a = path_of(self, "self");
                    // This is the function bind_polyline registers as g_point_on_fn, and
                    // all_points_on answers the same question natively for a whole path.
                    return py::bool_(g::point_on(a->pts, point_arg("Polyline.point_is_on_polyline: point", point)));
                },
                {"bool"})
        .method("is_equal_to", {kt::arg("self"), kt::arg("other").ann("Polyline")},
                [](py::handle self, py::handle other) {
                    HeldPath a = path_of(self, "self");
                    HeldPath o = path_of(other, "Polyline.is_equal_to: other");
                    return py::bool_(g::equal_paths(a->pts, o->pts));
                },
                {"bool", "True when both run along the same corners in order."})
        .method("is_monotonic_ascending_x", {kt::arg("self"), kt::arg("strict").ann("bool")},
                [](py::handle self, py::handle strict) {
                    HeldPath a = path_of(self, "self");
                    // `strict` is read by Python truth after the path is held, because that test
                    // can run app code.
                    return py::bool_(g::ascending_x(a->pts, kt::truthy(strict)));
                },
                {"bool", "True when x never decreases along the points; `strict` refuses vertical sections."})
        .class_method("get_lowest_or_highest_profile_x",
                      {kt::arg("cls"), kt::arg("profile_1").ann("Polyline"), kt::arg("profile_2").ann("Polyline"),
                       kt::arg("lowest").ann("bool")},
                      [](py::handle, py::handle profile_1, py::handle profile_2, py::handle lowest) {
                          HeldPath a = path_of(profile_1, "Polyline.get_lowest_or_highest_profile_x: profile_1");
                          HeldPath o = path_of(profile_2, "Polyline.get_lowest_or_highest_profile_x: profile_2");
                          // A vertex of the envelope taken from a profile keeps that profile's
                          // Point; one computed between vertices gets its Point when it is read.
                          return make(g::envelope(a->pts, o->pts, kt::truthy(lowest)), {&a->objs, &o->objs});
                      },
                      {"Polyline", "Over the x range both share, the lower (or higher) of the two profiles."});
}

// Copies and pickles carry the points; the native path is rebuilt from them.
void add_state(kt::ClassBuilder& b) {
    // The state is the instance dict with the native `_path` replaced by a list of Points under
    // `_points`, so attributes added by app code or a subclass are carried along.
    b.method("__getstate__", {kt::arg("self")},
             [](py::handle self) {
                 py::object own = kt::instance_dict(self);
                 // Works on a copy, so removing `_path` below does not take it from the live
                 // instance.
                 py::dict state = own ? kt::steal(PyDict_Copy(own.ptr())) : py::dict();
                 if (kt::contains(state, kt::interned<"_path">())) {
                     kt::check(PyDict_DelItem(state.ptr(), kt::interned<"_path">()));
                     // Goes through the `points` property, which makes the Points that have not
                     // been read yet. An instance without a path gets no `_points` entry.
                     kt::put<"_points">(state, kt::get<"points">(self));
                 }
                 return state;
             },
             {"dict"})
        .method("__setstate__", {kt::arg("self"), kt::arg("state").ann("dict")},
                [](py::handle self, py::handle state) {
                    if (!PyDict_Check(state.ptr())) kt::raise_type_error("Polyline state must be a dict, not " + describe(state));
                    // Copied so that the caller's state dict keeps its `_points` entry.
                    py::dict rest = kt::steal(PyDict_Copy(state.ptr()));
                    py::object points = kt::dict_get(rest, kt::interned<"_points">());
                    // The points are checked before any attribute is set, so a bad list leaves
                    // self as it was. A state without `_points` yields an empty path, on which
                    // `points` gives an empty list.
                    std::unique_ptr<PathData> data = points ? from_points(points) : std::make_unique<PathData>();
                    // Removed so that the loop below does not also store the list as an ordinary
                    // attribute.
                    if (points) kt::check(PyDict_DelItem(rest.ptr(), kt::interned<"_points">()));
                    for (auto [k, v] : rest) kt::check(PyObject_SetAttr(self.ptr(), k.ptr(), v.ptr()));
                    // Attached last, so the rebuilt path replaces a `_path` that the state itself
                    // may have carried.
                    attach(self, std::move(data));
                },
                {"None"});
}

}  // namespace

// Gives the other binding files the conversion kept in the unnamed namespace. It does not test the
// class, so the caller must know that it has a Point.
g::Pt point_coordinates(py::handle point) { return coordinates(point); }

void bind_polyline(py::module_& m, py::handle base) {
    // Must exist before the first polyline is made, as attach allocates from it and find_path
    // compares against it.
    g_path_type = create_path_type();

    kt::ClassBuilder b(kModule, "Polyline");
    b.doc("A path through points, in order.");
    add_points(b);
    add_derived_paths(b);
    add_comparisons(b);
    add_state(b);
    // Runs after add_comparisons, which puts this function into the namespace, and before the
    // class is built from it.
    g_point_on_fn = kt::register_own(b.namespace_dict()["point_is_on_polyline"]);
    py::object cls = b.build_plain(kt::bases(base));
    // Until this registration, path_of, make and the class tests have no Polyline to look up.
    created_classes().bind(m, "Polyline", cls);
    // Handed out last, when the class, the path type and g_point_on_fn that the check relies on
    // are all in place.
    kalvos::polyline::provide_all_points_on(all_points_on);
}

}  // namespace kalvos::geometry_module

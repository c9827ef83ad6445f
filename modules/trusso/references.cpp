// The root of every entity, the abstract reference and its five kinds, and the five-part reference
// record in which a reference travels.
#include "trusso_module.hpp"

namespace kalvos::trusso {

namespace {

// The root class holds just the id, stored under _id and read through the id property, for which
// no setter is given. Subclasses set it by calling this constructor, as the reference kinds do
// through init_super.
void declare_object(py::module_& m) {
    kt::ClassBuilder b(kModule, "Object");
    b.doc("Abstract base class of all Trusso objects. Do not use this __init__ directly.")
        .method("__init__", {kt::arg("self"), kt::arg("id_").ann("int")},
                [](py::handle self, py::handle id) { kt::set(self, "_id", id); }, {"None"})
        .property("id", [](py::handle self) { return kt::get<"_id">(self); }, nullptr, {"int", "Object id."});
    // ABC is taken from the module globals, so it must have been placed there before the
    // references are declared.
    bind(m, "Object", b.build_abstract(kt::bases(global<"ABC">())));
}

// Defines what a reference kind has to supply: a _type tag and a _serialize method. Both bodies
// here raise, and declare_kind overrides both names for the five concrete kinds.
void declare_reference(py::module_& m) {
    kt::ClassBuilder b(kModule, "Reference");
    b.doc(kEntityDoc);
    // The enum is attached to the class before it is built, since declare_kind later reads its
    // members through Reference._Type.
    nested_enum(b, "_Type", ints({{"POINT", 1}, {"VECTOR", 2}, {"AXIS", 3}, {"PLANE", 4}, {"ANGLE", 5}}));
    b.property("_type", [](py::handle) -> py::object { kt::raise_not_implemented(); }, nullptr,
               {"Reference._Type", "", true})
        .method("_serialize", {kt::arg("self")}, [](py::handle) -> py::object { kt::raise_not_implemented(); },
                {"dict", "", true});
    // Object has to come before ABC. Object already derives from ABC, and Python cannot find a
    // consistent method resolution order when a base is listed ahead of its own subclass, so the
    // reverse order would fail with a TypeError.
    bind(m, "Reference", b.build_abstract(kt::bases(global<"Object">(), global<"ABC">())));
}

// One reference kind: its tag, its constructor (the base's with the id, then its own fields) and the
// part of the reference record it fills.
void declare_kind(py::module_& m, const char* cls, const char* tag, std::vector<kt::Param> fields, kt::Body init,
                  const char* part) {
    // A kind differs from the others in its tag, its fields and the record part it fills; the rest
    // is built here once. Reference must already be bound, as it is needed both for the tag and as
    // the base.
    kt::ClassBuilder b(kModule, cls);
    // A plain class attribute with the enum member replaces the base's raising property, so
    // reading _type on an instance gives the tag directly.
    b.attr("_type", kt::get(kt::get<"_Type">(global<"Reference">()), tag));
    // self and id_ come first and the kind's own fields follow. The init function passed in must
    // take its arguments in exactly this order.
    std::vector<kt::Param> params{kt::arg("self"), kt::arg("id_").ann("int")};
    for (auto& f : fields) params.push_back(std::move(f));
    // The serialiser runs long after this function has returned, so it captures its own copy of
    // the part name.
    const std::string name = part;
    b.method("__init__", std::move(params), std::move(init), {"None"})
        .method("_serialize", {kt::arg("self")},
                [name](py::handle self) {
                    py::dict kwargs;
                    // One keyword is passed and the other four parts stay None. A vector
                    // reference, for example, calls _ReferenceData(vector=self), and the record
                    // then has zero references for point, axis, plane and angle.
                    kwargs[py::str(name)] = self;
                    // The class is looked up when a reference is serialised. It could not be
                    // fetched while the kinds are declared, because declare_reference_data runs
                    // after declare_kinds.
                    py::object data = global<"_ReferenceData">()(**kwargs);
                    return kt::get<"serialize">(data)();
                },
                {"dict"});
    bind(m, cls, b.build_abstract(kt::bases(global<"Reference">())));
}

void declare_kinds(py::module_& m) {
    const char* triple = "Tuple[float, float, float]";
    declare_kind(m, "_ReferencePoint", "POINT", {kt::arg("x").ann("float"), kt::arg("y").ann("float"), kt::arg("z").ann("float")},
                 [](py::handle self, py::handle id, py::handle x, py::handle y, py::handle z) {
                     // The base constructor runs first and stores the id; the kind's own fields
                     // follow. The class name given here must be the one passed to declare_kind,
                     // since the base constructor is found by starting from that class.
                     init_super("_ReferencePoint", self, id);
                     kt::set(self, "x", x);
                     kt::set(self, "y", y);
                     kt::set(self, "z", z);
                 },
                 "point");
    declare_kind(m, "_ReferenceVector", "VECTOR", {kt::arg("point_1").ann(triple), kt::arg("point_2").ann(triple)},
                 [](py::handle self, py::handle id, py::handle point_1, py::handle point_2) {
                     init_super("_ReferenceVector", self, id);
                     kt::set(self, "point_1", point_1);
                     kt::set(self, "point_2", point_2);
                 },
                 "vector");
    declare_kind(m, "_ReferenceAxis", "AXIS", {kt::arg("point_1").ann(triple), kt::arg("point_2").ann(triple)},
                 [](py::handle self, py::handle id, py::handle point_1, py::handle point_2) {
                     init_super("_ReferenceAxis", self, id);
                     kt::set(self, "point_1", point_1);
                     kt::set(self, "point_2", point_2);
                 },
                 "axis");
    declare_kind(m, "_ReferencePlane", "PLANE",
                 {kt::arg("point_1").ann(triple), kt::arg("point_2").ann(triple), kt::arg("point_3").ann(triple)},
                 [](py::handle self, py::handle id, py::handle point_1, py::handle point_2, py::handle point_3) {
                     init_super("_ReferencePlane", self, id);
                     kt::set(self, "point_1", point_1);
                     kt::set(self, "point_2", point_2);
                     kt::set(self, "point_3", point_3);
                 },
                 "plane");
    declare_kind(m, "_ReferenceAngle", "ANGLE", {kt::arg("angle").ann("float")},
                 [](py::handle self, py::handle id, py::handle angle) {
                     init_super("_ReferenceAngle", self, id);
                     kt::set(self, "angle", angle);
                 },
                 "angle");
}

// The zero reference of each kind (id 0, every number 0.0) that stands in for a part of a record not
// given, made for that record alone.
py::object zero_origin() {
    // One float object fills the three places. Floats and tuples cannot be changed, so the zero
    // references may share the same origin for two or three of their points.
    py::object zero = float_zero();
    return py::make_tuple(zero, zero, zero);
}
// Id 0 cannot coincide with an id from next_id, which starts at 1 for an empty collection.
py::object zero_point() {
    py::object zero = float_zero();
    return global<"_ReferencePoint">()(int_of(0), zero, zero, zero);
}
py::object zero_vector() {
    py::object origin = zero_origin();
    return global<"_ReferenceVector">()(int_of(0), origin, origin);
}
py::object zero_axis() {
    py::object origin = zero_origin();
    return global<"_ReferenceAxis">()(int_of(0), origin, origin);
}
py::object zero_plane() {
    py::object origin = zero_origin();
    return global<"_ReferencePlane">()(int_of(0), origin, origin, origin);
}
py::object zero_angle() { return global<"_ReferenceAngle">()(int_of(0), float_zero()); }

// Maps each output key to a point read from the named attribute. With {"P1", "point_1"} and
// point_1 = (1, 2, 3), the result holds P1 with x 1, y 2 and z 3. Keys are added in the order
// listed.
py::dict points_of(py::handle reference, std::initializer_list<std::pair<const char*, const char*>> keys) {
    py::dict d;
    for (const auto& [key, field] : keys) kt::put(d, key, point_record(kt::get(reference, field)));
    return d;
}

// The record has five parts whatever kind of reference is sent. The constructor fills the gaps, so
// serialize can read every part without testing for None.
void declare_reference_data(py::module_& m) {
    kt::ClassBuilder b(kModule, "_ReferenceData");
    b.method("__init__",
             {kt::arg("self"), kt::arg("point", py::none()).ann("Optional[_ReferencePoint]"),
              kt::arg("vector", py::none()).ann("Optional[_ReferenceVector]"),
              kt::arg("axis", py::none()).ann("Optional[_ReferenceAxis]"),
              kt::arg("plane", py::none()).ann("Optional[_ReferencePlane]"),
              kt::arg("angle", py::none()).ann("Optional[_ReferenceAngle]")},
             [](py::handle self, py::handle point, py::handle vector, py::handle axis, py::handle plane,
                py::handle angle) {
                 // The zero makers are held as function pointers, not results, so a zero reference
                 // is created just for a part that is None. The test is for None and not for
                 // truth, so a given object that counts as false is still kept.
                 const struct {
                     const char* name;
                     py::handle given;
                     py::object (*zero)();
                 } parts[] = {{"point", point, zero_point},
                              {"vector", vector, zero_vector},
                              {"axis", axis, zero_axis},
                              {"plane", plane, zero_plane},
                              {"angle", angle, zero_angle}};
                 for (const auto& part : parts)
                     kt::set(self, part.name,
                             part.given.is_none() ? part.zero() : py::reinterpret_borrow<py::object>(part.given));
             },
             {"None"})
        .method("serialize", {kt::arg("self")},
                [](py::handle self) {
                    py::dict d;
                    py::object point = kt::get<"point">(self);
                    py::dict p;
                    // A point reference holds x, y and z as separate attributes, so it goes
                    // through point_of, while the other kinds hold triples and go through
                    // points_of. The single point sits one level down, under "P".
                    kt::put<"P">(p, point_of(kt::get<"x">(point), kt::get<"y">(point), kt::get<"z">(point)));
                    kt::put<"Point">(d, p);
                    kt::put<"Vector">(d, points_of(kt::get<"vector">(self), {{"P1", "point_1"}, {"P2", "point_2"}}));
                    kt::put<"Axis">(d, points_of(kt::get<"axis">(self), {{"P1", "point_1"}, {"P2", "point_2"}}));
                    kt::put<"Plane">(d, points_of(kt::get<"plane">(self),
                                                  {{"P1", "point_1"}, {"P2", "point_2"}, {"P3", "point_3"}}));
                    py::dict beta;
                    // The inner get fetches the angle reference and the outer one its number. The
                    // key is nested in the same way: an angle of 0.5 becomes Beta, holding a dict
                    // whose Beta is 0.5.
                    kt::put<"Beta">(beta, kt::get<"angle">(kt::get<"angle">(self)));
                    kt::put<"Beta">(d, beta);
                    return d;
                },
                {"dict"});
    bind(m, "_ReferenceData", b.build_plain());
}

}  // namespace

// The order follows the base classes: Object is the base of Reference, and Reference supplies both
// the base and the type tags of the kinds. Each is looked up while the next class is being built,
// so these steps cannot be swapped.
void declare_references(py::module_& m) {
    declare_object(m);
    declare_reference(m);
    declare_kinds(m);
    declare_reference_data(m);
}

}  // namespace kalvos::trusso

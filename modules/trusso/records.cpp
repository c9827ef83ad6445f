// The wire records: points, circular arcs and the instruction list in which every collection records
// its scripting calls. Numbers pass through unchanged, so an integer stays an integer.
#include "trusso_module.hpp"

namespace kalvos::trusso {

namespace {

// Stores name and value as one tuple, which holds references to both and copies neither. A caller
// that changes the value afterwards also changes what has been recorded.
void append_pair(py::handle list, py::handle name, py::handle value) {
    py::tuple pair = py::make_tuple(name, value);
    // The exact check is false for subclasses of list. Those, and other list-like objects, go
    // through their own append attribute, so an overridden append still runs.
    if (PyList_CheckExact(list.ptr()))
        kt::check(PyList_Append(list.ptr(), pair.ptr()));
    else
        kt::get<"append">(list)(pair);
}

// A point keeps its three coordinates as separate attributes, and serialize turns them into the x,
// y, z dict through point_of, the same shape that point_record makes from a sequence.
void declare_point(py::module_& m) {
    kt::ClassBuilder b(kModule, "_Point3D");
    b.method("__init__",
             {kt::arg("self"), kt::arg("x").ann("float"), kt::arg("y").ann("float"), kt::arg("z").ann("float")},
             [](py::handle self, py::handle x, py::handle y, py::handle z) {
                 kt::set(self, "x", x);
                 kt::set(self, "y", y);
                 kt::set(self, "z", z);
             },
             {"None"})
        .class_method("from_tuple", {kt::arg("cls"), kt::arg("xyz").ann("Tuple[float, float, float]")},
                      [](py::handle cls, py::handle xyz) {
                          // Calling cls rather than a fixed class makes from_tuple on a subclass
                          // return that subclass. Items 0, 1 and 2 are read by index, so a fourth
                          // item would be ignored, while a sequence of two fails on index 2.
                          return py::reinterpret_borrow<py::object>(cls)(kt::getitem(xyz, int_of(0)),
                                                                         kt::getitem(xyz, int_of(1)),
                                                                         kt::getitem(xyz, int_of(2)));
                      },
                      {"_Point3D"})
        .method("serialize", {kt::arg("self")},
                [](py::handle self) { return point_of(kt::get<"x">(self), kt::get<"y">(self), kt::get<"z">(self)); },
                {"dict"});
    bind(m, "_Point3D", b.build_plain());
}

// The arc stores what it is given and does no geometry. The constructor does not look inside the
// two triples, so one that is too short is accepted here and fails in _serialize, when
// point_record subscripts it.
void declare_circle_arc(py::module_& m) {
    kt::ClassBuilder b(kModule, "CircleArc");
    b.method("__init__",
             {kt::arg("self"), kt::arg("center").ann("Tuple[float, float, float]"),
              kt::arg("normal_vector").ann("Tuple[float, float, float]"), kt::arg("alpha").ann("float")},
             [](py::handle self, py::handle center, py::handle normal_vector, py::handle alpha) {
                 kt::set(self, "center", center);
                 kt::set(self, "normal_vector", normal_vector);
                 kt::set(self, "alpha", alpha);
             },
             {"None",
              "Circular arc that bends a line between its start and end node.\n\n"
              ":param center: (x, y, z) position of the arc's center point [m].\n"
              ":param normal_vector: (x, y, z) components of the normal vector of the arc's plane [m].\n"
              ":param alpha: signed angle of the arc [rad]; positive counterclockwise, measured from the start point."})
        .method("_serialize", {kt::arg("self")},
                [](py::handle self) {
                    py::dict d;
                    kt::put<"Center">(d, point_record(kt::get<"center">(self)));
                    kt::put<"NormalVector">(d, point_record(kt::get<"normal_vector">(self)));
                    // The key is spelt "Alfa" although the attribute is alpha; the two spellings
                    // are independent, and renaming one must not touch the other. The number goes
                    // in as stored, without a change of unit or sign.
                    kt::put<"Alfa">(d, kt::get<"alpha">(self));
                    return d;
                },
                {"dict"});
    bind(m, "CircleArc", b.build_plain());
}

// Keeps two separate ordered logs, one of function calls and one of property settings. Entries
// stay in the order they were added within their own log, repeats are kept, and the order between
// the two logs is not recorded.
void declare_instruction_list(py::module_& m) {
    kt::ClassBuilder b(kModule, "_InstructionList");
    b.method("__init__", {kt::arg("self")},
             [](py::handle self) {
                 // Both lists are made per instance, so two collections that each own an
                 // _InstructionList do not see one another's calls.
                 kt::set(self, "_functions", py::list());
                 kt::set(self, "_properties", py::list());
             },
             {"None"})
        .method("add_function", {kt::arg("self"), kt::arg("name").ann("str"), kt::arg("parameters").ann("dict")},
                [](py::handle self, py::handle name, py::handle parameters) {
                    append_pair(kt::get<"_functions">(self), name, parameters);
                },
                {"None"})
        .method("add_property", {kt::arg("self"), kt::arg("name").ann("str"), kt::arg("value").ann("Any")},
                [](py::handle self, py::handle name, py::handle value) {
                    append_pair(kt::get<"_properties">(self), name, value);
                },
                {"None"})
        .method("serialize", {kt::arg("self")},
                [](py::handle self) {
                    // New lists: a document already handed out does not grow with later records.
                    py::dict d;
                    // The copy is shallow. After two add_function calls a document holds two
                    // pairs, and a third call leaves it at two while the next document has three.
                    // The pairs and their parameter dicts are still the same objects, so editing
                    // one inside a document edits the record too.
                    kt::put<"Functions">(d, kt::steal(PySequence_List(kt::get<"_functions">(self).ptr())));
                    kt::put<"Properties">(d, kt::steal(PySequence_List(kt::get<"_properties">(self).ptr())));
                    return d;
                },
                {"dict"});
    bind(m, "_InstructionList", b.build_plain());
}

}  // namespace

void declare_records(py::module_& m) {
    declare_point(m);
    declare_circle_arc(m);
    declare_instruction_list(m);
}

}  // namespace kalvos::trusso

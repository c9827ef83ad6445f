// The line collection: lines between two nodes, their beam definitions (with the member map the
// supports search) and their splits.
#include "trusso_module.hpp"

namespace kalvos::trusso {

namespace {

// Stands in the CircleArc slot of a straight line, so that key is present whether or not an arc
// was given. create_line swaps it for the arc's own _serialize result when there is one.
py::dict zero_arc() {
    py::dict d;
    kt::put<"Center">(d, zero_point());
    kt::put<"NormalVector">(d, zero_point());
    kt::put<"Alfa">(d, float_zero());
    return d;
}

// The ellipse arc the lines never have: integer zeros in its points, 0.0 in its numbers.
py::dict ellipse_placeholder() {
    py::dict d;
    kt::put<"Center">(d, int_zero_point());
    kt::put<"NormalVector">(d, int_zero_point());
    for (const char* key : {"Alfa", "Ratio", "StartAlfa", "EndAlfa"}) kt::put(d, key, float_zero());
    return d;
}

// Records an Add instruction with the two node ids and the geometry, then appends a Line to the
// collection. The arc goes only into the instruction; the Line object gets its id, the collection
// and the two nodes. A circle_arc of None, or any other falsy value, means a straight line.
py::object create_line(py::handle self, py::handle start_node, py::handle end_node, py::handle circle_arc) {
    const bool arc = kt::truthy(circle_arc);
    py::dict p;
    kt::put<"StartNode">(p, id_of(start_node));
    kt::put<"EndNode">(p, id_of(end_node));
    py::object geom_types = kt::get<"_GeomType">(global<"Line">());
    // The same flag picks the geometry type here and the CircleArc data below, so the two agree:
    // no arc gives STRAIGHT_LINE with zero_arc(), an arc gives CIRCLE_ARC with its serialized
    // form.
    kt::put<"GeomType">(p, value_of(kt::get(geom_types, arc ? "CIRCLE_ARC" : "STRAIGHT_LINE")));
    py::dict data;
    kt::put<"CircleArc">(data, arc ? kt::get<"_serialize">(circle_arc)() : zero_arc());
    kt::put<"EllipseArc">(data, ellipse_placeholder());
    kt::put<"GeomData">(p, data);
    // Recording comes before the append, so an instruction that raises leaves no Line in the
    // collection.
    record_in(self, "Add", p);
    return append_object(self, global<"Line">()(next_id(self), self, start_node, end_node));
}

// Records the beam and keeps a Member for the line in _members, where the nodal support search
// finds it. Materials and cross-sections go in by id, and both eccentricities are always zero.
py::object define_as_beam(py::handle self, py::handle line, py::handle material, py::handle css_start,
                          py::handle css_end, py::handle local_z_reference) {
    py::dict p;
    kt::put<"MaterialIndex">(p, id_of(material));
    kt::put<"StartCrossSectionIndex">(p, id_of(css_start));
    // Without an end section the start section is used at both ends: a css_start with id 4 and no
    // css_end gives 4 and 4.
    kt::put<"EndCrossSectionIndex">(p, id_of(kt::truthy(css_end) ? css_end : css_start));
    kt::put<"StartEccentricity">(p, zero_point());
    kt::put<"EndEccentricity">(p, zero_point());
    kt::put<"LineIndex">(p, id_of(line));
    // Before the beam is recorded, so a refused reference leaves the model unchanged.
    if (kt::truthy(local_z_reference)) kt::get<"_set_reference">(self)(line, local_z_reference);
    record_in(self, "DefineAsBeam", p);
    py::object member = global<"Member">()(line, kt::get(kt::get<"_Type">(global<"Member">()), "BEAM"));
    // The key is the line's id, so defining the same line again replaces its member. A second
    // entry would list the line's end nodes twice, and the search refuses a node that it meets on
    // more than one member end.
    kt::check(PyObject_SetItem(kt::get<"_members">(self).ptr(), id_of(line).ptr(), member.ptr()));
    return member;
}

}  // namespace

void declare_lines(py::module_& m) {
    kt::ClassBuilder b(kModule, "LineInterface");
    b.doc(collection_doc("lines"))
        .method("__init__", {kt::arg("self")},
                [](py::handle self) {
                    init_super_plain("LineInterface", self);
                    // Each collection starts with its own empty map; define_as_beam fills it.
                    kt::set(self, "_members", py::dict());
                },
                {"None"})
        .method("create",
                {kt::arg("self"), kt::arg("start_node").ann("Node"), kt::arg("end_node").ann("Node"),
                 kt::arg("circle_arc", py::none()).ann("CircleArc")},
                create_line,
                {"Line",
                 "Create a line between two nodes.\n\n:param start_node: start node\n:param end_node: end node\n"
                 ":param circle_arc: circular arc that bends the line (default: straight line)"})
        .method("define_as_beam",
                {kt::arg("self"), kt::arg("line").ann("Line"), kt::arg("material").ann("Material"),
                 kt::arg("css_start").ann("CrossSection"), kt::arg("css_end", py::none()).ann("CrossSection"),
                 kt::kwonly("local_z_reference", py::none()).ann("Reference")},
                define_as_beam,
                {"Member",
                 "Define a line as a beam.\n\n:param line: the line\n:param material: material of the beam\n"
                 ":param css_start: cross-section at the start node\n"
                 ":param css_end: cross-section at the end node (default: same as css_start)\n"
                 ":param local_z_reference: reference vector of the beam's local z-axis (default: automatic)"})
        .method("split_by_number", {kt::arg("self"), kt::arg("line").ann("Line"), kt::arg("n").ann("int")},
                [](py::handle self, py::handle line, py::handle n) {
                    // Only an instruction is recorded: this method creates no Line objects for the
                    // parts and returns None. n is passed on as given.
                    py::dict p;
                    kt::put<"N">(p, n);
                    kt::put<"LineIndex">(p, id_of(line));
                    record_in(self, "SplitByN", p);
                },
                {"None", "Split a line into n equal parts.\n\n:param line: the line\n"
                         ":param n: number of parts after the split"})
        .method("_set_reference", {kt::arg("self"), kt::arg("line").ann("Line"), kt::arg("reference").ann("Reference")},
                [](py::handle self, py::handle line, py::handle reference) {
                    // The type is tested before anything is recorded. define_as_beam relies on
                    // this, since it calls this method ahead of its own instruction.
                    if (!kt::isinstance(reference, global<"_ReferenceVector">()))
                        model_error("reference must be of type 'vector'");
                    py::dict value;
                    kt::put<"ReferenceIndex">(value, id_of(reference));
                    kt::put<"LineIndex">(value, id_of(line));
                    // The reference is stored as a property that pairs two ids, the vector's and
                    // the line's, and not as a field of the beam's parameters.
                    kt::get<"add_property">(kt::get<"_instructions">(self))(py::str("Reference"), value);
                },
                {"None"});
    add_container_ops(b, "Line");
    bind(m, "LineInterface", build_collection(b));
}

}  // namespace kalvos::trusso

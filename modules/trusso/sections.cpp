// The result-section collection: segments along which surface results are requested.
#include "trusso_module.hpp"

namespace kalvos::trusso {

namespace {

// The result block every section carries; Trusso takes it as given.
py::dict result_block() {
    // Makes a new dict per section, since the recorded parameters keep a reference to it and a
    // shared block would tie the sections together.
    py::dict d;
    const std::pair<const char*, long> rows[] = {{"AnalysisType", 0},      {"CombinationType", 0}, {"EnvelopeUID", 0},
                                                 {"LoadCaseId", 1},        {"LoadCombinationId", 1}, {"LoadLevel", 1},
                                                 {"MinMaxType", 2},        {"ResultType", 1}};
    for (const auto& [key, value] : rows) kt::put(d, key, int_of(value));
    return d;
}

// Works in a fixed order: id, name, uniqueness check, parameters, record, append. A duplicate name
// or a malformed point raises before anything is recorded, so the collection and its instructions
// keep their earlier state.
py::object create_section(py::handle self, py::handle start_point, py::handle end_point, py::handle normal_vector,
                          py::handle name) {
    // The id comes from the number of sections held, not from the number of instructions. That
    // matters here because result requests add to the same instruction list: with two sections and
    // ten requests the next id is still 3.
    py::object id = next_id(self);
    py::object resolved = resolve_name(name, id);
    // The resolved name is tested, so a default name is checked too. If the first section was
    // named "2", a second one without a name would resolve to "2" and be refused.
    check_unique(self, resolved, "Section with name '");
    py::dict s;
    kt::put<"SectionType">(s, value_of(kt::get(kt::get<"_Type">(global<"Section">()), "SEGMENT")));
    kt::put<"Name">(s, resolved);
    kt::put<"Visible">(s, int_of(0));
    // The triples are subscripted here and their numbers copied into new dicts. A list the caller
    // changes afterwards does not alter the recorded section.
    kt::put<"P">(s, point_record(start_point));
    kt::put<"N">(s, point_record(normal_vector));
    kt::put<"SegmentEndP">(s, point_record(end_point));
    kt::put<"InAllResultBlocks">(s, int_of(1));
    kt::put<"ResultBlock">(s, result_block());
    kt::put<"ForAllResultComponents">(s, int_of(1));
    for (const char* key : {"ResultComponent", "DisplayMode", "L", "R", "DiagOnBothSide", "DiagInPlane"})
        kt::put(s, key, int_of(0));
    py::dict p;
    kt::put<"Section">(p, s);
    // The instruction is recorded under "Add" with the section nested one level down. The id is
    // not among the parameters.
    record_in(self, "Add", p);
    // The section object is given its id, this collection and the resolved name, but no geometry;
    // the points live in the recorded call. The appended object is also what create returns.
    return append_object(self, global<"Section">()(id, self, resolved));
}

}  // namespace

void declare_sections(py::module_& m) {
    kt::ClassBuilder b(kModule, "SectionInterface");
    const char* triple = "Tuple[float, float, float]";
    b.doc(collection_doc("sections"))
        .method("create",
                {kt::arg("self"), kt::arg("start_point").ann(triple), kt::arg("end_point").ann(triple),
                 kt::arg("normal_vector").ann(triple), kt::kwonly("name", py::none()).ann("str")},
                create_section,
                {"Section",
                 "Create a section, on which results can be obtained.\n\n"
                 ":param start_point: (x, y, z) position of the start point [m]\n"
                 ":param end_point: (x, y, z) position of the end point [m]\n"
                 ":param normal_vector: (x, y, z) components of the normal vector of the section plane [m]\n"
                 ":param name: name of the section, unique in the model (default: the id)"});
    // The shared container methods make the collection iterable, which request_sections relies on
    // when it is asked for every section.
    add_container_ops(b, "Section");
    bind(m, "SectionInterface", build_collection(b));
}

}  // namespace kalvos::trusso

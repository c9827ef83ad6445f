// The result requests of a model: which results the worker returns. Each request builds all its
// calls before it records any, so a request that fails part-way records nothing.
#include "trusso_module.hpp"

namespace kalvos::trusso {

namespace {

// Second half of a request: replays the collected (name, parameters) pairs through add_function,
// in list order. It runs after the building loops have finished, which keeps a half-built request
// out of the instruction list.
void record_each(py::handle instructions, const py::list& calls) {
    for (py::handle call : calls) {
        // The borrow does not check the type. It relies on the callers in this file, which fill
        // the list with two-item tuples.
        py::tuple pair = py::reinterpret_borrow<py::tuple>(call);
        kt::get<"add_function">(instructions)(pair[0], pair[1]);
    }
}

// Makes a new list from any iterable, fixing the choice at this moment: nodes created after a
// request for all nodes are not part of it. Something that cannot be iterated raises here.
py::object listed(py::handle iterable) { return kt::steal(PySequence_List(iterable.ptr())); }

// One call per entity, named by the truth of `by_load_case`, with the entity's id under `key`.
void request_each(py::handle instructions, py::handle entities, py::handle by_load_case, const char* by_case,
                  const char* by_combination, const char* key) {
    // The flag is evaluated once, before the loop, so one request cannot mix load-case and
    // load-combination calls, and all its pairs share the same name object.
    py::str function(kt::truthy(by_load_case) ? by_case : by_combination);
    py::list calls;
    py::object it = kt::steal(PyObject_GetIter(entities.ptr()));
    // PyIter_Next returns a new reference, which the steal below takes over. It returns null both
    // at the end and on an error, so the loop alone cannot tell the two apart.
    while (PyObject* raw = PyIter_Next(it.ptr())) {
        py::object entity = py::reinterpret_steal<py::object>(raw);
        // Each entity needs its own dict because the pair keeps a reference to it. Reusing one
        // would leave every call with the last entity's id.
        py::dict p;
        kt::put(p, key, id_of(entity));
        calls.append(py::make_tuple(function, p));
    }
    // An iterator that failed part-way ends the loop like an exhausted one. Throwing here, ahead
    // of record_each, means that none of the calls built so far are recorded.
    if (PyErr_Occurred()) throw py::error_already_set();
    record_each(instructions, calls);
}

// Section calls grouped by load combination: every section for the first case, then the next.
void request_sections(py::handle self, py::handle sections, py::handle cases, py::handle chain_index,
                      const char* function) {
    // The section collection serves two purposes: it supplies the default sections, and its
    // instruction list receives the calls at the end.
    py::object collection = kt::get<"_sections">(self);
    // None selects the sections that exist now, while an empty list selects none and records
    // nothing. The result is walked from its start once per case.
    py::object chosen = sections.is_none() ? listed(collection) : py::reinterpret_borrow<py::object>(sections);
    py::str name(function);
    py::list calls;
    py::object outer = kt::steal(PyObject_GetIter(cases.ptr()));
    while (PyObject* raw_case = PyIter_Next(outer.ptr())) {
        // The variable is called load_case, but its id is written as LoadCombinationId, and the
        // public methods ask for load combinations.
        py::object load_case = py::reinterpret_steal<py::object>(raw_case);
        py::object inner = kt::steal(PyObject_GetIter(chosen.ptr()));
        while (PyObject* raw = PyIter_Next(inner.ptr())) {
            py::object section = py::reinterpret_steal<py::object>(raw);
            // With cases 5 and 6 and sections 1 and 2, the (case, section) pairs come out as (5,
            // 1), (5, 2), (6, 1), (6, 2), each with its own dict. ChainIndex is the caller's
            // object, the same for the whole request.
            py::dict p;
            kt::put<"Index">(p, id_of(section));
            kt::put<"ChainIndex">(p, chain_index);
            kt::put<"LoadCombinationId">(p, id_of(load_case));
            kt::put<"LoadLevelOrModeShapeOrTimeStep">(p, int_of(1));
            kt::put<"AnalysisType">(p, int_of(0));
            calls.append(py::make_tuple(name, p));
        }
        // This check belongs inside the outer loop. Without it, the next case would be fetched
        // while an exception from the section iterator was still pending.
        if (PyErr_Occurred()) throw py::error_already_set();
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    // These calls join the list that also holds the "Add" calls of create_section. A section is
    // created before it can be requested, so its "Add" stands ahead of the calls that use its
    // index.
    record_each(kt::get<"_instructions">(collection), calls);
}

}  // namespace

void declare_results(py::module_& m) {
    // Splits requests over three instruction lists: displacements, forces for node supports and
    // lines, and the section collection's own list for surface results. The request methods return
    // nothing; the calls are read back through _serialize.
    kt::ClassBuilder b(kModule, "ResultInterface");
    b.method("__init__",
             {kt::arg("self"), kt::arg("nodes").ann("NodeInterface"), kt::arg("node_supports").ann("NodeSupportInterface"),
              kt::arg("lines").ann("LineInterface"), kt::arg("sections").ann("SectionInterface")},
             [](py::handle self, py::handle nodes, py::handle node_supports, py::handle lines, py::handle sections) {
                 // The collections are held by reference, not copied. A request without a
                 // selection therefore sees entities added to the model after this object was
                 // constructed.
                 kt::set(self, "_nodes", nodes);
                 kt::set(self, "_node_supports", node_supports);
                 kt::set(self, "_lines", lines);
                 kt::set(self, "_sections", sections);
                 kt::set(self, "_force_instructions", global<"_InstructionList">()());
                 kt::set(self, "_displacement_instructions", global<"_InstructionList">()());
             },
             {"None"})
        .method("nodal_displacements",
                {kt::arg("self"), kt::arg("nodes", py::none()).ann("List[Node]"),
                 kt::kwonly("by_load_case", py::bool_(true)).ann("bool")},
                [](py::handle self, py::handle nodes, py::handle by_load_case) {
                    // None means all nodes present now; an explicit empty list records no call.
                    // The same distinction holds for supports and members below.
                    py::object chosen = nodes.is_none() ? listed(kt::get<"_nodes">(self))
                                                        : py::reinterpret_borrow<py::object>(nodes);
                    request_each(kt::get<"_displacement_instructions">(self), chosen, by_load_case,
                                 "NodalDisplacementByLoadCaseId", "NodalDisplacementByLoadCombinationId", "NodeId");
                },
                {"None", "Request nodal displacements.\n\n:param nodes: nodes to get the results for (default: all)\n"
                         ":param by_load_case: results by load case (True) or by load combination (False)"})
        .method("nodal_support_forces",
                {kt::arg("self"), kt::arg("node_supports", py::none()).ann("List[NodeSupport]"),
                 kt::kwonly("by_load_case", py::bool_(true)).ann("bool")},
                [](py::handle self, py::handle node_supports, py::handle by_load_case) {
                    py::object chosen = node_supports.is_none() ? listed(kt::get<"_node_supports">(self))
                                                                : py::reinterpret_borrow<py::object>(node_supports);
                    // Support forces share the force list with line forces, so the two kinds of
                    // request appear in the order they were made. The key must be NodalSupportId,
                    // as the ids here are those of supports and not of their nodes.
                    request_each(kt::get<"_force_instructions">(self), chosen, by_load_case,
                                 "NodalSupportForceByLoadCaseId", "NodalSupportForceByLoadCombinationId",
                                 "NodalSupportId");
                },
                {"None", "Request nodal support forces.\n\n"
                         ":param node_supports: node supports to get the results for (default: all)\n"
                         ":param by_load_case: results by load case (True) or by load combination (False)"})
        .method("line_forces",
                {kt::arg("self"), kt::arg("members", py::none()).ann("List[Member]"),
                 kt::kwonly("by_load_case", py::bool_(true)).ann("bool")},
                [](py::handle self, py::handle members, py::handle by_load_case) {
                    // The default takes the values of the line collection's _members instead of
                    // iterating the collection itself, so the request covers what is held there.
                    // The ids are still sent under "LineId".
                    py::object chosen =
                        members.is_none()
                            ? listed(kt::get<"values">(kt::get<"_members">(kt::get<"_lines">(self)))())
                            : py::reinterpret_borrow<py::object>(members);
                    request_each(kt::get<"_force_instructions">(self), chosen, by_load_case, "LineForcesByLoadCaseId",
                                 "LineForcesByLoadCombinationId", "LineId");
                },
                {"None", "Request line forces of members.\n\n:param members: members to get the results for "
                         "(default: all)\n:param by_load_case: results by load case (True) or by load combination (False)"})
        .method("section_surface_forces",
                {kt::arg("self"), kt::arg("sections").ann("List[Section]"), kt::arg("cases").ann("List[LoadCombination]"),
                 kt::arg("chain_index", py::int_(1)).ann("int")},
                [](py::handle self, py::handle sections, py::handle cases, py::handle chain_index) {
                    // Forces and stresses share request_sections and differ in the function name
                    // alone, so a change to the parameters affects both.
                    request_sections(self, sections, cases, chain_index, "GetSegmentChainSurfaceForcesByLoadCombinationId");
                },
                {"None", "Request surface forces on sections.\n\n:param sections: sections to get the results for "
                         "(None: all)\n:param cases: load combinations to get the results for\n"
                         ":param chain_index: index of the segment chain"})
        .method("section_surface_stresses",
                {kt::arg("self"), kt::arg("sections").ann("List[Section]"), kt::arg("cases").ann("List[LoadCombination]"),
                 kt::arg("chain_index", py::int_(1)).ann("int")},
                [](py::handle self, py::handle sections, py::handle cases, py::handle chain_index) {
                    request_sections(self, sections, cases, chain_index,
                                     "GetSegmentChainSurfaceStressesByLoadCombinationId");
                },
                {"None", "Request surface stresses on sections.\n\n:param sections: sections to get the results for "
                         "(None: all)\n:param cases: load combinations to get the results for\n"
                         ":param chain_index: index of the segment chain"})
        .method("_serialize", {kt::arg("self")},
                [](py::handle self) {
                    // Each serialize call copies its lists, so requests made later do not appear
                    // in a result already returned. The instruction lists are not cleared:
                    // serialising again returns the earlier requests as well.
                    py::dict d;
                    kt::put<"Forces">(d, kt::get<"serialize">(kt::get<"_force_instructions">(self))());
                    kt::put<"Displacements">(d, kt::get<"serialize">(kt::get<"_displacement_instructions">(self))());
                    // This entry carries the creation of the sections as well as the requests on
                    // them, because both are recorded in the section collection's list. The model
                    // document has no entry for sections.
                    kt::put<"Sections">(d, kt::get<"serialize">(kt::get<"_instructions">(kt::get<"_sections">(self)))());
                    return d;
                },
                {"dict"});
    bind(m, "ResultInterface", b.build_plain());
}

}  // namespace kalvos::trusso

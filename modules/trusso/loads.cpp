// Load cases, loads and load combinations.
#include "trusso_module.hpp"

namespace kalvos::trusso {

namespace {

// Follows two attributes from a class in the module's globals: ("Load", "Axis", "X") gives
// Load.Axis.X. The result is the enumeration member itself, so callers that fill parameters pass
// it through value_of. The lookup happens at each call, so the class must already be in the
// globals by then.
py::object member_of(const char* cls, const char* enumeration, const char* name) {
    return kt::get(kt::get(module_globals().get(cls), enumeration), name);
}

// Settles the name, records the instruction and appends the LoadCase. The id is taken first
// because resolve_name needs it as the fallback for a missing name, and the same id then goes to
// the object. The type recorded is STANDARD in every case.
py::object create_load_case(py::handle self, py::handle name) {
    py::object id = next_id(self);
    py::object resolved = resolve_name(name, id);
    // A name already in use is refused here, before the instruction is recorded, so a failed call
    // adds neither an instruction nor a load case.
    check_unique(self, resolved, "Load case with name '");
    py::dict p;
    kt::put<"Name">(p, resolved);
    kt::put<"LoadCaseType">(p, value_of(member_of("LoadCase", "_Type", "STANDARD")));
    record_in(self, "Add", p);
    return append_object(self, global<"LoadCase">()(id, resolved));
}

// Follows the same order as create_load_case: id, name, uniqueness check, instruction, object. The
// factors stay in the instruction; the LoadCombination object receives only its id and name.
py::object create_load_combination(py::handle self, py::handle combination_type, py::handle load_case_factors,
                                   py::handle name) {
    py::object id = next_id(self);
    py::object resolved = resolve_name(name, id);
    check_unique(self, resolved, "Load combination with name '");
    py::dict p;
    kt::put<"Name">(p, resolved);
    kt::put<"CombinationType">(p, value_of(combination_type));
    // Factors and LoadCaseIds are parallel lists, matched by position. Both come from the same
    // dict, whose values and keys run in the same order: load cases with ids 1 and 2 and factors
    // 1.2 and 1.5 give [1.2, 1.5] and [1, 2]. The values view is copied into a real list.
    kt::put<"Factors">(p, kt::steal(PySequence_List(kt::get<"values">(load_case_factors)().ptr())));
    kt::put<"LoadCaseIds">(p, ids_of(kt::get<"keys">(load_case_factors)()));
    record_in(self, "Add", p);
    return append_object(self, global<"LoadCombination">()(id, resolved));
}

// The load recorded under `function` with `parameters`, made with the next id.
py::object add_load(py::handle self, const char* function, py::handle parameters) {
    // A recording that raises leaves the collection without a new Load. The Load receives nothing
    // but its id, so the load's details are found in the instruction alone.
    record_in(self, function, parameters);
    return append_object(self, global<"Load">()(next_id(self)));
}

// Spreads a sequence over named keys by position: (0, 0, -5) with qx, qy, qz sets qz to -5. The
// keys set how many items are read, so extra items are ignored, while a tuple that is too short
// raises an index error before the caller records anything.
void put_triple(py::dict& d, std::initializer_list<const char*> keys, py::handle seq) {
    long i = 0;
    for (const char* key : keys) kt::put(d, key, kt::getitem(seq, int_of(i++)));
}

// Checks the direction, gathers the parameters in one dict, wraps that under "Data" and passes it
// to add_load. The load varies over the domain through its values at three reference points.
py::object create_domain_linear(py::handle self, py::handle load_case, py::handle domain, py::handle load,
                                py::handle component, py::handle point_1, py::handle point_2, py::handle point_3,
                                py::handle distribution_type, py::handle load_on_hole) {
    // Assumes a wrong component until an axis matches. The test is Python's != rather than
    // identity, and it stops at the first match: for Load.Axis.Y, X differs, Y does not, and Z is
    // never compared.
    bool other = true;
    for (const char* axis : {"X", "Y", "Z"})
        if (!kt::truthy(kt::steal(PyObject_RichCompare(component.ptr(), member_of("Load", "Axis", axis).ptr(), Py_NE)))) {
            other = false;
            break;
        }
    if (other) model_error("'component' must be one of (X, Y, Z)");
    py::dict data;
    kt::put<"LoadCaseId">(data, id_of(load_case));
    kt::put<"DomainId">(data, id_of(domain));
    kt::put<"DistributionType">(data, value_of(distribution_type));
    // Two separate settings with similar keys: DistributionType above follows the caller's
    // argument, while this one is fixed to LINEAR for this kind of load.
    kt::put<"LoadDistributionType">(data, value_of(member_of("Load", "_LoadDistributionType", "LINEAR")));
    kt::put<"Component">(data, value_of(component));
    // The triple holds one value per reference point, all along the chosen component, and is not a
    // vector. A load of (2, 4, 6) with component Z puts 2 at point_1, 4 at point_2 and 6 at
    // point_3.
    put_triple(data, {"P1", "P2", "P3"}, load);
    put_triple(data, {"x1", "y1", "z1"}, point_1);
    put_triple(data, {"x2", "y2", "z2"}, point_2);
    put_triple(data, {"x3", "y3", "z3"}, point_3);
    // Trusso's flag means "leave the holes out": the inverse of load_on_hole, as an integer.
    kt::put<"WindowLoad">(data, int_of(kt::truthy(load_on_hole) ? 0 : 1));
    py::dict p;
    kt::put<"Data">(p, data);
    return add_load(self, "AddDomainLinear", p);
}

// Here the load triple is a vector, unlike in create_domain_linear: its items are the x, y and z
// components, and the system argument tells which axes they refer to. No component argument is
// needed, so there is no direction check.
py::object create_domain_constant(py::handle self, py::handle load_case, py::handle domain, py::handle load,
                                  py::handle distribution_type, py::handle system) {
    py::dict data;
    kt::put<"LoadCaseId">(data, id_of(load_case));
    kt::put<"DomainId">(data, id_of(domain));
    put_triple(data, {"qx", "qy", "qz"}, load);
    kt::put<"DistributionType">(data, value_of(distribution_type));
    kt::put<"SystemGLR">(data, value_of(system));
    py::dict p;
    kt::put<"Data">(p, data);
    return add_load(self, "AddDomainConstant", p);
}

void declare_load_cases(py::module_& m) {
    kt::ClassBuilder b(kModule, "LoadCaseInterface");
    b.doc(collection_doc("load_cases"))
        .method("create", {kt::arg("self"), kt::arg("name", py::none()).ann("str")}, create_load_case,
                {"LoadCase", "Create a load case.\n\n:param name: name of the load case, unique in the model "
                             "(default: the id)"});
    // The container operations are added while the class is still being described;
    // build_collection then makes the class from the finished builder.
    add_container_ops(b, "LoadCase");
    bind(m, "LoadCaseInterface", build_collection(b));
}

// The enumeration defaults of the two domain methods are looked up while this function runs, not
// when a load is created. The Load class and its enumerations must therefore be in the module's
// globals beforehand.
void declare_load_collection(py::module_& m) {
    kt::ClassBuilder b(kModule, "LoadInterface");
    // Serves as annotation text only. put_triple reads by index, so a list of three numbers works
    // as well as a tuple.
    const char* triple = "Tuple[float, float, float]";
    b.doc(collection_doc("loads"))
        .method("create_domain_linear",
                {kt::arg("self"), kt::arg("load_case").ann("LoadCase"), kt::arg("domain").ann("Domain"),
                 kt::arg("load").ann(triple), kt::kwonly("component").ann("Load.Axis"),
                 kt::kwonly("point_1").ann(triple), kt::kwonly("point_2").ann(triple),
                 kt::kwonly("point_3").ann(triple),
                 kt::kwonly("distribution_type", member_of("Load", "DistributionType", "GLOBAL")).ann("Load.DistributionType"),
                 kt::kwonly("load_on_hole", py::bool_(false)).ann("bool")},
                create_domain_linear,
                {"Load",
                 "Create a linear distributed load on a domain, through three reference points.\n\n"
                 ":param load_case: load case of the load\n:param domain: loaded domain\n"
                 ":param load: load at point_1, point_2 and point_3 [kN]\n"
                 ":param component: direction of the load (X, Y or Z)\n"
                 ":param point_1: (x, y, z) of reference point 1 [m]\n:param point_2: (x, y, z) of reference point 2 [m]\n"
                 ":param point_3: (x, y, z) of reference point 3 [m]\n:param distribution_type: distribution type\n"
                 ":param load_on_hole: the load also acts on the holes of the domain"})
        .method("create_domain_constant",
                {kt::arg("self"), kt::arg("load_case").ann("LoadCase"), kt::arg("domain").ann("Domain"),
                 kt::arg("load").ann(triple),
                 kt::kwonly("distribution_type", member_of("Load", "SurfaceDistributionType", "SURFACE"))
                     .ann("Load.SurfaceDistributionType"),
                 kt::kwonly("system", member_of("Load", "System", "GLOBAL")).ann("Load.System")},
                create_domain_constant,
                {"Load",
                 "Create a constant distributed load on a domain.\n\n"
                 ":param load_case: load case of the load\n:param domain: loaded domain\n"
                 ":param load: (x, y, z) components of the load [kN]\n:param distribution_type: distribution type\n"
                 ":param system: coordinate system of the load components"})
        .method("create_domain_self_weight",
                {kt::arg("self"), kt::arg("load_case").ann("LoadCase"), kt::arg("domain").ann("Domain")},
                [](py::handle self, py::handle load_case, py::handle domain) {
                    // The self-weight parameters are flat, without the "Data" wrapper that the two
                    // distributed domain loads use. No magnitude is passed, only which domain and
                    // which load case.
                    py::dict p;
                    kt::put<"DomainId">(p, id_of(domain));
                    kt::put<"LoadCaseId">(p, id_of(load_case));
                    return add_load(self, "AddDomainSelfWeight", p);
                },
                {"Load", "Create the self-weight load of a domain.\n\n:param load_case: load case of the load\n"
                         ":param domain: loaded domain"})
        .method("create_beam_self_weight",
                {kt::arg("self"), kt::arg("load_case").ann("LoadCase"), kt::arg("member").ann("Member")},
                [](py::handle self, py::handle load_case, py::handle member) {
                    // The beam is addressed by a line id, which is read from the member, so the
                    // caller passes what define_as_beam returned.
                    py::dict p;
                    kt::put<"LineId">(p, id_of(member));
                    kt::put<"LoadCaseId">(p, id_of(load_case));
                    return add_load(self, "AddBeamSelfWeight", p);
                },
                {"Load", "Create the self-weight load of a beam.\n\n:param load_case: load case of the load\n"
                         ":param member: loaded beam"});
    add_container_ops(b, "Load");
    bind(m, "LoadInterface", build_collection(b));
}

// The name is keyword-only here, whereas a load case also accepts it by position.
void declare_load_combinations(py::module_& m) {
    kt::ClassBuilder b(kModule, "LoadCombinationInterface");
    b.doc(collection_doc("load_combinations"))
        .method("create",
                {kt::arg("self"), kt::arg("combination_type").ann("LoadCombination.Type"),
                 kt::arg("load_case_factors").ann("Dict[LoadCase, float]"), kt::kwonly("name", py::none()).ann("str")},
                create_load_combination,
                {"LoadCombination",
                 "Create a load combination.\n\n:param combination_type: type of the combination\n"
                 ":param load_case_factors: factor of each load case in the combination\n"
                 ":param name: name of the load combination, unique in the model (default: the id)"});
    add_container_ops(b, "LoadCombination");
    bind(m, "LoadCombinationInterface", build_collection(b));
}

}  // namespace

// Call this after the Load class is in the module's globals, because the load collection reads its
// default arguments from there.
void declare_loads(py::module_& m) {
    declare_load_cases(m);
    declare_load_collection(m);
    declare_load_combinations(m);
}

}  // namespace kalvos::trusso

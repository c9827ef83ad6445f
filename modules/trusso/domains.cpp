// The domain collection: surfaces bounded by lines, their meshing and their eccentricity.
#include "trusso_module.hpp"

namespace kalvos::trusso {

namespace {

// Puts the contour ids at the top level of the record and everything else in the nested
// SurfaceAttr, hands the record over as an "Add" call, and only then asks next_id for the id of
// the new Domain. The Domain is given self as its interface, which is how its own methods find
// their way back to this collection.
py::object create_domain(py::handle self, py::handle lines, py::handle surface_type, py::handle thickness,
                         py::handle material) {
    py::dict p;
    kt::put<"LineIds">(p, ids_of(lines));
    py::dict attr;
    kt::put<"Thickness">(attr, thickness);
    kt::put<"SurfaceType">(attr, value_of(surface_type));
    // Apart from the material, the fields from here on have no argument in create; each domain
    // starts with the same zero ids, points and characteristics.
    kt::put<"RefZId">(attr, int_of(0));
    kt::put<"RefXId">(attr, int_of(0));
    kt::put<"MaterialId">(attr, id_of(material));
    kt::put<"ElasticFoundation">(attr, zero_point());
    kt::put<"NonLinearity">(attr, int_zero_point());
    kt::put<"Resistance">(attr, zero_point());
    kt::put<"Characteristics">(attr, int_of(0));
    kt::put<"SurfaceAttr">(p, attr);
    record_in(self, "Add", p);
    return append_object(self, global<"Domain">()(next_id(self), self));
}

// The value when it is given and not zero, else 0.0.
py::object or_zero(py::handle value) {
    // A handle owns nothing, so the borrow takes a reference of its own and the returned object
    // can outlive the caller's argument.
    return kt::given_number(value) ? py::reinterpret_borrow<py::object>(value) : float_zero();
}

// Writes one fitting option as a flag and a value. The flag depends only on None, while the value
// goes through or_zero: None gives 0 and 0.0, 0.5 gives 1 and 0.5, and an explicit 0 gives 1 and
// 0.0. The keys arrive as run-time string objects because they differ from call to call, whereas
// kt::put takes its key as a template argument.
void put_fit(py::dict& p, PyObject* is_key, PyObject* value_key, py::handle fit) {
    kt::put_interned(p, is_key, int_of(fit.is_none() ? 0 : 1));
    kt::put_interned(p, value_key, or_zero(fit));
}

// Checks the quality before anything is built, then records one call that applies a single set of
// mesh parameters to the whole list of domains. Enumeration arguments are reduced to their numbers
// by value_of; size and quality are passed on as the Python objects received.
py::object generate_mesh_on_domains(py::handle self, py::handle domains, py::handle mesh_geometry,
                                    py::handle mesh_size, py::handle mesh_type, py::handle fit_to_point_loads,
                                    py::handle fit_to_line_loads, py::handle fit_to_surface_loads,
                                    py::handle quad_mesh_quality) {
    // 1 <= quality <= 6 as Python chains it: the first comparison, then the second.
    if (!kt::rich_compare(int_of(1), quad_mesh_quality, Py_LE) || !kt::rich_compare(quad_mesh_quality, int_of(6), Py_LE))
        model_error("'quad_mesh_quality' must be in range 1-6");
    py::dict mesh;
    kt::put<"MeshSize">(mesh, mesh_size);
    kt::put<"MeshType">(mesh, value_of(mesh_type));
    put_fit(mesh, kt::interned<"IsFitToPointLoad">(), kt::interned<"FitToPointLoadValue">(), fit_to_point_loads);
    put_fit(mesh, kt::interned<"IsFitToLineLoad">(), kt::interned<"FitToLineLoadValue">(), fit_to_line_loads);
    put_fit(mesh, kt::interned<"IsFitToSurfaceLoad">(), kt::interned<"FitToSurfaceLoadValue">(), fit_to_surface_loads);
    kt::put<"MeshGeometryType">(mesh, value_of(mesh_geometry));
    kt::put<"QuadMeshQuality">(mesh, quad_mesh_quality);
    py::dict p;
    kt::put<"MeshParameters">(p, mesh);
    kt::put<"DomainIds">(p, ids_of(domains));
    record_in(self, "GenerateMeshOnSelectedDomains", p);
    return py::none();
}

// Looks the names up on the enumeration class and stops at the first one equal to the value. A
// value that matches none of them gives false, so the caller simply skips the checks tied to those
// names.
bool is_member(py::handle value, py::handle members, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (kt::equals(value, kt::get(members, n))) return true;
    return false;
}

// Only None counts as missing, so an eccentricity of 0.0 is accepted. The message joins the text
// and the member's name, for example "'ecc_1' must be set for eccentricity_type = CONSTANT".
// PyUnicode_FromFormat returns a new reference, which steal takes over.
void require(py::handle value, const char* text, py::handle eccentricity_type) {
    if (!value.is_none()) return;
    py::str name = kt::str(kt::get<"name">(eccentricity_type));
    model_error(kt::steal(PyUnicode_FromFormat("%s%U", text, name.ptr())));
}

// The checks build on each other: CONSTANT needs ecc_1, ONE_WAY also needs ecc_2, p1 and p2, and
// TWO_WAY needs ecc_3 and p3 on top of those. TOP_ALIGNED and BOTTOM_ALIGNED match none of the
// lists and need no values. A new type that requires values has to be added to each list that
// applies to it.
py::object set_eccentricity(py::handle self, py::handle domain, py::handle eccentricity_type, py::handle ecc_1,
                            py::handle p1, py::handle ecc_2, py::handle p2, py::handle ecc_3, py::handle p3) {
    py::object types = kt::get<"EccentricityType">(global<"Domain">());
    if (is_member(eccentricity_type, types, {"CONSTANT", "ONE_WAY", "TWO_WAY"}))
        require(ecc_1, "'ecc_1' must be set for eccentricity_type = ", eccentricity_type);
    if (is_member(eccentricity_type, types, {"ONE_WAY", "TWO_WAY"})) {
        require(ecc_2, "'ecc_2' must be set for eccentricity_type = ", eccentricity_type);
        require(p1, "'p1' must be set for eccentricity_type = ", eccentricity_type);
        require(p2, "'p2' must be set for eccentricity_type = ", eccentricity_type);
    }
    if (is_member(eccentricity_type, types, {"TWO_WAY"})) {
        require(ecc_3, "'ecc_3' must be set for eccentricity_type = ", eccentricity_type);
        require(p3, "'p3' must be set for eccentricity_type = ", eccentricity_type);
    }
    py::dict p;
    kt::put<"Index">(p, id_of(domain));
    py::dict ecc;
    kt::put<"ExcentricityType">(ecc, value_of(eccentricity_type));
    // All three values are written for every type, with 0.0 for one left out. CONSTANT with ecc_1
    // = 0.1 gives exc1 = 0.1 and 0.0 for the other two. A value given beyond what the type
    // requires is still recorded.
    kt::put<"exc1">(ecc, or_zero(ecc_1));
    kt::put<"exc2">(ecc, or_zero(ecc_2));
    kt::put<"exc3">(ecc, or_zero(ecc_3));
    // Keeps P1 to P3 present in the record whatever the type: a point that was not given becomes
    // zero_point().
    auto point = [](py::handle given) { return kt::given_items(given) ? point_record(given) : zero_point(); };
    kt::put<"P1">(ecc, point(p1));
    kt::put<"P2">(ecc, point(p2));
    kt::put<"P3">(ecc, point(p3));
    kt::put<"GroupID">(ecc, int_of(0));
    kt::put<"DomainExcentricity">(p, ecc);
    record_in(self, "SetExcentricity", p);
    return py::none();
}

}  // namespace

// Needs the Domain class to be registered already, since the default for mesh_type is read from
// its nested MeshType here. declare_entities therefore has to run before this function.
void declare_domains(py::module_& m) {
    kt::ClassBuilder b(kModule, "DomainInterface");
    py::object domain = global<"Domain">();
    py::object uniform = kt::get(kt::get<"MeshType">(domain), "UNIFORM");
    const char* triple = "Tuple[float, float, float]";
    // The keyword-only names below are also the ones Domain.generate_mesh and
    // Domain.set_eccentricity use when they forward, so renaming one here means renaming it there
    // too.
    b.doc(collection_doc("domains"))
        .method("create",
                {kt::arg("self"), kt::arg("lines").ann("List[Line]"), kt::kwonly("surface_type").ann("Domain.SurfaceType"),
                 kt::kwonly("thickness").ann("float"), kt::kwonly("material").ann("Material")},
                create_domain,
                {"Domain",
                 "Create a domain.\n\n:param lines: lines that form the closed contour of the domain\n"
                 ":param surface_type: finite element surface type\n:param thickness: thickness [m]\n"
                 ":param material: material of the surface"})
        .method("generate_mesh_on_domains",
                {kt::arg("self"), kt::arg("domains").ann("List[Domain]"), kt::arg("mesh_geometry").ann("Domain.MeshGeometry"),
                 kt::arg("mesh_size").ann("float"), kt::kwonly("mesh_type", uniform).ann("Domain.MeshType"),
                 kt::kwonly("fit_to_point_loads", py::none()).ann("float"),
                 kt::kwonly("fit_to_line_loads", py::none()).ann("float"),
                 kt::kwonly("fit_to_surface_loads", py::none()).ann("float"),
                 kt::kwonly("quad_mesh_quality", py::int_(2)).ann("int")},
                generate_mesh_on_domains,
                {"None",
                 "Generate a finite element mesh on the given domains.\n\n:param domains: domains to mesh\n"
                 ":param mesh_geometry: mesh geometry type\n:param mesh_size: average mesh size [m]\n"
                 ":param mesh_type: contour division method\n"
                 ":param fit_to_point_loads: fit the mesh to point loads with this value (default: no fitting)\n"
                 ":param fit_to_line_loads: fit the mesh to line loads with this value (default: no fitting)\n"
                 ":param fit_to_surface_loads: fit the mesh to surface loads with this value (default: no fitting)\n"
                 ":param quad_mesh_quality: smoothing quality, 1-6"})
        .method("set_eccentricity",
                {kt::arg("self"), kt::arg("domain").ann("Domain"), kt::arg("eccentricity_type").ann("Domain.EccentricityType"),
                 kt::kwonly("ecc_1", py::none()).ann("float"), kt::kwonly("p1", py::none()).ann(triple),
                 kt::kwonly("ecc_2", py::none()).ann("float"), kt::kwonly("p2", py::none()).ann(triple),
                 kt::kwonly("ecc_3", py::none()).ann("float"), kt::kwonly("p3", py::none()).ann(triple)},
                set_eccentricity,
                {"None",
                 "Set the eccentricity of a domain.\n\n:param domain: the domain\n"
                 ":param eccentricity_type: type of eccentricity\n"
                 ":param ecc_1: eccentricity at reference point 1 [m]\n:param p1: (x, y, z) of reference point 1 [m]\n"
                 ":param ecc_2: eccentricity at reference point 2 [m]\n:param p2: (x, y, z) of reference point 2 [m]\n"
                 ":param ecc_3: eccentricity at reference point 3 [m]\n:param p3: (x, y, z) of reference point 3 [m]"});
    add_container_ops(b, "Domain");
    bind(m, "DomainInterface", build_collection(b));
}

}  // namespace kalvos::trusso

// Model: construction, the read-only collection properties, and the class's documentation.
#include "model.hpp"

namespace kalvos::forsa {

namespace {

constexpr const char* kModelDoc = R"(Builds a model of the structural program and generates its input XML file, which in turn serves as
input of ForsaAnalysis.

Every create method checks that the model objects it is given were made by this model, numbers the
new object within its collection and returns it.

Example::

    model = Model()
    material = Material(123, "some_material")
    cross_section = model.create_circular_cross_section("css", material, 100)
    n1 = model.create_node("K1", 0, 0, 0)
    n2 = model.create_node("K2", 1, 0, 0)
    beam = model.create_beam(n1, n2, cross_section)

    load_group = model.create_load_group(
        "LG1", LoadGroup.LoadOption.VARIABLE, LoadGroup.RelationOption.STANDARD, LoadGroup.LoadTypeOption.CAT_A
    )
    load_case = model.create_variable_load_case(
        "LC1", "My first load case", load_group, LoadCase.VariableLoadType.STATIC,
        LoadCase.Specification.STANDARD, LoadCase.Duration.SHORT
    )
    model.create_load_combination("C1", LoadCombination.Type.ENVELOPE_ULTIMATE, {load_case: 1})

    input_xml, input_def = model.generate_xml_input()
)";

// The 47 properties, in the class's order; each but the last three reads the collection "_" + name.
const std::vector<std::pair<std::string, std::string>>& properties() {
    // Built once, on the first call. The first text of a pair is the property's name and, behind
    // an underscore, the attribute it reads. The second only goes into the return annotation, so
    // no getter checks what type of object a collection holds. bind_model adds the properties in
    // this order.
    static const std::vector<std::pair<std::string, std::string>> p = {
        {"layers", "Layer"}, {"concrete_materials", "Concrete"}, {"nonlinear_functions", "NonLinearFunction"},
        {"subsoils", "Subsoil"}, {"orthotropy_objects", "Orthotropy"}, {"selections", "Selection"},
        {"cross_sections", "CrossSection"}, {"nodes", "Node"}, {"beams", "Beam"}, {"cross_links", "CrossLink"},
        {"arbitrary_profiles", "ArbitraryProfile"}, {"hinges_on_beam", "HingeOnBeam"},
        {"hinges_on_plane", "HingeOnPlane"}, {"sections_on_beam", "SectionOnBeam"},
        {"sections_on_plane", "SectionOnPlane"}, {"planes", "Plane"}, {"open_slabs", "OpenSlab"},
        {"internal_edges", "InternalEdge"}, {"rigid_arms", "RigidArm"}, {"point_supports", "PointSupport"},
        {"point_supports_line", "PointSupportLine"}, {"line_supports_line", "LineSupportLine"},
        {"line_supports_surface", "LineSupportSurface"}, {"surface_supports", "SurfaceSupportSurface"},
        {"load_cases", "LoadCase"}, {"load_groups", "LoadGroup"}, {"load_combinations", "LoadCombination"},
        {"nonlinear_load_combinations", "NonLinearLoadCombination"}, {"result_classes", "ResultClass"},
        {"point_loads_node", "PointLoadNode"}, {"point_loads", "PointLoad"}, {"point_moments_node", "PointMomentNode"},
        {"line_loads", "LineLoad"}, {"line_moments_on_beam", "LineMomentOnBeam"},
        {"line_moments_on_plane", "LineMomentOnPlane"}, {"line_force_surface_list", "LineForceSurface"},
        {"surface_loads", "SurfaceLoad"}, {"thermal_loads", "ThermalLoad"},
        {"thermal_surface_loads", "ThermalSurfaceLoad"}, {"free_surface_loads", "FreeSurfaceLoad"},
        {"free_line_loads", "FreeLineLoad"}, {"free_point_loads", "FreePointLoad"},
        {"integration_strips", "IntegrationStrip"}, {"averaging_strips", "AveragingStrip"},
        {"mesh_setup", "MeshSetup"}, {"solver_setup", "SolverSetup"}, {"project_data", "ProjectData"}};
    return p;
}

// Runs as __init__, so calling it again on the same model puts empty collections in place of the
// filled ones and sets the three settings anew.
py::object model_init(py::handle self, py::handle mesh_setup, py::handle solver_setup, py::handle project_data) {
    py::dict identity;
    for (const std::string& name : collection_names()) {
        // "_layers" is the one collection kept as a dict, and its getter relies on that. The
        // others start as lists, the type items_where in the model document insists on.
        py::object fresh = name == "_layers" ? py::object(py::dict()) : py::object(py::list());
        kt::check(PyObject_SetAttr(self.ptr(), intern(name), fresh.ptr()));
        // A separate empty dict for each collection, keyed by the same underscored name as the
        // attribute, so that entries of one collection cannot mix with those of another.
        kt::check(PyDict_SetItem(identity.ptr(), intern(name), py::dict().ptr()));
    }
    kt::set(self, "_identity", identity);
    auto setting = [&](const char* attr, const char* cls, py::handle given) {
        // The test is for truth, not for None, so a given object that counts as false is replaced
        // by a default too. The default comes from calling the class as the module's globals hold
        // it at that moment, once for each model that needs it.
        py::object value = kt::truthy(given) ? py::reinterpret_borrow<py::object>(given) : module_globals().get(cls)();
        kt::set(self, attr, value);
    };
    setting("_mesh_setup", "MeshSetup", mesh_setup);
    setting("_solver_setup", "SolverSetup", solver_setup);
    setting("_project_data", "ProjectData", project_data);
    return py::none();
}

}  // namespace

void bind_model(py::module_& m) {
    kt::ClassBuilder b(kModule, "Model");
    b.doc(kModelDoc)
        .method("__init__",
                {kt::arg("self"), kt::kwonly("mesh_setup", py::none()).ann("MeshSetup"),
                 kt::kwonly("solver_setup", py::none()).ann("SolverSetup"),
                 kt::kwonly("project_data", py::none()).ann("ProjectData")},
                model_init, {"None"});
    for (const auto& [name, cls] : properties()) {
        // The getter captures this bare pointer without taking a reference, so the interned name
        // has to live as long as the class does.
        PyObject* attr = intern("_" + name);
        const bool setting = name == "mesh_setup" || name == "solver_setup" || name == "project_data";
        const bool layers = name == "layers";
        // For example, "nodes" is annotated as "Tuple[Node, ...]", while "mesh_setup" is plain
        // "MeshSetup", because a setting is handed out as the object itself.
        std::string returns = setting ? cls : "Tuple[" + cls + ", ...]";
        b.property(name,
                   [attr, setting, layers](py::handle self) -> py::object {
                       py::object value = kt::steal(PyObject_GetAttr(self.ptr(), attr));
                       if (setting) return value;
                       if (layers) {
                           // PyDict_Values reports a non-dict as an internal SystemError, so the
                           // type is tested first to give a readable TypeError.
                           if (!PyDict_Check(value.ptr())) kt::raise_type_error("Model._layers must be a dict");
                           value = kt::steal(PyDict_Values(value.ptr()));
                       }
                       // The tuple is a snapshot: callers cannot add to or reorder the model's own
                       // list through it, and objects created later show up only when the property
                       // is read again. The objects inside are the model's own, not copies.
                       return kt::steal(PySequence_Tuple(value.ptr()));
                   },
                   nullptr, {returns});
    }
    // Both calls add their methods to the same builder, so they must come before build_plain,
    // which makes the class from what has been gathered.
    add_create_methods(b);
    add_document_ops(b);
    m.attr("Model") = b.build_plain();
}

}  // namespace kalvos::forsa

// The collection base and the collections whose create operations only record and number: references,
// materials, nodes and cross sections. Every operation builds its whole record before it records, so
// a refused or failing call leaves the model as it was.
#include "trusso_module.hpp"

namespace kalvos::trusso {

namespace {

// The entity made by `make` with the next id, recorded through _add_reference and returned.
template <class Make>
py::object add_reference(py::handle self, Make make) {
    // The id is taken before the entity exists, because the constructor needs it. If `make` fails,
    // `_add_reference` is not reached and nothing has been recorded.
    py::object reference = make(next_id(self));
    // Called through the Python attribute, so the five create methods share one recording step and
    // an override of it applies to them all.
    kt::get<"_add_reference">(self)(reference);
    return reference;
}

// The create methods differ only in the class they instantiate and its arguments. What goes into
// the instruction is decided in `_add_reference`, from the entity's own `_type` and `_serialize`,
// so a new kind of reference needs no change there.
void declare_reference_collection(py::module_& m) {
    kt::ClassBuilder b(kModule, "ReferenceInterface");
    const char* triple = "Tuple[float, float, float]";
    b.doc(collection_doc("references"))
        .method("create_point",
                {kt::arg("self"), kt::arg("x").ann("float"), kt::arg("y").ann("float"), kt::arg("z").ann("float")},
                [](py::handle self, py::handle x, py::handle y, py::handle z) {
                    // The lambda captures by reference, which is sound because add_reference calls
                    // it before returning. The class is looked up in the globals at that moment.
                    return add_reference(self, [&](py::handle id) { return global<"_ReferencePoint">()(id, x, y, z); });
                },
                {"Reference", "Create a reference point.\n\n:param x: x-position [m]\n:param y: y-position [m]\n"
                              ":param z: z-position [m]"})
        .method("create_vector", {kt::arg("self"), kt::arg("point_1").ann(triple), kt::arg("point_2").ann(triple)},
                [](py::handle self, py::handle point_1, py::handle point_2) {
                    return add_reference(
                        self, [&](py::handle id) { return global<"_ReferenceVector">()(id, point_1, point_2); });
                },
                {"Reference", "Create a reference vector.\n\n:param point_1: (x, y, z) position of the start point [m]\n"
                              ":param point_2: (x, y, z) position of the end point [m]"})
        .method("create_axis", {kt::arg("self"), kt::arg("point_1").ann(triple), kt::arg("point_2").ann(triple)},
                [](py::handle self, py::handle point_1, py::handle point_2) {
                    return add_reference(
                        self, [&](py::handle id) { return global<"_ReferenceAxis">()(id, point_1, point_2); });
                },
                {"Reference", "Create a reference axis.\n\n:param point_1: (x, y, z) position of the start point [m]\n"
                              ":param point_2: (x, y, z) position of the end point [m]"})
        .method("create_plane",
                {kt::arg("self"), kt::arg("point_1").ann(triple), kt::arg("point_2").ann(triple),
                 kt::arg("point_3").ann(triple)},
                [](py::handle self, py::handle point_1, py::handle point_2, py::handle point_3) {
                    return add_reference(self, [&](py::handle id) {
                        // The three points are passed on in the order given and are not tested for
                        // lying on one line.
                        return global<"_ReferencePlane">()(id, point_1, point_2, point_3);
                    });
                },
                {"Reference", "Create a reference plane.\n\n:param point_1: (x, y, z) position of point 1 [m]\n"
                              ":param point_2: (x, y, z) position of point 2 [m]\n"
                              ":param point_3: (x, y, z) position of point 3 [m]"})
        .method("create_angle", {kt::arg("self"), kt::arg("angle").ann("float")},
                [](py::handle self, py::handle angle) {
                    return add_reference(self, [&](py::handle id) { return global<"_ReferenceAngle">()(id, angle); });
                },
                {"Reference", "Create a reference angle.\n\n:param angle: angle [rad]"})
        .method("_add_reference", {kt::arg("self"), kt::arg("reference").ann("Reference")},
                [](py::handle self, py::handle reference) {
                    // Serialised before anything is recorded: a reference that cannot be is not kept.
                    py::dict item;
                    kt::put<"ReferenceType">(item, value_of(kt::get<"_type">(reference)));
                    kt::put<"ReferenceData">(item, kt::get<"_serialize">(reference)());
                    py::dict parameters;
                    // The instruction nests one level deeper than those of the other collections:
                    // "Item" holds a dict with "ReferenceType" and "ReferenceData".
                    kt::put<"Item">(parameters, item);
                    // Recording comes before appending, so if it raises, the reference is not
                    // added to the collection's objects either.
                    record_in(self, "Add", parameters);
                    append_object(self, reference);
                },
                {"None"});
    // The container operations have to be on the builder before build_collection makes the class,
    // since `_Interface` declares them abstract.
    add_container_ops(b, "Reference");
    bind(m, "ReferenceInterface", build_collection(b));
}

void declare_materials(py::module_& m) {
    kt::ClassBuilder b(kModule, "MaterialInterface");
    b.doc(collection_doc("materials"))
        .method("create_concrete_eurocode",
                {kt::arg("self"), kt::kwonly("e_x").ann("float"), kt::kwonly("e_y", py::none()).ann("float"),
                 kt::kwonly("e_z", py::none()).ann("float"), kt::kwonly("nu_x").ann("float"),
                 kt::kwonly("nu_y", py::none()).ann("float"), kt::kwonly("nu_z", py::none()).ann("float"),
                 kt::kwonly("alpha_x", py::float_(0.0)).ann("float"), kt::kwonly("alpha_y", py::none()).ann("float"),
                 kt::kwonly("alpha_z", py::none()).ann("float"), kt::kwonly("rho").ann("float"),
                 kt::kwonly("f_ck").ann("float"), kt::kwonly("gamma_c").ann("float"),
                 kt::kwonly("alpha_cc").ann("float"), kt::kwonly("phi_t", py::float_(0.0)).ann("float"),
                 kt::kwonly("material_code", py::none()).ann("str"), kt::kwonly("name", py::none()).ann("str")},
                [](py::handle self, py::handle e_x, py::handle e_y, py::handle e_z, py::handle nu_x, py::handle nu_y,
                   py::handle nu_z, py::handle alpha_x, py::handle alpha_y, py::handle alpha_z, py::handle rho,
                   py::handle f_ck, py::handle gamma_c, py::handle alpha_cc, py::handle phi_t,
                   py::handle material_code, py::handle name) {
                    // The id is needed first because a material without a name is named after it.
                    // The same id then goes into the Material that is returned.
                    py::object id = next_id(self);
                    py::object resolved = resolve_name(name, id);
                    // The check runs on the resolved name, so a default name that clashes with one
                    // given earlier is caught too. It stands before record_in, so a refused
                    // material leaves no instruction behind.
                    check_unique(self, resolved, "Material with name '");
                    // A direction left out takes the x value. The test is for None and not for
                    // truth, so an explicit zero is kept: with e_x = 30e6, e_y left out and
                    // alpha_x = 1e-5, alpha_y = 0.0, Ey becomes 30e6 and Alfay stays 0.0.
                    auto or_x = [](py::handle v, py::handle x) { return v.is_none() ? x : v; };
                    py::dict p;
                    kt::put<"NationalDesignName">(p, py::str(""));
                    // None and an empty string are treated alike. The borrow takes a new reference
                    // to the caller's object and gives both branches a common type.
                    kt::put<"MaterialDesignName">(p, kt::truthy(material_code) ? py::reinterpret_borrow<py::object>(material_code)
                                                                              : py::str(""));
                    kt::put<"Name">(p, resolved);
                    kt::put<"FillColour">(p, int_of(0));
                    kt::put<"ContourColour">(p, int_of(0));
                    kt::put<"Ex">(p, e_x);
                    kt::put<"Ey">(p, or_x(e_y, e_x));
                    kt::put<"Ez">(p, or_x(e_z, e_x));
                    kt::put<"Nux">(p, nu_x);
                    kt::put<"Nuy">(p, or_x(nu_y, nu_x));
                    kt::put<"Nuz">(p, or_x(nu_z, nu_x));
                    // alpha_x defaults to 0.0, so with no coefficient given all three directions
                    // get 0.0. e_x and nu_x have no default and must be passed.
                    kt::put<"Alfax">(p, alpha_x);
                    kt::put<"Alfay">(p, or_x(alpha_y, alpha_x));
                    kt::put<"Alfaz">(p, or_x(alpha_z, alpha_x));
                    kt::put<"Rho">(p, rho);
                    kt::put<"Fck">(p, f_ck);
                    kt::put<"GammaC">(p, gamma_c);
                    kt::put<"Alfacc">(p, alpha_cc);
                    kt::put<"Fit">(p, phi_t);
                    // The dict is complete at this point. It carries the name but not the id,
                    // which goes only into the Material object.
                    record_in(self, "AddConcrete_EuroCode", p);
                    return append_object(self, global<"Material">()(id, resolved));
                },
                {"Material",
                 "Create a concrete material according to Eurocode.\n\n"
                 ":param e_x: Young's modulus of elasticity in local x-direction [kN/m2]\n"
                 ":param e_y: Young's modulus of elasticity in local y-direction [kN/m2] (default: e_x)\n"
                 ":param e_z: Young's modulus of elasticity in local z-direction [kN/m2] (default: e_x)\n"
                 ":param nu_x: Poisson's ratio in local x-direction [-]\n"
                 ":param nu_y: Poisson's ratio in local y-direction [-] (default: nu_x)\n"
                 ":param nu_z: Poisson's ratio in local z-direction [-] (default: nu_x)\n"
                 ":param alpha_x: thermal expansion coefficient in local x-direction [1/C]\n"
                 ":param alpha_y: thermal expansion coefficient in local y-direction [1/C] (default: alpha_x)\n"
                 ":param alpha_z: thermal expansion coefficient in local z-direction [1/C] (default: alpha_x)\n"
                 ":param rho: density [kg/m3]\n"
                 ":param f_ck: characteristic compressive cylinder strength at 28 days [kN/m2]\n"
                 ":param gamma_c: safety factor [-]\n"
                 ":param alpha_cc: concrete strength-reduction factor for sustained loading [-]\n"
                 ":param phi_t: creep factor [-]\n"
                 ":param material_code: material code name as shown in Trusso\n"
                 ":param name: material name as shown in Trusso (default: the id)"})
        .method("add_from_catalog",
                {kt::arg("self"), kt::arg("name").ann("str"),
                 kt::arg("national_design_code").ann("Material.DesignCode")},
                [](py::handle self, py::handle name, py::handle national_design_code) {
                    // Here the name selects an entry of the catalogue, so it is required and used
                    // as given: it passes through neither resolve_name nor check_unique.
                    py::dict p;
                    // The number or text behind the design code goes into the record, not the enum
                    // member itself.
                    kt::put<"NationalDesignCode">(p, value_of(national_design_code));
                    kt::put<"MaterialName">(p, name);
                    record_in(self, "AddFromCatalog", p);
                    // The entity is built from the id and the same name that was recorded, so the
                    // object and its instruction agree.
                    return append_object(self, global<"Material">()(next_id(self), name));
                },
                {"Material",
                 "Add a material from the catalogue of a national design code.\n\n"
                 ":param name: name of the material, which must exist in the catalogue of the design code\n"
                 ":param national_design_code: national design code"});
    add_container_ops(b, "Material");
    bind(m, "MaterialInterface", build_collection(b));
}

// Nodes have no name, so the steps that resolve a name and check that it is unique are absent.
// This method does not compare coordinates with those of earlier nodes either.
void declare_nodes(py::module_& m) {
    kt::ClassBuilder b(kModule, "NodeInterface");
    b.doc(collection_doc("nodes"))
        .method("create",
                {kt::arg("self"), kt::arg("x").ann("float"), kt::arg("y").ann("float"), kt::arg("z").ann("float")},
                [](py::handle self, py::handle x, py::handle y, py::handle z) {
                    // point_of runs as an argument, so the parameters are finished before
                    // record_in starts; an error while building them records nothing.
                    record_in(self, "Add", point_of(x, y, z));
                    return append_object(self, global<"Node">()(next_id(self), x, y, z));
                },
                {"Node", "Create a node.\n\n:param x: x-position [m]\n:param y: y-position [m]\n:param z: z-position [m]"});
    add_container_ops(b, "Node");
    bind(m, "NodeInterface", build_collection(b));
}

// A cross section recorded under `function` with the parameters `fill` adds after "Name".
template <class Fill>
py::object create_cross_section(py::handle self, py::handle name, const char* function, Fill fill) {
    // The order of the steps is the contract for both shapes: id, name, uniqueness check,
    // parameters, record, object. The id comes first because it supplies the default name, and the
    // name is checked before any parameter is built.
    py::object id = next_id(self);
    py::object resolved = resolve_name(name, id);
    check_unique(self, resolved, "Cross-section with name '");
    py::dict p;
    kt::put<"Name">(p, resolved);
    // `fill` works on the local dict only. If it raises, for instance because `process` has no
    // value to read, the model has not been touched yet.
    fill(p);
    record_in(self, function, p);
    // Object and instruction share the resolved name. The dimensions are not passed to
    // CrossSection; they exist only in the instruction.
    return append_object(self, global<"CrossSection">()(id, resolved));
}

void declare_cross_sections(py::module_& m) {
    kt::ClassBuilder b(kModule, "CrossSectionInterface");
    // The default for `process` is read while the class is being declared, so CrossSection with
    // its nested Process has to be in the module's globals before this function runs.
    py::object other = kt::get(kt::get<"Process">(global<"CrossSection">()), "OTHER");
    b.doc(collection_doc("cross_sections"))
        .method("create_circular",
                {kt::arg("self"), kt::arg("diameter").ann("float"), kt::kwonly("name", py::none()).ann("str")},
                [](py::handle self, py::handle diameter, py::handle name) {
                    // The circular form adds the single parameter "d", the diameter and not the
                    // radius, in the unit the caller used; no conversion takes place.
                    return create_cross_section(self, name, "AddCircle",
                                                [&](py::dict& p) { kt::put<"d">(p, diameter); });
                },
                {"CrossSection",
                 "Create a circular cross-section.\n\n:param diameter: diameter [m]\n"
                 ":param name: name of the cross-section, unique in the model (default: the id)"})
        .method("create_rectangular",
                {kt::arg("self"), kt::arg("width").ann("float"), kt::arg("height").ann("float"),
                 kt::kwonly("process", other).ann("CrossSection.Process"), kt::kwonly("name", py::none()).ann("str")},
                [](py::handle self, py::handle width, py::handle height, py::handle process, py::handle name) {
                    // For create_rectangular(0.3, 0.5) the record holds the name, b = 0.3, h = 0.5
                    // and the value of Process.OTHER. Width goes to "b" and height to "h", so
                    // swapping the arguments turns the section.
                    return create_cross_section(self, name, "AddRectangular", [&](py::dict& p) {
                        kt::put<"b">(p, width);
                        kt::put<"h">(p, height);
                        kt::put<"Process">(p, value_of(process));
                    });
                },
                {"CrossSection",
                 "Create a rectangular cross-section.\n\n:param width: width [m]\n:param height: height [m]\n"
                 ":param process: manufacturing process\n"
                 ":param name: name of the cross-section, unique in the model (default: the id)"});
    add_container_ops(b, "CrossSection");
    bind(m, "CrossSectionInterface", build_collection(b));
}

}  // namespace

// Declares the common base of the collections. The four container operations are abstract and
// raise NotImplementedError, so a concrete collection has to supply them; `__init__` and
// `_serialize` are complete and can be inherited.
void declare_interface(py::module_& m) {
    kt::ClassBuilder b(kModule, "_Interface");
    b.method("__init__", {kt::arg("self")},
             [](py::handle self) {
                 // Both containers are created for each instance, so two models never share
                 // instructions or objects. `_serialize` reads only the instructions; the objects
                 // are not part of what it returns.
                 kt::set(self, "_instructions", global<"_InstructionList">()());
                 kt::set(self, "_objects", py::list());
             },
             {"None"})
        .method("__contains__", {kt::arg("self"), kt::arg("o").ann("object")},
                [](py::handle, py::handle) -> py::object { kt::raise_not_implemented(); }, {"bool", "", true})
        .method("__getitem__", {kt::arg("self"), kt::arg("i").ann("int")},
                [](py::handle, py::handle) -> py::object { kt::raise_not_implemented(); }, {"Object", "", true})
        .method("__iter__", {kt::arg("self")}, [](py::handle) -> py::object { kt::raise_not_implemented(); },
                {"Iterator[Object]", "", true})
        .method("__len__", {kt::arg("self")}, [](py::handle) -> py::object { kt::raise_not_implemented(); },
                {"int", "", true})
        .method("_serialize", {kt::arg("self")},
                [](py::handle self) { return kt::get<"serialize">(kt::get<"_instructions">(self))(); }, {"dict"});
    // ABC is taken from the module's globals, so it has to be imported there before this
    // declaration runs.
    bind(m, "_Interface", b.build_abstract(kt::bases(global<"ABC">())));
}

// The classes are bound in the order of these calls. The last one reads CrossSection while it is
// being declared, so the entity classes have to be bound earlier.
void declare_basic_collections(py::module_& m) {
    declare_reference_collection(m);
    declare_materials(m);
    declare_nodes(m);
    declare_cross_sections(m);
}

}  // namespace kalvos::trusso

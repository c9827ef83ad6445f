// Model1D: a soil column under one vertical at x = 0.0, its layers replaced as a whole.
#include "sinkage_module.hpp"

namespace kalvos::sinkage {

namespace {

// In the example my_mat is created before update_geometry because that method refuses a layer
// whose material the model does not hold. Each layer tuple is a level followed by a material name.
const char* kDoc1D =
    "\n    Model for a 1D Sinkage analysis.\n\n"
    "    Example usage:\n\n"
    "    .. code-block:: python\n\n"
    "        model = Model1D(CalculationModel.NEN_KOPPEJAN, ConsolidationModel.TERZAGHI)\n"
    "        model.create_material(\"my_mat\", 21.0, 19.0, color=Color(0, 0, 0))\n"
    "        model.update_geometry(-1.0, [(1.0, \"Loam\"), (0.0, \"my_mat\")], phreatic_level=-3.0)\n"
    "        model.create_uniform_load(\"my_load\", 0, 0.001, 0.0, 0.0)\n"
    "        input_file = model.generate_input_file()\n    ";

// Reads _geometry afresh on each call, so the properties built on it follow a geometry replaced by
// update_geometry. None of them keeps a copy of a level. bottom_level also serves as
// _min_vertical_drains, and top_level as _max_vertical_drains.
py::object geometry(py::handle self) { return kt::get<"_geometry">(self); }

}  // namespace

// Collects the whole class in one builder and binds it at the end. _Model has to be bound before
// this runs, since it is looked up as the base.
void bind_model_1d(py::module_& m) {
    // One Python False serves as the default of both natural_strain and maintain_profile. Sharing
    // it is harmless because it is immutable.
    py::object f = py::bool_(false);
    kt::ClassBuilder b(kModule, "Model1D");
    b.doc(kDoc1D)
        .method(
            "__init__",
            {kt::arg("self"), kt::arg("calculation_model").ann("CalculationModel"),
             kt::arg("consolidation_model").ann("ConsolidationModel"),
             kt::arg("create_default_materials", py::bool_(true)).ann("bool"),
             kt::kwonly("natural_strain", f).ann("bool"), kt::kwonly("water_unit_weight", py::float_(9.81)).ann("float"),
             kt::kwonly("verticals_discretization", py::int_(100)).ann("int"),
             kt::kwonly("verticals_z_coordinate", py::float_(0.0)).ann("float"),
             kt::kwonly("maintain_profile", f).ann("bool"),
             kt::kwonly("profile_unit_weight_above_phreatic_level", py::float_(10.0)).ann("float"),
             kt::kwonly("profile_unit_weight_below_phreatic_level", py::float_(10.0)).ann("float"),
             kt::kwonly("end_of_settlement_calculation", py::int_(10000)).ann("int"),
             kt::kwonly("vertical_drain", py::none()).ann("Optional[VerticalDrain]")},
            [](py::handle self, py::handle calculation_model, py::handle consolidation_model,
               py::handle create_default_materials, py::handle natural_strain, py::handle water_unit_weight,
               py::handle verticals_discretization, py::handle verticals_z_coordinate, py::handle maintain_profile,
               py::handle profile_unit_weight_above_phreatic_level, py::handle profile_unit_weight_below_phreatic_level,
               py::handle end_of_settlement_calculation, py::handle vertical_drain) {
                // The class is looked up when the constructor runs, not when it is defined,
                // because Model1D is not bound until the end of this function. Starting from
                // Model1D instead of the type of self keeps the call right for subclasses, which
                // would otherwise come back to this same constructor.
                kt::super_attr(created_classes().defining_class("Model1D"), self, "__init__")(
                    calculation_model, consolidation_model, create_default_materials,
                    py::arg("natural_strain") = natural_strain, py::arg("water_unit_weight") = water_unit_weight,
                    py::arg("verticals_discretization") = verticals_discretization,
                    py::arg("verticals_z_coordinate") = verticals_z_coordinate,
                    py::arg("maintain_profile") = maintain_profile,
                    py::arg("profile_unit_weight_above_phreatic_level") = profile_unit_weight_above_phreatic_level,
                    py::arg("profile_unit_weight_below_phreatic_level") = profile_unit_weight_below_phreatic_level,
                    py::arg("end_of_settlement_calculation") = end_of_settlement_calculation,
                    py::arg("vertical_drain") = vertical_drain);
                // The starting geometry has its bottom at -10.0 and one layer at 0.0, with no
                // phreatic level passed. It is built directly and not through update_geometry, so
                // its material name is not looked up in _materials.
                kt::set(self, "_geometry",
                        py::reinterpret_borrow<py::object>(created_classes().defining_class("_Geometry1D"))(
                            -10.0, list_of({py::make_tuple(0.0, "Undetermined")})));
                // Set after the base constructor has run, so this list of one vertical at 0.0 is
                // what the model ends up with.
                kt::set(self, "_verticals", list_of({py::reinterpret_borrow<py::object>(created_classes().defining_class("_Vertical"))(0.0)}));
            },
            {"None"})
        .method("update_geometry",
                {kt::arg("self"), kt::arg("bottom_level").ann("float"), kt::arg("layers").ann("List[Tuple[float, str]]"),
                 kt::arg("phreatic_level", py::none()).ann("Optional[float]")},
                [](py::handle self, py::handle bottom_level, py::handle layers, py::handle phreatic_level) {
                    // The material names are checked in a full pass before anything is replaced,
                    // so an unknown name leaves the previous geometry in place.
                    py::object materials = kt::get<"_materials">(self);
                    // This pass walks layers once, and the same object then goes to _Geometry1D.
                    // It should therefore be a list or another sequence that can be walked again,
                    // not a one-shot iterator.
                    py::object it = kt::steal(PyObject_GetIter(layers.ptr()));
                    long number = 0;
                    // PyIter_Next hands over a new reference, which the steal below takes on, so
                    // it is released at the end of each pass.
                    while (PyObject* raw = PyIter_Next(it.ptr())) {
                        py::object layer = py::reinterpret_steal<py::object>(raw);
                        // Counted before the check, so the message numbers layers from 1. For
                        // [(1.0, "Loam"), (0.0, "my_mat")] with only my_mat unknown, it names
                        // layer 2.
                        ++number;
                        py::object material = kt::getitem(layer, py::int_(1));
                        if (!kt::contains(materials, material))
                            model_error(cat({"Material with name '", material, "' does not exist (layer ",
                                             py::int_(number), ")"}));
                    }
                    // PyIter_Next returns null both at the end and on an error. Without this test,
                    // an iterator that raised halfway would look like a shorter list of layers.
                    if (PyErr_Occurred()) throw py::error_already_set();
                    // The new geometry is complete before it is assigned, so if its constructor
                    // raises, the model keeps the old one. A phreatic_level left out is passed on
                    // as None, which replaces any level set earlier.
                    py::object g = py::reinterpret_borrow<py::object>(created_classes().defining_class("_Geometry1D"))(bottom_level, layers,
                                                                                            phreatic_level);
                    kt::set(self, "_geometry", g);
                },
                {"None"})
        .property("bottom_level", [](py::handle self) { return kt::get<"bottom_level">(geometry(self)); }, nullptr,
                  {"float"})
        .property("top_level", [](py::handle self) { return kt::get<"top_level">(geometry(self)); }, nullptr,
                  {"float"})
        .property("layers", [](py::handle self) { return kt::get<"layers">(geometry(self)); }, nullptr,
                  {"List[Tuple[float, str]]"})
        .property("phreatic_level", [](py::handle self) { return kt::get<"phreatic_level">(geometry(self)); },
                  nullptr, {"Optional[float]"})
        .property("_min_vertical_drains", [](py::handle self) { return kt::get<"bottom_level">(geometry(self)); },
                  nullptr, {"float"})
        .property("_max_vertical_drains", [](py::handle self) { return kt::get<"top_level">(geometry(self)); },
                  nullptr, {"float"})
        .method("_serialize", {kt::arg("self")},
                [](py::handle self) {
                    // The base class supplies the common entries, and this method adds those of
                    // the 1D model to them.
                    py::object base = kt::super_attr(created_classes().defining_class("Model1D"), self, "_serialize")();
                    py::object d = as_dict(base);
                    // Put in after the base entries, so this value stands even if the base wrote
                    // the same key.
                    kt::put<"model_type">(d, py::int_(0));
                    kt::put<"geometry">(d, kt::get<"_serialize">(geometry(self))());
                    return d;
                },
                {"Dict[str, Any]"});
    // The builder has to hold every method and property by now, since the class is made from it
    // here.
    created_classes().bind(m, "Model1D", b.build_abstract(kt::bases(created_classes().defining_class("_Model"))));
}

}  // namespace kalvos::sinkage

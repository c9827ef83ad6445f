// kalvos.external.xsecta.objects: the classes in the order a Python module body would create them.
#include "objects_module.hpp"

namespace kalvos::xsecta {

// Fills the `objects` extension module when Python imports it. The list of public names is set
// first, which works because it holds only strings, and the declare functions then create and bind
// the classes group by group. The table decides what a star import brings in: classes such as
// _Material are bound but not listed, and a new public class needs its name added by hand.
void declare_all(py::module_& m) {
    static const char* const names[] = {
        "BarSurface", "CalculationSetup", "CheckMember", "CheckMember1D", "CheckSection", "CheckSectionExtreme",
        "CodeSettings", "ConcAggregateType", "ConcCementClass", "ConcDependentParams", "ConcDiagramType",
        "ConcreteMaterial", "ConcreteMemberDataEc2", "CrossSection", "CrossSectionComponent", "CrossSectionParameter",
        "CrossSectionType", "EvaluationInteractionDiagram", "ExposureClassEc2Carbonation",
        "ExposureClassEc2ChemicalAttack", "ExposureClassEc2Chlorides", "ExposureClassEc2ChloridesFromSea",
        "ExposureClassEc2FreezeAttack", "ExposureClassesDataEc2", "FatigueLoading", "LoadingSLS", "LoadingULS",
        "MatConcrete", "MatConcreteEc2", "MatReinforcement", "MatReinforcementEc2", "MemberType", "NationalAnnex",
        "NoResistanceConcreteTension1d", "ProjectData", "ReinfClass", "ReinfDiagramType", "ReinfFabrication",
        "ReinfType", "ReinforcedBar", "ReinforcedCrossSection", "ReinforcementMaterial", "ResultOfInternalForces",
        "StandardCheckSection", "StandardCheckSectionExtreme", "Stirrup", "ThermalState", "ThermalStateType",
        "TwoWaySlabType", "TypeSLSCalculation"};
    py::list all;
    for (const char* n : names) all.append(py::str(n));
    m.attr("__all__") = all;
}

}  // namespace kalvos::xsecta

PYBIND11_MODULE(objects, m) {
    using namespace kalvos::xsecta;
    m.doc() = "The objects of a reinforced-concrete cross-section check model.";
    declare_all(m);
    // Must come before the other class groups: _OpenObject and _OpenElementId are made here, and
    // materials and members look them up as bases while their own classes are being built.
    declare_roots(m);
    declare_settings(m);
    declare_grades(m);
    declare_materials(m);
    declare_sections(m);
    declare_members(m);
}

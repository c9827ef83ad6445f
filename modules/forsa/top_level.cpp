// The module's top level: its imports in the order of the rows that bind them, then its classes.
#include "forsa_module.hpp"

namespace kalvos::forsa {

// Access to this module's globals by name. The XML scan fetches ET through it at the time of use,
// so the name bound below has to stay "ET".
KT_NAMESPACE(module_globals, kModule)

namespace {

// Works like a from-import: the source is imported once, then each attribute is bound on `m` under
// the same name. A name the source lacks raises AttributeError, which leaves bind_top_level before
// later rows are bound.
void import_names(py::module_& m, const char* module, std::initializer_list<const char*> names) {
    py::module_ source = py::module_::import(module);
    for (const char* name : names) m.attr(name) = source.attr(name);
}

}  // namespace

void bind_top_level(py::module_& m) {
    for (const char* name : {"base64", "gzip", "json"}) m.attr(name) = py::module_::import(name);
    // Importing a dotted name here gives the innermost module, not the `xml` package, so ET has
    // TreeBuilder and ParseError directly on it, where the XML scan looks for them.
    m.attr("ET") = py::module_::import("xml.etree.ElementTree");
    import_names(m, "enum", {"Enum"});
    import_names(m, "io", {"BytesIO"});
    import_names(m, "typing", {"Optional", "List", "Tuple", "Dict", "Union", "BinaryIO", "TextIO", "cast", "Sequence"});
    import_names(m, "kalvos.core", {"_post_on_addon_endpoint", "File"});
    import_names(m, "kalvos.errors", {"ExecutionError", "InternalError", "ForsaParsingError"});
    import_names(m, "kalvos.geometry", {"Vector"});
    import_names(m, "kalvos.external.remote_runner", {"RemoteRunner", "_StreamedDict"});
    // These become attributes of this module too, so a name added here must already exist in the
    // object module, or loading stops at this row.
    import_names(m, "kalvos.external.forsa.object",
                 {"Material", "Concrete", "ArbitraryProfile", "ArbitraryProfileSpan", "SectionOnBeam", "Beam",
                  "CrossSection", "RectangularCrossSection", "CircularCrossSection", "LineSupportLine",
                  "LineSupportSurface", "OpenSlab", "RigidArm", "Plane", "Node", "PointSupport", "LineLoad", "PointLoad",
                  "SurfaceLoad", "ThermalLoad", "ThermalSurfaceLoad", "FreeSurfaceLoad", "FreeLineLoad",
                  "FreePointLoad", "LoadGroup", "LoadCase", "LoadCombination", "ResultClass", "PermanentLoadCase",
                  "VariableLoadCase", "IntegrationStrip", "MeshSetup", "PointMomentNode", "HingeOnBeam",
                  "LineForceSurface", "NonLinearLoadCombination", "NonLinearFunction", "Subsoil",
                  "SurfaceSupportSurface", "CircularHollowCrossSection", "CircularComposedCrossSection", "HingeOnPlane",
                  "Orthotropy", "LineMomentOnBeam", "LineMomentOnPlane", "SectionOnPlane", "InternalEdge", "Layer",
                  "PointSupportLine", "NumericalCrossSection", "PointLoadNode", "SolverSetup", "LibraryCrossSection",
                  "ProjectData", "CrossLink", "Selection", "ForsaObject", "AveragingStrip", "GeneralCrossSection",
                  "GeneralCrossSectionElement"});
    // A star import takes just these five names; the imported ones above stay reachable as
    // attributes. The list holds plain strings, so it can be set ahead of the bind calls.
    py::list names;
    for (const char* name : {"CalcSetting", "Model", "OutputFileParser", "ResultType", "ForsaAnalysis"}) names.append(name);
    m.attr("__all__") = names;
    // From here on the imported names are all attributes of `m`.
    bind_enums(m);
    bind_analysis(m);
    bind_model(m);
    bind_output_parser(m);
}

}  // namespace kalvos::forsa

// The module's imports, each bound as a global that the bodies read when they run, and its
// public names.
#include "pilecap_module.hpp"

namespace kalvos::pilecap {

namespace {

void import_names(py::module_& m, const char* module, std::initializer_list<const char*> names) {
    py::module_ src = py::module_::import(module);
    for (const char* n : names) m.attr(n) = kt::get(src, n);
}

// pandas warns about optional accelerators it cannot find; those warnings are dropped while it
// loads, its errors are not, and the caller's filters come back either way.
py::object import_pandas_quietly() {
    py::module_ warnings = py::module_::import("warnings");
    return kt::with_statement(kt::get(warnings, "catch_warnings")(), [&](py::handle) -> py::object {
        kt::get(warnings, "simplefilter")("ignore");
        return py::module_::import("pandas");
    });
}

}  // namespace

void bind_frame(py::module_& m) {
    module_globals().bind(m);
    for (const char* mod : {"json", "re", "shlex", "warnings"}) m.attr(mod) = py::module_::import(mod);
    import_names(m, "abc", {"ABCMeta", "abstractmethod"});
    import_names(m, "datetime", {"datetime"});
    import_names(m, "enum", {"Enum"});
    import_names(m, "io", {"BytesIO", "StringIO"});
    import_names(m, "typing",
                 {"Any", "Dict", "List", "Optional", "TextIO", "Tuple", "Type", "Union", "cast", "TYPE_CHECKING"});
    import_names(m, "kalvos.external.remote_runner",
                 {"RemoteRunner", "_geosuite_exception_map", "_get_geosuite_file_body"});
    import_names(m, "kalvos.core", {"_post_on_addon_endpoint", "File", "Color"});
    import_names(m, "kalvos.hubclient", {"API"});
    import_names(m, "kalvos.errors", {"ModelError", "ParsingError", "InternalError"});
    m.attr("pd") = import_pandas_quietly();

    py::list all;
    for (const char* name :
         {"BearingPilesCalculationOptions", "BearingPilesModel", "CPTRule", "CalculationType", "ConstructionSequence",
          "PilecapAnalysis", "DrivenBasePile", "HShapedPile", "HollowOpenPile", "HollowPile", "LostTipPile",
          "MaxConeResistType", "Metadata", "OutputFileParser", "PileLoadUraduzozevCurve", "PileMaterial",
          "PileSlipLayer", "PileType", "PileTypeClayLoamPeat", "ProfileLayer", "RectEnlPile", "RectPile",
          "RoundEnlPile", "RoundPile", "SectionPile", "SoilType", "TaperPile", "TensionPilesCalculationOptions",
          "TensionPilesModel", "UserPile"})
        all.append(py::str(name));
    m.attr("__all__") = all;
}

}  // namespace kalvos::pilecap

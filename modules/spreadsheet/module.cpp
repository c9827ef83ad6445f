/*
 * Sets up the Python module for spreadsheets: its globals, logger and public names, then the cells
 * and the services that send them. The globals are bound and filled with imports first, because
 * bind_cells takes ABC from them at once as a base class. Names used inside function bodies are
 * looked up only when those bodies run.
 */
#include "spreadsheet_module.hpp"

namespace kalvos::spreadsheet {

KT_NAMESPACE(module_globals, kModule)

kt::Logger& logger() {
    static auto* log = new kt::Logger(kModule);  // kept for the process
    return *log;
}

}  // namespace kalvos::spreadsheet

PYBIND11_MODULE(spreadsheet, m) {
    using namespace kalvos::spreadsheet;
    namespace doc = kalvos::documents;
    module_globals().bind(m);
    for (const char* mod : {"logging", "os"}) m.attr(mod) = py::module_::import(mod);
    doc::import_names(m, "abc", {"abstractmethod", "ABC"});
    doc::import_names(m, "io", {"BytesIO"});
    doc::import_names(m, "typing", {"Any", "List", "Optional", "Set", "Union", "BinaryIO"});
    doc::import_names(m, "kalvos.hubclient", {"API"});
    doc::import_names(m, "kalvos.core", {"_post_on_addon_endpoint", "File"});
    doc::import_names(m, "kalvos.errors", {"SpreadsheetError"});
    // Names the public classes and render_spreadsheet; they come into being only in the two bind
    // calls below.
    m.attr("__all__") = doc::all_list({"DirectInputCell", "DirectOutputCell", "InputCellRange", "NamedInputCell",
                                       "NamedOutputCell", "render_spreadsheet", "SpreadsheetCalculation",
                                       "SpreadsheetCalculationInput", "SpreadsheetResult", "SpreadsheetTemplate"});
    m.attr("logger") = logger().logger();
    bind_cells(m);
    bind_services(m);
}

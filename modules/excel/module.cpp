/*
 * Assembles the Python module excel. It first fills the module with the imported names that the
 * method bodies look up through global() at call time, then adds Macro. Excel is put together in
 * one ClassBuilder, to which job.cpp and results.cpp each add their methods, and is built last on
 * top of RemoteRunner.
 */
#include "excel_module.hpp"

namespace kalvos::excel {

KT_NAMESPACE(module_globals, kModule)

KT_CLASS_REGISTRY(created_classes, kModule)

void bind_macro(py::module_& m) {
    kt::ClassBuilder b(kModule, "Macro");
    b.doc("Class for defining an Excel macro.")
        .method("__init__", {kt::arg("self"), kt::arg("command").ann("str")},
                [](py::handle self, py::handle command) { kt::set(self, "command", command); }, {"None"})
        .method("serialize", {kt::arg("self")},
                [](py::handle self) {
                    py::dict out;
                    kt::put<"name">(out, kt::get<"command">(self));
                    return out;
                },
                {"dict"});
    m.attr("Macro") = b.build_plain();
}

}  // namespace kalvos::excel

PYBIND11_MODULE(excel, m) {
    using namespace kalvos::excel;
    namespace doc = kalvos::documents;
    module_globals().bind(m);
    for (const char* mod : {"base64", "warnings"}) m.attr(mod) = py::module_::import(mod);
    doc::import_names(m, "io", {"BytesIO"});
    doc::import_names(m, "typing", {"Any", "List", "Optional", "Union"});
    doc::import_names(m, "kalvos.external.remote_runner", {"RemoteRunner", "_JobContent"});
    doc::import_names(m, "kalvos.external.spreadsheet",
                      {"NamedInputCell", "NamedOutputCell", "DirectInputCell", "DirectOutputCell"});
    doc::import_names(m, "kalvos.core", {"File"});
    doc::import_names(m, "kalvos.errors", {"ExecutionError", "SpreadsheetError", "_OldExcelWorkerError"});
    m.attr("__all__") = doc::all_list({"Excel", "Macro"});
    bind_macro(m);

    kt::ClassBuilder b(kModule, "Excel");
    b.doc("Runs a workbook in the spreadsheet program on a worker: the input cells are filled, the macros run in "
          "list order, and the output cells and the filled workbook are read back.");
    add_job_ops(b);
    add_result_ops(b);
    py::object runner = m.attr("RemoteRunner");
    // The metaclass is read off RemoteRunner, because Python requires a subclass's metaclass to be
    // the base's metaclass or derived from it.
    py::object excel = b.build(py::handle(reinterpret_cast<PyObject*>(Py_TYPE(runner.ptr()))), kt::bases(runner));
    // The methods init and execute find Excel under this name to reach RemoteRunner's versions of
    // themselves, so the name has to match theirs.
    created_classes().bind(m, "Excel", excel);
}

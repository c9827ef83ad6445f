// The kit's exception classes. Each derives directly from Exception and is built from one message
// text whose str() is that text; none mixes in a built-in class, so no handler that catches
// TypeError, KeyError, ValueError and the like catches one of these by mistake.
#include "kt/kt.hpp"

namespace py = pybind11;

namespace {

struct ErrorClass {
    const char* name;
    const char* doc;
};

constexpr ErrorClass kErrors[] = {
    {"UserError", "Raised by app callbacks; its text is shown to the user."},
    {"EntityNotFoundError", "An entity, its parent, children, siblings or revisions could not be read."},
    {"EntityCreateError", "A child entity could not be created."},
    {"EntityDeleteError", "An entity could not be deleted."},
    {"EntityReviseError", "An entity's parameters or name could not be changed."},
    {"ResourceNotFoundError", "A workspace, entity type or job does not exist or is not accessible."},
    {"PermissionDeniedError", "The credentials do not allow the request."},
    {"ComputeError", "A computation job could not be created or did not succeed."},
    {"InternalError", "An unexpected answer of the platform or one of its services."},
    {"ExecutionError", "A worker job failed."},
    {"SpreadsheetError", "A spreadsheet could not be filled or evaluated."},
    {"WordFileError", "A word-processor template could not be rendered."},
    {"_OldExcelWorkerError", "The spreadsheet worker answered in its older form."},
    {"GEFParsingError", "A cone-penetration-test file could not be parsed."},
    {"GEFClassificationError", "Cone-penetration-test data could not be classified."},
    {"ModelError", "An analysis model is invalid."},
    {"ParsingError", "An output file of an analysis program could not be parsed."},
    {"ForsaParsingError", "An output table of the structural program could not be parsed."},
};

constexpr const char* kModule = "kalvos.errors";

py::object make_error(const char* name, const char* doc, py::dict ns = py::dict()) {
    kt::put(ns, "__doc__", py::str(doc));
    const std::string dotted = std::string(kModule) + "." + name;
    return kt::steal(PyErr_NewException(dotted.c_str(), PyExc_Exception, ns.ptr()));
}

// _ParamNotFoundError(key): the missing dotted path, kept as `_key` and used as the message.
py::object make_param_not_found() {
    py::dict ns;
    kt::put(ns, "__init__", kt::make_function(kt::FunctionDecl{
        kModule, "_ParamNotFoundError.__init__", {kt::arg("self"), kt::arg("key")},
        [](py::handle self, py::handle key) {
            kt::set(self, "args", py::make_tuple(key));  // also when the key came by keyword
            kt::set(self, "_key", key);
        }}));
    return make_error("_ParamNotFoundError", "A dotted parameter path is not present in the parameters.", ns);
}

}  // namespace

PYBIND11_MODULE(errors, m) {
    for (const auto& e : kErrors) m.attr(e.name) = make_error(e.name, e.doc);
    m.attr("_ParamNotFoundError") = make_param_not_found();
}

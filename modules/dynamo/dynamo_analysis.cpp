// DynamoAnalysis: a GenericAnalysis on the queue "dynamo" whose executable key defaults to "dynamo".
#include "dynamo_module.hpp"

#include "analyses/analyses.hpp"

namespace kalvos::dynamo {

namespace {

// The usage example passes no executable key, so it relies on the default "dynamo" that the
// binding below supplies; change the two together.
constexpr const char* kDoc =
    "DynamoAnalysis can be used to evaluate a Dynamo graph file on a third-party infrastructure (a worker).\n"
    "For security, the executable that is called has to be defined in the worker's configuration file; it is\n"
    "expected to be blocking, i.e. it should wait until the analysis has finished before returning.\n\n"
    "Usage::\n\n"
    "    dynamo_file = DynamoFile(file)\n"
    "    dynamo_file.update('Number of floors', 5)\n"
    "    files = [('input.dyn', dynamo_file.generate())]\n"
    "    analysis = DynamoAnalysis(files=files, output_filenames=['output.xml'])\n"
    "    analysis.execute(timeout=60)\n"
    "    output_file = analysis.get_output_file('output.xml')\n\n"
    "Exceptions which can be raised during calculation:\n\n"
    "    - ExecutionError: generic error. Error message provides more information\n";

}  // namespace

void bind_dynamo_analysis(py::module_& m) {
    // The base class is fetched while this module loads, because the new class is built on it
    // straight away.
    py::object base = analyses::import_from("kalvos.external.generic", "GenericAnalysis");
    // The returned object is dropped: the call matters only for looking up File at load, before
    // the class is made.
    analyses::import_from("kalvos.core", "File");
    // The one literal "dynamo" stands for both the queue and the default executable key, so
    // changing it moves both.
    m.attr("DynamoAnalysis") = analyses::keyed_generic_analysis(kModule, "DynamoAnalysis", "dynamo", base, kDoc);
}

}  // namespace kalvos::dynamo

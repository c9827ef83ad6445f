/*
 * Builds the analysis class of one program from its table row and binds it into that program's
 * module. The queue word picks the row, and whether the row has an example script decides the
 * rest: without one the class extends GenericAnalysis and gets its own constructor, with one it
 * extends PythonAnalysis and adds just its docstring and queue word. The docstring is put together
 * from the same row and splits on the same test, so its usage text matches the constructor the
 * class ends up with.
 */
#include "analyses/program_analysis.hpp"

#include "analyses/analyses.hpp"
#include "analyses/program_table.hpp"

#include <stdexcept>
#include <string>
#include <string_view>

namespace kalvos::analyses {

namespace {

std::string class_doc(const Program& p) {
    std::string var = "analysis";
    std::string doc = ".. versionadded:: 0.1.0\n\n";
    doc += std::string(p.class_name) + " can be used to evaluate " + p.script_kind +
           " on a third-party infrastructure (a worker). The script is expected to be blocking, i.e. if the\n"
           "script is invoked from the command-line, it should wait until the analysis has finished before\n"
           "returning.\n\n";
    // Used by both usage texts below: the calcora row has two_inputs set and shows input1.txt and
    // input2.txt, the steelo row shows input1.txt alone.
    std::string files = p.two_inputs ? "    files = [('input1.txt', file1), ('input2.txt', file2)]\n"
                                     : "    files = [('input1.txt', file1)]\n";
    if (!p.example) {
        doc += "For security, the executable that is called has to be defined in the worker's configuration file.\n\n"
               "Usage::\n\n" + files +
               "    " + var + " = " + p.class_name + "(files=files, output_filenames=['output.txt'])\n";
    } else {
        doc += "By default the Python script is defined within the app and sent to the worker to be executed.\n"
               "If desired for security, the worker can be configured to run only local scripts, which are\n"
               "defined in the worker's configuration file and selected through `script_key`.\n\n"
               "Usage::\n\n"
               "    script = File.from_path(Path(__file__).parent / '" + std::string(p.example) + "')\n" + files +
               "    " + var + " = " + p.class_name + "(script=script, files=files, output_filenames=['output.txt'])\n";
    }
    doc += "    " + var + ".execute(timeout=60)\n"
           "    output_file = " + var + ".get_output_file('output.txt')\n\n"
           "Exceptions which can be raised during calculation:\n\n"
           "    - ExecutionError: generic error. Error message provides more information\n";
    return doc;
}

// The string_view makes == compare characters instead of pointers. The reference points into the
// constant table, so it stays valid for the whole process.
const Program& row_of(const char* word) {
    for (const Program& p : kPrograms)
        if (std::string_view(p.word) == word) return p;
    // Thrown before the module has been given any name, since the row is looked up first.
    throw std::logic_error(std::string("no program row for the module kalvos.external.") + word);
}

}  // namespace

void bind_program_analysis(py::module_& m, const char* word) {
    const Program& p = row_of(word);
    // The names the module imports stay bound at its top level, as its imports bind them.
    py::object base;
    if (!p.example) {
        m.attr("BytesIO") = import_from("io", "BytesIO");
        for (const char* name : {"List", "Optional", "Tuple", "Union"}) m.attr(name) = import_from("typing", name);
        base = import_from("kalvos.external", "GenericAnalysis");
        m.attr("GenericAnalysis") = base;
        m.attr("File") = import_from("kalvos.core", "File");
    } else {
        base = import_from("kalvos.external.python", "PythonAnalysis");
        m.attr("PythonAnalysis") = base;
    }
    export_only(m, p.class_name);

    std::string module = std::string("kalvos.external.") + p.word;
    // This class needs a constructor of its own because the default executable key is the queue
    // word, 'calcora' for CalcoraAnalysis.
    if (!p.example) {
        m.attr(p.class_name) = keyed_generic_analysis(module, p.class_name, p.word, base, class_doc(p));
        return;
    }
    // No __init__ is added, so the constructor of PythonAnalysis is inherited unchanged.
    kt::ClassBuilder b(module, p.class_name);
    b.doc(class_doc(p)).attr("_integration", py::str(p.word));
    m.attr(p.class_name) = build_on(b, base);
}

}  // namespace kalvos::analyses

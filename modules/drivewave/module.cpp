// kalvos.external.drivewave: a pile-driving program on a worker, one input file in, one out.
#include "runner_conventions/geosuite_analysis.hpp"

PYBIND11_MODULE(drivewave, m) {
    // The initialiser is positional, so these four strings must stay in the order GeosuiteProgram
    // expects; the last is one text, joined by the compiler from adjacent literals.
    kalvos::runners::GeosuiteProgram program{
        "kalvos.external.drivewave", "DrivewaveAnalysis", "drivewave",
        "Runs Drivewave on a worker. Create the analysis with the program's input file, start it with execute()\n"
        "and a suitable time-out in seconds, then call get_output_file(), which returns a BytesIO by default or a\n"
        "File with as_file. During the calculation ExecutionError can be raised, a generic error whose message\n"
        "gives more information."};
    program.input_first = true;
    program.output_doc = "The program's output file as a BytesIO or, with as_file, a File; None for an empty body.";
    program.messages = {
        {"DRIVEWAVE analysis error", "Cannot complete DRIVEWAVE analysis, please check generated input file"}};
    // The description is a local that ends with this function, and it is handed over only once the
    // input order, output text and messages are set; a field set after this call would come too
    // late.
    kalvos::runners::bind_geosuite_analysis(m, program);
}

// The readers of the pile program's output text (.fod): the dispatch on version, calculation kind and
// model type, the dump section, the calculation parameters, and the classes that hold the patterns and
// the readers of the result tables. The class attributes are the patterns compiled with `re`, for apps
// to read; where a parser finds the kit's own pattern object the native scanners find what it would
// find, since `re` retries a lazy section from every opening that never closes (minutes on a large
// output) and backtracks through the version-17 tables without end. A pattern an app put in its place
// is searched as it is.
#include "output_parsers.hpp"

namespace kalvos::pilecap {

namespace output {
namespace {

using kt::arg;

// Return annotations as text for the bound members: kParameters for the parameter readers, kTables
// for the table readers. Nothing here checks a result against them.
const char* const kParameters = "Dict[str, Union[float, bool]]";
const char* const kTables = "Dict[str, Union[pd.DataFrame, Dict[str, Any]]]";

// ParsingError is looked up in the module when the error is raised. The function does not return,
// and the readers rely on that: after a failed search they go straight on to use the groups.
[[noreturn]] void parsing_error(const std::string& message) {
    kt::raise_instance(module_globals().get("ParsingError")(kt::message_str(message)));
}

// On a StringIO, getvalue gives the whole text whatever the stream's position and leaves that
// position alone, so dispatch and base_init can both read the same file object.
py::object contents_of(py::handle fod_file) { return kt::get(fod_file, "getvalue")(); }

// Follows Python's float(): white space around the number is accepted, so a carriage return left
// at the line's end does no harm. Text that is no number ends in ValueError, not ParsingError.
py::object call_float(py::handle text) { return kt::steal(PyFloat_FromString(text.ptr())); }

// A header's text, without the carriage return that a CR LF file leaves at the end of its line.
py::object header_text(const Found& match, size_t index) {
    py::object value = match.group(index);
    // A group that is not a str passes through as it is, since the unicode macros below are valid
    // on str objects alone.
    if (!PyUnicode_Check(value.ptr())) return value;
    const Py_ssize_t n = PyUnicode_GET_LENGTH(value.ptr());
    // The length is tested first, as an empty text has no last character to read. One carriage
    // return at most is dropped: "19.1\r" has length 5 and becomes "19.1".
    if (n > 0 && PyUnicode_READ_CHAR(value.ptr(), n - 1) == '\r')
        value = kt::steal(PyUnicode_Substring(value.ptr(), 0, n - 1));
    return value;
}

// A comparison of texts, not of numbers: "1" matches "1", but "01" and "1.0" do not.
bool is_text(py::handle value, const char* text) { return kt::equals(value, py::str(text)); }

// f"{value}"
py::object formatted(py::handle value) { return kt::steal(PyObject_Format(value.ptr(), nullptr)); }

// The `__new__` of OutputFileParser. Called on the base class it returns an instance of the parser
// class that fits the file. That class derives from the base, so Python goes on to run its
// `__init__` with the same file object.
py::object dispatch(py::handle cls, py::handle fod_file) {
    py::handle object_type(reinterpret_cast<PyObject*>(&PyBaseObject_Type));
    // The parser classes inherit this `__new__`; constructed directly they skip the choice below.
    // The file is not handed on, because object.__new__ refuses extra arguments where a class
    // overrides `__new__`.
    if (!cls.is(created_classes().defining_class("OutputFileParser"))) return kt::get(object_type, "__new__")(cls);
    py::object text = contents_of(fod_file);
    // The three headers are checked in a fixed order, so a file that lacks more than one is
    // reported for the first of version, model and calculation type.
    Found version = search(cls, FodPattern::Version, text);
    if (!version.found) parsing_error("Could not extract version number ([VERSION EXTERNALS]) from the output file.");
    Found model = search(cls, FodPattern::Model, text);
    if (!model.found) parsing_error("Could not extract model-type ([MODEL]) from the output file.");
    Found calculation = search(cls, FodPattern::CalculationType, text);
    if (!calculation.found)
        parsing_error("Could not extract calculation-type ([CALCULATIONTYPE]) from the output file.");
    // The texts as they are (an app's file may hold lone surrogates), compared and shown as str.
    py::object major = kt::getitem(kt::get(header_text(version, 0), "split")("."), py::int_(0));
    // Group 0 of the model match is the type's number, as text, and decides the parser; group 1 is
    // its name and serves the error message alone.
    py::object model_type = model.group(0);
    py::object calculation_type = calculation.group(0);
    const char* parser = nullptr;
    // The major version is the text before the first dot: "19.1.2" gives "19". For a version
    // without a dot, such as "19\r", the match depends on header_text having dropped the carriage
    // return.
    const bool v17 = is_text(major, "17");
    if (v17 || is_text(major, "19")) {
        // Calculation type "1" is tested before the model type, so a verification file gets the
        // verification parser whatever its model. Otherwise the model decides: version 19,
        // calculation "0" and model "1" give _PreliminaryTensionParserV19. Other combinations
        // leave `parser` null.
        if (is_text(calculation_type, "1")) parser = v17 ? "_VerificationParserV17" : "_VerificationParserV19";
        else if (is_text(model_type, "0")) parser = v17 ? "_PreliminaryBearingParserV17" : "_PreliminaryBearingParserV19";
        else if (is_text(model_type, "1")) parser = v17 ? "_PreliminaryTensionParserV17" : "_PreliminaryTensionParserV19";
    }
    if (!parser) {
        py::object name = header_text(model, 1);
        // The temporaries from `formatted` live until the whole expression ends, so the pointers
        // stay valid during the call; %U needs real str objects, which `formatted` supplies.
        py::object message = kt::steal(
            PyUnicode_FromFormat("Parser for model type '%U: %U' is not (yet) implemented for version %U.",
                                 formatted(model_type).ptr(), formatted(name).ptr(), formatted(major).ptr()));
        // Raised without parsing_error, which takes a std::string: a lone surrogate in the header
        // has no valid UTF-8 form, while the Python str carries it unchanged.
        kt::raise_instance(module_globals().get("ParsingError")(message));
    }
    // The class comes from the module by name, and object.__new__ makes the bare instance without
    // entering dispatch a second time.
    return kt::get(object_type, "__new__")(module_globals().get(parser));
}

// Cuts the dump section out of the file and keeps it as `_raw_results`, the text that the
// parameter and table readers search later. The file object itself is not stored, so changes made
// to it afterwards have no effect on a parser.
py::object base_init(py::handle self, py::handle fod_file) {
    Found output = search(self, FodPattern::Output, contents_of(fod_file));
    if (!output.found) parsing_error("Could not extract output ([DUMPFILE OUTPUT]) from the output file.");
    kt::set(self, "_raw_results", output.group(0));
    return py::none();
}

// Here the section holds bare values, so their meaning comes from their position: four numbers,
// then a flag. The keys are written here, unlike in the two readers below, which take them from
// the text.
py::object bearing_v17_parameters(py::handle self) {
    Found found = search(self, FodPattern::BearingParameters, kt::get(self, "_raw_results"));
    if (!found.found)
        parsing_error("Could not extract calculation parameters ([CALCULATION PARAMETERS BEARING PILES EC 7 ]) "
                      "from the output file.");
    std::vector<py::object> v = unpack(lines_of(found.group(0)), 5);
    py::dict d;
    kt::put(d, "Ksi3Used", call_float(v[0]));
    kt::put(d, "Ksi4Used", call_float(v[1]));
    kt::put(d, "GammaBUsed", call_float(v[2]));
    kt::put(d, "GammaSUsed", call_float(v[3]));
    // The flag is true for the exact text "1"; other text, "0" or "1.0" alike, gives False without
    // an error.
    kt::put(d, "IsKsi3Used", py::bool_(eq(v[4], py::str("1"))));
    return d;
}

// Lines read "value : name", so the second part becomes the key: "1.25 : Factor" gives {"Factor":
// 1.25}. All values become floats, flags included, and a name that occurs twice keeps its last
// value.
py::object tension_parameters(py::handle self) {
    Found found = search(self, FodPattern::TensionParameters, kt::get(self, "_raw_results"));
    if (!found.found)
        parsing_error("Could not extract calculation parameters ([CALCULATION PARAMETERS TENSION PILES]) from the "
                      "output file.");
    py::dict d;
    for (py::handle line : lines_of(found.group(0))) {
        // The blanks belong to the separator, so the name carries no leading blank into the key.
        std::vector<py::object> parts = unpack(kt::get(line, "split")(" : "), 2);
        kt::check(PyDict_SetItem(d.ptr(), parts[1].ptr(), call_float(parts[0]).ptr()));
    }
    return d;
}

py::object verification_parameters(py::handle self) {
    Found found = search(self, FodPattern::VerificationParameters, kt::get(self, "_raw_results"));
    if (!found.found)
        parsing_error("Could not extract calculation parameters ([CALCULATION PARAMETERS BEARING PILES EC 7]) "
                      "from the output file.");
    std::vector<py::object> lines = unpack(lines_of(found.group(0)), 5);
    std::vector<std::vector<py::object>> pairs;
    // All five lines are split before a value is converted, so a misshapen line is met before a
    // bad number.
    for (const py::object& line : lines) pairs.push_back(unpack(kt::get(line, "split")(" = "), 2));
    py::dict d;
    for (size_t i = 0; i < 5; ++i) {
        // The cast gives both branches one type, py::object. For i = 4 the value is a comparison
        // with "1", so "0" gives False rather than 0.0.
        py::object value = i < 4 ? call_float(pairs[i][1]) : py::object(py::bool_(eq(pairs[i][1], py::str("1"))));
        kt::check(PyDict_SetItem(d.ptr(), pairs[i][0].ptr(), value.ptr()));
    }
    return d;
}

// Being [[noreturn]], it lets the lambdas below declare a py::object result and yet have no return
// statement.
[[noreturn]] void not_implemented(const char* message) { parsing_error(message); }

// Shared by the constructor and the members of a class, so the refusal reads the same wherever it
// is met.
constexpr const char* kVerificationV17 = "Parser for calculation type 'Verification' is not (yet) implemented for version v17.";
constexpr const char* kBearingV19 =
    "Parser for model type 'Bearing Piles', calculation type 'Preliminary Design' is not (yet)implemented for version "
    "v19.";

// Gives the parsers one signature for `results`, with as_pandas True by default. The version-17
// tension parser passes its own return annotation.
void results_method(kt::ClassBuilder& b, kt::Body body, const char* returns = kTables) {
    b.method("results", {arg("self"), arg("as_pandas", py::bool_(true)).ann("bool")}, std::move(body), {returns});
}

void parameters_property(kt::ClassBuilder& b, kt::Body body) {
    b.property("calculation_parameters", std::move(body), nullptr, {kParameters});
}

// Builds the class and registers it in created_classes, where dispatch looks up the base class.
// The class is returned because later classes take some of these as bases.
py::object finish(py::module_& m, kt::ClassBuilder& b, py::tuple bases) {
    py::object cls = b.build_plain(std::move(bases));
    created_classes().bind(m, b.qualname().c_str(), cls);
    return cls;
}

// The patterns are class attributes, so the parser classes inherit them. `__new__` is bound as a
// static method, since Python passes it the class explicitly. `calculation_parameters` and
// `results` give None here and are replaced by the derived classes.
py::object bind_base(py::module_& m) {
    kt::ClassBuilder b(kModule, "OutputFileParser");
    b.doc("Helper class to extract results from a Pilecap output file (.fod).\n\n"
          "Currently the following versions are (partly) supported:\n\n"
          "    - v17:\n"
          "        - Tension Piles model\n"
          "        - Bearing Piles model - Preliminary Design (calculation options only)\n"
          "    - v19:\n"
          "        - Tension Piles model\n"
          "        - Bearing Piles model - Verification\n\n"
          "Example::\n\n"
          "    parser = OutputFileParser(fod_file)\n"
          "    input_parameters = parser.calculation_parameters\n"
          "    results = parser.results(False)\n")
        .attr("_VERSION_PATTERN", own_pattern(FodPattern::Version))
        .attr("_MODEL_PATTERN", own_pattern(FodPattern::Model))
        .attr("_CALCULATION_TYPE_PATTERN", own_pattern(FodPattern::CalculationType))
        .attr("_OUTPUT_PATTERN", own_pattern(FodPattern::Output))
        .static_method("__new__", {arg("cls"), arg("fod_file").ann("StringIO")}, dispatch, {"Any"})
        .method("__init__", {arg("self"), arg("fod_file").ann("StringIO")}, base_init,
                {"", ":param fod_file: Pilecap output file (.fod)"})
        .property("raw_results", [](py::handle self) { return kt::get(self, "_raw_results"); }, nullptr, {"str"})
        .property("calculation_parameters", [](py::handle) { return py::none(); }, nullptr,
                  {kParameters, "Calculation parameters.", true})
        .method("results", {arg("self"), arg("as_pandas", py::bool_(true)).ann("bool")},
                [](py::handle, py::handle) { return py::none(); },
                {kTables,
                 "All result data.\n\n"
                 ":param as_pandas: True to return the results as a dictionary of pandas DataFrame objects. False for "
                 "dicts.",
                 true});
    return finish(m, b, py::tuple());
}

}  // namespace
}  // namespace output

// The order matters: the base, the version-19 mixin and the version-17 tension parser must exist
// before the classes that derive from them. The module must already hold `pd`, `shlex` and
// ParsingError's siblings used by name at binding time.
void bind_parsers(py::module_& m) {
    using namespace output;
    py::object base = bind_base(m);
    // Made as a Python function because the table reader hands it to the frame's `apply`. The same
    // object goes into the module and into g_frames.
    py::object convert = kt::make_function({kModule, "_to_numeric", {arg("x").ann("Any")}, to_numeric, "Any"});
    m.attr("_to_numeric") = convert;
    py::object pandas = module_globals().get("pd");
    // A stand-in for pandas may lack either: its frames are then always made as the readers make them.
    auto member = [&](const char* name) -> PyObject* {
        // The reference is given up without a release, so the object cannot be freed and its
        // address cannot pass to another object, which a later comparison of pointers would
        // mistake for it.
        return kt::get_optional(pandas, name).release().ptr();  // kept for the process; null when absent
    };
    g_frames = {kept(pandas), member("DataFrame"), member("to_numeric"), kept(convert)};

    py::object shlex = module_globals().get("shlex");
    // own_splitter compares both the module and its `split` with these, so replacing either one
    // sends the tables through the Python call.
    g_splitter = {kept(shlex), kept(kt::get(shlex, "split"))};

    kt::ClassBuilder v19(kModule, "_ParserV19");
    py::object dataframe = compile(kTableBlockPattern);
    // The very object that becomes `_DATAFRAME_PATTERN`. parse_tables compares the class's
    // attribute with it to choose between the native scanner and a plain search.
    g_own_dataframe = kept(dataframe);
    v19.doc(" Automatic parsing of pandas data frames for v19. ")
        .attr("_DATAFRAME_PATTERN", dataframe)
        .class_method("_parse_tables",
                      {arg("cls"), arg("string").ann("str"), arg("as_pandas", py::bool_(true)).ann("bool")},
                      parse_tables, {kTables});
    // The mixin has no base of its own: it supplies `_parse_tables` and its pattern, which
    // v19_results reaches through self.
    py::object mixin = finish(m, v19, py::tuple());

    kt::ClassBuilder bearing17(kModule, "_PreliminaryBearingParserV17");
    bearing17.attr("_CALCULATION_PARAMETERS_PATTERN", own_pattern(FodPattern::BearingParameters));
    parameters_property(bearing17, bearing_v17_parameters);
    // The parameters of this kind can be read, but asking for results raises.
    results_method(bearing17, [](py::handle, py::handle) -> py::object {
        not_implemented("'results' for parser of model type 'Bearing Piles', calculation type 'Preliminary "
                        "Design'is not (yet) implemented for version v17.");
    });
    finish(m, bearing17, kt::bases(base));

    kt::ClassBuilder tension17(kModule, "_PreliminaryTensionParserV17");
    py::object data_compiled = compile(kTensionBlockPattern);
    py::object results_compiled = compile(kTensionTablesPattern);
    // Both patterns are kept as well as published, as for the version-19 table pattern.
    g_own_data = kept(data_compiled);
    g_own_results = kept(results_compiled);
    tension17.doc("Pilecap parser for Tension Piles (EC7-NL) model\nCurrently supports only Eurocode 7 Design Results")
        .attr("_DATA_PATTERN", data_compiled)
        .attr("_RESULTS_PATTERN", results_compiled)
        .attr("_CALCULATION_PARAMETERS_PATTERN", own_pattern(FodPattern::TensionParameters));
    parameters_property(tension17, tension_parameters);
    results_method(tension17, tension_v17_results, "Dict[str, Any]");
    py::object tension17_class = finish(m, tension17, kt::bases(base));

    kt::ClassBuilder verification17(kModule, "_VerificationParserV17");
    // Raises before the file is read. Since dispatch does choose this class, opening such a file
    // through OutputFileParser already ends in this error.
    verification17.method("__init__", {arg("self"), arg("fod_file").ann("StringIO")},
                          [](py::handle, py::handle) -> py::object { not_implemented(kVerificationV17); }, {""});
    parameters_property(verification17, [](py::handle) -> py::object { not_implemented(kVerificationV17); });
    results_method(verification17, [](py::handle, py::handle) -> py::object { not_implemented(kVerificationV17); });
    finish(m, verification17, kt::bases(base));

    kt::ClassBuilder bearing19(kModule, "_PreliminaryBearingParserV19");
    // The constructor raises here too, so OutputFileParser refuses a version-19 preliminary
    // bearing file at once.
    bearing19.method("__init__", {arg("self"), arg("fod_file").ann("StringIO")},
                     [](py::handle, py::handle) -> py::object { not_implemented(kBearingV19); }, {""});
    parameters_property(bearing19, [](py::handle) -> py::object { not_implemented(kBearingV19); });
    results_method(bearing19, v19_results);
    finish(m, bearing19, kt::bases(base, mixin));

    // Replaces `results` alone. The constructor's work, the parameter pattern and its reader come
    // from the version-17 tension class, so a change there reaches version 19 as well.
    kt::ClassBuilder tension19(kModule, "_PreliminaryTensionParserV19");
    results_method(tension19, v19_results);
    finish(m, tension19, kt::bases(tension17_class, mixin));

    kt::ClassBuilder verification19(kModule, "_VerificationParserV19");
    // Has its own parameter pattern and reader, while construction comes from the base and the
    // table reading from the mixin.
    verification19.attr("_CALCULATION_PARAMETERS_PATTERN", own_pattern(FodPattern::VerificationParameters));
    parameters_property(verification19, verification_parameters);
    results_method(verification19, v19_results);
    finish(m, verification19, kt::bases(base, mixin));
}

}  // namespace kalvos::pilecap

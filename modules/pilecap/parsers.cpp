// The readers of the pile program's output text (.fod): the dispatch on version, calculation kind and
// model type, the dump section, the calculation parameters and the result tables. Header, dump and
// parameter sections are found with `re`; the version-19 table blocks by the native scanner, since
// their pattern backtracks for minutes on ordinary output.
#include "pilecap_module.hpp"

#include "kalvos/pilecap/fod_text.hpp"

#include <string_view>

namespace kalvos::pilecap {

namespace {

using kt::arg;

const char* const kParameters = "Dict[str, Union[float, bool]]";
const char* const kTables = "Dict[str, Union[pd.DataFrame, Dict[str, Any]]]";
const char* const kBreak = "(?:\\r\\n|\\n|\\r)";

py::handle g_base;  // OutputFileParser: only it dispatches

[[noreturn]] void parsing_error(const std::string& message) {
    py::object exc = own().get("ParsingError")(message);
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc.ptr())), exc.ptr());
    throw py::error_already_set();
}

// The pattern text with every "BR" a line break of any kind.
std::string with_breaks(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.substr(i, 2) == "BR") {
            out += kBreak;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

py::object compile(const std::string& text, const char* flag) {
    py::object re = own().get("re");
    if (!flag) return kt::get(re, "compile")(text);
    return kt::get(re, "compile")(text, kt::get(re, flag));
}

py::object search(py::handle self, const char* pattern, py::handle text) {
    return kt::get(kt::get(self, pattern), "search")(text);
}

py::object group(py::handle match, const char* name) { return kt::get(match, "group")(name); }

py::object text_of(py::handle fod_file) { return kt::get(fod_file, "getvalue")(); }

py::object call_float(py::handle text) { return kt::steal(PyFloat_FromString(text.ptr())); }

py::object lines_of(py::handle text) { return kt::get(text, "splitlines")(); }

// The version, cut at a carriage return that a CR LF file leaves on the line.
std::string header_text(py::handle match, const char* name) {
    std::string value = str_of(group(match, name));
    if (!value.empty() && value.back() == '\r') value.pop_back();
    return value;
}

py::object dispatch(py::handle cls, py::handle fod_file) {
    py::handle object_type(reinterpret_cast<PyObject*>(&PyBaseObject_Type));
    if (!cls.is(g_base)) return kt::get(object_type, "__new__")(cls);
    py::object text = text_of(fod_file);
    py::object version = search(cls, "_VERSION_PATTERN", text);
    if (version.is_none()) parsing_error("Could not extract version number ([VERSION EXTERNALS]) from the output file.");
    py::object model = search(cls, "_MODEL_PATTERN", text);
    if (model.is_none()) parsing_error("Could not extract model-type ([MODEL]) from the output file.");
    py::object calculation = search(cls, "_CALCULATION_TYPE_PATTERN", text);
    if (calculation.is_none())
        parsing_error("Could not extract calculation-type ([CALCULATIONTYPE]) from the output file.");
    std::string major = header_text(version, "version");
    major = major.substr(0, major.find('.'));
    std::string model_type = str_of(group(model, "model_type"));
    std::string calculation_type = str_of(group(calculation, "main_calculation_type"));
    const char* parser = nullptr;
    if (major == "17" || major == "19") {
        bool v17 = major == "17";
        if (calculation_type == "1") parser = v17 ? "_VerificationParserV17" : "_VerificationParserV19";
        else if (model_type == "0") parser = v17 ? "_PreliminaryBearingParserV17" : "_PreliminaryBearingParserV19";
        else if (model_type == "1") parser = v17 ? "_PreliminaryTensionParserV17" : "_PreliminaryTensionParserV19";
    }
    if (!parser)
        parsing_error("Parser for model type '" + model_type + ": " + header_text(model, "model_type_name") +
                      "' is not (yet) implemented for version " + major + ".");
    return kt::get(object_type, "__new__")(own().get(parser));
}

py::object base_init(py::handle self, py::handle fod_file) {
    py::object output = search(self, "_OUTPUT_PATTERN", text_of(fod_file));
    if (output.is_none()) parsing_error("Could not extract output ([DUMPFILE OUTPUT]) from the output file.");
    kt::set(self, "_raw_results", group(output, "data"));
    return py::none();
}

py::object to_numeric(py::handle x) {
    try {
        // numpy walks a list by index while converting its items; a list that items shrink crashes it,
        // so it gets a snapshot.
        py::object column = PyList_Check(x.ptr()) ? kt::steal(PySequence_List(x.ptr()))
                                                  : py::reinterpret_borrow<py::object>(x);
        return kt::get(own().get("pd"), "to_numeric")(column);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;
        return py::reinterpret_borrow<py::object>(x);
    }
}

py::object frame_of(py::handle rows, py::handle columns, py::handle as_pandas) {
    py::object frame = kt::get(own().get("pd"), "DataFrame")(rows, py::arg("columns") = columns);
    frame = kt::get(frame, "apply")(own().get("_to_numeric"));
    return kt::truthy(as_pandas) ? frame : kt::get(frame, "to_dict")();
}

py::object decoded(std::string_view text) {
    return kt::steal(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict"));
}

py::object parse_tables(py::handle, py::handle string, py::handle as_pandas) {
    if (!PyUnicode_Check(string.ptr())) kt::raise_type_error("expected string, got " + kt::type_name(string));
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(string.ptr(), &size);
    if (!utf8) throw py::error_already_set();
    std::string_view text(utf8, static_cast<size_t>(size));
    std::vector<TableBlock> blocks;
    {
        kt::ReleasedGil nogil;  // the caller's str keeps the text alive
        blocks = find_table_blocks(text);
    }
    py::dict tables;
    py::object data_frame = kt::get(own().get("pd"), "DataFrame");
    py::object convert = own().get("_to_numeric");
    auto list_of = [](const std::vector<std::string_view>& items) {
        py::object list = kt::steal(PyList_New(static_cast<Py_ssize_t>(items.size())));
        for (size_t i = 0; i < items.size(); ++i)
            PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), decoded(items[i]).release().ptr());
        return list;
    };
    for (const TableBlock& b : blocks) {
        auto section = [&](const Span& s) { return text.substr(s.begin, s.end - s.begin); };
        py::object columns = list_of(split_lines(section(b.columns)));
        std::vector<std::string_view> lines = split_lines(section(b.data));
        py::object rows = kt::steal(PyList_New(static_cast<Py_ssize_t>(lines.size())));
        for (size_t i = 0; i < lines.size(); ++i) {
            std::vector<std::string_view> fields;
            try {
                fields = split_fields(lines[i]);
            } catch (const UnclosedQuote& e) {
                kt::raise_value_error(e.what());
            }
            // Tuples of texts drop out of the collector's tracking once they survive a collection, so a
            // big table triggers no full collections; pandas takes tuples as rows exactly as lists.
            py::object row = kt::steal(PyTuple_New(static_cast<Py_ssize_t>(fields.size())));
            for (size_t j = 0; j < fields.size(); ++j)
                PyTuple_SET_ITEM(row.ptr(), static_cast<Py_ssize_t>(j), decoded(fields[j]).release().ptr());
            PyList_SET_ITEM(rows.ptr(), static_cast<Py_ssize_t>(i), row.release().ptr());
        }
        py::object frame = kt::get(data_frame(rows, py::arg("columns") = columns), "apply")(convert);
        py::object table = kt::truthy(as_pandas) ? frame : kt::get(frame, "to_dict")();
        py::object name = decoded(section(b.name));
        kt::check(PyDict_SetItem(tables.ptr(), name.ptr(), table.ptr()));
    }
    return tables;
}

py::object v19_results(py::handle self, py::handle as_pandas) {
    return kt::get(self, "_parse_tables")(kt::get(self, "_raw_results"), as_pandas);
}

py::object bearing_v17_parameters(py::handle self) {
    py::object found = search(self, "_CALCULATION_PARAMETERS_PATTERN", kt::get(self, "_raw_results"));
    if (found.is_none())
        parsing_error("Could not extract calculation parameters ([CALCULATION PARAMETERS BEARING PILES EC 7 ]) "
                      "from the output file.");
    std::vector<py::object> v = unpack(lines_of(group(found, "data")), 5);
    py::dict d;
    kt::put(d, "Ksi3Used", call_float(v[0]));
    kt::put(d, "Ksi4Used", call_float(v[1]));
    kt::put(d, "GammaBUsed", call_float(v[2]));
    kt::put(d, "GammaSUsed", call_float(v[3]));
    kt::put(d, "IsKsi3Used", py::bool_(eq(v[4], py::str("1"))));
    return d;
}

py::object tension_parameters(py::handle self) {
    py::object found = search(self, "_CALCULATION_PARAMETERS_PATTERN", kt::get(self, "_raw_results"));
    if (found.is_none())
        parsing_error("Could not extract calculation parameters ([CALCULATION PARAMETERS TENSION PILES]) from the "
                      "output file.");
    py::dict d;
    for (py::handle line : lines_of(group(found, "data"))) {
        std::vector<py::object> parts = unpack(kt::get(line, "split")(" : "), 2);
        kt::check(PyDict_SetItem(d.ptr(), parts[1].ptr(), call_float(parts[0]).ptr()));
    }
    return d;
}

py::object verification_parameters(py::handle self) {
    py::object found = search(self, "_CALCULATION_PARAMETERS_PATTERN", kt::get(self, "_raw_results"));
    if (found.is_none())
        parsing_error("Could not extract calculation parameters ([CALCULATION PARAMETERS BEARING PILES EC 7]) "
                      "from the output file.");
    std::vector<py::object> lines = unpack(lines_of(group(found, "data")), 5);
    std::vector<std::vector<py::object>> pairs;
    for (const py::object& line : lines) pairs.push_back(unpack(kt::get(line, "split")(" = "), 2));
    py::dict d;
    for (size_t i = 0; i < 5; ++i) {
        py::object value = i < 4 ? call_float(pairs[i][1]) : py::object(py::bool_(eq(pairs[i][1], py::str("1"))));
        kt::check(PyDict_SetItem(d.ptr(), pairs[i][0].ptr(), value.ptr()));
    }
    return d;
}

// Version 17 tension results: pile groups, and per table the frames of each (CPT and) pile type.
py::object tension_v17_results(py::handle self, py::handle as_pandas) {
    py::list pile_groups;
    py::dict data;
    py::object raw = kt::get(self, "_raw_results");
    // The tables' patterns anchor lines after line feeds: other line ends become line feeds first.
    raw = kt::get(kt::get(raw, "replace")("\r\n", "\n"), "replace")("\r", "\n");
    py::object data_string = kt::get(kt::get(self, "_CALCULATION_PARAMETERS_PATTERN"), "sub")("", raw);
    py::object blocks = kt::get(self, "_DATA_PATTERN");
    py::object tables = kt::get(kt::get(self, "_RESULTS_PATTERN"), "finditer")(data_string);
    for (py::handle result : tables) {
        py::dict table_results;
        for (py::handle table : kt::get(blocks, "finditer")(group(result, "data"))) {
            py::list piles;
            for (py::handle pile : lines_of(group(table, "piles")))
                piles.append(kt::steal(PyNumber_Long(kt::steal(PyObject_Str(pile.ptr())).ptr())));
            Py_ssize_t index = PyLong_AsSsize_t(kt::steal(PyNumber_Long(group(table, "pile_group").ptr())).ptr());
            if (index == -1 && PyErr_Occurred()) throw py::error_already_set();
            index -= 1;
            Py_ssize_t count = PyList_GET_SIZE(pile_groups.ptr());
            if (index >= -count && index < count) {
                kt::check(PySequence_SetItem(pile_groups.ptr(), index, piles.ptr()));
            } else {
                pile_groups.append(piles);
            }
            py::list rows;
            for (py::handle line : lines_of(group(table, "frame"))) rows.append(kt::get(line, "split")());
            py::object frame = frame_of(rows, kt::get(group(table, "columns"), "split")(), as_pandas);
            py::object cpt_name = group(table, "cpt_name");
            py::object cpt_results = cpt_name.is_none()
                                         ? py::object(table_results)
                                         : kt::get(table_results, "setdefault")(cpt_name, py::dict());
            py::object pile_type_results = kt::get(cpt_results, "setdefault")(group(table, "pile_type"), py::list());
            kt::get(pile_type_results, "append")(frame);
        }
        kt::check(PyDict_SetItem(data.ptr(), group(result, "name").ptr(), table_results.ptr()));
    }
    return ordered({{"pile_groups", pile_groups}, {"data", data}});
}

[[noreturn]] void not_implemented(const char* message) { parsing_error(message); }

constexpr const char* kVerificationV17 = "Parser for calculation type 'Verification' is not (yet) implemented for version v17.";
constexpr const char* kBearingV19 =
    "Parser for model type 'Bearing Piles', calculation type 'Preliminary Design' is not (yet)implemented for version "
    "v19.";

void results_method(kt::ClassBuilder& b, kt::Body body, const char* returns = kTables) {
    b.method("results", {arg("self"), arg("as_pandas", py::bool_(true)).ann("bool")}, std::move(body), {returns});
}

void parameters_property(kt::ClassBuilder& b, kt::Body body) {
    b.property("calculation_parameters", std::move(body), nullptr, {kParameters});
}

py::object finish(py::module_& m, kt::ClassBuilder& b, py::tuple bases) {
    py::object cls = b.build_plain(std::move(bases));
    m.attr(py::str(b.qualname())) = cls;
    return cls;
}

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
        .attr("_VERSION_PATTERN",
              compile(with_breaks("\\[VERSION EXTERNALS\\]BRPilecapCalc.dll=(?P<version>.*)BR\\[END OF VERSION EXTERNALS\\]"),
                      nullptr))
        .attr("_MODEL_PATTERN",
              compile(with_breaks("\\[MODEL\\]BR(?P<model_type>\\d) : Model = (?P<model_type_name>.*)BR\\[END OF MODEL\\]"),
                      nullptr))
        .attr("_CALCULATION_TYPE_PATTERN",
              compile(with_breaks("\\[CALCULATIONTYPE\\]BR\\s+(?P<main_calculation_type>\\d) : Main calculationtype( = )?BR"
                                  "\\s+(?P<sub_calculation_type>\\d) : Sub calculationtype( = )?BR\\[END OF CALCULATIONTYPE\\]"),
                      nullptr))
        .attr("_OUTPUT_PATTERN",
              compile(with_breaks("\\[END OF INPUT DATA\\]BR\\[DUMPFILE( OUTPUT)?\\]BR(?P<data>.*?)BR\\[END OF DUMPFILE( OUTPUT)?\\]"),
                      "DOTALL"))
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
    py::object cls = finish(m, b, py::tuple());
    g_base = keep_class(cls);
    return cls;
}

std::string data_pattern() {
    return with_breaks(
        "(^(?P<cpt_name>(.+))BR)?^(?P<pile_type>(.+))BR^\\s+PILE GROUP (?P<pile_group>\\d+)BR^\\s+\\d+ : Number of "
        "piles in groupBR^(?P<piles>(^\\s+\\d+BR)*)^\\s+\\d+ : Number of data rowsBR^(?P<columns>(.+))BR"
        "(?P<frame>(^(.+)BR)+)^BR(^(?P<extra_data>(.+))BRBR)?");
}

}  // namespace

void bind_parsers(py::module_& m) {
    py::object base = bind_base(m);
    m.attr("_to_numeric") = kt::make_function({kModule, "_to_numeric", {arg("x").ann("Any")}, to_numeric, "Any"});

    kt::ClassBuilder v19(kModule, "_ParserV19");
    v19.doc(" Automatic parsing of pandas data frames for v19. ")
        .attr("_DATAFRAME_PATTERN",
              compile(with_breaks("\\[(?P<name>.*?)\\]BR\\[TABLE\\]BR\\[COLUMN INDICATION\\]BR(?P<columns>.*?)BR"
                                  "\\[END OF COLUMN INDICATION\\]BR\\[DATA\\]BR(?P<data>.*?)BR\\[END OF DATA\\]BR"
                                  "\\[END OF TABLE\\]BR\\[END OF (?P=name)\\]BR"),
                      "DOTALL"))
        .class_method("_parse_tables",
                      {arg("cls"), arg("string").ann("str"), arg("as_pandas", py::bool_(true)).ann("bool")},
                      parse_tables, {kTables});
    py::object mixin = finish(m, v19, py::tuple());

    kt::ClassBuilder bearing17(kModule, "_PreliminaryBearingParserV17");
    bearing17.attr("_CALCULATION_PARAMETERS_PATTERN",
                   compile(with_breaks("\\[CALCULATION PARAMETERS BEARING PILES EC 7 \\]BR(?P<data>.*?)BR"
                                       "\\[END OF CALCULATION PARAMETERS BEARING PILES EC 7\\]"),
                           "DOTALL"));
    parameters_property(bearing17, bearing_v17_parameters);
    results_method(bearing17, [](py::handle, py::handle) -> py::object {
        not_implemented("'results' for parser of model type 'Bearing Piles', calculation type 'Preliminary "
                        "Design'is not (yet) implemented for version v17.");
    });
    finish(m, bearing17, kt::bases(base));

    kt::ClassBuilder tension17(kModule, "_PreliminaryTensionParserV17");
    std::string data = data_pattern();
    tension17.doc("Pilecap parser for Tension Piles (EC7-NL) model\nCurrently supports only Eurocode 7 Design Results")
        .attr("_DATA_PATTERN", compile(data, "MULTILINE"))
        .attr("_RESULTS_PATTERN",
              compile(with_breaks("^\\[(?P<name>.+)\\]BR(?P<data>(") + data + ")+)^\\[END OF (?P=name)\\]",
                      "MULTILINE"))
        .attr("_CALCULATION_PARAMETERS_PATTERN",
              compile(with_breaks("\\[CALCULATION PARAMETERS TENSION PILES\\]BR(?P<data>.*?)BR"
                                  "\\[END OF CALCULATION PARAMETERS TENSION PILES\\]"),
                      "DOTALL"));
    parameters_property(tension17, tension_parameters);
    results_method(tension17, tension_v17_results, "Dict[str, Any]");
    py::object tension17_class = finish(m, tension17, kt::bases(base));

    kt::ClassBuilder verification17(kModule, "_VerificationParserV17");
    verification17.method("__init__", {arg("self"), arg("fod_file").ann("StringIO")},
                          [](py::handle, py::handle) -> py::object { not_implemented(kVerificationV17); }, {""});
    parameters_property(verification17, [](py::handle) -> py::object { not_implemented(kVerificationV17); });
    results_method(verification17, [](py::handle, py::handle) -> py::object { not_implemented(kVerificationV17); });
    finish(m, verification17, kt::bases(base));

    kt::ClassBuilder bearing19(kModule, "_PreliminaryBearingParserV19");
    bearing19.method("__init__", {arg("self"), arg("fod_file").ann("StringIO")},
                     [](py::handle, py::handle) -> py::object { not_implemented(kBearingV19); }, {""});
    parameters_property(bearing19, [](py::handle) -> py::object { not_implemented(kBearingV19); });
    results_method(bearing19, v19_results);
    finish(m, bearing19, kt::bases(base, mixin));

    kt::ClassBuilder tension19(kModule, "_PreliminaryTensionParserV19");
    results_method(tension19, v19_results);
    finish(m, tension19, kt::bases(tension17_class, mixin));

    kt::ClassBuilder verification19(kModule, "_VerificationParserV19");
    verification19.attr("_CALCULATION_PARAMETERS_PATTERN",
                        compile(with_breaks("\\[CALCULATION PARAMETERS BEARING PILES EC 7\\]BR(?P<data>.*?)BR"
                                            "\\[END OF CALCULATION PARAMETERS BEARING PILES EC 7\\]"),
                                "DOTALL"));
    parameters_property(verification19, verification_parameters);
    results_method(verification19, v19_results);
    finish(m, verification19, kt::bases(base, mixin));
}

}  // namespace kalvos::pilecap

// OutputFileParser: the settlement program's .sld text read into results per vertical and the table
// of residual settlements. Each step of a class method reads its pattern from the class: where that is
// the kit's own, the native scanner finds the marked blocks in the text as it is held (no copies per
// block); a pattern an app put in its place is searched through its own methods, and what its matches
// give is read with the str operations the step is made of. Every access builds new dictionaries.
#include "output_reading.hpp"

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

namespace kalvos::sinkage {

namespace output {
namespace {

constexpr Sld kVerticalPatterns[] = {Sld::Coordinate,         Sld::TimeSettlement, Sld::Depths,
                                     Sld::Leakages,           Sld::DrainedLayers,  Sld::Stresses,
                                     Sld::TimeDependentData, Sld::VerticalDataAtTime};

// True when every pattern of a vertical block that cls gives is the kit's own, known without running code.
bool vertical_patterns_own(py::handle cls) {
    return std::all_of(std::begin(kVerticalPatterns), std::end(kVerticalPatterns),
                       [&](Sld p) { return peeks_own(cls, p); });
}

py::object parse_vertical(py::handle cls, Text& vertical, scan::Cells& cells) {
    if (!vertical_patterns_own(cls)) return stepwise_vertical(cls, vertical, cells);
    vertical.view();
    const GcPaused paused;
    return native_vertical(vertical, cells);
}

py::object parse_results(py::handle cls, py::handle sld_file) {
    Text text = Text::of(sld_file);
    Found results = search(pattern_of(cls, Sld::Results), Sld::Results, text);
    if (results.native) return results.text.sub(results.native->whole).object();
    if (results.found()) return kt::get<"group">(results.match)(0);
    py::object name = py::str("sld-file");
    Found f = search(pattern_of(cls, Sld::FileName), Sld::FileName, text);
    if (f.native) {
        std::string_view path = f.native->groups[0];
        path = path.substr(0, path.find('\r'));
        const size_t slash = path.rfind('\\');
        if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
        name = str_of(path);
    } else if (f.found()) {
        py::object path = item(kt::get<"split">(f.group(0).object())("\r"), 0);
        name = item(kt::get<"split">(path)("\\"), -1);
    }
    py::object message = kt::steal(PyNumber_Add(name.ptr(), py::str(" contains no [Results]").ptr()));
    kt::raise_instance(module_globals().get("ParsingError")(message));
}

PyObject* g_own_parse_vertical = nullptr;  // the kit's own _parse_vertical, registered once built

// cls._parse_vertical(block()): the method looked up before its argument is made.
template <class Block>
py::object vertical_of(py::handle cls, Block&& block, scan::Cells& cells) {
    if (kt::class_finds_own(cls, kt::interned<"_parse_vertical">(), g_own_parse_vertical)) {
        Text text = block();
        return parse_vertical(cls, text, cells);
    }
    py::object method = kt::get<"_parse_vertical">(cls);
    return method(block().object());
}

py::object parse_verticals(py::handle cls, py::handle results) {
    Text text = Text::of(results);
    ClassPattern pattern = pattern_of(cls, Sld::Vertical);
    py::object out = new_dict();
    long number_ = 0;
    scan::Cells cells;
    // Nothing but the kit's own code runs while every step finds the kit's own pattern and method.
    std::optional<GcPaused> paused;
    if (pattern.native && vertical_patterns_own(cls) &&
        kt::class_finds_own(cls, kt::interned<"_parse_vertical">(), g_own_parse_vertical))
        paused.emplace();
    for_each_match(pattern, Sld::Vertical, text, [&](const Found& m) {
        py::object parsed = vertical_of(
            cls, [&] { return m.native ? m.text.sub(m.native->whole) : Text::of(kt::get<"group">(m.match)(0)); },
            cells);
        put(out, py::int_(++number_), parsed);
    });
    return out;
}

py::object native_residuals(const Found& f) {
    py::object out = new_dict();
    const GcPaused paused;
    Views header_lines = scan::split_lines(f.native->groups[0]);
    std::vector<py::object> headers;
    for (size_t i = 1; i < header_lines.size(); ++i) headers.push_back(f.text.sub(header_lines[i]).object());
    scan::Cells rows;
    scan::split_cells(f.native->groups[1], rows);
    // Rows of one vertical mostly follow each other: while the number reads as in the row before,
    // its dictionary and lists are the ones that row found.
    std::string_view last_number;
    std::vector<py::object> last_columns(headers.size());
    for (size_t r = 0; r < rows.lines(); ++r) {
        const size_t width = rows.width(r);
        if (width == 0) index_error();
        const std::string_view number_text = rows.at(r, 0);
        const bool same = last_number.data() && number_text == last_number;
        py::object vertical;
        if (!same) vertical = setdefault(out, integer(number_text), new_dict);
        for (size_t j = 1; j <= headers.size(); ++j) {
            if (j >= width) index_error();
            if (!same) last_columns[j - 1] = setdefault(vertical, headers[j - 1], empty_list);
            kt::check(PyList_Append(last_columns[j - 1].ptr(), number(rows.at(r, j)).ptr()));
        }
        last_number = number_text;
    }
    return out;
}

// dict.setdefault(key, fresh) for any key (its hash and equality may be an app's).
py::object setdefault_any(py::handle dict, py::handle key, py::handle fresh) {
    PyObject* found = PyDict_SetDefault(dict.ptr(), key.ptr(), fresh.ptr());
    if (!found) throw py::error_already_set();
    return py::reinterpret_borrow<py::object>(found);
}

py::object parse_residual_settlements(py::handle cls, py::handle results) {
    Text text = Text::of(results);
    Found f = search(pattern_of(cls, Sld::ResidualSettlements), Sld::ResidualSettlements, text);
    if (f.native) return native_residuals(f);
    py::object out = new_dict();
    if (!f.found()) return out;
    py::object headers = after_first(splitlines(f.group(0).object()));
    py::object rows = splitlines(f.group(1).object());
    for (py::handle row : rows) {
        py::object values = split(row);
        py::object vertical = setdefault_any(out, as_int(item(values, 0)), new_dict());
        Py_ssize_t i = 1;
        for (py::handle header : headers) {
            py::object column = setdefault_any(vertical, header, empty_list());
            append(column, as_float(item(values, i++)));
        }
    }
    return out;
}

}  // namespace
}  // namespace output

void bind_output_parser(py::module_& m) {
    using namespace output;
    py::object re = module_globals().get("re");
    py::object compile = kt::get(re, "compile"), dotall = kt::get(re, "DOTALL");
    kt::ClassBuilder b(kModule, "OutputFileParser");
    b.doc("Reads the settlement program's .sld output into results per vertical and residual settlements.");
    for (size_t i = 0; i < kSldPatternCount; ++i) {
        const SldPatternText& p = kSldPatterns[i];
        py::str text(p.text.data(), p.text.size());
        py::object compiled = p.dotall ? compile(text, dotall) : compile(text);
        g_own_patterns[i] = compiled.inc_ref().ptr();  // kept for the process
        b.attr(attribute_of(static_cast<Sld>(i)), compiled);
    }
    b.method("__init__", {kt::arg("self"), kt::arg("sld_file").ann("StringIO")},
             [](py::handle self, py::handle sld_file) {
                 py::object text = kt::get(sld_file, "getvalue")();
                 kt::set(self, "_results", kt::get<"_parse_results">(self)(text));
             },
             {"None"})
        .property("raw_results", [](py::handle self) { return kt::get<"_results">(self); }, nullptr, {"str"})
        .property("vertical_results",
                  [](py::handle self) { return kt::get<"_parse_verticals">(self)(kt::get<"_results">(self)); }, nullptr,
                  {"Dict[int, Dict[str, Any]]"})
        .property("residual_times",
                  [](py::handle self) {
                      return kt::get<"_parse_residual_settlements">(self)(kt::get<"_results">(self));
                  },
                  nullptr, {"Dict[int, Dict[str, List[float]]]"})
        .class_method("_parse_results", {kt::arg("cls"), kt::arg("sld_file").ann("str")}, parse_results, {"str"})
        .class_method("_parse_verticals", {kt::arg("cls"), kt::arg("results").ann("str")}, parse_verticals,
                      {"Dict[int, Dict[str, Any]]"})
        .class_method("_parse_residual_settlements", {kt::arg("cls"), kt::arg("results").ann("str")},
                      parse_residual_settlements, {"Dict[int, Dict[str, List[float]]]"})
        .class_method("_parse_vertical", {kt::arg("cls"), kt::arg("vertical").ann("str")},
                      [](py::handle cls, py::handle vertical) {
                          Text text = Text::of(vertical);
                          scan::Cells cells;
                          return parse_vertical(cls, text, cells);
                      },
                      {"Dict[str, Any]"});
    py::object own = b.namespace_dict()["_parse_vertical"];
    g_own_parse_vertical = kt::register_own(own);
    created_classes().bind(m, "OutputFileParser", b.build_plain());
}

}  // namespace kalvos::sinkage

// OutputFileParser: the settlement program's .sld text read into results per vertical and the table
// of residual settlements. The native scanner finds the marked blocks in the text as it is held
// (no copies per block); this file turns what it finds into new dictionaries on every access.
#include "sinkage_module.hpp"

#include "kalvos/sinkage/sld_scanner.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace kalvos::sinkage {

namespace {

namespace scan = kalvos::sinkage;
using scan::Sld;
using Views = std::vector<std::string_view>;

// A text's UTF-8 bytes: an ASCII str's own, otherwise a copy held here for the call, so that the
// caller's str does not keep a UTF-8 form of itself for as long as it lives. Anything else fails as
// a pattern's search fails on it.
class Utf8 {
public:
    explicit Utf8(py::handle text) {
        if (!PyUnicode_Check(text.ptr())) {
            Py_buffer view;
            if (PyObject_GetBuffer(text.ptr(), &view, PyBUF_SIMPLE) == 0) {
                PyBuffer_Release(&view);
                kt::raise_type_error("cannot use a string pattern on a bytes-like object");
            }
            PyErr_Clear();
            kt::raise_type_error("expected string or bytes-like object, got '" +
                                 std::string(Py_TYPE(text.ptr())->tp_name).substr(0, 200) + "'");
        }
        Py_ssize_t size = 0;
        const char* data = nullptr;
        if (PyUnicode_IS_ASCII(text.ptr())) {
            data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
            if (!data) throw py::error_already_set();
        } else {
            copy_ = kt::steal(PyUnicode_AsUTF8String(text.ptr()));
            data = PyBytes_AS_STRING(copy_.ptr());
            size = PyBytes_GET_SIZE(copy_.ptr());
        }
        view_ = {data, static_cast<size_t>(size)};
    }
    std::string_view view() const { return view_; }

private:
    py::object copy_;
    std::string_view view_;
};

py::object str_of(std::string_view s) {
    return kt::steal(PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "strict"));
}

[[noreturn]] void index_error() { kt::raise(PyExc_IndexError, "list index out of range"); }

[[noreturn]] void number_error(const scan::NumberError& e) {
    const std::string shown = py::repr(str_of(e.piece)).cast<std::string>();
    kt::raise_value_error(e.integer ? "invalid literal for int() with base 10: " + shown
                                    : "could not convert string to float: " + shown);
}

double to_double(std::string_view piece) {
    try {
        return scan::to_double(piece);
    } catch (const scan::NumberError& e) {
        number_error(e);
    }
}

py::object number(std::string_view piece) { return kt::steal(PyFloat_FromDouble(to_double(piece))); }

py::object integer(std::string_view piece) {
    std::string digits;
    try {
        digits = scan::to_integer_text(piece);
    } catch (const scan::NumberError& e) {
        number_error(e);
    }
    return kt::steal(PyLong_FromString(digits.c_str(), nullptr, 10));
}

// The collector paused while the results are built: they are many lists and dictionaries that
// hold no cycle, which it would walk again and again as they grow. Only where no app code runs.
using kt::GcPaused;

void put(py::handle dict, py::handle key, py::handle value) { kt::check(PyDict_SetItem(dict.ptr(), key.ptr(), value.ptr())); }

// dict.setdefault(key, factory())
py::object setdefault(py::handle dict, py::handle key, py::object (*factory)()) {
    PyObject* found = PyDict_GetItemWithError(dict.ptr(), key.ptr());
    if (found) return py::reinterpret_borrow<py::object>(found);
    if (PyErr_Occurred()) throw py::error_already_set();
    py::object fresh = factory();
    put(dict, key, fresh);
    return fresh;
}

py::object new_list(size_t size) { return kt::steal(PyList_New(static_cast<Py_ssize_t>(size))); }

// Fills slot `at` of a list made with new_list.
void set_number(py::handle list, size_t at, double value) {
    PyObject* v = PyFloat_FromDouble(value);
    if (!v) throw py::error_already_set();
    PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(at), v);
}

std::vector<py::object> strs_of(const Views& lines) {
    std::vector<py::object> out;
    out.reserve(lines.size());
    for (std::string_view line : lines) out.push_back(str_of(line));
    return out;
}

// header text -> its column over the rows, header by header, so that of several faults the one the
// first header meets first is raised.
py::object columns_by_header_walk(const std::vector<py::object>& headers, const scan::Cells& rows) {
    py::object out = new_dict();
    for (size_t i = 0; i < headers.size(); ++i) {
        py::object column = new_list(rows.lines());
        for (size_t r = 0; r < rows.lines(); ++r) {
            if (i >= rows.width(r)) index_error();
            set_number(column, r, to_double(rows.at(r, i)));
        }
        put(out, headers[i], column);
    }
    return out;
}

// The same, reading the rows once in their order; a table with a fault is walked again header by
// header for the fault to raise.
py::object columns_by_header(const std::vector<py::object>& headers, const scan::Cells& rows) {
    const size_t width = headers.size(), count = rows.lines();
    for (size_t r = 0; r < count; ++r)
        if (rows.width(r) < width) return columns_by_header_walk(headers, rows);
    std::vector<py::object> columns;
    columns.reserve(width);
    for (size_t i = 0; i < width; ++i) columns.push_back(new_list(count));
    try {
        for (size_t r = 0; r < count; ++r)
            for (size_t i = 0; i < width; ++i) set_number(columns[i], r, scan::to_double(rows.at(r, i)));
    } catch (const scan::NumberError&) {
        return columns_by_header_walk(headers, rows);
    }
    py::object out = new_dict();
    for (size_t i = 0; i < width; ++i) put(out, headers[i], columns[i]);
    return out;
}

Views lines_after_first(Sld pattern, std::string_view vertical) {
    auto m = scan::search(pattern, vertical);
    if (!m) return {};
    Views lines = scan::split_lines(m->groups[0]);
    if (!lines.empty()) lines.erase(lines.begin());
    return lines;
}

py::object time_settlement(std::string_view vertical, scan::Cells& cells) {
    py::object out = new_dict();
    auto m = scan::search(Sld::TimeSettlement, vertical);
    if (!m) return out;
    py::object loads = integer(m->groups[1]);
    py::object times = integer(m->groups[0]);
    scan::split_cells(m->groups[2], cells);
    std::vector<double> values;
    values.reserve(cells.cells.size());
    for (std::string_view piece : cells.cells) values.push_back(to_double(piece));
    // Columns are cut to the shortest row.
    const size_t rows = cells.lines();
    size_t columns = rows == 0 ? 0 : cells.width(0);
    for (size_t r = 0; r < rows; ++r) columns = std::min(columns, cells.width(r));
    if (columns == 0) index_error();
    kt::put<"load_step_count">(out, loads);
    kt::put<"time_step_count">(out, times);
    for (size_t k = 0; k < columns; ++k) {
        py::object column = new_list(rows);
        for (size_t r = 0; r < rows; ++r) set_number(column, r, values[cells.rows[r] + k]);
        put(out, py::str(k == 0 ? std::string("time") : "load_" + std::to_string(k)), column);
    }
    return out;
}

py::object numbers_of(const Views& lines) {
    py::object out = new_list(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) set_number(out, i, to_double(lines[i]));
    return out;
}

py::object parse_vertical(std::string_view vertical, scan::Cells& cells) {
    py::object coordinates = new_dict();
    for (const scan::Match& m : scan::find_all(Sld::Coordinate, vertical)) {
        py::object axis = kt::get(str_of(m.groups[1]), "lower")();
        put(coordinates, axis, number(m.groups[0]));
    }
    Views depths = lines_after_first(Sld::Depths, vertical);
    Views leakages = lines_after_first(Sld::Leakages, vertical);
    Views drained = lines_after_first(Sld::DrainedLayers, vertical);
    py::object stresses = new_dict();
    if (auto m = scan::search(Sld::Stresses, vertical)) {
        const std::vector<py::object> headers = strs_of(scan::split_lines(m->groups[0]));
        scan::split_cells(m->groups[1], cells);
        stresses = columns_by_header(headers, cells);
    }
    py::object per_load = time_settlement(vertical, cells);
    std::vector<py::object> time_headers;  // one set of keys for every time, as one split gives them
    std::string_view time_data;
    if (auto m = scan::search(Sld::TimeDependentData, vertical)) {
        time_headers = strs_of(scan::split_lines(m->groups[0]));
        time_data = m->groups[1];
    }
    py::object per_time = new_dict();
    for (const scan::Match& m : scan::find_all(Sld::VerticalDataAtTime, time_data)) {
        py::object time = number(m.groups[0]);
        scan::split_cells(m.groups[1], cells);
        put(per_time, time, columns_by_header(time_headers, cells));
    }
    py::object out = new_dict();
    kt::put<"coordinates">(out, coordinates);
    kt::put<"depths">(out, numbers_of(depths));
    kt::put<"leakages">(out, numbers_of(leakages));
    kt::put<"drained_layers">(out, numbers_of(drained));
    kt::put<"stresses">(out, stresses);
    kt::put<"time_settlement_per_load">(out, per_load);
    kt::put<"vertical_data">(out, per_time);
    return out;
}

// `part` of `text` (whose UTF-8 form is `whole`) as a str: sliced from the str when it is ASCII, so
// its bytes are copied once and not decoded again.
py::object substr_of(py::handle text, std::string_view whole, std::string_view part) {
    if (!PyUnicode_IS_ASCII(text.ptr())) return str_of(part);
    const auto begin = static_cast<Py_ssize_t>(part.data() - whole.data());
    return kt::steal(PyUnicode_Substring(text.ptr(), begin, begin + static_cast<Py_ssize_t>(part.size())));
}

py::object parse_results(py::handle, py::handle sld_file) {
    const Utf8 bytes(sld_file);
    const std::string_view text = bytes.view();
    if (auto m = scan::search(Sld::Results, text)) return substr_of(sld_file, text, m->whole);
    std::string_view name = "sld-file";
    if (auto f = scan::search(Sld::FileName, text)) {
        name = f->groups[0];
        name = name.substr(0, name.find('\r'));
        const size_t slash = name.rfind('\\');
        if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    }
    py::object message = kt::steal(PyUnicode_Concat(str_of(name).ptr(), py::str(" contains no [Results]").ptr()));
    kt::raise_instance(module_globals().get("ParsingError")(message));
}

PyObject* g_own_parse_vertical = nullptr;  // the kit's own _parse_vertical, registered once built

py::object parse_verticals(py::handle cls, py::handle results) {
    // An override of _parse_vertical runs between the blocks: the text stays held here meanwhile.
    const py::object held = py::reinterpret_borrow<py::object>(results);
    const Utf8 bytes(held);
    const std::string_view text = bytes.view();
    const bool own = kt::class_finds_own(cls, kt::interned<"_parse_vertical">(), g_own_parse_vertical);
    py::object out = new_dict();
    long number_ = 0;
    scan::Cells cells;
    std::optional<GcPaused> paused;
    if (own) paused.emplace();
    for (const scan::Match& m : scan::find_all(Sld::Vertical, text)) {
        py::object parsed = own ? parse_vertical(m.whole, cells)
                                : kt::get<"_parse_vertical">(cls)(substr_of(held, text, m.whole));
        put(out, py::int_(++number_), parsed);
    }
    return out;
}

py::object parse_residual_settlements(py::handle, py::handle results) {
    py::object out = new_dict();
    const Utf8 bytes(results);
    auto m = scan::search(Sld::ResidualSettlements, bytes.view());
    if (!m) return out;
    const GcPaused paused;
    Views header_lines = scan::split_lines(m->groups[0]);
    std::vector<py::object> headers;
    for (size_t i = 1; i < header_lines.size(); ++i) headers.push_back(str_of(header_lines[i]));
    scan::Cells rows;
    scan::split_cells(m->groups[1], rows);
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
            if (!same)
                last_columns[j - 1] = setdefault(vertical, headers[j - 1], [] { return py::object(py::list()); });
            kt::check(PyList_Append(last_columns[j - 1].ptr(), number(rows.at(r, j)).ptr()));
        }
        last_number = number_text;
    }
    return out;
}

struct PatternText {
    const char* name;
    const char* text;
    bool dotall;
};

// The patterns apps read; the scanner finds what they find.
const PatternText kPatterns[] = {
    {"_FILE_NAME_PATTERN", R"re(FILENAME\s+: (?P<path>.*)(?:\r\n|\n|\r))re", false},
    {"_RESULTS_PATTERN", R"re(\[Results\](?:\r\n|\n|\r)(?P<results>.*?)(?:\r\n|\n|\r)\[End of Results\])re", true},
    {"_VERTICAL_PATTERN", R"re(\[Vertical\](?:\r\n|\n|\r)(?P<results>.*?)(?:\r\n|\n|\r)\[End of Vertical\])re", true},
    {"_COORDINATE_PATTERN", R"re((?P<coordinate>.*?)\s+=\s+ (?P<axes>[X|Z])\sco-ordinate)re", false},
    {"_TIME_SETTLEMENT_PER_LOAD_PATTERN",
     R"re(\[Time-Settlement per Load\](?:\r\n|\n|\r)\s*(?P<time_step_count>\d+)\s+=\s+Time\sstep\scount\s*(?:\r\n|\n|\r)\s*(?P<load_step_count>\d+)\s+=\s+Load\sstep\scount\s*(?:\r\n|\n|\r)(?P<data>.*?)(?:\r\n|\n|\r)\[End of Time-Settlement per Load\])re",
     true},
    {"_DEPTHS_PATTERN", R"re(\[Depths\](?:\r\n|\n|\r)(?P<data>.*?)(?:\r\n|\n|\r)\[End of Depths\](?:\r\n|\n|\r))re", true},
    {"_LEAKAGES_PATTERN",
     R"re(\[Leakages\](?:\r\n|\n|\r)(?P<data>.*?)(?:\r\n|\n|\r)\[End of Leakages\](?:\r\n|\n|\r))re", true},
    {"_DRAINED_LAYERS_PATTERN",
     R"re(\[Drained Layers\](?:\r\n|\n|\r)(?P<data>.*?)(?:\r\n|\n|\r)\[End of Drained Layers\](?:\r\n|\n|\r))re", true},
    {"_STRESSES_PATTERN",
     R"re(\[Stresses\](?:\r\n|\n|\r)\[Column Indication\](?:\r\n|\n|\r)(?P<headers>.*?)(?:\r\n|\n|\r)\[End of Column Indication\](?:\r\n|\n|\r)\[Stress Data\](?:\r\n|\n|\r)\s*[0-9]+\s+=\s+Depth step count(?:\r\n|\n|\r)(?P<data>.*?)(?:\r\n|\n|\r)\[End of Stress Data\](?:\r\n|\n|\r)\[End of Stresses\])re",
     true},
    {"_TIME_DEPENDENT_DATA_PATTERN",
     R"re(\[Time-dependent Data\](?:\r\n|\n|\r)\[Column Indication\](?:\r\n|\n|\r)(?P<headers>.*?)(?:\r\n|\n|\r)\[End of Column Indication\](?:\r\n|\n|\r)(?P<data>.*?)(?:\r\n|\n|\r)\[End of Time dependent Data\])re",
     true},
    {"_VERTICAL_DATA_AT_TIME",
     R"re(\[Vertical Data at Time\](?:\r\n|\n|\r)\s*(?P<time>\d+\.\d+)\s+=\s+Time\sin\sdays(?:\r\n|\n|\r)(?P<data>.*?)(?:\r\n|\n|\r)\[End of Vertical Data at Time\])re",
     true},
    {"_RESIDUAL_SETTLEMENTS_PATTERN",
     R"re(\[RESIDUAL SETTLEMENTS\](?:\r\n|\n|\r)\[Column Indication\](?:\r\n|\n|\r)(?P<headers>.*?)(?:\r\n|\n|\r)\[End of Column Indication\](?:\r\n|\n|\r)\[DATA COUNT\](?:\r\n|\n|\r).*?(?:\r\n|\n|\r)\[END OF DATA COUNT\](?:\r\n|\n|\r)\[RESIDUAL SETTLEMENT DATA\](?:\r\n|\n|\r)(?P<data>.*?)(?:\r\n|\n|\r)\[END OF RESIDUAL SETTLEMENT DATA\])re",
     true},
};

}  // namespace

void bind_output_parser(py::module_& m) {
    py::object re = module_globals().get("re");
    py::object compile = kt::get(re, "compile"), dotall = kt::get(re, "DOTALL");
    kt::ClassBuilder b(kModule, "OutputFileParser");
    b.doc("Reads the settlement program's .sld output into results per vertical and residual settlements.");
    for (const PatternText& p : kPatterns)
        b.attr(p.name, p.dotall ? compile(p.text, dotall) : compile(p.text));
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
                      [](py::handle, py::handle vertical) {
                          const Utf8 bytes(vertical);
                          scan::Cells cells;
                          const GcPaused paused;
                          return parse_vertical(bytes.view(), cells);
                      },
                      {"Dict[str, Any]"});
    py::object own = b.namespace_dict()["_parse_vertical"];
    g_own_parse_vertical = kt::register_own(own);
    classes().output_parser = b.build_plain().release();
    m.attr("OutputFileParser") = classes().output_parser;
}

}  // namespace kalvos::sinkage

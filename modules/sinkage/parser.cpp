// OutputFileParser: the settlement program's .sld text read into results per vertical and the table
// of residual settlements. Each step of a class method reads its pattern from the class: where that is
// the kit's own, the native scanner finds the marked blocks in the text as it is held (no copies per
// block); a pattern an app put in its place is searched through its own methods, and what its matches
// give is read with the str operations the step is made of. Every access builds new dictionaries.
#include "sinkage_module.hpp"

#include "kalvos/sinkage/sld_scanner.hpp"
#include "kt/app_text.hpp"

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

namespace kalvos::sinkage {

namespace {

namespace scan = kalvos::sinkage;
using scan::Sld;
using Views = std::vector<std::string_view>;

// The compiled patterns the class was made with (kSldPatterns' texts), kept for the process: the
// scanner finds what they find.
PyObject* g_own_patterns[kSldPatternCount] = {};

const char* attribute_of(Sld p) { return text_of(p).attribute.data(); }  // each a literal's whole text

// cls.<pattern> as a step reads it, and whether it finds what the kit's own finds.
struct ClassPattern {
    py::object object;
    bool native = false;
};

// The plain class attribute cls.<pattern> when reading it runs no code (a class of the plain metaclass,
// an attribute without __get__ of its own): then the lookup cannot tell a peek from a read.
PyObject* peek(py::handle cls, Sld p) {
    if (!PyType_Check(cls.ptr()) || !Py_IS_TYPE(cls.ptr(), &PyType_Type)) return nullptr;
    PyObject* found = kt::find_in_mro(reinterpret_cast<PyTypeObject*>(cls.ptr()), kt::interned(attribute_of(p)));
    return found && Py_TYPE(found)->tp_descr_get == nullptr ? found : nullptr;
}

bool peeks_own(py::handle cls, Sld p) {
    PyObject* found = peek(cls, p);
    return found && kt::same_pattern(found, g_own_patterns[static_cast<size_t>(p)]);
}

ClassPattern pattern_of(py::handle cls, Sld p) {
    const auto i = static_cast<size_t>(p);
    if (PyObject* found = peek(cls, p)) {
        if (kt::same_pattern(found, g_own_patterns[i])) return {py::reinterpret_borrow<py::object>(found), true};
    }
    py::object read = kt::get(cls, attribute_of(p));
    const bool native = kt::same_pattern(read, g_own_patterns[i]);
    return {std::move(read), native};
}

// A text a step reads: a part of the UTF-8 view `owner` holds (what the scanner found in it), or a value
// an app's match gave, viewed only when a native search takes it.
struct Text {
    std::shared_ptr<const kt::Utf8Text> owner;
    std::string_view part;
    py::object value;

    static Text of(py::handle value) { return {nullptr, {}, py::reinterpret_borrow<py::object>(value)}; }
    // As a native search takes it: refused as re refuses what is no str.
    std::string_view view() {
        if (!owner) {
            kt::require_searchable(value);
            owner = std::make_shared<const kt::Utf8Text>(value);
            part = owner->view();
        }
        return part;
    }
    py::object object() {
        if (!value) value = owner->slice(part);
        return value;
    }
    // `piece` of the viewed text.
    Text sub(std::string_view piece) const { return {owner, piece, {}}; }
};

// The text of UTF-8 bytes cut from an app's text.
py::object str_of(std::string_view s) { return kt::str_from_utf8(s); }

[[noreturn]] void index_error() { kt::raise(PyExc_IndexError, "list index out of range"); }

[[noreturn]] void number_error(const scan::NumberError& e) {
    py::object piece = str_of(e.piece);
    PyErr_Format(PyExc_ValueError, e.integer ? "invalid literal for int() with base 10: %R"
                                             : "could not convert string to float: %R",
                 piece.ptr());
    throw py::error_already_set();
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
py::object empty_list() { return new_list(0); }

// Fills slot `at` of a list made with new_list.
void set_number(py::handle list, size_t at, double value) {
    PyObject* v = PyFloat_FromDouble(value);
    if (!v) throw py::error_already_set();
    PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(at), v);
}

std::vector<py::object> strs_of(const Text& owner, const Views& lines) {
    std::vector<py::object> out;
    out.reserve(lines.size());
    for (std::string_view line : lines) out.push_back(owner.sub(line).object());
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

// A table's text read into its headers' columns: in one pass when every row is plain numbers, else
// piece by piece, as columns_by_header reads them.
py::object table_columns(const std::vector<py::object>& headers, std::string_view data, scan::Cells& cells) {
    const size_t width = headers.size();
    std::vector<double> numbers;
    if (width == 0 || !scan::read_number_rows(data, width, numbers)) {
        scan::split_cells(data, cells);
        return columns_by_header(headers, cells);
    }
    const size_t count = numbers.size() / width;
    std::vector<py::object> columns;
    columns.reserve(width);
    for (size_t i = 0; i < width; ++i) columns.push_back(new_list(count));
    for (size_t r = 0; r < count; ++r)
        for (size_t i = 0; i < width; ++i) set_number(columns[i], r, numbers[r * width + i]);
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

py::object time_settlement(const scan::Match& m, scan::Cells& cells) {
    py::object out = new_dict();
    py::object loads = integer(m.groups[1]);
    py::object times = integer(m.groups[0]);
    scan::split_cells(m.groups[2], cells);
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

py::object vertical_dict(py::handle coordinates, py::handle depths, py::handle leakages, py::handle drained,
                         py::handle stresses, py::handle per_load, py::handle per_time) {
    py::object out = new_dict();
    kt::put<"coordinates">(out, coordinates);
    kt::put<"depths">(out, depths);
    kt::put<"leakages">(out, leakages);
    kt::put<"drained_layers">(out, drained);
    kt::put<"stresses">(out, stresses);
    kt::put<"time_settlement_per_load">(out, per_load);
    kt::put<"vertical_data">(out, per_time);
    return out;
}

// A vertical block read with the kit's own patterns throughout.
py::object native_vertical(const Text& block, scan::Cells& cells) {
    const std::string_view vertical = block.part;
    py::object coordinates = new_dict();
    for (const scan::Match& m : scan::find_all(Sld::Coordinate, vertical)) {
        py::object axis = kt::get<"lower">(block.sub(m.groups[1]).object())();
        put(coordinates, axis, number(m.groups[0]));
    }
    Views depths = lines_after_first(Sld::Depths, vertical);
    Views leakages = lines_after_first(Sld::Leakages, vertical);
    Views drained = lines_after_first(Sld::DrainedLayers, vertical);
    py::object stresses = new_dict();
    if (auto m = scan::search(Sld::Stresses, vertical)) {
        const std::vector<py::object> headers = strs_of(block, scan::split_lines(m->groups[0]));
        stresses = table_columns(headers, m->groups[1], cells);
    }
    auto settlement = scan::search(Sld::TimeSettlement, vertical);
    py::object per_load = settlement ? time_settlement(*settlement, cells) : new_dict();
    std::vector<py::object> time_headers;  // one set of keys for every time, as one split gives them
    std::string_view time_data;
    if (auto m = scan::search(Sld::TimeDependentData, vertical)) {
        time_headers = strs_of(block, scan::split_lines(m->groups[0]));
        time_data = m->groups[1];
    }
    py::object per_time = new_dict();
    for (const scan::Match& m : scan::find_all(Sld::VerticalDataAtTime, time_data)) {
        py::object time = number(m.groups[0]);
        put(per_time, time, table_columns(time_headers, m.groups[1], cells));
    }
    // Only now are the lines converted, in this order.
    py::object depth_values = numbers_of(depths);
    py::object leakage_values = numbers_of(leakages);
    py::object drained_values = numbers_of(drained);
    return vertical_dict(coordinates, depth_values, leakage_values, drained_values, stresses, per_load, per_time);
}

// ---------------------------------------------------------------------------------------------
// The steps as written, for classes whose patterns are not all the kit's own: each step reads its
// pattern when it runs, and a step on an app's pattern reads its matches' groups with str operations.

// One search of a class pattern: the scanner's match in `text`, or an app pattern's match object.
struct Found {
    Sld read;  // the pattern whose attribute was searched
    Text text;
    std::optional<scan::Match> native;
    py::object match;  // None when the app's pattern found nothing

    bool found() const { return native.has_value() || (match && !match.is_none()); }
    // The `index`-th named group of the pattern read.
    Text group(size_t index) const {
        if (native) return text.sub(native->groups[index]);
        const std::string_view name = text_of(read).groups[index];
        return Text::of(kt::get<"group">(match)(py::str(name.data(), name.size())));
    }
};

Found search(const ClassPattern& p, Sld which, Text& text) {
    Found out{which};
    if (p.native) {
        const std::string_view view = text.view();
        out.text = text;
        out.native = scan::search(which, view);
    } else {
        out.match = kt::get<"search">(p.object)(text.object());
    }
    return out;
}

// each(found) for every match from left to right: the scanner's, or those the app pattern's
// finditer yields, one by one as it yields them.
template <class Each>
void for_each_match(const ClassPattern& p, Sld which, Text& text, Each&& each) {
    if (p.native) {
        const std::string_view view = text.view();
        for (const scan::Match& m : scan::find_all(which, view)) each(Found{which, text, m, {}});
        return;
    }
    py::object matches = kt::get<"finditer">(p.object)(text.object());
    for (py::handle m : matches) each(Found{which, {}, std::nullopt, py::reinterpret_borrow<py::object>(m)});
}

py::object splitlines(py::handle text) { return kt::get<"splitlines">(text)(); }
py::object split(py::handle text) { return kt::get<"split">(text)(); }
py::object as_float(py::handle text) { return kt::steal(PyNumber_Float(text.ptr())); }
py::object as_int(py::handle text) { return kt::steal(PyNumber_Long(text.ptr())); }
py::object item(py::handle sequence, Py_ssize_t index) { return kt::getitem(sequence, py::int_(index)); }
// sequence[1:]
py::object after_first(py::handle sequence) {
    py::object slice = kt::steal(PySlice_New(py::int_(1).ptr(), nullptr, nullptr));
    return kt::getitem(sequence, slice);
}
void append(py::handle list, py::handle value) { kt::check(PyList_Append(list.ptr(), value.ptr())); }
void set_item(py::handle mapping, py::handle key, py::handle value) {
    kt::check(PyObject_SetItem(mapping.ptr(), key.ptr(), value.ptr()));
}

// Lines kept for converting at the end: views into the block, or what an app's match gave.
struct Lines {
    Views views;
    py::object list;  // set for an app's match: the lines after the first, as its group splits them
};

Lines lines_after_first(const ClassPattern& p, Sld which, Text& vertical) {
    Found f = search(p, which, vertical);
    if (!f.found()) return {};
    if (f.native) {
        Views lines = scan::split_lines(f.native->groups[0]);
        if (!lines.empty()) lines.erase(lines.begin());
        return {std::move(lines), {}};
    }
    return {{}, after_first(splitlines(f.group(0).object()))};
}

py::object numbers_of(const Lines& lines) {
    if (!lines.list) return numbers_of(lines.views);
    py::object out = empty_list();
    for (py::handle line : lines.list) append(out, as_float(line));
    return out;
}

// `{header: [float(line.split()[i]) for line in rows], ...}` for the i-th header, header by header;
// `rows()` gives the rows anew for each header.
template <class Rows>
void columns_of(py::handle out, py::handle headers, Rows&& rows) {
    Py_ssize_t i = 0;
    for (py::handle header : headers) {
        py::object column = empty_list();
        for (py::handle row : rows()) append(column, as_float(item(split(row), i)));
        set_item(out, header, column);
        ++i;
    }
}

py::object coordinates_step(py::handle cls, Text& vertical) {
    py::object out = new_dict();
    for_each_match(pattern_of(cls, Sld::Coordinate), Sld::Coordinate, vertical, [&](const Found& m) {
        py::object axis = kt::get<"lower">(m.group(1).object())();
        py::object value = m.native ? number(m.native->groups[0]) : as_float(m.group(0).object());
        set_item(out, axis, value);
    });
    return out;
}

py::object stresses_step(py::handle cls, Text& vertical, scan::Cells& cells) {
    Found f = search(pattern_of(cls, Sld::Stresses), Sld::Stresses, vertical);
    if (!f.found()) return new_dict();
    if (f.native) {
        const std::vector<py::object> headers = strs_of(f.text, scan::split_lines(f.native->groups[0]));
        return table_columns(headers, f.native->groups[1], cells);
    }
    py::object headers = splitlines(f.group(0).object());
    py::object rows = splitlines(f.group(1).object());
    py::object out = new_dict();
    columns_of(out, headers, [&] { return rows; });
    return out;
}

py::object time_settlement_step(py::handle cls, Text& vertical, scan::Cells& cells) {
    Found f = search(pattern_of(cls, Sld::TimeSettlement), Sld::TimeSettlement, vertical);
    if (!f.found()) return new_dict();
    if (f.native) return time_settlement(*f.native, cells);
    py::object out = new_dict();
    py::object loads = as_int(f.group(1).object());
    py::object times = as_int(f.group(0).object());
    std::vector<std::vector<py::object>> rows;
    for (py::handle line : splitlines(f.group(2).object())) {
        std::vector<py::object> row;
        for (py::handle piece : split(line)) row.push_back(as_float(piece));
        rows.push_back(std::move(row));
    }
    // zip(*rows): as many columns as the shortest row has numbers
    size_t columns = rows.empty() ? 0 : rows.front().size();
    for (const auto& row : rows) columns = std::min(columns, row.size());
    if (columns == 0) index_error();
    kt::put<"load_step_count">(out, loads);
    kt::put<"time_step_count">(out, times);
    for (size_t k = 0; k < columns; ++k) {
        py::object column = new_list(rows.size());
        for (size_t r = 0; r < rows.size(); ++r)
            PyList_SET_ITEM(column.ptr(), static_cast<Py_ssize_t>(r), py::object(rows[r][k]).release().ptr());
        put(out, py::str(k == 0 ? std::string("time") : "load_" + std::to_string(k)), column);
    }
    return out;
}

py::object stepwise_vertical(py::handle cls, Text& vertical, scan::Cells& cells) {
    py::object coordinates = coordinates_step(cls, vertical);
    Lines depths = lines_after_first(pattern_of(cls, Sld::Depths), Sld::Depths, vertical);
    Lines leakages = lines_after_first(pattern_of(cls, Sld::Leakages), Sld::Leakages, vertical);
    Lines drained = lines_after_first(pattern_of(cls, Sld::DrainedLayers), Sld::DrainedLayers, vertical);
    py::object stresses = stresses_step(cls, vertical, cells);
    py::object per_load = time_settlement_step(cls, vertical, cells);
    // The time headers as one list of texts, read for every time; the time data as the text it is.
    py::object time_headers = empty_list();
    Text time_data = Text::of(py::str(""));
    Found t = search(pattern_of(cls, Sld::TimeDependentData), Sld::TimeDependentData, vertical);
    if (t.found()) {
        if (t.native) {
            for (const py::object& h : strs_of(t.text, scan::split_lines(t.native->groups[0]))) append(time_headers, h);
        } else {
            time_headers = splitlines(t.group(0).object());
        }
        time_data = t.group(1);
    }
    py::object per_time = new_dict();
    std::vector<py::object> headers;  // for the scanner's matches
    bool headers_read = false;
    for_each_match(pattern_of(cls, Sld::VerticalDataAtTime), Sld::VerticalDataAtTime, time_data, [&](const Found& m) {
        if (m.native) {
            if (!headers_read) {
                for (py::handle h : time_headers) headers.push_back(py::reinterpret_borrow<py::object>(h));
                headers_read = true;
            }
            py::object time = number(m.native->groups[0]);
            put(per_time, time, table_columns(headers, m.native->groups[1], cells));
            return;
        }
        py::object time = as_float(m.group(0).object());
        py::object entry = new_dict();
        set_item(per_time, time, entry);
        columns_of(entry, time_headers, [&] { return splitlines(m.group(1).object()); });
    });
    // Only now are the lines converted, in this order.
    py::object depth_values = numbers_of(depths);
    py::object leakage_values = numbers_of(leakages);
    py::object drained_values = numbers_of(drained);
    return vertical_dict(coordinates, depth_values, leakage_values, drained_values, stresses, per_load, per_time);
}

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

void bind_output_parser(py::module_& m) {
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

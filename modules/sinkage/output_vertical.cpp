// A vertical's results: read natively when every pattern of the vertical block is the kit's own (the
// tables' columns taken from the scanner's views), else step by step as written, each step searching
// the pattern the class holds when it runs and reading an app pattern's matches with str operations.
#include "output_reading.hpp"

#include <algorithm>
#include <iterator>

namespace kalvos::sinkage::output {

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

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

}  // namespace kalvos::sinkage::output

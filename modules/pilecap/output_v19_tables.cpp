// The version-19 tables: each table block's column names and data rows, split as shlex splits them
// and made into a frame; natively while the class holds the kit's own block pattern and the module's
// shlex is its own.
#include "output_parsers.hpp"

namespace kalvos::pilecap::output {

namespace {

bool own_splitter() {
    PyObject* shlex = module_globals().find(kt::interned<"shlex">());
    return shlex && shlex == g_splitter.module && kt::get<"split">(shlex).ptr() == g_splitter.split;
}

// shlex.split(line, posix=False), the module's global shlex as it is now.
py::object split_fields_of(py::handle line) {
    return call_with<"posix">(kt::get(module_globals().get("shlex"), "split"), line, py::bool_(false));
}

// The tables as a pattern an app put in place of the block pattern finds them, each made as written.
py::object plain_tables(py::handle pattern, py::handle string, py::handle as_pandas) {
    py::dict tables;
    py::object matches = kt::get<"finditer">(pattern)(string);
    for (py::handle found : matches) {
        py::object m = py::reinterpret_borrow<py::object>(found);
        py::list rows;
        for (py::handle line : lines_of(kt::get<"group">(m)("data"))) rows.append(split_fields_of(line));
        py::object columns = lines_of(kt::get<"group">(m)("columns"));
        py::object table = frame_of(rows, columns, as_pandas);
        kt::check(PyObject_SetItem(tables.ptr(), kt::get<"group">(m)("name").ptr(), table.ptr()));
    }
    return tables;
}

}  // namespace

py::object parse_tables(py::handle cls, py::handle string, py::handle as_pandas) {
    py::object pattern = kt::get(cls, "_DATAFRAME_PATTERN");
    if (!kt::same_pattern(pattern, g_own_dataframe)) return plain_tables(pattern, string, as_pandas);
    // The frames' conversion can run app code while the text is read: it stays held here meanwhile.
    const py::object held = py::reinterpret_borrow<py::object>(string);
    const CodeText code = code_text(held);
    std::vector<TableBlock> blocks;
    {
        kt::ReleasedGil nogil;  // `held` keeps the text alive
        blocks = find_table_blocks(code);
    }
    py::dict tables;
    SharedTexts field(code, [&](Span s) { return slice(held, s); });
    auto list_of = [&](const std::vector<Span>& items) {
        py::object list = kt::steal(PyList_New(static_cast<Py_ssize_t>(items.size())));
        for (size_t i = 0; i < items.size(); ++i)
            PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), field(items[i]).release().ptr());
        return list;
    };
    Cells cells;
    Rows rows_of;
    std::vector<Span> name_lines;
    std::vector<Column> columns;
    for (const TableBlock& b : blocks) {
        with_units(code, [&](const auto* t) { split_code_lines(t, b.columns, name_lines); });
        py::object names = list_of(name_lines);
        py::object table;
        // Read for every table: a conversion of the table before may be an app's, and may have changed them.
        const bool native_split = own_splitter();
        if (native_split && typed_frames() && typed_names(names)) {
            const auto width = static_cast<size_t>(PyList_GET_SIZE(names.ptr()));
            bool whole = false;
            try {
                without_gil(b.data, [&] {
                    columns.clear();
                    with_units(code, [&](const auto* t) {
                        whole = split_code_cells(t, b.data, width, cells) && cells.rows() > 0;
                        for (size_t j = 0; whole && j < width; ++j) columns.push_back(read_column(t, cells, j));
                    });
                });
            } catch (const UnclosedQuote& e) {
                kt::raise_value_error(e.what());
            }
            if (whole) table = typed_frame(names, cells, columns, field, as_pandas);
        }
        if (!table) {
            py::object rows, data_frame;
            if (native_split) {
                data_frame = kt::get<"DataFrame">(module_globals().get(kt::interned<"pd">()));
                try {
                    with_units(code, [&](const auto* t) { split_code_rows(t, b.data, rows_of); });
                } catch (const UnclosedQuote& e) {
                    kt::raise_value_error(e.what());
                }
                // pandas takes tuples as rows exactly as lists. A tuple of texts can be part of no cycle, so it
                // leaves the collector's tracking at once, as it would at the first collection it survived: a
                // big table's rows cost the collections nothing.
                const size_t count = rows_of.lines();
                rows = kt::steal(PyList_New(static_cast<Py_ssize_t>(count)));
                for (size_t i = 0; i < count; ++i) {
                    const size_t from = rows_of.starts[i], to = rows_of.starts[i + 1];
                    py::object row = kt::steal(PyTuple_New(static_cast<Py_ssize_t>(to - from)));
                    for (size_t j = from; j < to; ++j)
                        PyTuple_SET_ITEM(row.ptr(), static_cast<Py_ssize_t>(j - from),
                                         field(rows_of.fields[j]).release().ptr());
                    PyObject_GC_UnTrack(row.ptr());
                    PyList_SET_ITEM(rows.ptr(), static_cast<Py_ssize_t>(i), row.release().ptr());
                }
            } else {
                std::vector<Span> lines;
                with_units(code, [&](const auto* t) { split_code_lines(t, b.data, lines); });
                py::list split;
                for (const Span& line : lines) split.append(split_fields_of(slice(held, line)));
                rows = std::move(split);
                data_frame = kt::get<"DataFrame">(module_globals().get(kt::interned<"pd">()));
            }
            py::object frame = call_with<"columns">(data_frame, rows, names);
            py::object convert = module_globals().get(kt::interned<"_to_numeric">());
            PyObject* args[] = {frame.ptr(), convert.ptr()};
            frame = kt::steal(PyObject_VectorcallMethod(kt::interned<"apply">(), args, 2, nullptr));
            table = as_requested(std::move(frame), as_pandas);
        }
        // A table's name is its own: made outside the shared texts, which it would only fill.
        py::object name = slice(held, b.name);
        kt::check(PyDict_SetItem(tables.ptr(), name.ptr(), table.ptr()));
    }
    return tables;
}

py::object v19_results(py::handle self, py::handle as_pandas) {
    return kt::get(self, "_parse_tables")(kt::get(self, "_raw_results"), as_pandas);
}

}  // namespace kalvos::pilecap::output

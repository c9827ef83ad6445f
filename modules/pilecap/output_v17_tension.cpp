// The version-17 tension results: the pile groups and, per table, the frames of each (CPT and) pile
// type. The tables are found natively while the class holds the kit's own table pattern; each table's
// blocks natively while it holds the kit's own block pattern.
#include "output_parsers.hpp"

namespace kalvos::pilecap::output {

namespace {

py::object group(py::handle match, const char* name) { return kt::get(match, "group")(name); }

// Version 17 tension results: pile groups, and per table the frames of each (CPT and) pile type.
class TensionResults {
public:
    explicit TensionResults(py::handle as_pandas) : as_pandas_(py::reinterpret_borrow<py::object>(as_pandas)) {}

    // One pile-group block; `group(name)` gives its groups as texts (the CPT name None when it has none),
    // `make_frame(as_pandas)` its frame.
    template <class Group, class Frame>
    void add(py::dict& table_results, Group&& group, Frame&& make_frame) {
        py::list piles;
        for (py::handle pile : lines_of(group("piles")))
            piles.append(kt::steal(PyNumber_Long(kt::str(pile).ptr())));
        Py_ssize_t index = PyLong_AsSsize_t(kt::steal(PyNumber_Long(group("pile_group").ptr())).ptr());
        if (index == -1 && PyErr_Occurred()) throw py::error_already_set();
        index -= 1;
        Py_ssize_t count = PyList_GET_SIZE(pile_groups_.ptr());
        if (index >= -count && index < count) {
            kt::check(PySequence_SetItem(pile_groups_.ptr(), index, piles.ptr()));
        } else {
            pile_groups_.append(piles);
        }
        py::object frame = make_frame(as_pandas_);
        py::object cpt_name = group("cpt_name");
        py::object cpt_results =
            cpt_name.is_none() ? py::object(table_results) : set_default(table_results, cpt_name, py::dict());
        py::object pile_type_results = set_default(cpt_results, group("pile_type"), py::list());
        if (PyList_CheckExact(pile_type_results.ptr())) kt::check(PyList_Append(pile_type_results.ptr(), frame.ptr()));
        else kt::get<"append">(pile_type_results)(frame);
    }

    void table(py::handle name, py::handle table_results) {
        kt::check(PyDict_SetItem(data_.ptr(), name.ptr(), table_results.ptr()));
    }

    py::object done() { return ordered({{"pile_groups", pile_groups_}, {"data", data_}}); }

private:
    // `results.setdefault(key, fresh)`; a name of a CPT and of a pile type alike can make `results` a
    // list, which has no setdefault.
    static py::object set_default(py::handle results, py::handle key, py::handle fresh) {
        if (!PyDict_CheckExact(results.ptr())) return kt::get<"setdefault">(results)(key, fresh);
        PyObject* found = PyDict_SetDefault(results.ptr(), key.ptr(), fresh.ptr());
        if (!found) throw py::error_already_set();
        return py::reinterpret_borrow<py::object>(found);
    }

    py::object as_pandas_;
    py::list pile_groups_;
    py::dict data_;
};

bool line_feeds_only(py::handle text) {
    if (!PyUnicode_Check(text.ptr())) return false;
    const Py_ssize_t at = PyUnicode_FindChar(text.ptr(), '\r', 0, PyUnicode_GET_LENGTH(text.ptr()), 1);
    if (at == -2) throw py::error_already_set();
    return at == -1;
}

// A block's frame as the readers make it: its lines split at white space, its columns converted.
py::object text_frame(py::handle frame, py::handle columns, py::handle as_pandas) {
    py::list rows;
    for (py::handle line : lines_of(frame)) rows.append(kt::get(line, "split")());
    return frame_of(rows, kt::get(columns, "split")(), as_pandas);
}

// The text the version-17 tables are read from: a str, or the code units of one made once from it
// (at the str's own width).
class TableText {
public:
    // The str from code unit `offset` on.
    explicit TableText(py::object str, size_t offset = 0)
        : str_(std::move(str)), code_(code_text(str_)), offset_(offset) {
        code_.data = static_cast<const char*>(code_.data) + offset * static_cast<size_t>(code_.kind);
        code_.size -= offset;
    }
    TableText(std::vector<char> units, const CodeText& like) : units_(std::move(units)), code_(like) {
        code_.data = units_.data();
        code_.size = units_.size() / static_cast<size_t>(like.kind);
    }

    const CodeText& code() const { return code_; }

    py::object slice(Span s) const {
        if (str_) return output::slice(str_, {s.begin + offset_, s.end + offset_});
        return kt::steal(PyUnicode_FromKindAndData(code_.kind, units_.data() + s.begin * static_cast<size_t>(code_.kind),
                                                   static_cast<Py_ssize_t>(s.end - s.begin)));
    }
    py::object whole() const { return str_ && !offset_ ? str_ : slice({0, code_.size}); }

private:
    py::object str_;
    std::vector<char> units_;
    CodeText code_;
    size_t offset_ = 0;
};

// The code units of `code` with every CR LF and CR a line feed.
template <class Char>
std::vector<char> with_line_feeds(const Char* t, size_t n) {
    std::vector<char> out(n * sizeof(Char));
    auto* o = reinterpret_cast<Char*>(out.data());
    size_t k = 0;
    for (size_t i = 0; i < n; ++i) {
        if (t[i] == '\r') {
            o[k++] = '\n';
            if (i + 1 < n && t[i + 1] == '\n') ++i;
        } else {
            o[k++] = t[i];
        }
    }
    out.resize(k * sizeof(Char));
    return out;
}

// `units` (code units of `size` bytes each) without the spans of `matches`, in place.
void drop_matches(std::vector<char>& units, size_t size, const std::vector<FodMatch>& matches) {
    size_t to = matches.empty() ? units.size() : matches.front().whole.begin * size, from = to;
    for (size_t m = 0; m < matches.size(); ++m) {
        from = matches[m].whole.end * size;
        const size_t next = m + 1 < matches.size() ? matches[m + 1].whole.begin * size : units.size();
        std::memmove(units.data() + to, units.data() + from, next - from);
        to += next - from;
    }
    units.resize(to);
}

// Whether the tables of the text without `matches` are those of the text after the last match: nothing
// kept before it holds a "[", so no table opens there, and the line after it begins a line either way.
template <class Char>
bool tables_after(const Char* t, size_t n, const std::vector<FodMatch>& matches) {
    Char last = '\n';  // an empty text before the last match is a line start
    size_t from = 0;
    for (const FodMatch& m : matches) {
        for (size_t i = from; i < m.whole.begin; ++i) {
            if (t[i] == '[') return false;
            last = t[i];
        }
        from = m.whole.end;
    }
    return last == '\n' || from == n || t[from] == '\n';
}

// `raw` with line feeds for its other line ends and without the parameter sections that `parameters`
// finds in that, as replacing the line ends and then the pattern's matches gives it (for its tables):
// the str itself when neither changes it or when the tables lie after the last section, else code
// units made once.
TableText tension_text(py::object raw, FodPattern parameters) {
    const CodeText code = code_text(raw);
    const bool feeds_only = line_feeds_only(raw);
    std::vector<char> units;
    bool changed = false;
    size_t after = 0;
    {
        kt::ReleasedGil nogil;  // `raw` keeps the text alive
        std::vector<FodMatch> matches;
        if (feeds_only) {
            matches = find_all(parameters, code);
            if (!matches.empty() &&
                with_units(code, [&](const auto* t) { return tables_after(t, code.size, matches); })) {
                after = matches.back().whole.end;
                matches.clear();
            }
            if (!matches.empty()) {
                const char* bytes = static_cast<const char*>(code.data);
                units.assign(bytes, bytes + code.size * static_cast<size_t>(code.kind));
            }
        } else {
            units = with_units(code, [&](const auto* t) { return with_line_feeds(t, code.size); });
            CodeText fed = code;
            fed.data = units.data();
            fed.size = units.size() / static_cast<size_t>(code.kind);
            matches = find_all(parameters, fed);
        }
        changed = !feeds_only || !matches.empty();
        if (changed) drop_matches(units, static_cast<size_t>(code.kind), matches);
    }
    return changed ? TableText(std::move(units), code) : TableText(std::move(raw), after);
}

// A block's frame from typed columns where that is the same frame, else from its texts; `texts` makes
// the names and fields.
template <class Texts>
py::object tension_frame(const TableText& text, Texts& texts, const TensionBlock& b, bool typed,
                         py::handle as_pandas) {
    const CodeText& code = text.code();
    if (typed) {
        std::vector<Span> words = with_units(code, [&](const auto* t) { return split_words(t, b.columns, code.space); });
        py::object names = kt::steal(PyList_New(static_cast<Py_ssize_t>(words.size())));
        for (size_t i = 0; i < words.size(); ++i)
            PyList_SET_ITEM(names.ptr(), static_cast<Py_ssize_t>(i), texts(words[i]).release().ptr());
        if (typed_names(names)) {
            Cells cells;
            std::vector<Column> columns;
            bool whole = false;
            without_gil(b.frame, [&] {  // `text` keeps the text alive
                with_units(code, [&](const auto* t) {
                    whole = split_word_cells(t, b.frame, words.size(), code.space, cells) && cells.rows() > 0;
                    for (size_t j = 0; whole && j < words.size(); ++j) columns.push_back(read_column(t, cells, j));
                });
            });
            if (whole)
                return typed_frame(names, cells, columns, texts, as_pandas);
        }
    }
    return text_frame(text.slice(b.frame), text.slice(b.columns), as_pandas);
}

// One table's blocks as `blocks` (the pattern the class holds now) finds them in its `data` group, each
// added to `table_results` with its frame.
void plain_blocks(TensionResults& out, py::dict& table_results, py::handle blocks, py::handle data) {
    py::object matches = kt::get(blocks, "finditer")(data);
    for (py::handle each : matches) {
        py::object table = py::reinterpret_borrow<py::object>(each);
        out.add(
            table_results, [&](const char* name) { return group(table, name); },
            [&](py::handle frames) { return text_frame(group(table, "frame"), group(table, "columns"), frames); });
    }
}

// The tables of the text as the kit's result-table pattern finds them; each table's blocks as the
// class's block pattern, read for every table, finds them: natively while it is the kit's own.
void native_tables(TensionResults& out, py::handle self, const TableText& text) {
    std::vector<TensionTable> tables;
    {
        kt::ReleasedGil nogil;  // `text` keeps the text alive
        tables = find_tension_tables(text.code());
    }
    SharedTexts texts(text.code(), [&](Span s) { return text.slice(s); });
    for (const TensionTable& t : tables) {
        py::dict table_results;
        py::object blocks = kt::get(self, "_DATA_PATTERN");
        if (!kt::same_pattern(blocks, g_own_data)) {
            plain_blocks(out, table_results, blocks, text.slice(t.data));
        } else {
            for (const TensionBlock& b : t.blocks) {
                // Read for every block: an app's conversion of the frame before may have changed them.
                const bool typed = typed_frames();
                out.add(
                    table_results,
                    [&](std::string_view name) -> py::object {
                        if (name == "cpt_name") return b.has_cpt ? texts(b.cpt_name) : py::none();
                        return name == "pile_type" ? texts(b.pile_type)
                                                   : text.slice(name == "pile_group" ? b.pile_group : b.piles);
                    },
                    [&](py::handle frames) { return tension_frame(text, texts, b, typed, frames); });
            }
        }
        out.table(text.slice(t.name), table_results);
    }
}

}  // namespace

py::object tension_v17_results(py::handle self, py::handle as_pandas) {
    TensionResults out(as_pandas);
    py::object parameters = kt::get(self, "_CALCULATION_PARAMETERS_PATTERN");
    py::object raw = kt::get(self, "_raw_results");
    // The tables' patterns anchor lines after line feeds: other line ends become line feeds first
    // (of a str that holds them natively, once, with the parameter sections left out in the same copy).
    const bool exact = PyUnicode_CheckExact(raw.ptr());
    if (!exact) raw = kt::get(kt::get(raw, "replace")("\r\n", "\n"), "replace")("\r", "\n");
    std::optional<FodPattern> native = exact ? native_of(parameters) : std::nullopt;
    std::optional<TableText> text;
    py::object data_string;
    if (native) {
        text.emplace(tension_text(raw, *native));
    } else {
        if (exact) raw = kt::get(kt::get(raw, "replace")("\r\n", "\n"), "replace")("\r", "\n");
        data_string = remove_all(parameters, raw);
    }
    py::object results = kt::get(self, "_RESULTS_PATTERN");
    // The native reading knows line feeds only; a text still holding a carriage return (only an app's
    // own pattern could leave one) is read by the patterns themselves.
    if (kt::same_pattern(results, g_own_results) && (native || line_feeds_only(data_string))) {
        if (!native) text.emplace(data_string);
        native_tables(out, self, *text);
        return out.done();
    }
    if (native) data_string = text->whole();
    text.reset();
    py::object tables = kt::get(results, "finditer")(data_string);
    for (py::handle found : tables) {
        py::object result = py::reinterpret_borrow<py::object>(found);
        py::dict table_results;
        plain_blocks(out, table_results, kt::get(self, "_DATA_PATTERN"), group(result, "data"));
        out.table(group(result, "name"), table_results);
    }
    return out.done();
}

}  // namespace kalvos::pilecap::output

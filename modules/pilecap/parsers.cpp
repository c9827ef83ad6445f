// The readers of the pile program's output text (.fod): the dispatch on version, calculation kind and
// model type, the dump section, the calculation parameters and the result tables. The class attributes
// are the patterns compiled with `re`, for apps to read; where a parser finds the kit's own pattern
// object the native scanners find what it would find, since `re` retries a lazy section from every
// opening that never closes (minutes on a large output) and backtracks through the version-17 tables
// without end. A pattern an app put in its place is searched as it is. The tables' frames are made from
// columns read natively into arrays, not from frames of texts converted afterwards, for as long as the
// module's pandas and conversion are its own.
#include "pilecap_module.hpp"

#include "kalvos/pilecap/fod_columns.hpp"
#include "kalvos/pilecap/fod_patterns.hpp"
#include "kalvos/pilecap/fod_text.hpp"
#include "kt/app_text.hpp"
#include "kt/buffer.hpp"

#include <bit>
#include <cstring>
#include <optional>
#include <string_view>

namespace kalvos::pilecap {

namespace {

using kt::arg;

const char* const kParameters = "Dict[str, Union[float, bool]]";
const char* const kTables = "Dict[str, Union[pd.DataFrame, Dict[str, Any]]]";


[[noreturn]] void parsing_error(const std::string& message) {
    kt::raise_instance(module_globals().get("ParsingError")(message));
}

// The pattern as the class attribute holds it: its text compiled with its flag.
py::object compile(const FodPatternText& p) {
    py::object re = module_globals().get("re");
    py::str text(p.text.data(), p.text.size());
    switch (p.flag) {
        case ReFlag::None: return kt::get(re, "compile")(text);
        case ReFlag::DotAll: return kt::get(re, "compile")(text, kt::get(re, "DOTALL"));
        case ReFlag::MultiLine: return kt::get(re, "compile")(text, kt::get(re, "MULTILINE"));
    }
    return {};
}

// The kit's own compiled patterns: the native pattern each stands for, by identity.
struct OwnPattern {
    PyObject* object;
    FodPattern pattern;
};
std::vector<OwnPattern>& own_patterns() {
    static std::vector<OwnPattern> patterns;
    return patterns;
}
PyObject* g_own_results = nullptr;    // _PreliminaryTensionParserV17._RESULTS_PATTERN
PyObject* g_own_data = nullptr;       // _PreliminaryTensionParserV17._DATA_PATTERN
PyObject* g_own_dataframe = nullptr;  // _ParserV19._DATAFRAME_PATTERN

// The sequence pattern compiled from its text, kept for the process so that no app object can later
// take its address.
py::object own_pattern(FodPattern pattern) {
    py::object compiled = compile(text_of(pattern));
    own_patterns().push_back({py::object(compiled).release().ptr(), pattern});
    return compiled;
}
PyObject* kept(py::handle compiled) { return py::reinterpret_borrow<py::object>(compiled).release().ptr(); }

// The native pattern that finds what `pattern` finds: one of the kit's own, or one compiled again
// from the same text and flags.
std::optional<FodPattern> native_of(py::handle pattern) {
    for (const OwnPattern& p : own_patterns())
        if (pattern.ptr() == p.object) return p.pattern;
    for (const OwnPattern& p : own_patterns())
        if (kt::same_pattern(pattern, p.object)) return p.pattern;
    return std::nullopt;
}

bool space_char(uint32_t c) { return Py_UNICODE_ISSPACE(static_cast<Py_UCS4>(c)); }
bool digit_char(uint32_t c) { return Py_UNICODE_ISDECIMAL(static_cast<Py_UCS4>(c)) != 0; }

// The text a pattern's search takes, as the interpreter holds it; anything else fails as re fails.
CodeText code_text(py::handle text) {
    kt::require_searchable(text);
    const kt::CodeUnitText units = kt::code_units(text);
    return {units.data, units.kind, units.size, space_char, digit_char};
}

py::object slice(py::handle text, Span span) {
    return kt::steal(PyUnicode_Substring(text.ptr(), static_cast<Py_ssize_t>(span.begin),
                                         static_cast<Py_ssize_t>(span.end)));
}

// A search's outcome either way: spans into the text searched, or an app pattern's match object.
struct Found {
    FodPattern read;  // the pattern whose attribute was searched
    py::object text, match;
    FodMatch spans{};
    bool found = false;

    // The `index`-th named group of the pattern read.
    py::object group(size_t index) const {
        const std::string_view name = text_of(read).groups[index];
        if (match) return kt::get(match, "group")(py::str(name.data(), name.size()));
        return slice(text, spans.groups[index]);
    }
};

// `<owner>.<attribute of pattern>.search(text)`.
Found search(py::handle owner, FodPattern read, py::handle text) {
    const std::string attribute(text_of(read).attribute);
    py::object pattern = kt::get(owner, attribute.c_str());
    Found out{read};
    if (auto native = native_of(pattern)) {
        out.text = py::reinterpret_borrow<py::object>(text);
        const CodeText code = code_text(out.text);
        std::optional<FodMatch> m;
        {
            kt::ReleasedGil nogil;  // `out.text` keeps the text alive
            m = search(*native, code);
        }
        if (m) {
            out.spans = *m;
            out.found = true;
        }
        return out;
    }
    py::object match = kt::get(pattern, "search")(text);
    if (!match.is_none()) {
        out.match = match;
        out.found = true;
    }
    return out;
}

// `<pattern>.sub("", text)`.
py::object remove_all(py::handle pattern, py::handle text) {
    auto native = native_of(pattern);
    if (!native) return kt::get(pattern, "sub")("", text);
    py::object keep = py::reinterpret_borrow<py::object>(text);
    const CodeText code = code_text(keep);
    std::vector<FodMatch> matches;
    {
        kt::ReleasedGil nogil;
        matches = find_all(*native, code);
    }
    py::list pieces;
    size_t from = 0;
    for (const FodMatch& m : matches) {
        pieces.append(slice(keep, {from, m.whole.begin}));
        from = m.whole.end;
    }
    pieces.append(slice(keep, {from, code.size}));
    return kt::steal(PyUnicode_Join(py::str("").ptr(), pieces.ptr()));
}

py::object contents_of(py::handle fod_file) { return kt::get(fod_file, "getvalue")(); }

py::object call_float(py::handle text) { return kt::steal(PyFloat_FromString(text.ptr())); }

py::object lines_of(py::handle text) { return kt::get(text, "splitlines")(); }

// A header's text, without the carriage return that a CR LF file leaves at the end of its line.
py::object header_text(const Found& match, size_t index) {
    py::object value = match.group(index);
    if (!PyUnicode_Check(value.ptr())) return value;
    const Py_ssize_t n = PyUnicode_GET_LENGTH(value.ptr());
    if (n > 0 && PyUnicode_READ_CHAR(value.ptr(), n - 1) == '\r')
        value = kt::steal(PyUnicode_Substring(value.ptr(), 0, n - 1));
    return value;
}

bool is_text(py::handle value, const char* text) { return kt::equals(value, py::str(text)); }

// f"{value}"
py::object formatted(py::handle value) { return kt::steal(PyObject_Format(value.ptr(), nullptr)); }

py::object dispatch(py::handle cls, py::handle fod_file) {
    py::handle object_type(reinterpret_cast<PyObject*>(&PyBaseObject_Type));
    if (!cls.is(created_classes().defining_class("OutputFileParser"))) return kt::get(object_type, "__new__")(cls);
    py::object text = contents_of(fod_file);
    Found version = search(cls, FodPattern::Version, text);
    if (!version.found) parsing_error("Could not extract version number ([VERSION EXTERNALS]) from the output file.");
    Found model = search(cls, FodPattern::Model, text);
    if (!model.found) parsing_error("Could not extract model-type ([MODEL]) from the output file.");
    Found calculation = search(cls, FodPattern::CalculationType, text);
    if (!calculation.found)
        parsing_error("Could not extract calculation-type ([CALCULATIONTYPE]) from the output file.");
    // The texts as they are (an app's file may hold lone surrogates), compared and shown as str.
    py::object major = kt::getitem(kt::get(header_text(version, 0), "split")("."), py::int_(0));
    py::object model_type = model.group(0);
    py::object calculation_type = calculation.group(0);
    const char* parser = nullptr;
    const bool v17 = is_text(major, "17");
    if (v17 || is_text(major, "19")) {
        if (is_text(calculation_type, "1")) parser = v17 ? "_VerificationParserV17" : "_VerificationParserV19";
        else if (is_text(model_type, "0")) parser = v17 ? "_PreliminaryBearingParserV17" : "_PreliminaryBearingParserV19";
        else if (is_text(model_type, "1")) parser = v17 ? "_PreliminaryTensionParserV17" : "_PreliminaryTensionParserV19";
    }
    if (!parser) {
        py::object name = header_text(model, 1);
        py::object message = kt::steal(
            PyUnicode_FromFormat("Parser for model type '%U: %U' is not (yet) implemented for version %U.",
                                 formatted(model_type).ptr(), formatted(name).ptr(), formatted(major).ptr()));
        kt::raise_instance(module_globals().get("ParsingError")(message));
    }
    return kt::get(object_type, "__new__")(module_globals().get(parser));
}

py::object base_init(py::handle self, py::handle fod_file) {
    Found output = search(self, FodPattern::Output, contents_of(fod_file));
    if (!output.found) parsing_error("Could not extract output ([DUMPFILE OUTPUT]) from the output file.");
    kt::set(self, "_raw_results", output.group(0));
    return py::none();
}

py::object to_numeric(py::handle x) {
    try {
        // numpy walks a list by index while converting its items; a list that items shrink crashes it,
        // so it gets a snapshot.
        py::object column = PyList_Check(x.ptr()) ? kt::steal(PySequence_List(x.ptr()))
                                                  : py::reinterpret_borrow<py::object>(x);
        return kt::get(module_globals().get("pd"), "to_numeric")(column);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_Exception)) throw;
        return py::reinterpret_borrow<py::object>(x);
    }
}

// `fn(arg, <keyword>=value)` through vectorcall, with the keyword's names made once: a frame per table
// makes no argument tuple and dict.
template <kt::Literal Keyword>
py::object call_with(py::handle fn, py::handle arg, py::handle value) {
    static PyObject* const names = kt::steal(PyTuple_Pack(1, kt::interned<Keyword>())).release().ptr();  // kept
    PyObject* args[] = {arg.ptr(), value.ptr()};
    return kt::steal(PyObject_Vectorcall(fn.ptr(), args, 1, names));
}

py::object as_requested(py::object frame, py::handle as_pandas) {
    return kt::truthy(as_pandas) ? frame : kt::get<"to_dict">(frame)();
}

py::object frame_of(py::handle rows, py::handle columns, py::handle as_pandas) {
    py::object frame = call_with<"columns">(kt::get(module_globals().get("pd"), "DataFrame"), rows, columns);
    frame = kt::get<"apply">(frame)(module_globals().get("_to_numeric"));
    return as_requested(std::move(frame), as_pandas);
}

// ---------------------------------------------------------------------------------------------
// Frames from typed columns

// pandas, its frame and conversion, and the module's conversion as bound when the module was made.
struct OwnFrames {
    PyObject *pandas = nullptr, *frame = nullptr, *pd_to_numeric = nullptr, *to_numeric = nullptr;
} g_frames;

// While the module's pandas and conversion are those (and pandas' own are its own), a table's frame is
// made from typed columns: numbers read natively, the other columns through the conversion, which is
// what converting a frame of texts column by column gives. A replacement is called as the readers
// call it.
bool typed_frames() {
    PyObject* pd = module_globals().find(kt::interned<"pd">());
    if (!pd || pd != g_frames.pandas || module_globals().find(kt::interned<"_to_numeric">()) != g_frames.to_numeric ||
        !g_frames.frame || !g_frames.pd_to_numeric)
        return false;
    return kt::get<"DataFrame">(pd).ptr() == g_frames.frame && kt::get<"to_numeric">(pd).ptr() == g_frames.pd_to_numeric;
}

// Whether a table of these column names gets a frame from typed columns: a frame holds one column
// per name, and pandas refuses a frame of no columns with rows.
bool typed_names(py::handle names) {
    const Py_ssize_t n = PyList_GET_SIZE(names.ptr());
    if (n == 0) return false;
    py::object distinct = kt::steal(PySet_New(names.ptr()));
    return PySet_GET_SIZE(distinct.ptr()) == n;
}

// numpy's constructors and the dtypes of the columns, kept for the process.
struct Numpy {
    py::object empty, array, int64, float64, object;

    // `fn(a, b)`
    static py::object call(const py::object& fn, py::handle a, py::handle b) {
        PyObject* args[] = {a.ptr(), b.ptr()};
        return kt::steal(PyObject_Vectorcall(fn.ptr(), args, 2, nullptr));
    }
};
const Numpy& numpy() {
    static const Numpy* n = [] {
        py::object np = py::module_::import("numpy");
        py::object dtype = kt::get(np, "dtype");
        return new Numpy{kt::get(np, "empty"), kt::get(np, "array"), dtype("int64"), dtype("float64"), dtype("O")};
    }();
    return *n;
}

py::object typed_array(const Column& c) {
    const bool ints = c.kind == ColumnKind::Int;
    const size_t n = ints ? c.ints.size() : c.floats.size();
    py::object array = Numpy::call(numpy().empty, py::int_(n), ints ? numpy().int64 : numpy().float64);
    {
        kt::BufferView view(array, PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS);
        const bool fits = static_cast<size_t>(view.size()) == n * 8;
        if (!fits) kt::raise_type_error("numpy.empty gave an array of another size");
        if (n) std::memcpy(view.data(), ints ? static_cast<const void*>(c.ints.data()) : c.floats.data(), n * 8);
    }
    return array;
}

// pandas gathers the columns of each dtype of a frame into one block; for dtypes that alternate
// (numbers around a column of names) the gathering is most of what making a small frame costs. Such a
// frame is made of its columns as they are (copy=False; the arrays are its own), which gives the same
// columns, dtypes and values. A frame of one dtype is gathered as before, and so is a table of more
// columns than pandas lets a frame have blocks before it warns about fragmentation.
constexpr size_t kMostBlocks = 100;

// One table's frame from its cells and columns; `text` gives a field's text.
template <class Text>
py::object typed_frame(py::handle names, const Cells& cells, const std::vector<Column>& columns, Text&& text,
                       py::handle as_pandas) {
    py::dict data;
    const size_t rows = cells.rows();
    py::object first_dtype;
    bool one_dtype = true;
    for (size_t j = 0; j < columns.size(); ++j) {
        py::object column, dtype;
        const ColumnKind kind = columns[j].kind;
        if (kind == ColumnKind::Int || kind == ColumnKind::Float) {
            column = typed_array(columns[j]);
            dtype = kind == ColumnKind::Int ? numpy().int64 : numpy().float64;
        } else {
            py::object texts = kt::steal(PyList_New(static_cast<Py_ssize_t>(rows)));
            for (size_t r = 0; r < rows; ++r)
                PyList_SET_ITEM(texts.ptr(), static_cast<Py_ssize_t>(r),
                                text(cells.fields[r * cells.width + j]).release().ptr());
            column = Numpy::call(numpy().array, texts, numpy().object);
            dtype = numpy().object;
            if (kind == ColumnKind::Other) {
                column = to_numeric(column);
                dtype = kt::get<"dtype">(column);
            }
        }
        if (!first_dtype)
            first_dtype = dtype;
        else if (one_dtype)
            one_dtype = kt::equals(dtype, first_dtype);
        kt::check(PyDict_SetItem(data.ptr(), PyList_GET_ITEM(names.ptr(), static_cast<Py_ssize_t>(j)), column.ptr()));
    }
    const bool gather = one_dtype || columns.size() > kMostBlocks;
    py::object frame = call_with<"copy">(g_frames.frame, data, py::bool_(gather));
    return as_requested(std::move(frame), as_pandas);
}

// `work()` on a section of the text, without the GIL when the section is long enough for that to pay
// (the caller keeps the text alive).
template <class Work>
void without_gil(Span section, Work&& work) {
    constexpr size_t kLong = 1 << 16;  // code units
    if (section.end - section.begin < kLong) return work();
    kt::ReleasedGil nogil;
    work();
}

template <class F>
auto with_units(const CodeText& code, F&& f) {
    switch (code.kind) {
        case 1: return f(static_cast<const uint8_t*>(code.data));
        case 2: return f(static_cast<const uint16_t*>(code.data));
        default: return f(static_cast<const uint32_t*>(code.data));
    }
}

// The texts of one reading, each short one made once: tables repeat their column names and many of
// their fields (a few names and values, over and over). A str cannot change, so sharing one is the
// same as making it again. `make(span)` makes a text.
template <class Make>
class SharedTexts {
public:
    SharedTexts(const CodeText& code, Make make) : code_(code), make_(std::move(make)), slots_(kFirst) {}
    ~SharedTexts() {
        for (const Slot& e : slots_) Py_XDECREF(e.str);
    }
    SharedTexts(const SharedTexts&) = delete;
    SharedTexts& operator=(const SharedTexts&) = delete;

    py::object operator()(Span s) {
        const size_t bytes = (s.end - s.begin) * static_cast<size_t>(code_.kind);
        if (bytes == 0 || bytes > sizeof(Slot::units)) return make_(s);
        Slot key;
        load(static_cast<const char*>(code_.data) + s.begin * static_cast<size_t>(code_.kind), bytes, key.units);
        key.bytes = bytes;
        Slot* e = find(key);
        if (e->str) return py::reinterpret_borrow<py::object>(e->str);
        py::object made = make_(s);
        if (used_ + 1 > slots_.size() / 2) {
            if (slots_.size() >= kMost) return made;
            grow();
            e = find(key);
        }
        *e = key;
        e->str = made.inc_ref().ptr();
        ++used_;
        return made;
    }

private:
    static constexpr size_t kFirst = 64, kMost = 1 << 13;
    struct Slot {
        uint64_t units[2] = {0, 0};  // the text's code units, zero after them
        size_t bytes = 0;
        PyObject* str = nullptr;
    };

    // The `n` bytes (at most 16) at `p` as two words, zero after them. Fixed-size loads that lie
    // inside the bytes: a copy of variable length is a call, and reading its words back right after
    // it stalls on every lookup.
    static void load(const char* p, size_t n, uint64_t (&w)[2]) {
        static_assert(std::endian::native == std::endian::little, "the words are read little-endian");
        auto word = [](const char* at) {
            uint64_t v;
            std::memcpy(&v, at, 8);
            return v;
        };
        auto half = [](const char* at) {
            uint32_t v;
            std::memcpy(&v, at, 4);
            return uint64_t{v};
        };
        if (n >= 8) {
            w[0] = word(p);
            w[1] = n > 8 ? word(p + n - 8) >> (8 * (16 - n)) : 0;  // the last n - 8 bytes
        } else if (n >= 4) {
            w[0] = half(p) | (half(p + n - 4) >> (8 * (8 - n))) << 32;
            w[1] = 0;
        } else {
            w[0] = w[1] = 0;
            for (size_t k = 0; k < n; ++k) w[0] |= uint64_t{static_cast<unsigned char>(p[k])} << (8 * k);
        }
    }

    // Every bit of `h` reaches every bit of the result (a 64-bit finaliser).
    static uint64_t mix(uint64_t h) {
        h = (h ^ (h >> 33)) * 0xff51afd7ed558ccdULL;
        h = (h ^ (h >> 33)) * 0xc4ceb9fe1a85ec53ULL;
        return h ^ (h >> 33);
    }

    // The slot of these units, or the empty one where they go.
    Slot* find(const Slot& key) {
        const size_t mask = slots_.size() - 1;
        for (size_t i = mix(key.units[0] ^ mix(key.units[1] + key.bytes)) & mask;; i = (i + 1) & mask) {
            Slot& e = slots_[i];
            if (!e.str || (e.units[0] == key.units[0] && e.units[1] == key.units[1] && e.bytes == key.bytes))
                return &e;
        }
    }

    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        for (const Slot& e : old)
            if (e.str) *find(e) = e;
    }

    const CodeText& code_;
    Make make_;
    std::vector<Slot> slots_;
    size_t used_ = 0;
};

// shlex and its split as the module imported them: while the module's global is that module and its
// split that function, a data line's fields are split natively, as shlex splits them.
struct OwnSplitter {
    PyObject *module = nullptr, *split = nullptr;
} g_splitter;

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
    kt::put(d, "IsKsi3Used", py::bool_(eq(v[4], py::str("1"))));
    return d;
}

py::object tension_parameters(py::handle self) {
    Found found = search(self, FodPattern::TensionParameters, kt::get(self, "_raw_results"));
    if (!found.found)
        parsing_error("Could not extract calculation parameters ([CALCULATION PARAMETERS TENSION PILES]) from the "
                      "output file.");
    py::dict d;
    for (py::handle line : lines_of(found.group(0))) {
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
    for (const py::object& line : lines) pairs.push_back(unpack(kt::get(line, "split")(" = "), 2));
    py::dict d;
    for (size_t i = 0; i < 5; ++i) {
        py::object value = i < 4 ? call_float(pairs[i][1]) : py::object(py::bool_(eq(pairs[i][1], py::str("1"))));
        kt::check(PyDict_SetItem(d.ptr(), pairs[i][0].ptr(), value.ptr()));
    }
    return d;
}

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
        if (str_) return kalvos::pilecap::slice(str_, {s.begin + offset_, s.end + offset_});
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
    created_classes().bind(m, b.qualname().c_str(), cls);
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

void bind_parsers(py::module_& m) {
    py::object base = bind_base(m);
    py::object convert = kt::make_function({kModule, "_to_numeric", {arg("x").ann("Any")}, to_numeric, "Any"});
    m.attr("_to_numeric") = convert;
    py::object pandas = module_globals().get("pd");
    // A stand-in for pandas may lack either: its frames are then always made as the readers make them.
    auto member = [&](const char* name) -> PyObject* {
        return kt::get_optional(pandas, name).release().ptr();  // kept for the process; null when absent
    };
    g_frames = {kept(pandas), member("DataFrame"), member("to_numeric"), kept(convert)};

    py::object shlex = module_globals().get("shlex");
    g_splitter = {kept(shlex), kept(kt::get(shlex, "split"))};

    kt::ClassBuilder v19(kModule, "_ParserV19");
    py::object dataframe = compile(kTableBlockPattern);
    g_own_dataframe = kept(dataframe);
    v19.doc(" Automatic parsing of pandas data frames for v19. ")
        .attr("_DATAFRAME_PATTERN", dataframe)
        .class_method("_parse_tables",
                      {arg("cls"), arg("string").ann("str"), arg("as_pandas", py::bool_(true)).ann("bool")},
                      parse_tables, {kTables});
    py::object mixin = finish(m, v19, py::tuple());

    kt::ClassBuilder bearing17(kModule, "_PreliminaryBearingParserV17");
    bearing17.attr("_CALCULATION_PARAMETERS_PATTERN", own_pattern(FodPattern::BearingParameters));
    parameters_property(bearing17, bearing_v17_parameters);
    results_method(bearing17, [](py::handle, py::handle) -> py::object {
        not_implemented("'results' for parser of model type 'Bearing Piles', calculation type 'Preliminary "
                        "Design'is not (yet) implemented for version v17.");
    });
    finish(m, bearing17, kt::bases(base));

    kt::ClassBuilder tension17(kModule, "_PreliminaryTensionParserV17");
    py::object data_compiled = compile(kTensionBlockPattern);
    py::object results_compiled = compile(kTensionTablesPattern);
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
    verification19.attr("_CALCULATION_PARAMETERS_PATTERN", own_pattern(FodPattern::VerificationParameters));
    parameters_property(verification19, verification_parameters);
    results_method(verification19, v19_results);
    finish(m, verification19, kt::bases(base, mixin));
}

}  // namespace kalvos::pilecap

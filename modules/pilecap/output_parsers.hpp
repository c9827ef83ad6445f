// The pile output parser's parts, one file each: the patterns and their searches (output_patterns),
// the tables' frames (output_frames), the version-19 tables (output_v19_tables), the version-17 tension
// results (output_v17_tension); parsers.cpp binds the classes.
#pragma once

#include "pilecap_module.hpp"

#include "kalvos/pilecap/fod_columns.hpp"
#include "kalvos/pilecap/fod_patterns.hpp"
#include "kalvos/pilecap/fod_text.hpp"

#include <bit>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace kalvos::pilecap::output {

// ---------------------------------------------------------------------------------------------
// Patterns

// The pattern as the class attribute holds it: its text compiled with its flag.
py::object compile(const FodPatternText& p);
// The sequence pattern compiled from its text, kept for the process so that no app object can later
// take its address; its searches are native.
py::object own_pattern(FodPattern pattern);
// A new reference to `object`, kept for the process.
PyObject* kept(py::handle object);
// The native pattern that finds what `pattern` finds: one of the kit's own, or one compiled again
// from the same text and flags.
std::optional<FodPattern> native_of(py::handle pattern);

// The block and table patterns the class attributes were made with, kept for the process.
inline PyObject* g_own_results = nullptr;    // _PreliminaryTensionParserV17._RESULTS_PATTERN
inline PyObject* g_own_data = nullptr;       // _PreliminaryTensionParserV17._DATA_PATTERN
inline PyObject* g_own_dataframe = nullptr;  // _ParserV19._DATAFRAME_PATTERN

// The text a pattern's search takes, as the interpreter holds it; anything else fails as re fails.
CodeText code_text(py::handle text);
py::object slice(py::handle text, Span span);
py::object lines_of(py::handle text);  // text.splitlines()

// A search's outcome either way: spans into the text searched, or an app pattern's match object.
struct Found {
    FodPattern read;  // the pattern whose attribute was searched
    py::object text, match;
    FodMatch spans{};
    bool found = false;

    // The `index`-th named group of the pattern read.
    py::object group(size_t index) const;
};

// `<owner>.<attribute of pattern>.search(text)`.
Found search(py::handle owner, FodPattern read, py::handle text);
// `<pattern>.sub("", text)`.
py::object remove_all(py::handle pattern, py::handle text);

// ---------------------------------------------------------------------------------------------
// Frames

py::object to_numeric(py::handle x);  // the module's _to_numeric

// `fn(arg, <keyword>=value)` through vectorcall, with the keyword's names made once: a frame per table
// makes no argument tuple and dict.
template <kt::Literal Keyword>
py::object call_with(py::handle fn, py::handle arg, py::handle value) {
    static PyObject* const names = kt::steal(PyTuple_Pack(1, kt::interned<Keyword>())).release().ptr();  // kept
    PyObject* args[] = {arg.ptr(), value.ptr()};
    return kt::steal(PyObject_Vectorcall(fn.ptr(), args, 1, names));
}

py::object as_requested(py::object frame, py::handle as_pandas);
// A frame of rows of texts, each column converted.
py::object frame_of(py::handle rows, py::handle columns, py::handle as_pandas);

// pandas, its frame and conversion, and the module's conversion as bound when the module was made.
struct OwnFrames {
    PyObject *pandas = nullptr, *frame = nullptr, *pd_to_numeric = nullptr, *to_numeric = nullptr;
};
inline OwnFrames g_frames;
// Whether a table's frame is made from typed columns: while the module's pandas and conversion are
// those (read for every table, since a conversion may be an app's).
bool typed_frames();
// Whether a table of these column names gets a frame from typed columns: a frame holds one column
// per name, and pandas refuses a frame of no columns with rows.
bool typed_names(py::handle names);

// numpy's constructors and the dtypes of the columns, kept for the process.
struct Numpy {
    py::object empty, array, int64, float64, object;

    // `fn(a, b)`
    static py::object call(const py::object& fn, py::handle a, py::handle b) {
        PyObject* args[] = {a.ptr(), b.ptr()};
        return kt::steal(PyObject_Vectorcall(fn.ptr(), args, 2, nullptr));
    }
};
const Numpy& numpy();
py::object typed_array(const Column& c);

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

// ---------------------------------------------------------------------------------------------
// The readers

// shlex and its split as the module imported them: while the module's global is that module and its
// split that function, a data line's fields are split natively, as shlex splits them.
struct OwnSplitter {
    PyObject *module = nullptr, *split = nullptr;
};
inline OwnSplitter g_splitter;

py::object parse_tables(py::handle cls, py::handle string, py::handle as_pandas);  // _ParserV19._parse_tables
py::object v19_results(py::handle self, py::handle as_pandas);
py::object tension_v17_results(py::handle self, py::handle as_pandas);

}  // namespace kalvos::pilecap::output

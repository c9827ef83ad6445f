// JSON text to and from Python values, following the json module's default behaviour.
#include "kt/json.hpp"

#include <algorithm>

#include "kt/capi.hpp"
#include "kt/globals.hpp"
#include "kt/names.hpp"
#include "kt/ops.hpp"
#include "kt/recursion.hpp"

#include "kalvos/interruption.hpp"
#include "kalvos/json/lexer.hpp"
#include "kalvos/text/parse_number.hpp"
#include "kalvos/text/utf8.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <vector>

namespace kt {

namespace {

// ---- encoding ----------------------------------------------------------------------------------

// json's C encoder as json.dumps runs it (with default= when a fallback is given): exact builtins
// are read natively, everything else as the encoder reads it. A str, int or float subclass is its
// base value (float and int written by their base's repr), a list or tuple subclass the list its
// iteration gives, a dict subclass (with a fallback) the pairs its items() gives, as listed, repeats
// and all, and "{}" without a call when its stored size is 0. Everything else goes to the fallback,
// or is refused as JSONEncoder.default refuses it.
class Encoder {
public:
    explicit Encoder(bool sort_keys, const JsonSink* sink = nullptr, JsonDefault* with = nullptr)
        : sort_keys_(sort_keys), sink_(sink), with_(with) {}
    std::string out;

    // With a sink, the text written so far goes to it once it holds a piece's worth (not while a
    // key's text is being kept). A long writing lets signal handlers run between pieces, as the
    // walk lets app code run anyway.
    // Into a string, the walk of exact builtins runs no Python code at all: it asks whether to stop
    // (Ctrl-C) each time the text has grown by a stretch.
    void spill() {
        if (sink_ && !holding_ && out.size() >= kPiece) {
            (*sink_)(out);
            out.clear();
            pace_();
        } else if (!sink_) {
            pace_.at(out.size());
        }
    }

    // JSONEncoder.encode(o): a str (by isinstance, which asks __class__) is written as a string,
    // anything else through the walk.
    void document(PyObject* o) {
        if (!PyUnicode_Check(o) && !PyDict_CheckExact(o) && !PyList_CheckExact(o) && !PyTuple_CheckExact(o) &&
            !PyLong_CheckExact(o) && !PyFloat_CheckExact(o) && o != Py_None &&
            kt::check(PyObject_IsInstance(o, reinterpret_cast<PyObject*>(&PyUnicode_Type)))) {
            PyErr_Format(PyExc_TypeError, "first argument must be a string, not %.80s", Py_TYPE(o)->tp_name);
            throw py::error_already_set();
        }
        value(o);
    }

    void value(PyObject* o) {
        if (o == Py_None) {
            out += "null";
        } else if (o == Py_True) {
            out += "true";
        } else if (o == Py_False) {
            out += "false";
        } else if (PyUnicode_Check(o)) {
            string(o);
        } else if (PyLong_Check(o)) {
            integer(o);
        } else if (PyFloat_Check(o)) {
            floating(PyFloat_AS_DOUBLE(o));
        } else if (PyList_Check(o) || PyTuple_Check(o)) {
            recursing([&] { array(o); });
        } else if (PyDict_Check(o)) {
            recursing([&] { object(o); });
        } else {
            fallback(o);
        }
        spill();
    }

    // An int (a bool too) or a float as a number, whatever its type's own text form.
    void number(PyObject* o) {
        if (PyFloat_Check(o)) floating(PyFloat_AS_DOUBLE(o));
        else integer(o);
    }

private:
    static constexpr std::size_t kPiece = 1 << 20;
    bool sort_keys_;
    const JsonSink* sink_;
    JsonDefault* with_;
    bool holding_ = false;
    kalvos::interruption::Pacer pace_;
    // What is being written, innermost last, for the circular-reference check: searched as it stands
    // while the path is short, through a set once it is long.
    static constexpr std::size_t kShortPath = 32;
    std::vector<PyObject*> path_;
    std::unordered_set<PyObject*> deep_;

    void mark(PyObject* o) {
        const bool seen = path_.size() <= kShortPath ? std::find(path_.begin(), path_.end(), o) != path_.end()
                                                     : deep_.count(o) > 0;
        if (seen) throw py::value_error("Circular reference detected");
        path_.push_back(o);
        if (path_.size() == kShortPath + 1) deep_.insert(path_.begin(), path_.end());
        else if (path_.size() > kShortPath + 1) deep_.insert(o);
    }
    // The innermost mark goes (marks are taken and left in nested order).
    void unmark() {
        if (!deep_.empty()) deep_.erase(path_.back());
        path_.pop_back();
        if (path_.size() <= kShortPath) deep_.clear();
    }

    template <typename F>
    void recursing(F&& body) {
        kt::RecursionGuard guard(" while encoding a JSON object");
        body();
    }

    // json's default(o): `o` stays marked while what the fallback gave for it is written.
    void fallback(PyObject* o) {
        mark(o);
        if (!with_ || !with_->fallback) refuse(o);
        py::object given = with_->fallback(o);
        recursing([&] { value(given.ptr()); });
        unmark();
    }

    // JSONEncoder.default: "Object of type {o.__class__.__name__} is not JSON serializable".
    [[noreturn]] static void refuse(PyObject* o) {
        py::object name = kt::get(kt::get(o, "__class__"), "__name__");
        py::object text = kt::steal(PyObject_Format(name.ptr(), nullptr));
        kt::raise_instance(kt::steal(PyObject_CallOneArg(
            PyExc_TypeError, kt::steal(PyUnicode_FromFormat("Object of type %U is not JSON serializable", text.ptr())).ptr())));
    }

    void integer(PyObject* o) {
        int overflow = 0;
        long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
        if (!overflow && !(v == -1 && PyErr_Occurred())) {
            char buf[24];
            auto r = std::to_chars(buf, buf + sizeof buf, v);
            out.append(buf, r.ptr);
            return;
        }
        PyErr_Clear();
        py::object text = kt::steal(PyLong_Type.tp_repr(o));  // int.__repr__, as json does
        const char* digits = PyUnicode_AsUTF8(text.ptr());
        if (!digits) throw py::error_already_set();
        out += digits;
    }

    void floating(double d) {
        if (std::isnan(d)) {
            out += "NaN";
        } else if (std::isinf(d)) {
            out += d > 0 ? "Infinity" : "-Infinity";
        } else {
            // float.__repr__, remembered by value once a document has written many floats: a model
            // repeats few values many times.
            if (!reprs_ && ++floats_ > kFloatsUnremembered) reprs_ = std::make_unique<Repr[]>(kReprs);
            if (!reprs_) {
                out += repr_of(d).get();
                return;
            }
            std::uint64_t bits;
            std::memcpy(&bits, &d, sizeof bits);
            Repr& known = reprs_[(bits ^ (bits >> 29) ^ (bits >> 47)) % kReprs];
            if (known.size == 0 || known.bits != bits) {
                auto text = repr_of(d);
                const std::size_t size = std::strlen(text.get());
                if (size > sizeof known.text) {
                    out.append(text.get(), size);
                    return;
                }
                std::memcpy(known.text, text.get(), size);
                known.bits = bits;
                known.size = static_cast<unsigned char>(size);
            }
            out.append(known.text, known.size);
        }
    }

    static std::unique_ptr<char, void (*)(void*)> repr_of(double d) {
        char* text = PyOS_double_to_string(d, 'r', 0, Py_DTSF_ADD_DOT_0, nullptr);
        if (!text) throw py::error_already_set();
        return {text, PyMem_Free};
    }

    struct Repr {
        std::uint64_t bits = 0;
        unsigned char size = 0;  // 0: empty
        char text[31];
    };
    static constexpr std::size_t kReprs = 1021;
    static constexpr std::size_t kFloatsUnremembered = 256;
    std::size_t floats_ = 0;
    std::unique_ptr<Repr[]> reprs_;

    void string(PyObject* o) {
        static constexpr char kHex[] = "0123456789abcdef";
        Py_ssize_t n = PyUnicode_GET_LENGTH(o);
        int kind = PyUnicode_KIND(o);
        const void* data = PyUnicode_DATA(o);
        // One reservation with some room after it: a long text (the base64 of a file) grows the
        // output once instead of being copied at each doubling, and the few members after it fit.
        // (With a sink the text leaves in pieces, so a piece's worth is room enough.)
        const std::size_t wanted = sink_ ? std::min<std::size_t>(static_cast<std::size_t>(n), kPiece) : static_cast<std::size_t>(n);
        const std::size_t room = out.size() + wanted + wanted / 16 + 64;
        if (out.capacity() < room) out.reserve(std::max(room, out.capacity() * 2));
        out += '"';
        auto u4 = [&](unsigned c) {
            out += "\\u";
            out += kHex[(c >> 12) & 0xF];
            out += kHex[(c >> 8) & 0xF];
            out += kHex[(c >> 4) & 0xF];
            out += kHex[c & 0xF];
        };
        for (Py_ssize_t i = 0; i < n; ++i) {
            if (kind == PyUnicode_1BYTE_KIND) {
                // Runs of printable ASCII other than the two escaped ones are copied whole.
                const auto* text = static_cast<const unsigned char*>(data);
                Py_ssize_t end = i;
                while (end < n && text[end] >= 0x20 && text[end] < 0x7F && text[end] != '"' && text[end] != '\\') ++end;
                for (Py_ssize_t from = i; from < end;) {
                    const Py_ssize_t upto = sink_ ? std::min<Py_ssize_t>(end, from + static_cast<Py_ssize_t>(kPiece)) : end;
                    out.append(reinterpret_cast<const char*>(text + from), static_cast<std::size_t>(upto - from));
                    spill();
                    from = upto;
                }
                if (end == n) break;
                i = end;
            } else if ((i & 0xFFFF) == 0) {
                spill();
            }
            Py_UCS4 c = PyUnicode_READ(kind, data, i);
            switch (c) {
                case '"': out += "\\\""; continue;
                case '\\': out += "\\\\"; continue;
                case '\n': out += "\\n"; continue;
                case '\r': out += "\\r"; continue;
                case '\t': out += "\\t"; continue;
                case '\b': out += "\\b"; continue;
                case '\f': out += "\\f"; continue;
                default: break;
            }
            if (c >= 0x20 && c < 0x7F) {
                out += static_cast<char>(c);
            } else if (c < 0x10000) {
                u4(c);
            } else {
                c -= 0x10000;
                u4(0xD800 | (c >> 10));
                u4(0xDC00 | (c & 0x3FF));
            }
        }
        out += '"';
    }

    // A list or tuple: an exact one as it stands (its size read again for every item, since writing
    // an item can run app code that changes it), a subclass as the list its iteration gives.
    void array(PyObject* o) {
        py::object seq = kt::steal(PySequence_Fast(o, "_iterencode_list needs a sequence"));
        if (PySequence_Fast_GET_SIZE(seq.ptr()) == 0) {
            out += "[]";
            return;
        }
        mark(o);
        out += '[';
        for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(seq.ptr()); ++i) {
            py::object item = py::reinterpret_borrow<py::object>(PySequence_Fast_GET_ITEM(seq.ptr(), i));
            if (i) out += ", ";
            value(item.ptr());
        }
        out += ']';
        unmark();
    }

    // A key's text: a str as written, a float, bool, None or int as json names them.
    void key(PyObject* k) {
        if (PyUnicode_Check(k)) {
            string(k);
            return;
        }
        out += '"';
        if (PyFloat_Check(k)) {
            floating(PyFloat_AS_DOUBLE(k));
        } else if (k == Py_True) {
            out += "true";
        } else if (k == Py_False) {
            out += "false";
        } else if (k == Py_None) {
            out += "null";
        } else if (PyLong_Check(k)) {
            integer(k);
        } else {
            PyErr_Format(PyExc_TypeError, "keys must be str, int, float, bool or None, not %.100s", Py_TYPE(k)->tp_name);
            throw py::error_already_set();
        }
        out += '"';
    }

    // Whether a key can be written as another key of the same object is: two distinct exact texts
    // are written alike only through surrogates ("\U0001f600" and "\ud83d\ude00"), anything else
    // (1 and "1", a str subclass with its own __eq__) may be.
    static bool may_write_alike(PyObject* k) {
        if (!PyUnicode_CheckExact(k)) return true;
        const int kind = PyUnicode_KIND(k);
        if (kind == PyUnicode_1BYTE_KIND) return false;
        const void* data = PyUnicode_DATA(k);
        for (Py_ssize_t i = 0, n = PyUnicode_GET_LENGTH(k); i < n; ++i) {
            Py_UCS4 c = PyUnicode_READ(kind, data, i);
            if (c >= 0xD800 && c <= 0xDFFF) return true;
        }
        return false;
    }

    // A dict as json's encoder reads it: before 3.12, and always when sorted or not an exact dict,
    // as the list of pairs taken at the start (items() for anything but an exact dict, each checked
    // to be a 2-tuple as it is reached), sorted as that list is (pairs compared, not keys); an exact
    // dict from 3.12 on as it stands. The pairs of an exact dict are held here rather than made.
    // Without a fallback a mapping subclass is read as dict(o.items()) reads it (any 2-item sequence
    // a pair, a repeated key in its first place with its last value), whatever its stored size.
    void object(PyObject* o) {
        const bool exact = PyDict_CheckExact(o);
        py::object merged;
        if (!exact && !with_) {
            py::object items = kt::steal(PyMapping_Items(o));
            merged = kt::steal(PyDict_New());
            kt::check(PyDict_MergeFromSeq2(merged.ptr(), items.ptr(), 1));
        }
        PyObject* source = merged ? merged.ptr() : o;
        const Py_ssize_t stored = reinterpret_cast<PyDictObject*>(source)->ma_used;  // not len(): json reads it so
        if (stored == 0) {
            out += "{}";
            return;
        }
        std::vector<std::string> keys;
        bool keep = false;  // the keys' texts, to tell whether two are written alike
        mark(o);
        out += '{';
        if (PyDict_CheckExact(source) && !sort_keys_) {
            if (PY_VERSION_HEX >= 0x030C0000) {
                PyObject *k, *v;
                Py_ssize_t pos = 0;
                for (bool first = true; PyDict_Next(source, &pos, &k, &v); first = false) {
                    // App code run by a value may add keys: one that could be written alike counts
                    // as written alike, its predecessors' texts being gone.
                    if (with_ && may_write_alike(k)) with_->keys_alike = true;
                    member(k, v, first, nullptr);
                }
            } else {
                std::vector<py::object> held;  // key, value, key, value, ...
                held.reserve(2 * static_cast<std::size_t>(stored));
                PyObject *k, *v;
                Py_ssize_t pos = 0;
                while (PyDict_Next(source, &pos, &k, &v)) {
                    keep = keep || (with_ && !with_->keys_alike && may_write_alike(k));
                    held.push_back(py::reinterpret_borrow<py::object>(k));
                    held.push_back(py::reinterpret_borrow<py::object>(v));
                }
                for (std::size_t i = 0; i < held.size(); i += 2)
                    member(held[i].ptr(), held[i + 1].ptr(), i == 0, keep ? &keys : nullptr);
            }
        } else {
            py::object items = kt::steal(PyMapping_Items(source));
            if (sort_keys_) kt::check(PyList_Sort(items.ptr()));
            keep = with_ && !with_->keys_alike;
            for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.ptr()); ++i) {
                py::object item = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(items.ptr(), i));
                if (!PyTuple_Check(item.ptr()) || PyTuple_GET_SIZE(item.ptr()) != 2) throw py::value_error("items must return 2-tuples");
                member(PyTuple_GET_ITEM(item.ptr(), 0), PyTuple_GET_ITEM(item.ptr(), 1), i == 0, keep ? &keys : nullptr);
            }
        }
        out += '}';
        unmark();
        if (keep && keys.size() > 1) {
            std::sort(keys.begin(), keys.end());
            if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) with_->keys_alike = true;
        }
    }

    // One member, its key's text kept in `kept` when given.
    void member(PyObject* k, PyObject* v, bool first, std::vector<std::string>* kept) {
        py::object hold_k = py::reinterpret_borrow<py::object>(k), hold_v = py::reinterpret_borrow<py::object>(v);
        if (!first) out += ", ";
        const std::size_t start = out.size();
        holding_ = kept != nullptr;
        key(k);
        holding_ = false;
        if (kept) kept->emplace_back(out, start, out.size() - start);
        out += ": ";
        value(v);
    }
};

// ---- decoding ----------------------------------------------------------------------------------

// The codec json.loads reads bytes with (json.detect_encoding): a byte-order mark, else the zero
// bytes that ASCII first characters leave in UTF-16 and UTF-32.
const char* detect_encoding(std::string_view b) {
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
    if (b.starts_with(std::string_view("\x00\x00\xFE\xFF", 4)) || b.starts_with(std::string_view("\xFF\xFE\x00\x00", 4)))
        return "utf-32";
    if (b.starts_with("\xFE\xFF") || b.starts_with("\xFF\xFE")) return "utf-16";
    if (b.starts_with("\xEF\xBB\xBF")) return "utf-8-sig";
    if (b.size() >= 4) {
        if (!at(0)) return at(1) ? "utf-16-be" : "utf-32-be";
        if (!at(1)) return at(2) || at(3) ? "utf-16-le" : "utf-32-le";
    } else if (b.size() == 2) {
        if (!at(0)) return "utf-16-be";
        if (!at(1)) return "utf-16-le";
    }
    return "utf-8";
}

// A string's text as the lexer hands it over: decoded straight from the document while it holds
// no escape, gathered into a buffer from the first escape on.
struct StringText {
    const char* start = nullptr;  // the unescaped run so far, in the document
    std::size_t length = 0;
    bool escaped = false;
    std::string buf;

    void bytes(std::string_view run) {
        if (escaped) {
            buf.append(run);
            return;
        }
        if (!start) start = run.data();
        length += run.size();
    }
    void code_point(std::uint32_t c) {
        if (!escaped) {
            escaped = true;
            if (length) buf.assign(start, length);
        }
        kalvos::text::append_utf8(buf, c);
    }
    std::string_view text() const { return escaped ? std::string_view(buf) : std::string_view(start ? start : "", length); }
};

class Decoder {
public:
    // `bytes` decoded as json.loads decodes bytes; the lexer reads UTF-8, so other encodings are
    // converted first (the bytes stay the caller's, alive while the decoder is).
    explicit Decoder(std::string_view bytes) : s_(utf8_of(bytes)), in_(s_) {}

    py::object document() {
        kalvos::json::skip_blanks(in_);
        py::object v = value();
        kalvos::json::skip_blanks(in_);
        if (in_.offset() != s_.size()) fail("Extra data");
        return v;
    }

private:
    py::object doc_;   // the text, when made to convert the bytes
    py::object utf8_;  // the converted bytes s_ points into
    std::string_view s_;  // UTF-8
    kalvos::json::TextSource in_;
    kalvos::interruption::Pacer pace_;

    std::string_view utf8_of(std::string_view bytes) {
        const char* encoding = detect_encoding(bytes);
        std::string_view utf8 = bytes;
        bool is_utf8 = std::string_view(encoding).starts_with("utf-8");
        if (is_utf8 && encoding[5] == '-') utf8.remove_prefix(3);  // utf-8-sig: the mark is no text
        if (is_utf8 && kalvos::text::valid_utf8(utf8, true)) return utf8;
        // The codec raises the error json.loads would raise, or gives the text to convert.
        doc_ = kt::steal(PyUnicode_Decode(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), encoding, "surrogatepass"));
        utf8_ = kt::steal(PyUnicode_AsEncodedString(doc_.ptr(), "utf-8", "surrogatepass"));
        char* data = nullptr;
        Py_ssize_t size = 0;
        kt::check(PyBytes_AsStringAndSize(utf8_.ptr(), &data, &size));
        return std::string_view(data, static_cast<std::size_t>(size));
    }

    // JSONDecodeError(msg, text, position), the position counted in characters as json counts it.
    [[noreturn]] void fail(const char* msg, std::size_t at) {
        static kt::Namespace json("json");
        if (!doc_) doc_ = kt::steal(PyUnicode_DecodeUTF8(s_.data(), static_cast<Py_ssize_t>(s_.size()), "surrogatepass"));
        Py_ssize_t chars = 0;
        for (std::size_t i = 0; i < at && i < s_.size(); ++i)
            if ((static_cast<unsigned char>(s_[i]) & 0xC0) != 0x80) ++chars;
        py::object cls = json.get("JSONDecodeError");
        py::object err = cls(py::str(msg), doc_, py::int_(chars));
        PyErr_SetObject(cls.ptr(), err.ptr());
        throw py::error_already_set();
    }
    [[noreturn]] void fail(const char* msg) { fail(msg, in_.offset()); }

    // At a comma: the json module of 3.13 and later names a comma before the closing bracket at the
    // comma; earlier ones say what they expected after it, which the step after the comma does.
    void trailing_comma(int closing, const char* msg) {
#if PY_VERSION_HEX >= 0x030D0000
        const std::size_t comma = in_.offset();
        in_.skip();
        if (peek_after_blanks() == closing) fail(msg, comma);
        in_.seek(comma);
#else
        (void)closing;
        (void)msg;
#endif
    }

    int peek_after_blanks() {
        kalvos::json::skip_blanks(in_);
        return in_.peek();
    }

    bool literal(std::string_view word) {
        if (!in_.starts_with(word)) return false;
        in_.seek(in_.offset() + word.size());
        return true;
    }

    // Building the values runs no Python code: the reading asks whether to stop (Ctrl-C) each time
    // it has gone a stretch further.
    py::object value() {
        pace_.at(in_.offset());
        int c = in_.peek();
        switch (c) {
            case '{': return nested(" while decoding a JSON object from a unicode string", [&] { return object(); });
            case '[': return nested(" while decoding a JSON array from a unicode string", [&] { return array(); });
            case '"': return string();
            case 't': if (literal("true")) return py::bool_(true); break;
            case 'f': if (literal("false")) return py::bool_(false); break;
            case 'n': if (literal("null")) return py::none(); break;
            case 'N': if (literal("NaN")) return py::float_(std::nan("")); break;
            case 'I': if (literal("Infinity")) return py::float_(HUGE_VAL); break;
            case '-':
                if (literal("-Infinity")) return py::float_(-HUGE_VAL);
                return number();
            default:
                if (c >= '0' && c <= '9') return number();
        }
        fail("Expecting value");
    }

    // The recursion guard with json's words for what was being read.
    template <typename F>
    py::object nested(const char* where, F&& body) {
        kt::RecursionGuard guard(where);
        return body();
    }

    // json reads the longest number at the start ("1e" is the number 1 followed by extra data).
    py::object number() {
        std::size_t start = in_.offset();
        kalvos::json::NumberForm form;
        (void)kalvos::json::scan_number(in_, form);
        if (!form.has_prefix) fail("Expecting value", start);
        in_.seek(form.prefix_end);
        const std::string_view text = s_.substr(start, form.prefix_end - start);
        if (form.prefix_float) return py::float_(kalvos::text::to_double(text));
        long long small;
        if (kalvos::text::to_integer(text, small)) return kt::steal(PyLong_FromLongLong(small));
        // Beyond a long long: the interpreter's own integers, with its limit on their digits.
        return kt::steal(PyLong_FromString(std::string(text).c_str(), nullptr, 10));
    }

    py::object string() {
        using kalvos::json::Fault;
        std::size_t begin = in_.offset();
        in_.skip();
        StringText text;
        if (Fault f = kalvos::json::scan_string<kalvos::json::Utf8::Trusted>(in_, text)) {
            switch (f.kind) {
                case Fault::Control: fail("Invalid control character at", f.at);
                case Fault::BadEscape: fail("Invalid \\escape", f.escape);
                case Fault::UnicodeEscape:
                case Fault::UnicodeAtEnd: fail("Invalid \\uXXXX escape", f.escape + 1);
                default: fail("Unterminated string starting at", begin);
            }
        }
        std::string_view t = text.text();
        return kt::steal(PyUnicode_DecodeUTF8(t.data(), static_cast<Py_ssize_t>(t.size()), "surrogatepass"));
    }

    py::object array() {
        in_.skip();
        py::list out;
        if (peek_after_blanks() == ']') {
            in_.skip();
            return out;
        }
        for (;;) {
            kalvos::json::skip_blanks(in_);
            out.append(value());
            int c = peek_after_blanks();
            if (c == ',') trailing_comma(']', "Illegal trailing comma before end of array");
            if (c == ',' || c == ']') in_.skip();
            if (c == ',') continue;
            if (c == ']') return out;
            fail("Expecting ',' delimiter");
        }
    }

    py::object object() {
        in_.skip();
        py::dict out;
        if (peek_after_blanks() == '}') {
            in_.skip();
            return out;
        }
        for (;;) {
            if (peek_after_blanks() != '"') fail("Expecting property name enclosed in double quotes");
            py::object k = string();
            if (peek_after_blanks() != ':') fail("Expecting ':' delimiter");
            in_.skip();
            kalvos::json::skip_blanks(in_);
            py::object v = value();
            if (PyDict_SetItem(out.ptr(), k.ptr(), v.ptr()) != 0) throw py::error_already_set();
            int c = peek_after_blanks();
            if (c == ',') trailing_comma('}', "Illegal trailing comma before end of object");
            if (c == ',' || c == '}') in_.skip();
            if (c == ',') continue;
            if (c == '}') return out;
            fail("Expecting ',' delimiter");
        }
    }
};

}  // namespace

std::string json_dumps(py::handle value, bool sort_keys) {
    Encoder e(sort_keys);
    e.document(value.ptr());
    return std::move(e.out);
}

void json_dump(py::handle value, const JsonSink& sink, bool sort_keys) {
    Encoder e(sort_keys, &sink);
    e.document(value.ptr());
    if (!e.out.empty()) sink(e.out);
}

void json_dump(py::handle value, const JsonSink& sink, JsonDefault& encoding) {
    Encoder e(false, &sink, &encoding);
    e.document(value.ptr());
    if (!e.out.empty()) sink(e.out);
}

std::optional<std::string> json_number(py::handle value, std::string_view what) {
    PyObject* o = value.ptr();
    if (!PyLong_Check(o) && !PyFloat_Check(o)) return std::nullopt;
    if (PyFloat_Check(o) && !std::isfinite(PyFloat_AS_DOUBLE(o))) {
        py::object text = kt::steal(PyFloat_Type.tp_repr(o));
        const char* digits = PyUnicode_AsUTF8(text.ptr());
        if (!digits) throw py::error_already_set();
        throw py::value_error(std::string(what) + " " + digits + " has no JSON form: a JSON number is finite");
    }
    Encoder e(false);
    e.number(o);
    return std::move(e.out);
}

py::object json_loads(std::string_view text) { return Decoder(text).document(); }

}  // namespace kt

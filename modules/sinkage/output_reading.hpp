// What the settlement output parser's files share: the class patterns as a step reads them, the text
// a step reads, one search either way (the scanner's or an app pattern's), and the conversions and
// container operations the steps are made of.
#pragma once

#include "sinkage_module.hpp"

#include "kalvos/sinkage/sld_scanner.hpp"
#include "kt/app_text.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalvos::sinkage::output {

namespace scan = kalvos::sinkage;
using scan::Sld;
using Views = std::vector<std::string_view>;

// The compiled patterns the class was made with (kSldPatterns' texts), kept for the process: the
// scanner finds what they find.
inline PyObject* g_own_patterns[kSldPatternCount] = {};

inline const char* attribute_of(Sld p) { return text_of(p).attribute.data(); }  // each a literal's whole text

// cls.<pattern> as a step reads it, and whether it finds what the kit's own finds.
struct ClassPattern {
    py::object object;
    bool native = false;
};

// The plain class attribute cls.<pattern> when reading it runs no code (a class of the plain metaclass,
// an attribute without __get__ of its own): then the lookup cannot tell a peek from a read.
inline PyObject* peek(py::handle cls, Sld p) {
    if (!PyType_Check(cls.ptr()) || !Py_IS_TYPE(cls.ptr(), &PyType_Type)) return nullptr;
    PyObject* found = kt::find_in_mro(reinterpret_cast<PyTypeObject*>(cls.ptr()), kt::interned(attribute_of(p)));
    return found && Py_TYPE(found)->tp_descr_get == nullptr ? found : nullptr;
}

inline bool peeks_own(py::handle cls, Sld p) {
    PyObject* found = peek(cls, p);
    return found && kt::same_pattern(found, g_own_patterns[static_cast<size_t>(p)]);
}

inline ClassPattern pattern_of(py::handle cls, Sld p) {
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
inline py::object str_of(std::string_view s) { return kt::str_from_utf8(s); }

[[noreturn]] inline void index_error() { kt::raise(PyExc_IndexError, "list index out of range"); }

[[noreturn]] inline void number_error(const scan::NumberError& e) {
    py::object piece = str_of(e.piece);
    PyErr_Format(PyExc_ValueError, e.integer ? "invalid literal for int() with base 10: %R"
                                             : "could not convert string to float: %R",
                 piece.ptr());
    throw py::error_already_set();
}

inline double to_double(std::string_view piece) {
    try {
        return scan::to_double(piece);
    } catch (const scan::NumberError& e) {
        number_error(e);
    }
}

inline py::object number(std::string_view piece) { return kt::steal(PyFloat_FromDouble(to_double(piece))); }

inline py::object integer(std::string_view piece) {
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

inline void put(py::handle dict, py::handle key, py::handle value) { kt::check(PyDict_SetItem(dict.ptr(), key.ptr(), value.ptr())); }

// dict.setdefault(key, factory())
inline py::object setdefault(py::handle dict, py::handle key, py::object (*factory)()) {
    PyObject* found = PyDict_GetItemWithError(dict.ptr(), key.ptr());
    if (found) return py::reinterpret_borrow<py::object>(found);
    if (PyErr_Occurred()) throw py::error_already_set();
    py::object fresh = factory();
    put(dict, key, fresh);
    return fresh;
}

inline py::object new_list(size_t size) { return kt::steal(PyList_New(static_cast<Py_ssize_t>(size))); }
inline py::object empty_list() { return new_list(0); }

// Fills slot `at` of a list made with new_list.
inline void set_number(py::handle list, size_t at, double value) {
    PyObject* v = PyFloat_FromDouble(value);
    if (!v) throw py::error_already_set();
    PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(at), v);
}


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

inline Found search(const ClassPattern& p, Sld which, Text& text) {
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

inline py::object splitlines(py::handle text) { return kt::get<"splitlines">(text)(); }
inline py::object split(py::handle text) { return kt::get<"split">(text)(); }
inline py::object as_float(py::handle text) { return kt::steal(PyNumber_Float(text.ptr())); }
inline py::object as_int(py::handle text) { return kt::steal(PyNumber_Long(text.ptr())); }
inline py::object item(py::handle sequence, Py_ssize_t index) { return kt::getitem(sequence, py::int_(index)); }
// sequence[1:]
inline py::object after_first(py::handle sequence) {
    py::object slice = kt::steal(PySlice_New(py::int_(1).ptr(), nullptr, nullptr));
    return kt::getitem(sequence, slice);
}
inline void append(py::handle list, py::handle value) { kt::check(PyList_Append(list.ptr(), value.ptr())); }
inline void set_item(py::handle mapping, py::handle key, py::handle value) {
    kt::check(PyObject_SetItem(mapping.ptr(), key.ptr(), value.ptr()));
}

// Lines kept for converting at the end: views into the block, or what an app's match gave.

// A vertical's results read natively, every pattern of the vertical block being the kit's own.
py::object native_vertical(const Text& block, scan::Cells& cells);
// A vertical's results read step by step as written, each step reading its pattern when it runs.
py::object stepwise_vertical(py::handle cls, Text& vertical, scan::Cells& cells);

}  // namespace kalvos::sinkage::output

// Color: an RGB value of three integer channels 0-255, immutable, compared and hashed by value.
#include "core_module.hpp"

#include "kt/kt.hpp"
#include "kt/text.hpp"

#include <cctype>
#include <cstdio>
#include <random>
#include <string>

namespace kalvos::core {
namespace {

using kt::repr_text;
using kt::type_name;

// `value` as a plain int from 0 to `max`, or the error naming `subject`. bool is refused although it
// is an int: True is no colour value.
long integer_in(py::handle value, long max, const std::string& subject) {
    // The index protocol is the test, so an int subclass or another object with __index__ passes,
    // while a float such as 1.0 is a TypeError and is never rounded.
    if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr()))
        kt::raise_type_error(subject + " must be an integer, not " + type_name(value) + " (" + repr_text(value) + ")");
    py::object index = kt::steal(PyNumber_Index(value.ptr()));
    int overflow = 0;
    // An integer too large for a long sets overflow and returns -1 with no exception pending, so
    // 10**30 ends in the same range error as 256.
    const long v = PyLong_AsLongAndOverflow(index.ptr(), &overflow);
    // -1 is also what a real -1 converts to, so only a pending exception marks a failed
    // conversion; a real -1 goes on to the range check.
    if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
    if (overflow || v < 0 || v > max)
        kt::raise_value_error(subject + " must be between 0 and " + std::to_string(max) + ", not " + repr_text(index));
    return v;
}

long channel(const char* name, py::handle value) {
    return integer_in(value, 255, std::string("Color channel '") + name + "'");
}

long get(py::handle self, const char* slot) { return py::cast<long>(kt::get(self, slot)); }

// Calling cls runs its constructor, so a subclass gets an instance of itself and the channels pass
// the checks of __init__ like any caller's.
py::object make(py::handle cls, long r, long g, long b) { return cls(py::int_(r), py::int_(g), py::int_(b)); }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

py::object from_hex(py::handle cls, py::handle text) {
    if (!PyUnicode_Check(text.ptr()))
        kt::raise_type_error("Color.from_hex expects a str, not " + type_name(text) + " (" + repr_text(text) + ")");
    // Beyond ASCII no text is six hex digits (and a lone surrogate has no UTF-8 to read).
    const std::string s = PyUnicode_IS_ASCII(text.ptr()) ? text.cast<std::string>() : std::string();
    // Text that is not ASCII has become the empty string and fails the length test below, giving
    // the same ValueError as a wrong digit. One '#' at most is dropped: "##12345" leaves "#12345",
    // whose first character is no digit.
    const std::string digits = !s.empty() && s[0] == '#' ? s.substr(1) : s;
    long channels[3] = {0, 0, 0};
    bool ok = digits.size() == 6;
    for (size_t i = 0; ok && i < 6; ++i) {
        const int d = hex_digit(digits[i]);
        // Digits i = 0 and 1 build red, 2 and 3 green, 4 and 5 blue. For "ff8000" that is 15 * 16
        // + 15 = 255, then 8 * 16 + 0 = 128, then 0.
        if (d < 0) ok = false;
        else channels[i / 2] = channels[i / 2] * 16 + d;
    }
    if (!ok) kt::raise_value_error("Invalid hex color " + repr_text(text) + ": expected 6 hexadecimal digits, optionally after '#'");
    return make(cls, channels[0], channels[1], channels[2]);
}

// The geotechnical programs' code: red in the low byte, blue in the high byte (white is 16777215).
py::object from_marevia(py::handle cls, py::handle code) {
    // The upper bound leaves no bits above the three bytes, which the masks below would otherwise
    // drop silently. Code 255 gives (255, 0, 0) and 16711680 gives (0, 0, 255).
    const long v = integer_in(code, 0xFFFFFF, "Color code");
    return make(cls, v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

// Each thread seeds its own generator at its first use, so concurrent calls share no state and
// need no lock. Python's random.seed has no effect on it.
std::mt19937& generator() {
    thread_local std::mt19937 gen{std::random_device{}()};
    return gen;
}

}  // namespace

void bind_color(py::module_& m) {
    kt::ClassBuilder c(kModule, "Color");
    c.doc("A colour of three integer channels, red, green and blue, each 0 to 255.")
        .method("__init__", {kt::arg("self"), kt::arg("r").ann("int"), kt::arg("g").ann("int"), kt::arg("b").ann("int")},
                [](py::handle self, py::handle r, py::handle g, py::handle b) {
                    // All three are checked before any is set.
                    py::int_ values[] = {py::int_(channel("r", r)), py::int_(channel("g", g)), py::int_(channel("b", b))};
                    // The stored values are new plain ints made from the checked longs, so no
                    // object of the caller's is kept.
                    kt::set(self, "_r", values[0]);
                    kt::set(self, "_g", values[1]);
                    kt::set(self, "_b", values[2]);
                })
        .property("r", [](py::handle self) { return kt::get(self, "_r"); }, nullptr, {"int"})
        .property("g", [](py::handle self) { return kt::get(self, "_g"); }, nullptr, {"int"})
        .property("b", [](py::handle self) { return kt::get(self, "_b"); }, nullptr, {"int"})
        .property("rgb",
                  [](py::handle self) {
                      return py::make_tuple(kt::get(self, "_r"), kt::get(self, "_g"), kt::get(self, "_b"));
                  },
                  nullptr, {"Tuple[int, int, int]", "The channels (red, green, blue)."})
        .property("hex",
                  [](py::handle self) {
                      // Exactly '#', six digits and the terminating null; it suffices because a
                      // channel of at most 255 prints as two digits.
                      char buf[8];
                      std::snprintf(buf, sizeof buf, "#%02x%02x%02x", static_cast<unsigned>(get(self, "_r")),
                                    static_cast<unsigned>(get(self, "_g")), static_cast<unsigned>(get(self, "_b")));
                      return py::str(buf);
                  },
                  nullptr, {"str", "The colour as \"#rrggbb\"."})
        .property("marevia",
                  [](py::handle self) {
                      // The inverse of from_marevia: (1, 2, 3) gives 1 + 512 + 196608 = 197121.
                      // The shifted channels cannot overlap while each is at most 255.
                      return py::int_(get(self, "_r") | (get(self, "_g") << 8) | (get(self, "_b") << 16));
                  },
                  nullptr, {"int", "The integer colour code of the geotechnical programs."})
        .class_method("from_hex", {kt::arg("cls"), kt::arg("hex").ann("str")}, from_hex,
                      {"Color", "A colour from 6 hexadecimal digits, with or without a leading \"#\"."})
        .class_method("from_marevia", {kt::arg("cls"), kt::arg("marevia").ann("int")}, from_marevia,
                      {"Color", "A colour from the geotechnical programs' integer colour code."})
        .class_method("white", {kt::arg("cls")},
                      [](py::handle cls) { return make(cls, 255, 255, 255); }, {"Color"})
        .class_method("random", {kt::arg("cls")},
                      [](py::handle cls) {
                          // Both bounds are inclusive, so 255 can be drawn.
                          std::uniform_int_distribution<long> d(0, 255);
                          auto& gen = generator();
                          // Declarators are initialised from left to right, which fixes the draw
                          // order as red, green, blue; draws written as call arguments would have
                          // no set order.
                          const long r = d(gen), g = d(gen), b = d(gen);
                          return make(cls, r, g, b);
                      },
                      {"Color"})
        .method("__eq__", {kt::arg("self"), kt::arg("other")},
                [](py::handle self, py::handle other) -> py::object {
                    // NotImplemented lets Python ask the other operand, so comparing with an
                    // unrelated object such as a tuple normally ends as False instead of raising.
                    // An instance of a subclass still compares by its channels.
                    if (!kt::isinstance(other, created_classes().defining_class("Color")))
                        return py::reinterpret_borrow<py::object>(Py_NotImplemented);
                    // __hash__ hashes this same rgb tuple, so equal colours have equal hashes; a
                    // change to one must be made to the other.
                    return py::bool_(kt::get(self, "rgb").equal(kt::get(other, "rgb")));
                })
        .method("__hash__", {kt::arg("self")},
                [](py::handle self) { return py::int_(py::hash(kt::get(self, "rgb"))); })
        .method("__repr__", {kt::arg("self")},
                [](py::handle self) {
                    return py::str("Color(r={}, g={}, b={})").format(kt::get(self, "_r"), kt::get(self, "_g"),
                                                                     kt::get(self, "_b"));
                });
    // __eq__ looks the class up in this registry under the same name, so the two strings must
    // agree.
    created_classes().bind(m, "Color", c.build_plain());
}

}  // namespace kalvos::core

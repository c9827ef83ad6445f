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

py::handle g_color;  // the class, for isinstance tests; lives for the process

using kt::repr_text;
using kt::type_name;

// A channel as a plain int. bool is refused although it is an int: True is no colour value.
long channel(const char* name, py::handle value) {
    if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr())) {
        kt::raise_type_error(std::string("Color channel '") + name + "' must be an integer, not " + type_name(value) +
                             " (" + repr_text(value) + ")");
    }
    py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!index) throw py::error_already_set();
    int overflow = 0;
    const long v = PyLong_AsLongAndOverflow(index.ptr(), &overflow);
    if (overflow || v < 0 || v > 255) {
        kt::raise_value_error(std::string("Color channel '") + name + "' must be between 0 and 255, not " +
                              repr_text(index));
    }
    return v;
}

long get(py::handle self, const char* slot) { return py::cast<long>(self.attr(slot)); }

py::object make(py::handle cls, long r, long g, long b) { return cls(py::int_(r), py::int_(g), py::int_(b)); }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

py::object from_hex(const kt::Args& a) {
    py::handle text = a[1];
    if (!PyUnicode_Check(text.ptr()))
        kt::raise_type_error("Color.from_hex expects a str, not " + type_name(text) + " (" + repr_text(text) + ")");
    const std::string s = text.cast<std::string>();
    const std::string digits = !s.empty() && s[0] == '#' ? s.substr(1) : s;
    long channels[3] = {0, 0, 0};
    bool ok = digits.size() == 6;
    for (size_t i = 0; ok && i < 6; ++i) {
        const int d = hex_digit(digits[i]);
        if (d < 0) ok = false;
        else channels[i / 2] = channels[i / 2] * 16 + d;
    }
    if (!ok) kt::raise_value_error("Invalid hex color " + repr_text(text) + ": expected 6 hexadecimal digits, optionally after '#'");
    return make(a[0], channels[0], channels[1], channels[2]);
}

// The geotechnical programs' code: red in the low byte, blue in the high byte (white is 16777215).
py::object from_marevia(const kt::Args& a) {
    py::handle code = a[1];
    if (PyBool_Check(code.ptr()) || !PyIndex_Check(code.ptr()))
        kt::raise_type_error("Color code must be an integer, not " + type_name(code) + " (" + repr_text(code) + ")");
    py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(code.ptr()));
    if (!index) throw py::error_already_set();
    int overflow = 0;
    const long v = PyLong_AsLongAndOverflow(index.ptr(), &overflow);
    if (overflow || v < 0 || v > 0xFFFFFF)
        kt::raise_value_error("Color code must be between 0 and 16777215, not " + repr_text(index));
    return make(a[0], v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

std::mt19937& generator() {
    thread_local std::mt19937 gen{std::random_device{}()};
    return gen;
}

}  // namespace

void bind_color(py::module_& m) {
    kt::ClassBuilder c(kModule, "Color");
    c.doc("A colour of three integer channels, red, green and blue, each 0 to 255.")
        .method("__init__", {kt::arg("self"), kt::arg("r").ann("int"), kt::arg("g").ann("int"), kt::arg("b").ann("int")},
                [](const kt::Args& a) -> py::object {
                    const long r = channel("r", a[1]);
                    const long g = channel("g", a[2]);
                    const long b = channel("b", a[3]);
                    py::handle self = a[0];
                    self.attr("_r") = py::int_(r);
                    self.attr("_g") = py::int_(g);
                    self.attr("_b") = py::int_(b);
                    return py::none();
                })
        .property("r", [](const kt::Args& a) -> py::object { return a[0].attr("_r"); }, nullptr, {"int"})
        .property("g", [](const kt::Args& a) -> py::object { return a[0].attr("_g"); }, nullptr, {"int"})
        .property("b", [](const kt::Args& a) -> py::object { return a[0].attr("_b"); }, nullptr, {"int"})
        .property("rgb",
                  [](const kt::Args& a) -> py::object {
                      return py::make_tuple(a[0].attr("_r"), a[0].attr("_g"), a[0].attr("_b"));
                  },
                  nullptr, {"Tuple[int, int, int]", "The channels (red, green, blue)."})
        .property("hex",
                  [](const kt::Args& a) -> py::object {
                      char buf[8];
                      std::snprintf(buf, sizeof buf, "#%02x%02x%02x", static_cast<unsigned>(get(a[0], "_r")),
                                    static_cast<unsigned>(get(a[0], "_g")), static_cast<unsigned>(get(a[0], "_b")));
                      return py::str(buf);
                  },
                  nullptr, {"str", "The colour as \"#rrggbb\"."})
        .property("marevia",
                  [](const kt::Args& a) -> py::object {
                      return py::int_(get(a[0], "_r") | (get(a[0], "_g") << 8) | (get(a[0], "_b") << 16));
                  },
                  nullptr, {"int", "The integer colour code of the geotechnical programs."})
        .class_method("from_hex", {kt::arg("cls"), kt::arg("hex").ann("str")}, from_hex,
                      {"Color", "A colour from 6 hexadecimal digits, with or without a leading \"#\"."})
        .class_method("from_marevia", {kt::arg("cls"), kt::arg("marevia").ann("int")}, from_marevia,
                      {"Color", "A colour from the geotechnical programs' integer colour code."})
        .class_method("white", {kt::arg("cls")},
                      [](const kt::Args& a) -> py::object { return make(a[0], 255, 255, 255); }, {"Color"})
        .class_method("random", {kt::arg("cls")},
                      [](const kt::Args& a) -> py::object {
                          std::uniform_int_distribution<long> d(0, 255);
                          auto& gen = generator();
                          const long r = d(gen), g = d(gen), b = d(gen);
                          return make(a[0], r, g, b);
                      },
                      {"Color"})
        .method("__eq__", {kt::arg("self"), kt::arg("other")},
                [](const kt::Args& a) -> py::object {
                    const int is = PyObject_IsInstance(a[1].ptr(), g_color.ptr());
                    if (is < 0) throw py::error_already_set();
                    if (!is) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
                    return py::bool_(a[0].attr("rgb").equal(a[1].attr("rgb")));
                })
        .method("__hash__", {kt::arg("self")},
                [](const kt::Args& a) -> py::object { return py::int_(py::hash(a[0].attr("rgb"))); })
        .method("__repr__", {kt::arg("self")},
                [](const kt::Args& a) -> py::object {
                    return py::str("Color(r={}, g={}, b={})").format(a[0].attr("_r"), a[0].attr("_g"), a[0].attr("_b"));
                });
    py::object cls = c.build_plain();
    g_color = cls.inc_ref();
    m.attr("Color") = cls;
}

}  // namespace kalvos::core

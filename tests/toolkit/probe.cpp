// Test-only module: small objects built with the binding toolkit, compared in the tests with the
// same definitions written in Python.
#include "kt/kt.hpp"

namespace py = pybind11;

namespace {

constexpr const char* kMod = "_toolkit_probe";

// Returns the bound arguments as a list, so a test can compare them with a Python function's locals.
py::object echo(const kt::Args& a) {
    py::list out;
    for (size_t i = 0; i < a.size(); ++i) out.append(a[i]);
    return out;
}

py::object fn(const char* qualname, std::vector<kt::Param> params, std::string returns = {}) {
    return kt::make_function(kt::FunctionDecl{kMod, qualname, std::move(params), echo, std::move(returns)});
}

}  // namespace

PYBIND11_MODULE(_toolkit_probe, m) {
    // def every_kind(a, b=2, /, c: "int" = 3, *args, d, e=5, **kwargs) -> "list"
    m.attr("every_kind") = fn("every_kind",
                              {kt::posonly("a"), kt::posonly("b", py::int_(2)), kt::arg("c", py::int_(3)).ann("int"),
                               kt::varargs("args"), kt::kwonly("d"), kt::kwonly("e", py::int_(5)), kt::varkw("kwargs")},
                              "list");
    m.attr("two") = fn("two", {kt::arg("x"), kt::arg("y")});
    m.attr("three") = fn("three", {kt::arg("x"), kt::arg("y"), kt::arg("z")});
    m.attr("with_default") = fn("with_default", {kt::arg("x"), kt::arg("y", py::int_(1)), kt::kwonly("k")});
    m.attr("one") = fn("one", {kt::arg("x")});
    m.attr("only_posonly") = fn("only_posonly", {kt::posonly("p"), kt::arg("q", py::none())});
    m.attr("kwonly_pair") = fn("kwonly_pair", {kt::kwonly("k1"), kt::kwonly("k2")});
    m.attr("given") = kt::make_function(kt::FunctionDecl{
        kMod, "given", {kt::arg("x", py::none()), kt::kwonly("flex", py::none())}, [](const kt::Args& a) -> py::object {
            return py::make_tuple(a.given(0), a.given(1));
        }});

    // class Base(abc.ABC): abstract method `run`, abstract property `kind`, a concrete `describe`.
    kt::ClassBuilder base(kMod, "Base");
    base.doc("An abstract base.")
        .attr("tag", py::str("base"))
        .method("__init__", {kt::arg("self"), kt::arg("value", py::none())},
                [](const kt::Args& a) -> py::object {
                    a[0].attr("value") = a[1];
                    return py::none();
                })
        .method("run", {kt::arg("self")}, [](const kt::Args&) -> py::object { return py::none(); },
                kt::MethodOptions{"", "", true})
        .abstract_property("kind", "str")
        .method("describe", {kt::arg("self")},
                [](const kt::Args& a) -> py::object {
                    return py::str("{}:{}").format(a[0].attr("kind"), a[0].attr("value"));
                })
        .static_method("double", {kt::arg("x")},
                       [](const kt::Args& a) -> py::object { return a[0] * py::int_(2); })
        .class_method("make", {kt::arg("cls"), kt::arg("value")},
                      [](const kt::Args& a) -> py::object { return a[0](a[1]); })
        .property("shown", [](const kt::Args& a) -> py::object { return py::str("<") + py::str(a[0].attr("value")) + py::str(">"); });
    py::object Base = base.build_abstract(kt::bases(py::module_::import("abc").attr("ABC")));
    m.attr("Base") = Base;

    kt::ClassBuilder concrete(kMod, "Concrete");
    concrete.attr("kind", py::str("concrete"))
        .method("run", {kt::arg("self")}, [](const kt::Args& a) -> py::object { return a[0].attr("describe")(); });
    m.attr("Concrete") = concrete.build_abstract(kt::bases(Base));

    m.attr("Colour") = kt::make_enum(kMod, "Colour",
                                     {{"RED", py::int_(1)}, {"GREEN", py::int_(2)}, {"CRIMSON", py::int_(1)}});
    m.attr("Level") = kt::make_enum(kMod, "Level", {{"LOW", py::int_(1)}, {"HIGH", py::int_(2)}}, "IntEnum");

    m.def("warn", [](const std::string& text) { kt::warn(text); });
    m.def("log_caught", [](py::object cb) {
        static kt::Logger logger("_toolkit_probe");
        try {
            cb();
        } catch (py::error_already_set& e) {
            logger.error("callback failed", kt::exception_object(e));
        }
    });
    m.def("call_cb", [](py::object cb, py::object params) {
        return kt::call_with_kwargs(cb, {{"params", params}, {"entity_id", py::int_(7)}});
    });
    m.def("accepts_kwargs", [](py::object cb) { return kt::accepts_var_kwargs(cb); });
    m.def("late_clock", []() {
        static kt::Namespace time("time");
        return time.get("monotonic")();
    });
}

// Test-only module: small objects built with the binding toolkit, compared in the tests with the
// same definitions written in Python.
#include <cstring>
#include <stdexcept>

#include "kt/json.hpp"
#include "kt/kt.hpp"

#include <pybind11/stl.h>

namespace py = pybind11;

namespace {

constexpr const char* kMod = "_toolkit_probe";

KT_CLASS_REGISTRY(probe_classes, kMod)

// Returns the bound arguments as a list, so a test can compare them with a Python function's locals.
py::object echo(const kt::Args& a) {
    py::list out;
    for (size_t i = 0; i < a.size(); ++i) out.append(a.value(i));
    return out;
}

py::object fn(std::string qualname, std::vector<kt::Param> params, std::string returns = {}) {
    return kt::make_function(kt::FunctionDecl{kMod, std::move(qualname), std::move(params), echo, std::move(returns)});
}

// An echoing function made from a declaration given from Python: rows of (kind, name) or
// (kind, name, default), kind one of "posonly", "arg", "varargs", "kwonly", "varkw".
py::object declare(std::string qualname, const std::vector<py::tuple>& rows) {
    std::vector<kt::Param> params;
    for (const py::tuple& row : rows) {
        const auto kind = row[0].cast<std::string>();
        auto name = row[1].cast<std::string>();
        py::object value = row.size() > 2 ? py::object(row[2]) : py::object();
        if (kind == "posonly") {
            params.push_back(value ? kt::posonly(std::move(name), value) : kt::posonly(std::move(name)));
        } else if (kind == "arg") {
            params.push_back(value ? kt::arg(std::move(name), value) : kt::arg(std::move(name)));
        } else if (kind == "kwonly") {
            params.push_back(value ? kt::kwonly(std::move(name), value) : kt::kwonly(std::move(name)));
        } else if (kind == "varargs") {
            params.push_back(kt::varargs(std::move(name)));
        } else if (kind == "varkw") {
            params.push_back(kt::varkw(std::move(name)));
        } else {
            throw py::value_error("unknown parameter kind " + kind);
        }
    }
    return fn(std::move(qualname), std::move(params));
}

}  // namespace

PYBIND11_MODULE(_toolkit_probe, m) {
    m.def("declare", declare, py::arg("qualname"), py::arg("rows"));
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
        kMod, "given", {kt::arg("x", py::none()), kt::kwonly("flex", py::none())}, [](kt::Given x, kt::Given flex) { return py::make_tuple(x.given, flex.given); }});

    // class Base(abc.ABC): abstract method `run`, abstract property `kind`, a concrete `describe`.
    kt::ClassBuilder base(kMod, "Base");
    base.doc("An abstract base.")
        .attr("tag", py::str("base"))
        .method("__init__", {kt::arg("self"), kt::arg("value", py::none())},
                [](py::handle self, py::handle value) { kt::set(self, "value", value); })
        .method("run", {kt::arg("self")}, [](py::handle) {}, kt::MethodOptions{"", "", true})
        .abstract_property("kind", "str")
        .method("describe", {kt::arg("self")},
                [](py::handle self) { return py::str("{}:{}").format(kt::get(self, "kind"), kt::get(self, "value")); })
        .static_method("double", {kt::arg("x")},
                       [](py::handle x) { return x * py::int_(2); })
        .class_method("make", {kt::arg("cls"), kt::arg("value")},
                      [](py::handle cls, py::handle value) { return cls(value); })
        .property("shown", [](py::handle self) { return py::str("<") + py::str(kt::get(self, "value")) + py::str(">"); });
    py::object Base = base.build_abstract(kt::bases(py::module_::import("abc").attr("ABC")));
    m.attr("Base") = Base;

    kt::ClassBuilder concrete(kMod, "Concrete");
    concrete.attr("kind", py::str("concrete"))
        .method("run", {kt::arg("self")}, [](py::handle self) { return kt::get(self, "describe")(); });
    m.attr("Concrete") = concrete.build_abstract(kt::bases(Base));

    m.attr("Colour") = kt::make_enum(kMod, "Colour",
                                     {{"RED", py::int_(1)}, {"GREEN", py::int_(2)}, {"CRIMSON", py::int_(1)}});
    m.attr("Level") = kt::make_enum(kMod, "Level", {{"LOW", py::int_(1)}, {"HIGH", py::int_(2)}}, "IntEnum");

    m.def("warn", [](const std::string& text) { kt::warn(text); });
    // Fills a dict through names built one after the other in the same buffer.
    m.def("put_through_one_buffer", [](py::list names) {
        py::dict out;
        char buffer[64];
        for (py::handle name : names) {
            std::string text = py::str(name).cast<std::string>().substr(0, sizeof buffer - 1);
            std::memcpy(buffer, text.c_str(), text.size() + 1);
            kt::put(out, buffer, name);
        }
        return out;
    });
    // The length of the kit's JSON text of a value (benchmarks measure the writer without a copy).
    m.def("json_text_length", [](py::handle value) { return kt::json_dumps(value).size(); });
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
    m.def("is_kit_function", [](py::handle obj) { return kt::is_function(obj); });
    // The raise statement's forms, each given a callable that makes the exception inside an except
    // block of the caller's, as kit bodies meet them.
    m.def("raise_instance", [](py::handle exc) { kt::raise_instance(exc); }, py::arg("exc"));
    m.def("raise_from", [](py::handle exc, py::handle cause) { kt::raise_from(exc, cause); }, py::arg("exc"),
          py::arg("cause"));
    m.def("raise_from_none", [](py::handle exc, py::handle context) { kt::raise_from_none(exc, context); },
          py::arg("exc"), py::arg("context") = py::none());
    m.def("raise_not_implemented", []() { kt::raise_not_implemented(); });
    m.def("getitem", [](py::handle obj, py::handle key) { return kt::getitem(obj, key); }, py::arg("obj"),
          py::arg("key"));
    m.def("getitem_text", [](py::handle obj, const std::string& key) { return kt::getitem(obj, key.c_str()); },
          py::arg("obj"), py::arg("key"));
    m.def("len", [](py::handle obj) { return kt::len(obj); }, py::arg("obj"));
    m.def("str", [](py::handle obj) { return kt::str(obj); }, py::arg("obj"));
    m.def("given_text", [](py::handle obj) { return kt::given_text(obj); }, py::arg("obj"));
    m.def("given_items", [](py::handle obj) { return kt::given_items(obj); }, py::arg("obj"));
    m.def("given_number", [](py::handle obj) { return kt::given_number(obj); }, py::arg("obj"));
    // with manager as value: return body(value)
    m.def("with_statement",
          [](py::handle manager, py::handle body) {
              return kt::with_statement(manager, [&](py::handle value) { return py::object(body(value)); });
          },
          py::arg("manager"), py::arg("body"));
    // with manager as value: body(value)
    m.def("with_statement_void",
          [](py::handle manager, py::handle body) { kt::with_statement(manager, [&](py::handle value) { body(value); }); },
          py::arg("manager"), py::arg("body"));
    // with manager: raise ValueError(text), the error thrown as a C++ builtin exception
    m.def("with_value_error",
          [](py::handle manager, const std::string& text) {
              return kt::with_statement(manager, [&](py::handle) -> py::object { throw py::value_error(text); });
          },
          py::arg("manager"), py::arg("text"));
    m.def("gc_paused",
          [](py::handle body) {
              const kt::GcPaused paused;
              return py::object(body());
          },
          py::arg("body"));
    m.def("bind_class", [](py::module_& into, const char* name, py::handle cls) { probe_classes().bind(into, name, cls); },
          py::arg("into"), py::arg("name"), py::arg("cls"));
    m.def("get_or", [](py::handle obj, const std::string& name, py::handle fallback) {
        return kt::get_or(obj, name.c_str(), fallback);
    }, py::arg("obj"), py::arg("name"), py::arg("fallback"));
    m.def("has", [](py::handle obj, const std::string& name) { return kt::has(obj, name.c_str()); }, py::arg("obj"),
          py::arg("name"));
    // The message texts as a message made of them reads: str(), repr() and the type's name.
    m.def("message_texts", [](py::handle value) {
        return py::make_tuple(kt::message_str(kt::text_of(value)), kt::message_str(kt::repr_text(value)),
                              kt::message_str(kt::type_name(value)));
    }, py::arg("value"));
    // The message "named '<str(value)>'" through one of the roads by which a message reaches Python,
    // from a pybind11 function and from a kit function.
    auto message_through = [](const std::string& road, py::handle value) -> py::object {
        const std::string message = "named '" + kt::text_of(value) + "'";
        if (road == "raise") kt::raise_value_error(message);
        if (road == "value_error") throw py::value_error(message);
        if (road == "key_error") throw py::key_error(message);
        if (road == "invalid_argument") throw std::invalid_argument(message);
        if (road == "runtime_error") throw std::runtime_error(message);
        if (road == "warn") kt::warn(message);
        if (road == "log") {
            static kt::Logger logger("_toolkit_probe");
            logger.warning(message);
        }
        return py::none();
    };
    m.def("message_through", message_through, py::arg("road"), py::arg("value"));
    m.attr("kit_message_through") = kt::make_function(kt::FunctionDecl{
        kMod, "kit_message_through", {kt::arg("road"), kt::arg("value")},
        [message_through](py::handle road, py::handle value) {
            return message_through(py::str(road).cast<std::string>(), value);
        }});
    // A kit function's text result naming `value`.
    m.attr("named_text") = kt::make_function(kt::FunctionDecl{
        kMod, "named_text", {kt::arg("value")}, [](py::handle value) { return "named '" + kt::text_of(value) + "'"; }});
    m.def("buffer_bytes", [](py::handle obj) {
        const kt::BufferView view(obj);
        return py::bytes(view.bytes().data(), view.bytes().size());
    }, py::arg("obj"));
    m.def("defining_class", [](const char* name) { return probe_classes().defining_class(name); }, py::arg("name"));
    m.def("late_clock", []() {
        static kt::Namespace time("time");
        return time.get("monotonic")();
    });
    m.def("object_setattr", [](py::handle obj, py::handle name, py::handle value) { kt::object_setattr(obj, name, value); },
          py::arg("obj"), py::arg("name"), py::arg("value"));
    m.def("object_delattr", [](py::handle obj, py::handle name) { kt::object_delattr(obj, name); }, py::arg("obj"),
          py::arg("name"));
}

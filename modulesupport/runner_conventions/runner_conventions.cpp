/*
 * Holds the steps the analysis classes share: binding a module's imports as it loads, then, as
 * calls run, starting the runner, packing input into a job and turning output or worker messages
 * into Python results or exceptions. Functions that take a Namespace find their classes in that
 * module's globals, so bind_imports must have run for it.
 */
#include "runner_conventions/runner_conventions.hpp"

namespace kalvos::runners {

namespace {

KT_NAMESPACE(io_module, "io")

}  // namespace

void bind_imports(py::module_& m, std::initializer_list<const char*> runner_names,
                  std::initializer_list<const char*> all) {
    py::module_ runner = py::module_::import("kalvos.external.remote_runner");
    for (const char* name : runner_names) m.attr(name) = kt::get(runner, name);
    m.attr("File") = kt::get(py::module_::import("kalvos.core"), "File");
    m.attr("ExecutionError") = kt::get(py::module_::import("kalvos.errors"), "ExecutionError");
    py::list names;
    for (const char* name : all) names.append(py::str(name));
    m.attr("__all__") = names;
}

py::object input_bytes(py::handle input, InputRead how) {
    if (how == InputRead::BytesIOOrFile && kt::isinstance(input, io_module().get("BytesIO")))
        return kt::get(input, "getvalue")();
    return kt::get(input, "getvalue_binary")();
}

py::object returned_file(const kt::Namespace& ns, py::object body, py::handle as_file) {
    // None is tested first, so a missing file is returned as it is, without calling getvalue on
    // it.
    if (body.is_none() || !kt::truthy(as_file)) return body;
    return kt::get(ns.get("File"), "from_data")(kt::get(body, "getvalue")());
}

py::dict message_map(const kt::Namespace& ns, const std::vector<std::pair<const char*, const char*>>& entries) {
    py::object error = ns.get("ExecutionError");
    py::dict map;
    for (const auto& [message, user_message] : entries) kt::put(map, message, py::make_tuple(user_message, error));
    return map;
}

void raise_mapped(py::handle map, py::handle message) {
    py::object pair = kt::get(map, "get")(message, py::make_tuple("", py::none()));
    py::object text = pair[py::int_(0)], cls = pair[py::int_(1)];
    // A message without an entry gets the default pair and returns normally here; with an entry
    // "a" -> ("b", ExecutionError), the message "a" raises ExecutionError("b").
    if (cls.is_none()) return;
    kt::raise_instance(cls(text));
}

void init_runner(const kt::Namespace& ns, py::handle self, const char* queue) {
    // Fetched from the class, not the instance, so self is passed explicitly and a subclass's own
    // __init__ is not re-entered.
    kt::get(ns.get("RemoteRunner"), "__init__")(self, queue, py::arg("version") = 1);
}

py::object job_content(const kt::Namespace& ns, std::initializer_list<std::pair<const char*, py::handle>> members) {
    py::dict kwargs;
    for (const auto& [name, value] : members) kt::put(kwargs, name, value);
    return ns.get("_JobContent")(**kwargs);
}

}  // namespace kalvos::runners

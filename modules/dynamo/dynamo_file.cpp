// DynamoFile: a graph file read as JSON, its input nodes found by display name and changed, and the
// document written back. The walks use the interpreter's item lookup and equality, so the errors
// and the comparisons are those of the document's own values.
#include "dynamo_module.hpp"

namespace kalvos::dynamo {

namespace {

[[noreturn]] void no_node(py::handle name) {
    PyErr_Format(PyExc_ValueError, "Could not find Node with name '%S'", name.ptr());  // any text, as str() gives it
    throw py::error_already_set();
}

// The first entry of `entries` whose `key` equals `wanted`, or an empty object.
py::object first_with(py::handle entries, PyObject* key, py::handle wanted) {
    py::object it = kt::steal(PyObject_GetIter(entries.ptr()));
    while (PyObject* raw = PyIter_Next(it.ptr())) {
        py::object entry = py::reinterpret_steal<py::object>(raw);
        if (kt::rich_equals(kt::getitem(entry, key), wanted)) return entry;
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    return py::object();
}

py::object get_node_id(py::handle self, py::handle name) {
    py::object views = kt::getitem(kt::getitem(kt::get<"_data">(self), kt::interned<"View">()), kt::interned<"NodeViews">());
    py::object view = first_with(views, kt::interned<"Name">(), name);
    if (!view) no_node(name);
    return kt::getitem(view, kt::interned<"Id">());
}

void update(py::handle self, py::handle name, py::handle value) {
    py::object id = kt::get<"get_node_id">(self)(name);
    py::object nodes = kt::getitem(kt::get<"_data">(self), kt::interned<"Nodes">());
    py::object node = first_with(nodes, kt::interned<"Id">(), id);
    if (!node) no_node(name);
    kt::check(PyObject_SetItem(node.ptr(), kt::interned<"InputValue">(), value.ptr()));
}

py::object generate(py::handle self) {
    py::object text = json_module().get("dumps")(kt::get<"_data">(self), py::arg("indent") = 2);
    py::object data = kt::get<"encode">(text)("utf-8");
    return kt::get(core_module().get("File"), "from_data")(data);
}

}  // namespace

void bind_dynamo_file(py::module_& m) {
    kt::ClassBuilder b(kModule, "DynamoFile");
    b.doc("DynamoFile can be used to change the input nodes of an existing Dynamo input file (.dyn) through\n"
          "`update`, and to write the changed file with `generate`.")
        .method("__init__", {kt::arg("self"), kt::arg("file").ann("File")},
                [](py::handle self, py::handle file) {
                    py::object data = kt::get<"getvalue_binary">(file)();
                    kt::set(self, "_data", json_module().get("loads")(data));
                },
                {"None", ":param file: Dynamo input file (.dyn)."})
        .method("generate", {kt::arg("self")}, generate, {"File", "Generate the (updated) Dynamo input file."})
        .method("update", {kt::arg("self"), kt::arg("name").ann("str"), kt::arg("value").ann("Any")},
                [](py::handle self, py::handle name, py::handle value) { update(self, name, value); },
                {"None",
                 "Update the value of an input node with specified name.\n\n"
                 ":param name: Name of the input node.\n"
                 ":param value: New input value.\n"})
        .method("get_node_id", {kt::arg("self"), kt::arg("name").ann("str")}, get_node_id,
                {"str", "Retrieve the unique node id by name.\n\n:param name: Name of the node.\n"});
    m.attr("DynamoFile") = b.build_plain();
}

}  // namespace kalvos::dynamo

// The two roots of the model objects and the reference record.
#include "objects_module.hpp"

namespace kalvos::xsecta {

// Registers two abstract bases and one concrete record on the module. Objects without an id derive
// from _OpenObject, those with one from _OpenElementId, whose _serialize supplies the "id" key
// that subclasses extend. _ReferenceElement holds an id and a type name. The other declare
// functions look the two bases up by name, so this has to run before them.
void declare_roots(py::module_& m) {
    {
        kt::ClassBuilder b(kModule, "_OpenObject");
        b.method("__init__", {kt::arg("self")}, [](py::handle) {}, init_options("", true))
            .method("_serialize", {kt::arg("self")}, [](py::handle) { return py::dict(); },
                    kt::MethodOptions{"dict", "", true});
        bind(m, "_OpenObject", b.build_abstract(kt::bases(abc_module().get("ABC"))));
    }
    {
        kt::ClassBuilder b(kModule, "_OpenElementId");
        // The parameter id_ is matched to the attribute _id by stored_init, so nothing is left
        // over to pass to a parent __init__.
        stored_init(b, "_OpenElementId", {kt::arg("self"), kt::arg("id_").ann("int")}, {"_id"}, init_options())
            .property("id", [](py::handle self) { return kt::get<"_id">(self); }, nullptr, returns("int"))
            .method("_serialize", {kt::arg("self")}, serializer("_OpenElementId", false, {{"id", "_id"}}),
                    returns("dict"));
        bind(m, "_OpenElementId", b.build_abstract(kt::bases(abc_module().get("ABC"))));
    }
    {
        kt::ClassBuilder b(kModule, "_ReferenceElement");
        stored_init(b, "_ReferenceElement", {kt::arg("self"), kt::arg("id_").ann("int"), kt::arg("type_name").ann("str")},
                    {"_id", "_type_name"}, init_options())
            .property("id", [](py::handle self) { return kt::get<"_id">(self); }, nullptr, returns("int"))
            .method("_serialize", {kt::arg("self")},
                    serializer("_ReferenceElement", false, {{"type_name", "_type_name"}, {"id", "_id"}}),
                    returns("dict"));
        bind(m, "_ReferenceElement", b.build_plain());
    }
}

}  // namespace kalvos::xsecta

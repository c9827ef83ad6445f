// PositionalSoilLayout: a soil layout at a horizontal position `x`, kept as given.
#include "geo_module.hpp"

namespace kalvos::geo {

// The base is read from the module, so `SoilLayout` must already be bound there when this runs.
// Both instance methods follow `super()` semantics, with a shortcut for when the next method in
// the MRO is SoilLayout's own.
void declare_positional_soil_layout(py::module_& m) {
    py::object base = m.attr("SoilLayout");
    kt::ClassBuilder b(kModule, "PositionalSoilLayout");
    b.method("__init__", {kt::arg("self"), kt::arg("x").ann("float"), kt::arg("soil_layers").ann("List[SoilLayer]")},
             [](py::handle self, py::handle x, py::handle soil_layers) {
                 py::handle cls = created_classes().defining_class("PositionalSoilLayout");
                 // The search starts after this class in the MRO of the instance's type, not at
                 // the base. In a diamond, a class standing between this one and SoilLayout
                 // therefore still gets its `__init__` called, and only SoilLayout's own is
                 // replaced by setting `layers` directly.
                 PyObject* next = kt::find_after(Py_TYPE(self.ptr()), cls.ptr(), kt::interned<"__init__">());
                 if (next == g_layout_init) kt::set(self, "layers", soil_layers);
                 else kt::super_attr(cls, self, "__init__")(soil_layers);
                 kt::set(self, "x", x);
             })
        // "x" is read, not taken out: a stored layout must read back as often as it is opened.
        .class_method("from_dict",
                      {kt::arg("cls"), kt::arg("positional_soil_layout_dict").ann("Union[dict, Munch]")},
                      [](py::handle cls, py::handle d) {
                          py::object x = kt::getitem(d, kt::interned<"x">());
                          // Going through `cls` runs a subclass's own constructor, which has to
                          // accept `x` and the layers in this order.
                          return cls(x, layers_from_dict(d));
                      },
                      {"PositionalSoilLayout"})
        .method("serialize", {kt::arg("self")},
                [](py::handle self) {
                    py::handle cls = created_classes().defining_class("PositionalSoilLayout");
                    PyObject* next = kt::find_after(Py_TYPE(self.ptr()), cls.ptr(), kt::interned<"serialize">());
                    py::object out = next == g_layout_serialize ? layout_serialize(self)
                                                                : kt::super_attr(cls, self, "serialize")();
                    // The key is added to the very dict the next `serialize` returned, so whatever
                    // another class put there is kept, except an "x" of its own.
                    kt::check(PyObject_SetItem(out.ptr(), kt::interned<"x">(), kt::get<"x">(self).ptr()));
                    return out;
                },
                {"dict"});
    py::object cls = b.build_plain(kt::bases(base));
    created_classes().bind(m, "PositionalSoilLayout", cls);
}

}  // namespace kalvos::geo

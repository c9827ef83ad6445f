// Soil: a name, a colour and properties; equal by name, hence unhashable. UndefinedSoil fixes name
// and colour through the next constructor of its MRO.
#include "geo_module.hpp"

namespace kalvos::geo {

namespace {

// The kit's Soil.__init__ body.
void init_soil(py::handle self, py::handle name, py::handle color, py::handle properties) {
    // Properties are converted before anything is set, so a failed conversion leaves the object
    // unchanged. Each soil without properties gets its dictionary from a separate call.
    py::object props = properties.is_none() ? empty_attrdict() : to_attrdict(properties);
    kt::set(self, "name", name);
    kt::set(self, "_color", color);
    kt::set(self, "properties", props);
}

// `d.get(key)`, a plain lookup for the dictionaries munch and JSON make.
py::object optional_item(py::handle d, PyObject* key) {
    // The exact type is required because a dict subclass may define its own `get`. In either case
    // a missing key and a stored None give the same result.
    if (PyDict_CheckExact(d.ptr())) {
        py::object v = kt::dict_get(d, key);
        return v ? v : py::none();
    }
    return kt::get<"get">(d)(py::handle(key), py::none());
}

py::object soil_eq(py::handle self, py::handle other) {
    py::object mine = kt::get<"name">(self), theirs = kt::get<"name">(other);  // in this order, as == reads them
    // The result of comparing the names is passed on as it is, without being reduced to a bool.
    return kt::steal(PyObject_RichCompare(mine.ptr(), theirs.ptr(), Py_EQ));
}

}  // namespace

// Tells whether a soil can be built natively. A metaclass could override the call of the class,
// and a subclass could bring its own `__init__`; in both cases the class has to be called normally
// for that code to run.
bool builds_with(py::handle cls, PyObject* init) {
    return Py_TYPE(cls.ptr()) == &PyType_Type && kt::class_finds_own(cls, kt::interned<"__init__">(), init);
}

// The pointer returned serves for identity checks: comparing it with what a lookup finds shows
// whether a method has been overridden.
PyObject* add_own(kt::ClassBuilder& b, const char* name, py::object fn) {
    b.attr(name, fn);
    return kt::register_own(fn);
}

PyObject* add_own_class_method(kt::ClassBuilder& b, const char* name, py::object fn) {
    // The wrapper, not the bare function, is registered, because the wrapper is the object stored
    // in the class.
    return add_own(b, name, kt::steal(PyClassMethod_New(fn.ptr())));
}

// Created at first use and shared by all callers. declare_soil fills it, so that has to run before
// anything that reads a member.
OwnSoilModel& own() {
    static OwnSoilModel model;
    return model;
}

// Runs only `tp_new`, so the instance has no attributes yet and the caller must initialise it.
py::object bare_instance(py::handle cls) {
    auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
    py::tuple no_args;
    return kt::steal(type->tp_new(type, no_args.ptr(), nullptr));
}

py::object soil_from_dict(py::handle cls, py::handle d) {
    py::object name = kt::getitem(d, kt::interned<"name">());
    // The channels become positional arguments: a stored [255, 0, 0] calls Color(255, 0, 0).
    py::object channels = kt::steal(PySequence_Tuple(kt::getitem(d, kt::interned<"color">()).ptr()));
    py::object color = kt::steal(PyObject_Call(global<"Color">().ptr(), channels.ptr(), nullptr));
    py::object properties = optional_item(d, kt::interned<"properties">());
    if (!builds_with(cls, own().soil_init)) return cls(name, color, properties);
    py::object soil = bare_instance(cls);
    // As when a class is called in Python, initialisation is skipped if `__new__` returned an
    // object of another type.
    if (kt::isinstance(soil, cls)) init_soil(soil, name, color, properties);
    return soil;
}

// Writes the three keys soil_from_dict reads. The colour is stored as its `rgb` value, and
// properties go back to their unwrapped form.
py::object soil_serialize(py::handle soil) {
    py::dict out;
    kt::put<"name">(out, kt::get<"name">(soil));
    kt::put<"color">(out, kt::get<"rgb">(kt::get<"color">(soil)));
    kt::put<"properties">(out, from_attrdict(kt::get<"properties">(soil)));
    return out;
}

py::object serialize_soil(py::handle soil) {
    return kt::call_own<"serialize">(soil, own().soil_serialize, soil_serialize);
}

void soil_update_properties(py::handle soil, py::handle properties) {
    // The given properties take the place of the old ones; nothing is merged.
    kt::set(soil, "properties", to_attrdict(properties));
}

void declare_soil(py::module_& m) {
    kt::ClassBuilder b(kModule, "Soil");
    own().soil_init = add_own(
        b, "__init__",
        b.function("__init__",
                   {kt::arg("self"), kt::arg("name").ann("str"), kt::arg("color").ann("Color"),
                    kt::arg("properties", py::none()).ann("Union[dict, Munch]")},
                   [](py::handle self, py::handle name, py::handle color, py::handle properties) {
                       init_soil(self, name, color, properties);
                   }));
    own().soil_from_dict = add_own_class_method(
        b, "from_dict",
        b.function("from_dict", {kt::arg("cls"), kt::arg("d").ann("Union[dict, Munch]")}, soil_from_dict, {"Soil"}));
    own().soil_eq = add_own(b, "__eq__", b.function("__eq__", {kt::arg("self"), kt::arg("other")}, soil_eq, {"bool"}));
    b.method("__repr__", {kt::arg("self")},
                [](py::handle self) {
                    py::object name = kt::get<"name">(self);
                    py::object color = kt::get<"color">(self);
                    py::object props = from_attrdict(kt::get<"properties">(self));
                    // %S inserts the `str()` of each value, so the name appears without quotes.
                    return kt::steal(PyUnicode_FromFormat("Soil(name=%S, color=%S, properties=%S)", name.ptr(),
                                                          color.ptr(), props.ptr()));
                },
                {"str"})
        .property("color", [](py::handle self) { return kt::get<"_color">(self); }, nullptr, {"Color"});
    own().soil_update = add_own(
        b, "update_properties",
        b.function("update_properties", {kt::arg("self"), kt::arg("properties").ann("Union[dict, Munch]")},
                   soil_update_properties, {"None"}));
    own().soil_serialize = add_own(b, "serialize", b.function("serialize", {kt::arg("self")}, soil_serialize, {"dict"}));
    py::object cls = b.build_plain();
    created_classes().bind(m, "Soil", cls);
    // Kept as the base for UndefinedSoil, so declare_undefined_soil has to run after this
    // function.
    own().soil_cls = created_classes().defining_class("Soil");
}

void declare_undefined_soil(py::module_& m) {
    kt::ClassBuilder b(kModule, "UndefinedSoil");
    b.method("__init__", {kt::arg("self")},
             [](py::handle self) {
                 py::object init = kt::super_attr(created_classes().defining_class("UndefinedSoil"), self, "__init__");
                 py::object black = global<"Color">()(0, 0, 0);
                 // No properties are passed, so when Soil's constructor is next, its default of
                 // None leads to an empty set.
                 init(py::str("Undefined soil layer"), black);
             },
             {"None"});
    py::object cls = b.build_plain(kt::bases(own().soil_cls));
    created_classes().bind(m, "UndefinedSoil", cls);
}

}  // namespace kalvos::geo

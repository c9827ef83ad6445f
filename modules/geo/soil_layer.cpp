// SoilLayer: a soil between two levels with properties of its own. Levels stay the numbers given;
// the thickness is computed with the number protocol, so ints stay ints.
#include "geo_module.hpp"

namespace kalvos::geo {

namespace {

// Shared by the Python constructor and by layer_from_dict's direct path, so a rule added here
// holds for both. The levels are stored unchecked: top may equal bottom or lie below it.
void init_layer(py::handle self, py::handle soil, py::handle top, py::handle bottom, py::handle properties) {
    // Converted before the first attribute is set, so properties that cannot be converted raise
    // while self is still untouched. None, the constructor's default, becomes an empty attrdict.
    py::object props = properties.is_none() ? empty_attrdict() : to_attrdict(properties);
    kt::set(self, "soil", soil);
    kt::set(self, "top_of_layer", top);
    kt::set(self, "bottom_of_layer", bottom);
    kt::set(self, "properties", props);
}


// Soil.from_dict(d) through the module's Soil.
py::object soil_of(py::handle d) {
    return kt::call_own_class<"from_dict">(global<"Soil">(), own().soil_from_dict, soil_from_dict, d);
}

// The absolute value makes the order of the levels irrelevant: top -1 and bottom -3 give 2, and so
// do top -3 and bottom -1.
py::object thickness(py::handle self) {
    py::object top = kt::get<"top_of_layer">(self);  // the top first, as the expression reads it
    py::object bottom = kt::get<"bottom_of_layer">(self);
    py::object diff = kt::steal(PyNumber_Subtract(top.ptr(), bottom.ptr()));
    return kt::steal(PyNumber_Absolute(diff.ptr()));
}

}  // namespace

py::object layer_from_dict(py::handle cls, py::handle d) {
    // All four keys are read with the same plain item lookup, properties included, whereas
    // SoilLayer2D's reader lets that key be absent.
    py::object soil = soil_of(kt::getitem(d, kt::interned<"soil">()));
    py::object top = kt::getitem(d, kt::interned<"top_of_layer">());
    py::object bottom = kt::getitem(d, kt::interned<"bottom_of_layer">());
    py::object properties = kt::getitem(d, kt::interned<"properties">());
    // A class that does not build with the registered __init__ is called the ordinary way, so a
    // subclass constructor still runs. Otherwise the instance is made bare and init_layer fills it
    // without a Python call.
    if (!builds_with(cls, own().layer_init)) return cls(soil, top, bottom, properties);
    py::object layer = bare_instance(cls);
    // Mirrors Python's own rule for calling a class: __init__ runs only when the object that was
    // created is an instance of that class.
    if (kt::isinstance(layer, cls)) init_layer(layer, soil, top, bottom, properties);
    return layer;
}

// Works on the soil object the layer holds, not on a copy. The layer's own properties stay as they
// are; update_properties replaces those.
void layer_update_soil_properties(py::handle layer, py::handle properties) {
    kt::call_own<"update_properties">(kt::get<"soil">(layer), own().soil_update, soil_update_properties, properties);
}

py::object layer_serialize(py::handle layer) {
    // The keys are the ones layer_from_dict reads, so a key renamed here must be renamed there
    // too.
    py::dict out;
    kt::put<"soil">(out, serialize_soil(kt::get<"soil">(layer)));
    kt::put<"top_of_layer">(out, kt::get<"top_of_layer">(layer));
    kt::put<"bottom_of_layer">(out, kt::get<"bottom_of_layer">(layer));
    kt::put<"properties">(out, from_attrdict(kt::get<"properties">(layer)));
    return out;
}

void declare_soil_layer(py::module_& m) {
    kt::ClassBuilder b(kModule, "SoilLayer");
    // The stored handle is what layer_from_dict hands to builds_with, so this registration decides
    // whether its direct path can be taken.
    own().layer_init = add_own(
        b, "__init__",
        b.function("__init__",
                   {kt::arg("self"), kt::arg("soil").ann("Soil"), kt::arg("top_of_layer").ann("float"),
                    kt::arg("bottom_of_layer").ann("float"), kt::arg("properties", py::none()).ann("Union[dict, Munch]")},
                   init_layer));
    own().layer_from_dict = add_own_class_method(
        b, "from_dict",
        b.function("from_dict", {kt::arg("cls"), kt::arg("soil_layer_dict").ann("Union[dict, Munch]")},
                   layer_from_dict, {"SoilLayer"}));
    b.property("thickness", thickness, nullptr, {"float"});
    // The property object exists only once b.property has run, so it is fetched from the class
    // namespace afterwards and then registered.
    own().layer_thickness = kt::register_own(b.namespace_dict()["thickness"]);
    b.method("__repr__", {kt::arg("self")},
                [](py::handle self) {
                    // The four values are held in named objects because the format call gets bare
                    // pointers, which must stay alive until the text is built. %S applies str(),
                    // so the soil appears as its str() text.
                    py::object soil = kt::get<"soil">(self);
                    py::object top = kt::get<"top_of_layer">(self);
                    py::object bottom = kt::get<"bottom_of_layer">(self);
                    py::object props = from_attrdict(kt::get<"properties">(self));
                    return kt::steal(PyUnicode_FromFormat(
                        "SoilLayer(soil='%S', top_of_layer=%S, bottom_of_layer=%S, properties=%S)", soil.ptr(),
                        top.ptr(), bottom.ptr(), props.ptr()));
                },
                {"str"});
    own().layer_serialize =
        add_own(b, "serialize", b.function("serialize", {kt::arg("self")}, layer_serialize, {"dict"}));
    own().layer_update_soil = add_own(
        b, "update_soil_properties",
        b.function("update_soil_properties", {kt::arg("self"), kt::arg("properties").ann("Union[dict, Munch]")},
                   layer_update_soil_properties, {"None"}));
    b.method("update_properties", {kt::arg("self"), kt::arg("properties").ann("Union[dict, Munch]")},
                [](py::handle self, py::handle properties) { kt::set(self, "properties", to_attrdict(properties)); },
                {"None"});
    py::object cls = b.build_plain();
    // The class is bound under its name first, and the next line then asks for the defining class
    // by that same name.
    created_classes().bind(m, "SoilLayer", cls);
    own().layer_cls = created_classes().defining_class("SoilLayer");
}

}  // namespace kalvos::geo

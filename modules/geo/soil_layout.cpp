// SoilLayout: the layers of a soil column, top first, kept in the very list it was given. Its
// dictionary form is read and written in one pass over the layers, running the kit's own layer and
// soil operations directly while nothing replaced them.
#include "geo_module.hpp"

namespace kalvos::geo {

// Both pointers are null until declare_soil_layout has run. They stand outside the unnamed
// namespace, so other source files of the module can link to them.
PyObject* g_layout_serialize = nullptr;
PyObject* g_layout_init = nullptr;

namespace {

py::object layers_of(py::handle layout) { return kt::get<"layers">(layout); }

// SoilLayer.from_dict(d) through the module's SoilLayer.
py::object layer_of(py::handle d) {
    // The registered handle and the C++ function go in together: the handle identifies the kit's
    // own from_dict, and the function is what runs when nothing replaced it.
    return kt::call_own_class<"from_dict">(global<"SoilLayer">(), own().layer_from_dict, layer_from_dict, d);
}

// layer.serialize(), direct while the layer finds the kit's own.
py::object serialize_layer(py::handle layer) {
    return kt::call_own<"serialize">(layer, own().layer_serialize, layer_serialize);
}

// Calls `each` with every item of `iterable`, in order.
template <class F>
void for_each(py::handle iterable, F each) {
    // Goes through the iterator protocol, so tuples and other iterables work as well as lists.
    // Each item is owned for the length of its call.
    py::object it = kt::steal(PyObject_GetIter(iterable.ptr()));
    while (PyObject* raw = PyIter_Next(it.ptr())) each(py::reinterpret_steal<py::object>(raw));
    // PyIter_Next returns null both at the end and on an error. Without this test a failing
    // iterator would look like a shorter list.
    if (PyErr_Occurred()) throw py::error_already_set();
}

}  // namespace

// Returns a fresh list of layers and leaves making the layout to the caller. The first entry that
// cannot be read ends the pass with its exception.
py::list layers_from_dict(py::handle layout_dict) {
    py::object source = kt::getitem(layout_dict, kt::interned<"layers">());
    py::list layers;
    // PyList_Append takes a reference of its own, so the temporary layer can be released at the
    // end of the statement.
    for_each(source, [&](py::handle d) { kt::check(PyList_Append(layers.ptr(), layer_of(d).ptr())); });
    return layers;
}

py::object layout_serialize(py::handle layout) {
    py::list layers;
    // Layers that override serialize can be mixed with plain ones, because the choice between the
    // direct and the Python route is made per layer.
    for_each(layers_of(layout), [&](py::handle layer) { kt::check(PyList_Append(layers.ptr(), serialize_layer(layer).ptr())); });
    py::dict out;
    kt::put<"layers">(out, layers);
    return out;
}

void declare_soil_layout(py::module_& m) {
    kt::ClassBuilder b(kModule, "SoilLayout");
    g_layout_init = add_own(b, "__init__",
                            b.function("__init__", {kt::arg("self"), kt::arg("soil_layers").ann("List[SoilLayer]")},
                                       [](py::handle self, py::handle soil_layers) { kt::set(self, "layers", soil_layers); }));
    b.class_method("from_dict", {kt::arg("cls"), kt::arg("soil_layout_dict").ann("Union[Dict[str, List], Munch]")},
                   [](py::handle cls, py::handle soil_layout_dict) { return cls(layers_from_dict(soil_layout_dict)); },
                   {"SoilLayout"})
        .method("__repr__", {kt::arg("self")},
                [](py::handle self) {
                    // The texts are collected in a Python list and formatted with str(), which
                    // shows list items by their repr. The layer texts therefore appear in quotes,
                    // inside the list's own brackets as well as those of the format.
                    py::list texts;
                    for_each(layers_of(self), [&](py::handle layer) {
                        kt::check(PyList_Append(texts.ptr(), kt::steal(PyObject_Repr(layer.ptr())).ptr()));
                    });
                    return kt::steal(PyUnicode_FromFormat("SoilLayout(layers=[%S])", texts.ptr()));
                },
                {"str"});
    g_layout_serialize = add_own(b, "serialize", b.function("serialize", {kt::arg("self")}, layout_serialize, {"dict"}));
    // These two calls add further members to the same builder, so they have to come before
    // build_plain.
    add_layout_cleaning_ops(b);
    add_layout_plot_ops(b);
    // Both ends are read from the list on request, so they follow later appends. The first layer
    // gives the top and the last one the bottom; on an empty column the lookups raise, while
    // number_of_layers gives 0.
    b.property("top",
               [](py::handle self) { return kt::get<"top_of_layer">(kt::getitem(layers_of(self), py::int_(0))); },
               nullptr, {"float"})
        .property("bottom",
                  [](py::handle self) { return kt::get<"bottom_of_layer">(kt::getitem(layers_of(self), py::int_(-1))); },
                  nullptr, {"float"})
        .property("number_of_layers",
                  [](py::handle self) { return py::int_(kt::len(layers_of(self))); },
                  nullptr, {"int"})
        .method("append", {kt::arg("self"), kt::arg("layer").ann("SoilLayer")},
                [](py::handle self, py::handle layer) {
                    // The type is checked before the list is touched, so a rejected object leaves
                    // the layout unchanged. SoilLayer is looked up at the time of the call.
                    if (!kt::isinstance(layer, global<"SoilLayer">()))
                        kt::raise(global<"GEFParsingError">(),
                                  "SoilClassification.append: Appended object should be an instance of SoilLayer but is " +
                                      kt::type_name(layer));
                    kt::get<"append">(layers_of(self))(layer);
                },
                {"None"})
        .method("filter_unique_soils", {kt::arg("self")},
                [](py::handle self) {
                    // Keeps soils in order of first appearance: sand, clay, sand gives sand, clay.
                    // The comparison is by equality, not by hash, so soils need not be hashable;
                    // the cost grows with the layers times the distinct soils.
                    py::list unique;
                    for_each(layers_of(self), [&](py::handle layer) {
                        py::object soil = kt::get<"soil">(layer);
                        // `unique` is ours alone, so its items stay while a comparison runs Python.
                        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(unique.ptr()); ++i) {
                            py::object known = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(unique.ptr(), i));
                            // Leaves only the lambda, so the pass goes on with the next layer.
                            if (kt::equals(known, soil)) return;
                        }
                        kt::check(PyList_Append(unique.ptr(), soil.ptr()));
                    });
                    return unique;
                },
                {"List[Soil]"});
    m.attr("SoilLayout") = b.build_plain();
}

}  // namespace kalvos::geo

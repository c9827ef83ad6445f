// The parts of kalvos.geo, one binding file each. module.cpp creates them in the module's creation
// order; every part reads the names of other parts through the module's globals when a call runs.
#pragma once

#include "kt/kt.hpp"

#include <pybind11/pybind11.h>

#include <functional>
#include <vector>
#include <optional>

namespace kalvos::geo {
namespace py = pybind11;

inline constexpr const char* kModule = "kalvos.geo";

kt::Namespace& module_globals();  // this module's globals, read when a call runs
// The classes this module created, by the names it bound them under: a super() names its defining
// class, not whatever the module attribute is rebound to later.
kt::ClassRegistry& created_classes();

inline py::handle type_of(py::handle obj) { return reinterpret_cast<PyObject*>(Py_TYPE(obj.ptr())); }

// Small helpers the module's files share, defined once (the files are compiled together in batches).
// The module's global `name` as bound now (NameError when unbound).
template <kt::Literal L>
py::object global() {
    return module_globals().get(kt::interned<L>());
}

// Top level: the imported modules and names, the guarded library imports, the alias.
void declare_top_level(py::module_& m);

// One builder per entry of the creation order.
void declare_soil(py::module_& m);                 // 9 Soil
void declare_undefined_soil(py::module_& m);       // 10 UndefinedSoil
void declare_soil_layer(py::module_& m);           // 12 SoilLayer
void declare_soil_layout(py::module_& m);          // 14 SoilLayout
void declare_replacement_function(py::module_& m);  // 15 _get_replacement_dict_from_soil_layer_block
void declare_positional_soil_layout(py::module_& m);  // 16 PositionalSoilLayout

// Attribute dictionaries (attrdict.cpp): geo's munchify / unmunchify as bound when called. While
// they are munch's own, a flat mapping of scalars is converted directly; the result is the object
// munch would build.
py::object to_attrdict(py::handle mapping);    // munchify(mapping)
py::object empty_attrdict();                   // munchify({})
// True while to_attrdict(mapping) runs munch's own code only, over a flat mapping of scalars.
bool converts_without_app_code(py::handle mapping);
py::object from_attrdict(py::handle mapping);  // unmunchify(mapping)
// An exact dict or munch.Munch: item access, keys and iteration are the dict's own.
bool is_plain_dict(PyObject* mapping);

// The kit's own soil and layer operations, which the layout walks run directly while the module's
// names and the objects still find them (soil.cpp, soil_layer.cpp).
struct OwnSoilModel {
    py::handle soil_cls;    // the kit's Soil, kept by created_classes()
    py::handle layer_cls;   // the kit's SoilLayer, kept by created_classes()
    PyObject* soil_from_dict = nullptr;
    PyObject* soil_init = nullptr;
    PyObject* soil_serialize = nullptr;
    PyObject* layer_from_dict = nullptr;
    PyObject* layer_init = nullptr;
    PyObject* layer_serialize = nullptr;
    PyObject* layer_thickness = nullptr;
    PyObject* soil_eq = nullptr;
    PyObject* soil_update = nullptr;         // Soil.update_properties
    PyObject* layer_update_soil = nullptr;   // SoilLayer.update_soil_properties
};

OwnSoilModel& own();

// Soil.from_dict(cls, d) and serialize, the kit's bodies.
py::object soil_from_dict(py::handle cls, py::handle d);
py::object soil_serialize(py::handle soil);
// soil.serialize(), direct while the soil finds the kit's own.
py::object serialize_soil(py::handle soil);
// Soil.update_properties and SoilLayer.update_soil_properties, the kit's bodies; the layer's runs the
// soil's directly while the soil finds it.
void soil_update_properties(py::handle soil, py::handle properties);
void layer_update_soil_properties(py::handle layer, py::handle properties);
// SoilLayer.from_dict(cls, d) and serialize, the kit's bodies.
py::object layer_from_dict(py::handle cls, py::handle d);
py::object layer_serialize(py::handle layer);

// A new instance of `cls` with `cls.__new__` alone; the caller sets its state (the kit's own
// __init__ bodies, run inline).
py::object bare_instance(py::handle cls);
// True when calling `cls` runs nothing but type.__call__, __new__ and the kit's __init__ `init`.
bool builds_with(py::handle cls, PyObject* init);

// Places `fn` in the class namespace under `name` (as a class method) and registers it as the kit's own.
PyObject* add_own(kt::ClassBuilder& b, const char* name, py::object fn);
PyObject* add_own_class_method(kt::ClassBuilder& b, const char* name, py::object fn);

// The layout's "layers" walk and form, shared by SoilLayout and PositionalSoilLayout.
py::list layers_from_dict(py::handle layout_dict);  // [SoilLayer.from_dict(d) for d in layout_dict["layers"]]
py::object layout_serialize(py::handle layout);      // SoilLayout.serialize(layout)
extern PyObject* g_layout_serialize;                 // SoilLayout.serialize as registered
extern PyObject* g_layout_init;                      // SoilLayout.__init__ as registered

// fn() on a new pyplot figure of `figsize`; a failed drawing closes that figure and passes on, its
// error winning over one from closing.
template <class F>
py::object on_new_figure(py::handle plt, py::handle figsize, F&& fn) {
    py::object figure = kt::get<"figure">(plt)(py::arg("figsize") = figsize);
    try {
        return fn();
    } catch (...) {
        PyObject *type, *value, *trace;
        PyErr_Fetch(&type, &value, &trace);
        PyObject* closed = PyObject_CallMethod(plt.ptr(), "close", "O", figure.ptr());
        if (closed) Py_DECREF(closed);
        else PyErr_Clear();
        PyErr_Restore(type, value, trace);
        throw;
    }
}

// geo's _post_on_addon_endpoint(path, body, timeout=60, error_mapping=error_mapping), as bound now
// (service.cpp).
py::object call_addon(const char* path, py::handle body, py::handle error_mapping);

void declare_classification_methods(py::module_& m);  // 1-4 _ClassificationMethod and the three methods
void declare_qualification_table_plot(py::module_& m);  // 5 _QualificationTablePlot
void declare_gef_data(py::module_& m);                // 6 GEFData
void declare_gef_file(py::module_& m);                // 7 GEFFile
void declare_gef_visualization(py::module_& m);       // 8 gef_visualization

// The layer and soil fields for one walk (fields.cpp), with the facts of each type found once.
class Fields {
public:
    py::object get(py::handle obj, PyObject* name);
    void set(py::handle obj, PyObject* name, py::handle value);
    py::object thickness(py::handle layer);          // layer.thickness
    bool soils_equal(py::handle a, py::handle b);    // bool(a == b)

private:
    struct Facts {
        PyTypeObject* type;
        bool own_thickness;  // the kit's SoilLayer.thickness
        bool own_eq;         // the kit's Soil.__eq__
    };
    const Facts& facts(PyTypeObject* type);
    std::vector<Facts> known_;
};

// SoilLayout's cleaning operations (layout_cleaning.cpp) and column plot (layout_plot.cpp), added to its class.
void add_layout_cleaning_ops(kt::ClassBuilder& b);
void add_layout_plot_ops(kt::ClassBuilder& b);
// GEFData's cone resistance, friction ratio and large-qc label plots (cpt_plots.cpp), added to its class.
void add_cpt_plot_ops(kt::ClassBuilder& b);
// TableMethod's qualification table plot (qualification_plot.cpp), added to its class.
void add_qualification_plot_ops(kt::ClassBuilder& b);

// One block of thin layers and what replaces it (replacement.cpp): positions `start` to `end` (one
// past) of the layer list give way to `new_layer`.
struct Replacement {
    Py_ssize_t start;
    Py_ssize_t end;
    py::object new_layer;
};
// The record made before this block, asked for only when the rule needs it.
using PreviousRecord = std::function<std::optional<Replacement>()>;
// The replacement of `block`, whose first and last layers stand at `start` and `end` - 1 of
// `layers`; `*takes_over` tells that it replaces the previous record, which the caller then drops.
Replacement decide_block(const py::list& block, py::handle layers, Py_ssize_t start, Py_ssize_t end,
                         py::handle minimum, const PreviousRecord& previous, bool* takes_over);
// The record as the module function returns it: {"start_index", "end_index", "new_layer"}.
py::object record_dict(const Replacement& r);
// True when the block's extent (first top to last bottom) is at least `minimum`.
bool block_reaches(const py::list& block, py::handle minimum);
extern PyObject* g_replacement;  // _get_replacement_dict_from_soil_layer_block as registered

}  // namespace kalvos::geo

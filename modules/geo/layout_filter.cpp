// The thin-layer filter: blocks of layers thinner than the minimum, each replaced as the module's
// replacement function decides, natively while nothing read can run code of the caller's.
#include "layout_cleaning.hpp"

#include <unordered_map>

namespace kalvos::geo::cleaning {

namespace {

// Blocks decided by the kit's own rule while no code of the caller's has run: the list is then as it
// was when the walk began, so positions come from one identity map of first positions.
struct NativeBlocks {
    py::handle layers;
    py::object all;  // the list as the walk began, holding every layer the map points at
    std::unordered_map<PyObject*, Py_ssize_t> first;
    std::vector<Replacement> records;

    Py_ssize_t position(py::handle layer) {
        if (first.empty()) {
            const Py_ssize_t n = PyList_GET_SIZE(all.ptr());
            first.reserve(static_cast<size_t>(n));
            for (Py_ssize_t i = 0; i < n; ++i) first.emplace(item(all, i).ptr(), i);
        }
        return first.at(layer.ptr());
    }

    // True when deciding `block` runs no code of the caller's: each layer whose record a new layer
    // may copy (the block's, the one below and the one above) has a record munch copies as it is.
    bool quiet(const py::list& block) {
        const Py_ssize_t n = PyList_GET_SIZE(all.ptr());
        const Py_ssize_t start = position(item(block, 0));
        const Py_ssize_t end = position(item(block, PyList_GET_SIZE(block.ptr()) - 1)) + 1;
        auto copies_quietly = [](py::handle layer) {
            PyObject* props = PyObject_GenericGetAttr(layer.ptr(), kt::interned<"properties">());
            if (!props) {
                PyErr_Clear();
                return false;
            }
            py::object held = kt::steal(props);
            return converts_without_app_code(held);
        };
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(block.ptr()); ++i)
            if (!copies_quietly(item(block, i))) return false;
        if (end < n && !copies_quietly(item(all, end))) return false;
        if (start > 0 && !copies_quietly(item(all, start - 1))) return false;
        if (!records.empty() && !converts_without_app_code(kt::get<"properties">(records.back().new_layer)))
            return false;
        return true;
    }

    void close(const py::list& block, py::handle minimum) {
        const Py_ssize_t start = position(item(block, 0));
        const Py_ssize_t end = position(item(block, PyList_GET_SIZE(block.ptr()) - 1)) + 1;
        auto previous = [this]() -> std::optional<Replacement> {
            if (records.empty()) return std::nullopt;
            return records.back();
        };
        bool takes_over = false;
        Replacement r = decide_block(block, all, start, end, minimum, previous, &takes_over);
        if (takes_over) records.pop_back();
        records.push_back(std::move(r));
    }

    // The records as the module function would have returned them, for the walk that goes on.
    py::list dicts() const {
        py::list out;
        for (const Replacement& r : records) kt::check(PyList_Append(out.ptr(), record_dict(r).ptr()));
        return out;
    }

    // One pass building the new sequence, for records in order that do not overlap; the records as
    // the step-by-step application has them otherwise.
    void apply() {
        if (records.empty()) return;
        const Py_ssize_t n = PyList_GET_SIZE(all.ptr());
        bool ordered = true;
        for (size_t i = 0; i < records.size(); ++i)
            ordered = ordered && records[i].start <= records[i].end && records[i].end <= n &&
                      (i == 0 || records[i - 1].end <= records[i].start);
        if (!ordered) {
            apply_records(layers, dicts());
            return;
        }
        py::list out;
        Py_ssize_t pos = 0;
        for (const Replacement& r : records) {
            for (; pos < r.start; ++pos) kt::check(PyList_Append(out.ptr(), item(all, pos).ptr()));
            kt::check(PyList_Append(out.ptr(), r.new_layer.ptr()));
            pos = r.end;
        }
        for (; pos < n; ++pos) kt::check(PyList_Append(out.ptr(), item(all, pos).ptr()));
        store_all(layers, out);
    }

    // for record in reversed(records): del layers[record["start_index"]:record["end_index"]], then
    // layers.insert(record["start_index"], record["new_layer"]), each item read as written: the
    // records may be the replaced function's own, whose reads may change them or the list.
    static void apply_records(py::handle layers, const py::list& records) {
        for (Py_ssize_t i = PyList_GET_SIZE(records.ptr()) - 1; i >= 0 && i < PyList_GET_SIZE(records.ptr()); --i) {
            py::object record = py::reinterpret_borrow<py::object>(item(records, i));
            py::object start = kt::getitem(record, kt::interned<"start_index">());
            py::object end = kt::getitem(record, kt::interned<"end_index">());
            py::object range = kt::steal(PySlice_New(start.ptr(), end.ptr(), nullptr));
            kt::check(PyObject_DelItem(layers.ptr(), range.ptr()));
            py::object insert = kt::get<"insert">(layers);
            py::object at = kt::getitem(record, kt::interned<"start_index">());
            py::object layer = kt::getitem(record, kt::interned<"new_layer">());
            insert(at, layer);
        }
    }
};

// A layer the filter may read without running code of the caller's: a plain layer type, exact int or
// float levels, a plain soil type with a plain text name (the dominant soil compares names), and the
// identity as its only equality (the list's own search for a position compares the layers before it).
bool quiet_layer(PlainTypes& types, PyObject* layer) {
    if (!types.layer(Py_TYPE(layer)) || Py_TYPE(layer)->tp_richcompare != PyBaseObject_Type.tp_richcompare)
        return false;
    auto field = [layer](PyObject* name) -> py::object {
        PyObject* v = PyObject_GenericGetAttr(layer, name);
        if (!v) PyErr_Clear();
        return py::reinterpret_steal<py::object>(v);
    };
    py::object top = field(kt::interned<"top_of_layer">()), bottom = field(kt::interned<"bottom_of_layer">());
    if (!top || !bottom || !exact_number(top.ptr()) || !exact_number(bottom.ptr())) return false;
    py::object soil = field(kt::interned<"soil">());
    if (!soil || !types.soil(Py_TYPE(soil.ptr()))) return false;
    PyObject* name = PyObject_GenericGetAttr(soil.ptr(), kt::interned<"name">());
    if (!name) {
        PyErr_Clear();
        return false;
    }
    const bool text = PyUnicode_CheckExact(name);
    Py_DECREF(name);
    return text;
}

// abs(block[0].top_of_layer - block[-1].bottom_of_layer) >= minimum, read in that order.
bool extent_reaches(const py::list& block, py::handle minimum) {
    py::object top = kt::get<"top_of_layer">(item(block, 0));
    py::object bottom = kt::get<"bottom_of_layer">(item(block, PyList_GET_SIZE(block.ptr()) - 1));
    py::object extent = kt::steal(PyNumber_Absolute(kt::steal(PyNumber_Subtract(top.ptr(), bottom.ptr())).ptr()));
    return kt::compare(extent, minimum, Py_GE);
}

}  // namespace

// The walk as written over the caller's list: `for layer in layers`, each block handed to the module
// function as bound at that call, the records applied last to first. While nothing read can run code
// of the caller's (an exact list of plain layers with int and float levels, a minimum and a SoilLayer
// of the kit's own) the blocks are decided natively; from the first layer, block or record that may
// run such code, the walk goes on as written on the live list, with the records made so far.
py::object filter_layers_on_thickness(py::handle self, py::handle minimum, py::handle merge) {
    if (minimum.is_none()) kt::raise_type_error("'min_layer_thickness' must be a real number, not NoneType");
    py::object layers = kt::get<"layers">(self);
    const bool exact_list = PyList_CheckExact(layers.ptr());
    py::object layer_cls = global<"SoilLayer">();
    bool live = !exact_list || !exact_number(minimum.ptr()) ||
                global<"_get_replacement_dict_from_soil_layer_block">().ptr() != g_replacement ||
                layer_cls.ptr() != own().layer_cls.ptr() ||
                !kt::class_finds_own(layer_cls, kt::interned<"__init__">(), own().layer_init);
    NativeBlocks blocks{layers, live ? py::object() : kt::steal(PySequence_List(layers.ptr())), {}, {}};
    py::list records;  // the module function's records, one list for every call
    PlainTypes types;
    Fields fields;
    auto go_live = [&] {
        live = true;
        records = blocks.dicts();
    };

    py::list block;
    auto close = [&] {
        if (!live && !blocks.quiet(block)) go_live();
        if (live) {
            py::object replace = global<"_get_replacement_dict_from_soil_layer_block">();
            py::object record = replace(block, layers, minimum, records);
            kt::check(PyList_Append(records.ptr(), record.ptr()));
        } else {
            blocks.close(block, minimum);
        }
        block = py::list();
    };
    auto step = [&](py::handle layer) {
        if (!live && !quiet_layer(types, layer.ptr())) go_live();
        if (PyList_GET_SIZE(block.ptr()) > 0 && (live ? extent_reaches(block, minimum) : block_reaches(block, minimum)))
            close();
        py::object thickness = live ? kt::get<"thickness">(layer) : fields.thickness(layer);
        if (kt::compare(thickness, minimum, Py_LT)) kt::check(PyList_Append(block.ptr(), layer.ptr()));
        else if (PyList_GET_SIZE(block.ptr()) > 0) close();
    };
    if (exact_list) {  // as its iterator goes: the item at each position while there is one
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(layers.ptr()); ++i)
            step(py::reinterpret_borrow<py::object>(item(layers, i)));
    } else {
        py::object it = kt::steal(PyObject_GetIter(layers.ptr()));
        while (PyObject* next = PyIter_Next(it.ptr())) step(py::reinterpret_steal<py::object>(next));
        if (PyErr_Occurred()) throw py::error_already_set();
    }
    if (PyList_GET_SIZE(block.ptr()) > 0) close();

    if (live) NativeBlocks::apply_records(layers, records);
    else blocks.apply();
    if (merge.ptr() == Py_True) kt::call_own<"_merge_adjacent_same_soil_layers">(self, g_merge, merge_adjacent);
    return py::reinterpret_borrow<py::object>(self);
}

}  // namespace kalvos::geo::cleaning

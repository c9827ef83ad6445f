// Soil properties from a table: each layer's soil given the row of its name, the frame read once
// into plain lists while it is a plain frame and nothing of the caller's runs.
#include "layout_cleaning.hpp"

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace kalvos::geo {

// The frame and dtype types a table's fast read checks for: pandas' and numpy's own, not geo's names.
KT_NAMESPACE(pandas_module, "pandas")
KT_NAMESPACE(numpy_module, "numpy")

}  // namespace kalvos::geo

namespace kalvos::geo::cleaning {

namespace {

// row.drop("name").to_dict()
py::object without_name(py::handle row) { return kt::get<"to_dict">(kt::get<"drop">(row)(py::str("name")))(); }

// A cell of an object column that a row's to_dict() hands on as it is: a text, an exact int or float,
// a bool or None. Other cells (numpy scalars, number subclasses, ...) go through pandas' own row.
bool passes_unchanged(PyObject* v) {
    return PyUnicode_Check(v) || PyFloat_CheckExact(v) || PyLong_CheckExact(v) || PyBool_Check(v) || v == Py_None;
}

// The frame's columns but "name" as Python lists, when a row of it reads exactly as these lists give it:
// a plain DataFrame, unique text labels, "name" a column of objects (so `iloc[i]` is an object row of the
// cells as stored) and every other column bool, integer, float up to 64 bits (whose cells to_dict()
// gives as the Python numbers tolist() gives) or objects. Any other frame keeps pandas' row path.
// `names` is the "name" column's cells, when the labels are plain texts and that column holds objects.
struct Columns {
    std::vector<py::object> keys, values;
    std::vector<bool> objects;
    py::object names;
    bool usable = false;

    void read(py::handle df) {
        if (type_of(df).ptr() != pandas_module().get(kt::interned<"DataFrame">()).ptr()) return;
        py::object labels = kt::get<"columns">(df);
        if (type_of(labels).ptr() != pandas_module().get(kt::interned<"Index">()).ptr()) return;
        py::list all = kt::steal(PySequence_List(kt::get<"tolist">(labels)().ptr()));
        // Every label a plain text before any is looked up: the lookup compares labels.
        for (Py_ssize_t j = 0; j < PyList_GET_SIZE(all.ptr()); ++j)
            if (!PyUnicode_CheckExact(item(all, j).ptr())) return;
        if (!kt::truthy(kt::get<"is_unique">(labels))) return;
        py::object np_dtype = numpy_module().get(kt::interned<"dtype">());
        bool simple = true;
        for (Py_ssize_t j = 0; j < PyList_GET_SIZE(all.ptr()); ++j) {
            py::handle label = item(all, j);
            py::object column = kt::getitem(df, label);
            py::object dtype = kt::get<"dtype">(column);
            if (!kt::isinstance(dtype, np_dtype)) {
                simple = false;
                continue;
            }
            const std::string kind = py::str(kt::get<"kind">(dtype));
            const Py_ssize_t size = PyLong_AsSsize_t(kt::get<"itemsize">(dtype).ptr());
            if (size == -1 && PyErr_Occurred()) throw py::error_already_set();
            if (PyUnicode_CompareWithASCIIString(label.ptr(), "name") == 0) {
                if (kind == "O" && type_of(column).ptr() == pandas_module().get(kt::interned<"Series">()).ptr())
                    names = kt::steal(PySequence_List(kt::get<"tolist">(column)().ptr()));
                continue;
            }
            if (!(kind == "O" || kind == "b" || kind == "i" || kind == "u" || (kind == "f" && size <= 8))) {
                simple = false;
                continue;
            }
            py::object cells = kt::steal(PySequence_List(kt::get<"tolist">(column)().ptr()));
            keys.push_back(py::reinterpret_borrow<py::object>(label));
            values.push_back(std::move(cells));
            objects.push_back(kind == "O");
        }
        usable = simple && names;
    }

    // Row `i` without "name", or null when one of its cells needs pandas' own conversion.
    py::object row(Py_ssize_t i) const {
        py::dict out;
        for (std::size_t j = 0; j < keys.size(); ++j) {
            PyObject* v = PyList_GET_ITEM(values[j].ptr(), i);
            if (objects[j] && !passes_unchanged(v)) return py::object();
            kt::check(PyDict_SetItem(out.ptr(), keys[j].ptr(), v));
        }
        return out;
    }
};

// A cell that equals a plain text only when it is that same text, comparing as str compares: an
// exact text, int, float or truth value, or None. Any other cell's own __eq__ decides.
bool plain_name_cell(PyObject* v) {
    return PyUnicode_CheckExact(v) || PyFloat_CheckExact(v) || PyLong_CheckExact(v) || PyBool_Check(v) ||
           v == Py_None;
}

// The properties of the soil names as the frame selects them. While the frame's names are plain cells
// and the name a plain text, the first row of each name is found by hash and each row read once; any
// other name or frame takes the frame's own selection. What was read holds only while no code of the
// caller's has run: forget() drops it, and the frame is read again when next needed.
class RowsByName {
public:
    explicit RowsByName(py::handle frame) : df_(frame) {}

    // The properties for soil `name`, or null when no row has it; `*ran_code` is set when code of the
    // caller's may have run (a cell's or the name's __eq__, a cell's conversion).
    py::object properties(py::handle name, bool* ran_code) {
        if (PyUnicode_CheckExact(name.ptr())) {
            if (!read_) index();
            if (indexed_) {
                PyObject* pos = PyDict_GetItemWithError(first_.ptr(), name.ptr());
                if (!pos) {
                    if (PyErr_Occurred()) throw py::error_already_set();
                    return py::object();
                }
                return row(PyLong_AsSsize_t(pos), ran_code);
            }
        }
        // The frame's own element-wise selection: df[df["name"] == name].iloc[0]
        *ran_code = true;
        py::object column = kt::getitem(df_, kt::interned<"name">());
        py::object mask = kt::steal(PyObject_RichCompare(column.ptr(), name.ptr(), Py_EQ));
        py::object selected = kt::getitem(df_, mask);
        if (kt::truthy(kt::get<"empty">(selected))) return py::object();
        return without_name(kt::get<"iloc">(selected)[py::int_(0)]);
    }

    void forget() {
        if (!indexed_) return;  // a frame found unfit stays on the frame's own selection
        read_ = indexed_ = false;
        first_ = py::dict();
        rows_.clear();
        columns_ = Columns();
    }

private:
    void index() {
        read_ = true;
        columns_.read(df_);
        if (!columns_.names) return;
        const Py_ssize_t n = PyList_GET_SIZE(columns_.names.ptr());
        for (Py_ssize_t i = 0; i < n; ++i) {
            PyObject* v = PyList_GET_ITEM(columns_.names.ptr(), i);
            if (!plain_name_cell(v)) {
                first_ = py::dict();
                return;
            }
            if (!PyUnicode_CheckExact(v)) continue;  // never equal to a text
            py::object pos = py::int_(i);
            if (!PyDict_SetDefault(first_.ptr(), v, pos.ptr())) throw py::error_already_set();
        }
        indexed_ = true;
    }

    // df.iloc[i].drop("name").to_dict(); rows read from the lists are kept for the next layer of the name.
    py::object row(Py_ssize_t i, bool* ran_code) {
        auto it = rows_.find(i);
        if (it != rows_.end()) return it->second;
        py::object r = columns_.usable ? columns_.row(i) : py::object();
        if (!r) {  // pandas' row, whose conversion of a cell may run its code
            *ran_code = true;
            return without_name(kt::get<"iloc">(df_)[py::int_(i)]);
        }
        return rows_.emplace(i, std::move(r)).first->second;
    }

    py::handle df_;
    bool read_ = false, indexed_ = false;
    py::dict first_;  // text name -> first row position
    std::unordered_map<Py_ssize_t, py::object> rows_;
    Columns columns_;
};

// layer.update_soil_properties(props) with a dict of its own, as a row's to_dict() gives one; the kit's
// bodies run directly while the layer and its soil find them.
void hand_on(py::handle layer, const py::object& props) {
    py::object own_props = kt::steal(PyDict_Copy(props.ptr()));
    kt::call_own<"update_soil_properties">(layer, own().layer_update_soil, layer_update_soil_properties, own_props);
}

// A kit class whose instances read and write `names` as plain instance attributes: no app code runs.
bool plain_fields(py::handle cls, std::initializer_list<PyObject*> names) {
    auto* t = reinterpret_cast<PyTypeObject*>(cls.ptr());
    if (t->tp_getattro != PyObject_GenericGetAttr || t->tp_setattro != PyObject_GenericSetAttr) return false;
    for (PyObject* name : names)
        if (kt::find_in_mro(t, name)) return false;
    return true;
}

// Layers and soils of the kit's own classes, whose reads and update run the kit's own bodies and
// munch's own conversion: nothing but the soil's properties changes, so a soil shared by many layers
// is given its row once while no code of the caller's runs.
class SharedSoils {
public:
    SharedSoils()
        : plain_classes_(plain_fields(own().layer_cls, {kt::interned<"soil">()}) &&
                         plain_fields(own().soil_cls, {kt::interned<"name">(), kt::interned<"properties">()})) {}

    bool kit_layer(py::handle layer) const {
        return plain_classes_ && Py_TYPE(layer.ptr()) == reinterpret_cast<PyTypeObject*>(own().layer_cls.ptr()) &&
               kt::finds_own(layer, kt::interned<"update_soil_properties">(), own().layer_update_soil);
    }
    bool kit_soil(py::handle soil) const {
        return plain_classes_ && Py_TYPE(soil.ptr()) == reinterpret_cast<PyTypeObject*>(own().soil_cls.ptr()) &&
               kt::finds_own(soil, kt::interned<"update_properties">(), own().soil_update);
    }
    // True when `soil` was given its row since code of the caller's last ran; remembered otherwise.
    bool repeats(py::handle soil) { return !updated_.insert(soil.ptr()).second; }
    void forget() { updated_.clear(); }

private:
    bool plain_classes_;
    std::unordered_set<PyObject*> updated_;  // soils given their row, each held by a layer of the list
};

}  // namespace

void update_soil_properties(py::handle self, py::handle df) {
    py::object layers = kt::get<"layers">(self);
    py::object it = kt::steal(PyObject_GetIter(layers.ptr()));  // the list as it is at each step
    RowsByName rows(df);
    SharedSoils soils;
    auto app_code_ran = [&] {
        soils.forget();
        rows.forget();
    };
    while (PyObject* next = PyIter_Next(it.ptr())) {
        py::object layer = py::reinterpret_steal<py::object>(next);
        const bool kit_layer = soils.kit_layer(layer);
        py::object soil = kt::get<"soil">(layer);
        const bool kit = kit_layer && soils.kit_soil(soil);
        if (!kit) app_code_ran();  // reading the soil or its name may run the caller's code
        bool ran_code = false;
        py::object props = rows.properties(kt::get<"name">(soil), &ran_code);
        if (ran_code) app_code_ran();
        if (!props) continue;
        if (kit && converts_without_app_code(props)) {
            if (soils.repeats(soil)) continue;
            PyObject* before = PyObject_GetAttr(soil.ptr(), kt::interned<"properties">());
            if (!before) PyErr_Clear();  // the update sets them without reading them
            py::object old = py::reinterpret_steal<py::object>(before ? before : Py_NewRef(Py_None));
            hand_on(layer, props);
            const bool quiet = converts_without_app_code(old);  // dropping it runs no code
            old = py::object();
            if (!quiet) app_code_ran();
        } else {
            hand_on(layer, props);
            app_code_ran();
        }
    }
    if (PyErr_Occurred()) throw py::error_already_set();
}

}  // namespace kalvos::geo::cleaning

// Parameter trees to plain JSON data (reading them back: deserialisation.cpp). Typed values are
// converted by their field classes' _serialize_param / _deserialize_param; everything else is rebuilt
// container by container.
//
// Both directions take shortcuts for the shapes that dominate real trees (plain JSON data, float and
// integer arrays), each only where it gives exactly what the ordered general tests give; anything
// else, subclasses included, takes the general route.
#include "parameter_trees.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

namespace kalvos::parametrization {

namespace {

// ---- writing out ----------------------------------------------------------------------------------

// The classes and numpy names one serialisation consults, fetched once per call.
struct SerialisationKit {
    py::object color, geo_point, geo_polyline, geo_polygon, entity, file_resource;
    py::object ndarray, floating, integer, isnan;
    py::object datetime_cls, date_cls;
    // None of the typed classes (colour, geographic, entity, file) can claim a value whose type is
    // exactly a builtin scalar, list, tuple, dict or the ndarray: those then skip the class tests.
    bool plain_first = false;
};

// isinstance(x, cls) for an x of the exact builtin type `t` is issubclass(t, cls) while cls's
// metaclass keeps type's __instancecheck__ (a builtin's __class__ is its type).
bool claims_none_of(py::handle cls, std::initializer_list<PyTypeObject*> types) {
    if (!PyType_Check(cls.ptr())) return false;
    static PyObject* const type_check = kt::find_in_mro(&PyType_Type, kt::interned<"__instancecheck__">());
    if (kt::find_in_mro(Py_TYPE(cls.ptr()), kt::interned<"__instancecheck__">()) != type_check) return false;
    auto* c = reinterpret_cast<PyTypeObject*>(cls.ptr());
    for (PyTypeObject* t : types)
        if (t && PyType_IsSubtype(t, c)) return false;
    return true;
}

py::object serialize_value(const SerialisationKit& k, py::handle value);

py::object via_field(const char* field, py::handle value) {
    return module_globals().get(field).attr("_serialize_param")(value);
}

py::object serialize_list(const SerialisationKit& k, py::handle items) {
    py::list out;
    for (py::handle item : items) out.append(serialize_value(k, item));
    return out;
}

// A list read as its iterator reads it (the length checked before each item: a value's conversion
// may change the list).
py::object serialize_exact_list(const SerialisationKit& k, PyObject* list) {
    py::object out = kt::steal(PyList_New(0));
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
        py::object item = obj(PyList_GET_ITEM(list, i));
        py::object s = serialize_value(k, item);
        kt::check(PyList_Append(out.ptr(), s.ptr()));
    }
    return out;
}

py::object serialize_exact_tuple(const SerialisationKit& k, PyObject* tuple) {
    const Py_ssize_t n = PyTuple_GET_SIZE(tuple);
    py::object out = kt::steal(PyList_New(n));
    for (Py_ssize_t i = 0; i < n; ++i) PyList_SET_ITEM(out.ptr(), i, serialize_value(k, PyTuple_GET_ITEM(tuple, i)).release().ptr());
    return out;
}

// A dict walked as its items() iterator walks it.
py::object serialize_exact_dict(const SerialisationKit& k, PyObject* dict) {
    Py_ssize_t pos = 0;
    PyObject *key, *item;
    bool scalars = true, nan = false;  // all scalars: no app code can run, the dict's own copy is the result
    while (scalars && PyDict_Next(dict, &pos, &key, &item)) {
        scalars = is_json_scalar(item);
        nan = nan || (Py_TYPE(item) == &PyFloat_Type && std::isnan(PyFloat_AS_DOUBLE(item)));
    }
    if (scalars) {
        py::object out = kt::steal(PyDict_Copy(dict));
        if (!nan) return out;
        // a key's __eq__ may run while a NaN's entry is replaced, and may change the dict
        DictSteps steps(dict);
        while (steps.next(&key, &item)) {
            py::object k_ref = obj(key), v_ref = obj(item);
            if (Py_TYPE(item) == &PyFloat_Type && std::isnan(PyFloat_AS_DOUBLE(item))) set_item(out, k_ref, Py_None);
        }
        return out;
    }
    py::dict out;
    DictSteps steps(dict);
    while (steps.next(&key, &item)) {
        py::object k_ref = obj(key), v_ref = obj(item);
        set_item(out, k_ref, serialize_value(k, v_ref));
    }
    return out;
}

// ---- arrays read from their buffer

// What tolist() and then the serialiser give for a float64 or int64 array in native byte order (any
// shape and strides): nested lists of floats, NaN as None, or of ints. Null (no error set) for an
// array of any other kind.
class ArrayReader {
public:
    explicit ArrayReader(PyObject* array) {
        try {
            held_.emplace(array, PyBUF_RECORDS_RO);
        } catch (py::error_already_set&) {
            return;  // a dtype without a buffer form: tolist() decides
        }
        const Py_buffer& view = held_->buffer();
        const char* f = view.format ? view.format : "B";
        if (view.itemsize == 8 && std::strcmp(f, "d") == 0) kind_ = Kind::Float;
        else if (view.itemsize == 8 && (std::strcmp(f, "l") == 0 || std::strcmp(f, "q") == 0)) kind_ = Kind::Int;
    }

    bool readable() const { return kind_ != Kind::Other; }
    py::object read() const { return kt::steal(level(static_cast<const char*>(held_->data()), 0)); }

private:
    enum class Kind { Other, Float, Int };

    PyObject* scalar(const char* at) const {
        if (kind_ == Kind::Float) {
            double d;
            std::memcpy(&d, at, sizeof d);
            if (std::isnan(d)) return Py_NewRef(Py_None);
            return PyFloat_FromDouble(d);
        }
        std::int64_t i;
        std::memcpy(&i, at, sizeof i);
        return PyLong_FromLongLong(static_cast<long long>(i));
    }
    PyObject* level(const char* at, int dim) const {
        const Py_buffer& view = held_->buffer();
        if (dim == view.ndim) return scalar(at);
        const Py_ssize_t n = view.shape[dim], step = view.strides[dim];
        PyObject* list = PyList_New(n);
        if (!list) return nullptr;
        for (Py_ssize_t i = 0; i < n; ++i) {
            PyObject* item = level(at + i * step, dim + 1);
            if (!item) {
                Py_DECREF(list);
                return nullptr;
            }
            PyList_SET_ITEM(list, i, item);
        }
        return list;
    }

    std::optional<kt::BufferView> held_;
    Kind kind_ = Kind::Other;
};

py::object serialize_value(const SerialisationKit& k, py::handle value) {
    PyObject* v = value.ptr();
    if (k.plain_first) {
        PyTypeObject* t = Py_TYPE(v);
        if (v == Py_None || t == &PyUnicode_Type || t == &PyLong_Type || t == &PyBool_Type) return obj(v);
        if (t == &PyFloat_Type) return std::isnan(PyFloat_AS_DOUBLE(v)) ? py::none() : obj(v);
        if (t == &PyDict_Type) {
            const kt::RecursionGuard guard(" while serialising parameters");
            return serialize_exact_dict(k, v);
        }
        if (t == &PyList_Type) {
            const kt::RecursionGuard guard(" while serialising parameters");
            return serialize_exact_list(k, v);
        }
        if (t == &PyTuple_Type) {
            const kt::RecursionGuard guard(" while serialising parameters");
            return serialize_exact_tuple(k, v);
        }
        if (reinterpret_cast<PyObject*>(t) == k.ndarray.ptr()) {
            ArrayReader reader(v);
            if (reader.readable()) return reader.read();
        }
    }

    const kt::RecursionGuard guard(" while serialising parameters");
    if (kt::isinstance(value, k.color)) return serialize_value(k, via_field("ColorField", value));
    if (kt::isinstance(value, k.geo_point)) return serialize_value(k, via_field("GeoPointField", value));
    if (kt::isinstance(value, k.geo_polyline)) return serialize_value(k, via_field("GeoPolylineField", value));
    if (kt::isinstance(value, k.geo_polygon)) return serialize_value(k, via_field("GeoPolygonField", value));
    if (kt::isinstance(value, k.entity)) return via_field("_EntityOptionField", value);
    if (kt::isinstance(value, k.file_resource)) return via_field("FileField", value);
    if (PyList_Check(v)) return serialize_list(k, value);
    if (PyTuple_Check(v)) {
        return serialize_list(k, kt::steal(PySequence_List(v)));
    }
    if (PyDict_Check(v)) {
        py::dict out;
        for (py::handle pair : value.attr("items")()) {
            KeyValue kv = key_value(pair);
            set_item(out, kv.key, serialize_value(k, kv.value));
        }
        return out;
    }
    if (kt::isinstance(value, k.ndarray)) return serialize_value(k, value.attr("tolist")());
    if (kt::isinstance(value, k.floating)) {
        // A NaN is None here too: the result must be data that a strict JSON encoder writes.
        py::object f = kt::steal(PyNumber_Float(v));
        if (PyFloat_Check(f.ptr()) && std::isnan(PyFloat_AS_DOUBLE(f.ptr()))) return py::none();
        return f;
    }
    if (kt::isinstance(value, k.integer)) return kt::steal(PyNumber_Long(v));
    if (kt::isinstance(value, k.datetime_cls) || kt::isinstance(value, k.date_cls)) return value.attr("isoformat")();
    try {
        if (kt::truthy(k.isnan(value).attr("any")())) return py::none();
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_TypeError)) throw;
    }
    return obj(v);
}

}  // namespace

py::object serialize_params(py::handle params) {
    py::object np = global<"np">();
    py::object dt = global<"datetime">();
    SerialisationKit k{global<"Color">(),        global<"GeoPoint">(),     global<"GeoPolyline">(), global<"GeoPolygon">(),
                       global<"Entity">(),       global<"FileResource">(), np.attr("ndarray"),    np.attr("floating"),
                       np.attr("integer"),     np.attr("isnan"),       dt.attr("datetime"),   dt.attr("date")};
    PyTypeObject* ndarray =
        PyType_Check(k.ndarray.ptr()) ? reinterpret_cast<PyTypeObject*>(k.ndarray.ptr()) : nullptr;
    k.plain_first = true;
    for (const py::object* cls : {&k.color, &k.geo_point, &k.geo_polyline, &k.geo_polygon, &k.entity, &k.file_resource})
        k.plain_first = k.plain_first &&
                        claims_none_of(*cls, {&PyDict_Type, &PyList_Type, &PyTuple_Type, &PyUnicode_Type, &PyLong_Type,
                                              &PyFloat_Type, &PyBool_Type, Py_TYPE(Py_None), ndarray});
    py::dict out;
    for (py::handle pair : params.attr("items")()) {
        KeyValue kv = key_value(pair);
        set_item(out, kv.key, serialize_value(k, kv.value));
    }
    return out;
}


void declare_serialisation(py::module_& m) {
    capture_own_objects();
    using kt::arg;
    auto fn = [](const char* name, std::vector<kt::Param> params, kt::Body body, const char* returns, const char* doc) {
        return kt::make_function(kt::FunctionDecl{kModule, name, std::move(params), std::move(body), returns, doc});
    };
    py::object none = py::none();
    bind_name(m, "_serialize_params",
              fn("_serialize_params", {arg("params").ann("Union[dict, Munch]")},
                 [](py::handle params) { return serialize_params(params); }, "dict",
                 "Converts a parameter tree, recursively, into plain data that can leave the kit (for example as the "
                 "JSON body of a request)."));
    bind_name(m, "_deserialize_params",
              fn("_deserialize_params",
                 {arg("param_types").ann("Optional[dict]"), arg("params").ann("Union[dict, Munch]"),
                  arg("workspace_id", none).ann("int"), arg("api", none).ann("_API")},
                 [](py::handle param_types, py::handle params, py::handle workspace_id, py::handle api) {
                     return deserialize_params(param_types, params, workspace_id, api);
                 }, "Munch",
                 kDeserializeParamsDoc));
    bind_name(m, "_deserialize_summary",
              fn("_deserialize_summary", {arg("summary").ann("dict")},
                 [](py::handle summary) { return deserialize_summary(summary); }, "Munch",
                 "Goes through the items of an entity summary, keeping each item's \"value\", and converts the "
                 "result to a Munch. Open to a later summary-type description like the one of "
                 "_deserialize_params."));
}

}  // namespace kalvos::parametrization

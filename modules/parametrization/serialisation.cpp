// Parameter trees to plain JSON data and back. Typed values are converted by their field classes'
// _serialize_param / _deserialize_param; everything else is rebuilt container by container.
#include "form_core.hpp"

#include <cmath>

namespace kalvos::parametrization {

namespace {

// Module globals are read when a call runs (apps and tests may rebind them).

// `key, value = pair`, as a loop over items() unpacks it: any mapping's items may be other pairs
// than tuples.
struct KeyValue {
    py::object key, value;
};
KeyValue key_value(py::handle pair) {
    Resolved r = unpack_pair(pair);
    return {std::move(r.value), std::move(r.record)};
}

// The classes and numpy names one serialisation consults, fetched once per call.
struct SerialisationKit {
    py::object color, geo_point, geo_polyline, geo_polygon, entity, file_resource;
    py::object ndarray, floating, integer, isnan;
    py::object datetime_cls, date_cls;
};

py::object serialize_value(const SerialisationKit& k, py::handle value);

py::object via_field(const char* field, py::handle value) {
    return ns().get(field).attr("_serialize_param")(value);
}

py::object serialize_list(const SerialisationKit& k, py::handle items) {
    py::list out;
    for (py::handle item : items) out.append(serialize_value(k, item));
    return out;
}

py::object serialize_value(const SerialisationKit& k, py::handle value) {
    PyObject* v = value.ptr();
    // Plain scalars match none of the typed rows; only a float can be NaN.
    if (v == Py_None || PyUnicode_CheckExact(v) || PyLong_CheckExact(v) || PyBool_Check(v))
        return py::reinterpret_borrow<py::object>(value);
    if (PyFloat_CheckExact(v)) return std::isnan(PyFloat_AS_DOUBLE(v)) ? py::none() : py::reinterpret_borrow<py::object>(value);

    if (Py_EnterRecursiveCall(" while serialising parameters")) throw py::error_already_set();
    struct Leave {
        ~Leave() { Py_LeaveRecursiveCall(); }
    } leave;

    if (kt::isinstance(value, k.color)) return serialize_value(k, via_field("ColorField", value));
    if (kt::isinstance(value, k.geo_point)) return serialize_value(k, via_field("GeoPointField", value));
    if (kt::isinstance(value, k.geo_polyline)) return serialize_value(k, via_field("GeoPolylineField", value));
    if (kt::isinstance(value, k.geo_polygon)) return serialize_value(k, via_field("GeoPolygonField", value));
    if (kt::isinstance(value, k.entity)) return via_field("_EntityOptionField", value);
    if (kt::isinstance(value, k.file_resource)) return via_field("FileField", value);
    if (PyList_Check(v)) return serialize_list(k, value);
    if (PyTuple_Check(v)) {
        py::object as_list = py::reinterpret_steal<py::object>(PySequence_List(v));
        if (!as_list) throw py::error_already_set();
        return serialize_list(k, as_list);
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
        PyObject* f = PyNumber_Float(v);
        if (!f) throw py::error_already_set();
        return py::reinterpret_steal<py::object>(f);
    }
    if (kt::isinstance(value, k.integer)) {
        PyObject* i = PyNumber_Long(v);
        if (!i) throw py::error_already_set();
        return py::reinterpret_steal<py::object>(i);
    }
    if (kt::isinstance(value, k.datetime_cls) || kt::isinstance(value, k.date_cls)) return value.attr("isoformat")();
    try {
        if (kt::truthy(k.isnan(value).attr("any")())) return py::none();
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_TypeError)) throw;
    }
    return py::reinterpret_borrow<py::object>(value);
}

py::object serialize_params(py::handle params) {
    py::object np = global<"np">();
    py::object dt = global<"datetime">();
    SerialisationKit k{global<"Color">(),        global<"GeoPoint">(),     global<"GeoPolyline">(), global<"GeoPolygon">(),
                       global<"Entity">(),       global<"FileResource">(), np.attr("ndarray"),    np.attr("floating"),
                       np.attr("integer"),     np.attr("isnan"),       dt.attr("datetime"),   dt.attr("date")};
    py::dict out;
    for (py::handle pair : params.attr("items")()) {
        KeyValue kv = key_value(pair);
        set_item(out, kv.key, serialize_value(k, kv.value));
    }
    return out;
}

// ---- reading back ---------------------------------------------------------------------------------

// The type word of an array class, read on the module's class when the call runs, or its known
// text while the class is not built yet.
py::object array_type(const char* cls, const char* fallback) {
    py::handle c = ns().find(cls);
    return c ? py::object(c.attr("_type")) : py::object(py::str(fallback));
}

bool equal(py::handle a, py::handle b) { return kt::check(PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_EQ)) == 1; }

// `holder`'s value at `path` replaced by its conversion; a KeyError or AttributeError anywhere in
// the step leaves the stored value.
void convert_at(py::handle holder, py::handle path, py::handle value, py::handle record, py::handle workspace_id,
                py::handle api, bool type_is_record) {
    try {
        py::object type_name = type_is_record ? py::object(record[py::handle(kt::interned<"type">())]) : py::reinterpret_borrow<py::object>(record);
        py::object mapping = global<"_FIELD_TYPE_MAPPING">();
        py::object converted = mapping[type_name].attr("_deserialize_param")(value, workspace_id, api);
        write_key_path(holder, path, converted);
    } catch (py::error_already_set& e) {
        if (!e.matches(PyExc_KeyError) && !e.matches(PyExc_AttributeError)) throw;
    }
}

// The stored value at `path`, or null when the path is missing.
py::object read_at(py::handle tree, py::handle path) {
    try {
        return read_key_path(tree, path);
    } catch (py::error_already_set& e) {
        if (!e.matches(global<"_ParamNotFoundError">())) throw;
        return py::object();
    }
}

py::object deserialize_params(py::handle param_types, py::handle params, py::handle workspace_id, py::handle api) {
    if (param_types.is_none()) return global<"munchify">()(params);
    py::object tree = global<"copy">().attr("deepcopy")(params);
    const py::object dynamic_array = array_type("DynamicArray", "DynamicArray");
    const py::object table = array_type("Table", "table");
    for (py::handle pair : param_types.attr("items")()) {
        auto [path, record] = key_value(pair);
        py::object value = read_at(tree, path);
        if (!value) continue;
        py::object type_name = record[py::handle(kt::interned<"type">())];
        if (equal(type_name, dynamic_array) || equal(type_name, table)) {
            for (py::handle sub : record[py::str("sub_types")].attr("items")()) {
                auto [row_path, row_record] = key_value(sub);
                for (py::handle row : value) {
                    py::object row_value = read_at(row, row_path);
                    if (!row_value) continue;
                    convert_at(row, row_path, row_value, row_record, workspace_id, api, true);
                }
            }
        } else {
            convert_at(tree, path, value, type_name, workspace_id, api, false);
        }
    }
    return global<"munchify">()(tree);
}

py::object deserialize_summary(py::handle summary) {
    py::dict out;
    py::object value_key = py::str("value");
    for (py::handle pair : summary.attr("items")()) {
        KeyValue kv = key_value(pair);
        py::dict kept;
        for (py::handle inner : kv.value.attr("items")()) {
            KeyValue entry = key_value(inner);
            if (equal(entry.key, value_key)) set_item(kept, entry.key, entry.value);
        }
        set_item(out, kv.key, kept);
    }
    return global<"Munch">()(out);
}

}  // namespace

constexpr const char* kDeserializeParamsDoc =
    R"(Goes through the parameter-type description and converts (deserialises into objects) the value of
each described path where that is possible.

:param param_types: The type of each path, for example::

        {
            "tab.section.number": {"type": "number"},
            "tab.section.table": {
                "type": "table",
                "sub_types": {"column_1": {"type": "numeric"}, "column_2": {"type": "checkbox"}},
            },
        }

    keyed by the dotted path of a field, each value holding the field's serialised type under "type";
    a dynamic array or table adds "sub_types", the types of the fields of one row.
:param params: The parameter set.
:param workspace_id: Handed to the field classes that rebuild entity and file values.
:param api: Handed to the field classes that rebuild entity and file values.)";

void declare_serialisation(py::module_& m) {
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

// The geographic fields: points, polylines and polygons drawn on a map, and lists of them. Stored as
// {"lat", "lon"} objects; a polygon's stored list repeats its first point at the end.
#include "field_family.hpp"

namespace kalvos::parametrization {

namespace {



// ---------------------------------------------------------------------------------------------------
// Conversions

py::object point_object(py::handle point) {
    // Takes the two attributes as they are, without conversion or range check; point_of is the
    // reverse and does test the types.
    py::dict out;
    kt::put<"lat">(out, kt::get<"lat">(point));
    kt::put<"lon">(out, kt::get<"lon">(point));
    return out;
}

// Exactly an int or a float: bools, texts and derived number types read as no coordinate.
bool is_coordinate(py::handle v) { return PyLong_CheckExact(v.ptr()) || PyFloat_CheckExact(v.ptr()); }

// The constructor's result, None when it refuses the input with ValueError.
py::object construct(py::handle cls, py::handle args) {
    // PyObject_CallObject spreads `args` as positional arguments and needs a real tuple, which is
    // why points_of ends by making one. Three points thus call the class as cls(p1, p2, p3).
    PyObject* made = PyObject_CallObject(cls.ptr(), args.ptr());
    if (made) return py::reinterpret_steal<py::object>(made);
    // Only ValueError counts as "not a usable value". Any other exception, a TypeError for
    // example, is rethrown so that it is not mistaken for an empty field.
    if (!PyErr_ExceptionMatches(PyExc_ValueError)) throw py::error_already_set();
    // The error indicator has to be cleared before None is returned, or the next Python call would
    // run with an exception still pending.
    PyErr_Clear();
    return py::none();
}

// Gives None for an absent value, for a coordinate of the wrong type and for numbers the class
// refuses. Latitude is settled before longitude is read: {"lat": None} returns None without
// looking up "lon".
py::object point_of(py::handle value) {
    if (value.is_none()) return py::none();
    py::object lat = kt::getitem(value, "lat");
    if (!is_coordinate(lat)) return py::none();
    py::object lon = kt::getitem(value, "lon");
    if (!is_coordinate(lon)) return py::none();
    // The class is looked up by name at each call. Its ValueError becomes None inside construct,
    // so range rules stay in the class and are not repeated here.
    return construct(global<"GeoPoint">(), py::make_tuple(lat, lon));
}

// The points of `items`, or None when one of them reads as None.
py::object points_of(py::handle items) {
    // All or nothing: two readable points and one unreadable give None, not a shorter line. An
    // empty input gives an empty tuple, not None, and leaves the verdict to the constructor.
    py::list points;
    for (py::handle element : items) {
        py::object point = point_of(element);
        if (point.is_none()) return py::none();
        points.append(point);
    }
    return py::tuple(points);
}

py::object polyline_of(py::handle value) {
    if (value.is_none()) return py::none();
    // Tried only to tell "not iterable" from errors raised while points are read. Without it a
    // TypeError from inside an element would be hard to separate from a value of the wrong kind.
    // Nothing is taken from the iterator.
    PyObject* probe = PyObject_GetIter(value.ptr());
    if (!probe) {
        // Just the TypeError is replaced by the field's own message; whatever else a custom
        // `__iter__` raises goes through unchanged.
        if (PyErr_ExceptionMatches(PyExc_TypeError))
            raise_type_error_from_none("GeoPolyline must be constructed from a sequence of GeoPoints.");
        throw py::error_already_set();
    }
    // PyObject_GetIter returned a new reference, and points_of makes its own iterator, so this one
    // is released at once.
    Py_DECREF(probe);
    py::object points = points_of(value);
    if (points.is_none()) return py::none();
    return construct(global<"GeoPolyline">(), points);
}

// Undoes polygon_points: a stored [A, B, C, A] is cut to [A, B, C] before the points are built.
// The last element is dropped by position and is not compared with the first.
py::object polygon_of(py::handle value) {
    if (value.is_none()) return py::none();
    // all but the closing copy the writer adds
    py::object upto = kt::steal(PySlice_New(nullptr, py::int_(-1).ptr(), nullptr));
    // Slicing needs a value that supports it, so this step also serves as the type test that
    // polyline_of does with an iterator.
    PyObject* head = PyObject_GetItem(value.ptr(), upto.ptr());
    // The slice is turned into a list, and `head` takes over the outcome. If the conversion fails
    // it becomes null, so a failed slice and a failed conversion share the error branch below.
    if (head) {
        PyObject* as_list = PySequence_List(head);
        Py_DECREF(head);
        head = as_list;
    }
    if (!head) {
        if (PyErr_ExceptionMatches(PyExc_TypeError))
            raise_type_error_from_none("GeoPolygon must be constructed from a sequence of GeoPoints.");
        throw py::error_already_set();
    }
    // Ownership of the list passes to a temporary that lives until points_of has returned, so no
    // explicit release is needed, not even when reading a point throws.
    py::object points = points_of(py::reinterpret_steal<py::object>(head));
    if (points.is_none()) return py::none();
    return construct(global<"GeoPolygon">(), points);
}

// Writes the points in order without a closing copy; that is the difference from polygon_points,
// and why polyline_of reads the whole list.
py::object polyline_points(py::handle value) {
    py::list out;
    for (py::handle point : kt::get<"_points">(value)) out.append(point_object(point));
    return out;
}

// Closes the ring for storage: a polygon of 3 points is written as 4 entries, the last equal to
// the first. polygon_of relies on that extra entry, so the two have to change together.
py::object polygon_points(py::handle value) {
    py::object points = kt::get<"_points">(value);
    py::list out;
    for (py::handle point : points) out.append(point_object(point));
    // Describes the first point anew, so the closing entry is a dict of its own and not a second
    // reference to the first one.
    out.append(point_object(kt::steal(PySequence_GetItem(points.ptr(), 0))));
    return out;
}

// ---------------------------------------------------------------------------------------------------
// Classes

using Convert = py::object (*)(py::handle);

// One geographic family member: its class, type word, annotations and converters.
struct GeoKind {
    // Serves as class name, as binding name and as the key geo_init uses to find the class again.
    // The constructor keeps the bare pointer, so the text must outlive the class, as string
    // literals do.
    const char* qualname;
    const char* type;
    const char* value_annotation;  // of `default` and of `_serialize_param`'s value
    const char* writes;            // result annotation of `_serialize_param`
    const char* reads;             // result annotation of `_deserialize_param`
    const char* doc;
    // Both converters are null for the list kinds and set for the single ones; declare_geo_kind
    // decides by `single` which case it has, so exactly one of the two groups may be filled.
    Convert write;
    Convert read;
    const char* single;  // the single field whose converters a list field applies per element
    const char* noun;    // in the list field's error message
};

// One signature for all the geographic constructors; only the annotation of `default` differs. The
// order here must match the order of the lambda parameters in the constructor bodies, and
// everything after `ui_name` is keyword-only.
std::vector<kt::Param> geo_init_params(const char* default_annotation) {
    using kt::kwonly;
    return {kt::arg("self"), kt::arg("ui_name").ann("str"), kwonly("name", py::none()).ann("str"),
            kwonly("default", py::none()).ann(default_annotation), kwonly("visible", py::bool_(true)).ann("VisibleType"),
            kwonly("description", py::none()).ann("str")};
}

// The constructor of the class `qualname`, which hands its settings on to its base's.
kt::Body geo_init(const char* qualname) {
    return [qualname](py::handle self, py::handle ui_name, py::handle name, py::handle default_value,
                      py::handle visible, py::handle description) {
        // The super lookup starts from the class that defines this constructor, not from the type
        // of `self`; with the latter, a subclass would find the same constructor again and recurse
        // without end. The class is fetched at call time because it is not yet built when this
        // body is made.
        kt::super_attr(created_classes().defining_class(qualname), self, "__init__")(
            ui_name, py::arg("name") = name, py::arg("default") = default_value, py::arg("visible") = visible,
            py::arg("description") = description);
    };
}


// Builds the common base. Its two converters only raise, while the description below calls
// `_serialize_param` through `self`, so a concrete class has to supply its own pair for its
// default to be described.
py::object declare_geo_field(py::module_& m, py::handle field) {
    kt::ClassBuilder b(kModule, "_GeoField");
    b.method("__init__",
             geo_init_params("Union['GeoPoint', 'GeoPolyline', 'GeoPolygon', List['GeoPoint'], List['GeoPolyline'], "
                             "List['GeoPolygon']]"),
             [](py::handle self, py::handle ui_name, py::handle name, py::handle default_value, py::handle visible,
                py::handle description) {
                 kt::super_attr(created_classes().defining_class("_GeoField"), self, "__init__")(
                     py::arg("ui_name") = ui_name, py::arg("name") = name, py::arg("default") = default_value,
                     py::arg("visible") = visible, py::arg("description") = description);
             },
             kt::MethodOptions{"", "", true});
    add_abstract_type(b, "Type of field required for frontend.");
    // Accepts every value; a wrong shape is dealt with when the converters read it.
    b.method("_specific_validation", {kt::arg("self"), kt::arg("value").ann("Any"), kt::arg("params").ann("Union[dict, Munch]")},
             [](py::handle /*self*/, py::handle /*value*/, py::handle /*params*/) {}, kt::MethodOptions{"None"});
    b.static_method("_serialize_param", {kt::arg("value").ann("Any")},
                    [](py::handle /*value*/) -> py::object { kt::raise_not_implemented(); },
                    kt::MethodOptions{"Optional[Union[dict, list]]"});
    b.static_method("_deserialize_param", converter_params(),
                    [](py::handle /*value*/, py::handle /*workspace_id*/, py::handle /*api*/) -> py::object {
                        kt::raise_not_implemented();
                    },
                    kt::MethodOptions{"Any"});
    add_static_description(b, Purity::impure(), [](py::handle self, py::handle name) {
        py::dict out = field_description_head(self, name);
        py::object value = kt::get<"_default">(self);
        // A None default bypasses the converter, which would try to read coordinates from it. A
        // GeoPointField whose default is a point at lat 52.0, lon 4.5 gets {"lat": 52.0, "lon":
        // 4.5}.
        kt::put<"default">(out, value.is_none() ? py::object(py::none()) : kt::get<"_serialize_param">(self)(value));
        kt::put<"visible">(out, py::none());
        kt::put<"callback_exceptions">(out, py::list());
        return out;
    });
    add_generate(b, Takes::DynamicArrayName, default_generate, "Dict[str, Any]");
    // The metaclass is taken from the base, since Python refuses a class whose metaclass is not
    // compatible with those of its bases.
    py::object cls = b.build(metaclass_of(field), kt::bases(field));
    // Registers the class under the name its own constructor passes to defining_class, so the two
    // texts must stay equal.
    created_classes().bind(m, "_GeoField", cls);
    return cls;
}

py::object declare_geo_multi_field(py::module_& m, py::handle base) {
    kt::ClassBuilder b(kModule, "_GeoMultiField");
    b.method("__init__", geo_init_params("Union[List['GeoPoint'], List['GeoPolyline'], List['GeoPolygon']]"),
             [](py::handle self, py::handle ui_name, py::handle name, py::handle default_value, py::handle visible,
                py::handle description) {
                 // None and empty defaults become a new list on each call, so no two fields share
                 // one. As the stored default is then not None, the static description shows []
                 // where a single field without a default shows None.
                 py::object shown = kt::truthy(default_value) ? obj(default_value) : py::list();
                 kt::super_attr(created_classes().defining_class("_GeoMultiField"), self, "__init__")(
                     ui_name, py::arg("name") = name, py::arg("default") = shown, py::arg("visible") = visible,
                     py::arg("description") = description);
             },
             kt::MethodOptions{"", "", true});
    b.abstract_property("_type", "str", "Type of select field required for frontend.");
    // Unlike the base's version, `params` may be left out here.
    b.method("_specific_validation",
             {kt::arg("self"), kt::arg("value").ann("Any"), kt::arg("params", py::none()).ann("Union[dict, Munch]")},
             [](py::handle /*self*/, py::handle /*value*/, py::handle /*params*/) {}, kt::MethodOptions{"None"});
    py::object cls = b.build(metaclass_of(base), kt::bases(base));
    created_classes().bind(m, "_GeoMultiField", cls);
    return cls;
}

void declare_geo_kind(py::module_& m, py::handle base, const GeoKind& kind) {
    kt::ClassBuilder b(kModule, kind.qualname);
    // Gives the class a plain type word in place of the abstract `_type` that its bases declare.
    b.attr("_type", py::str(kind.type));
    b.method("__init__", geo_init_params(kind.value_annotation), geo_init(kind.qualname), kt::MethodOptions{"", kind.doc});
    // A single kind gets its converters straight from the table; a list kind has none there and
    // borrows those of its single field.
    if (!kind.single) {
        // Copied out of the table entry so that the stored lambdas hold the function pointers by
        // value, not a reference to `kind`.
        Convert write = kind.write, read = kind.read;
        b.static_method("_serialize_param", {kt::arg("value").ann(kind.value_annotation)},
                        [write](py::handle value) { return write(value); }, kt::MethodOptions{kind.writes});
        b.static_method("_deserialize_param", converter_params(),
                        [read](py::handle value, py::handle /*workspace_id*/, py::handle /*api*/) { return read(value); },
                        kt::MethodOptions{kind.reads});
    } else {
        const char* single = kind.single;
        const char* noun = kind.noun;
        b.static_method(
            "_serialize_param", {kt::arg("value").ann(kind.value_annotation)},
            [single](py::handle value) {
                // Resolved by name at each call, once for the whole list, so the single field's
                // converter in force at that moment handles the elements.
                py::object convert = module_globals().get(single).attr("_serialize_param");
                py::list out;
                for (py::handle element : value) out.append(convert(element));
                return out;
            },
            kt::MethodOptions{kind.writes});
        b.static_method(
            "_deserialize_param", converter_params(),
            [single, noun](py::handle value, py::handle /*workspace_id*/, py::handle /*api*/) -> py::object {
                // The noun only words the error for a value that is no sequence, so this message
                // names the element type of the list field.
                py::object items = iterate_sequence(value, noun);
                py::object convert = module_globals().get(single).attr("_deserialize_param");
                py::list out;
                while (PyObject* raw = PyIter_Next(items.ptr())) {
                    // Takes ownership right away, so the element is released even when its
                    // conversion throws.
                    py::object element = py::reinterpret_steal<py::object>(raw);
                    // Only the element is passed on; the workspace and api arguments of the list
                    // field are not used for its elements.
                    py::object read = convert(element);
                    // one unreadable element drops the whole selection
                    if (read.is_none()) return py::list();
                    out.append(read);
                }
                // PyIter_Next returns null both at the end and on failure; without this test an
                // iterator that broke halfway would pass for a shorter selection.
                if (PyErr_Occurred()) throw py::error_already_set();
                return out;
            },
            kt::MethodOptions{kind.reads});
    }
    py::object cls = b.build(metaclass_of(base), kt::bases(base));
    created_classes().bind(m, kind.qualname, cls);
}

// The order carries meaning: declare_geo_fields gives entries 0 to 2 the plain base and entries 3
// to 5 the list base. A new kind must go into the right half, with the array size and the loop
// bounds adjusted.
const GeoKind kKinds[6] = {
    {"GeoPointField", "geo_point", "'GeoPoint'", "dict", "Optional['GeoPoint']",
     "GeoPointField can be used for the selection of a geographical location on a MapView/GeoJSONView.\n\n"
     "See Field for the parameters.\n\nData: kalvos.geometry.GeoPoint\n",
     point_object, point_of, nullptr, nullptr},
    {"GeoPolylineField", "geo_polyline", "'GeoPolyline'", "List[dict]", "Optional['GeoPolyline']",
     "GeoPolylineField can be used for the selection of a geographical (poly)line on a MapView/GeoJSONView.\n\n"
     "See Field for the parameters.\n\nData: kalvos.geometry.GeoPolyline\n",
     polyline_points, polyline_of, nullptr, nullptr},
    {"GeoPolygonField", "geo_polygon", "'GeoPolygon'", "List[dict]", "Optional['GeoPolygon']",
     "GeoPolygonField can be used for the selection of a geographical polygon on a MapView/GeoJSONView.\n\n"
     "See Field for the parameters.\n\nData: kalvos.geometry.GeoPolygon\n",
     polygon_points, polygon_of, nullptr, nullptr},
    {"_GeoMultiPointField", "geo_multi_point", "List['GeoPoint']", "List[dict]", "List['GeoPoint']",
     "_GeoMultiPointField can be used for the selection of multiple geographical locations on a "
     "MapView/GeoJSONView.\n\nSee Field for the parameters.\n\nData: list of kalvos.geometry.GeoPoint\n",
     nullptr, nullptr, "GeoPointField", "GeoPoint"},
    {"_GeoMultiPolylineField", "geo_multi_polyline", "List['GeoPolyline']", "List[List[dict]]", "List['GeoPolyline']",
     "_GeoMultiPolylineField can be used for the selection of multiple (poly)lines on a MapView/GeoJSONView.\n\n"
     "See Field for the parameters.\n\nData: list of kalvos.geometry.GeoPolyline\n",
     nullptr, nullptr, "GeoPolylineField", "GeoPolyline"},
    {"_GeoMultiPolygonField", "geo_multi_polygon", "List['GeoPolygon']", "List[List[dict]]", "List['GeoPolygon']",
     "_GeoMultiPolygonField can be used for the selection of multiple polygons on a MapView/GeoJSONView.\n\n"
     "See Field for the parameters.\n\nData: list of kalvos.geometry.GeoPolygon\n",
     nullptr, nullptr, "GeoPolygonField", "GeoPolygon"},
};

}  // namespace

// Each base is built before the classes that derive from it: _GeoField, the three single kinds,
// then _GeoMultiField and the three list kinds. `Field` must already have been declared.
void declare_geo_fields(py::module_& m) {
    py::object geo = declare_geo_field(m, earlier("Field"));
    for (int i = 0; i < 3; ++i) declare_geo_kind(m, geo, kKinds[i]);
    py::object multi = declare_geo_multi_field(m, geo);
    for (int i = 3; i < 6; ++i) declare_geo_kind(m, multi, kKinds[i]);
}

}  // namespace kalvos::parametrization

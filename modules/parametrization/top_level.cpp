// The module's top level before its classes: imports as module globals, __all__, the logger, the
// type aliases and the constants; and the registry through which later load steps find what earlier
// ones created.
#include "field_support.hpp"
#include "form_internal.hpp"
#include "node_helpers.hpp"

#include <unordered_map>

namespace kalvos::parametrization {

namespace {

// Borrowed: the module's namespace holds every object recorded here.
std::unordered_map<std::string, PyObject*>& registry() {
    static auto* objects = new std::unordered_map<std::string, PyObject*>();
    return *objects;
}

PyObject* g_globals = nullptr;  // the module's namespace, alive for the process

constexpr const char* kAll[] = {
    "ActionButton", "And", "AutocompleteField", "BooleanField", "BoolOperator", "ChildEntityManager",
    "ChildEntityMultiSelectField", "ChildEntityOptionField", "ColorField", "DateField", "DownloadButton",
    "DynamicArray", "DynamicArrayConstraint", "EntityMultiSelectField", "EntityOptionField", "FileField",
    "FunctionLookup", "GeometryMultiSelectField", "GeometrySelectField", "GeoPointField", "GeoPolygonField",
    "GeoPolylineField", "HiddenField", "Image", "IntegerField", "Interaction", "IsEqual", "IsFalse",
    "IsNotEqual", "IsNotNone", "IsTrue", "LineBreak", "Lookup", "MapSelectInteraction", "MultiFileField",
    "MultiSelectField", "Not", "NumberField", "OptimizationButton", "OptionField", "OptionListElement", "Or",
    "OutputField", "Page", "Parametrization", "KalvosParametrization", "RowLookup", "Section",
    "SetParamsButton", "SiblingEntityOptionField", "SiblingEntityMultiSelectField", "Step", "Tab", "Table",
    "Text", "TextAreaField", "TextField",
};

void import_names(py::module_& m, const char* module, std::initializer_list<const char*> names) {
    py::module_ src = py::module_::import(module);
    for (const char* n : names) bind_name(m, n, src.attr(n));
}

// Union[members...] with texts as forward references.
py::object make_union(py::module_& typing, std::initializer_list<py::object> members) {
    py::tuple items(members.size());
    size_t i = 0;
    for (const auto& mem : members) items[i++] = mem;
    return typing.attr("Union").attr("__getitem__")(items);
}

}  // namespace

void bind_name(py::module_& m, const char* name, py::object value) {
    m.attr(name) = value;
    registry()[name] = value.ptr();
}

py::handle module_object(const char* name) {
    auto& r = registry();
    auto it = r.find(name);
    return it == r.end() ? py::handle() : py::handle(it->second);
}

py::handle require_object(const char* name) {
    py::handle h = module_object(name);
    if (!h) throw std::logic_error(std::string("kalvos.parametrization: '") + name + "' is not created yet");
    return h;
}

bool is_instance_of(py::handle obj, const char* class_name) {
    PyObject* cls = g_globals ? PyDict_GetItemString(g_globals, class_name) : nullptr;  // as bound when called
    if (!cls) return false;
    const int r = PyObject_IsInstance(obj.ptr(), cls);
    if (r < 0) throw py::error_already_set();
    return r == 1;
}

py::handle find_global(PyObject* name) {
    PyObject* v = g_globals ? PyDict_GetItemWithError(g_globals, name) : nullptr;
    if (!v && PyErr_Occurred()) throw py::error_already_set();
    return v;
}

py::handle module_global(PyObject* name) {
    py::handle v = find_global(name);
    if (!v) {
        PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
        throw py::error_already_set();
    }
    return v;
}

py::handle user_error() {
    static PyObject* const name = PyUnicode_InternFromString("UserError");
    return module_global(name);
}

py::handle param_not_found_error() {
    static PyObject* const name = PyUnicode_InternFromString("_ParamNotFoundError");
    return module_global(name);
}

kt::Logger& logger() {
    static auto* lg = new kt::Logger(kModule);
    return *lg;
}

void declare_top_level(py::module_& m) {
    nodes::bind_module(m);
    g_globals = PyModule_GetDict(m.ptr());
    // 1-10: the standard library.
    for (const char* mod : {"copy", "datetime", "logging", "math", "numbers", "warnings"})
        bind_name(m, mod, py::module_::import(mod));
    import_names(m, "abc", {"ABC", "abstractmethod"});
    import_names(m, "collections", {"OrderedDict"});
    import_names(m, "inspect", {"getfullargspec", "signature"});
    import_names(m, "typing",
                 {"Any", "Callable", "cast", "Dict", "List", "Optional", "Union", "Type", "Tuple", "Sequence", "Literal"});
    // 11-14: the package's own modules.
    import_names(m, "kalvos.hubclient", {"Entity", "_API", "API", "FileResource"});
    import_names(m, "kalvos.core", {"ISCLOSE_ATOL", "_OrderedClass", "Color", "_removed_argument_deprecation"});
    import_names(m, "kalvos.errors", {"_ParamNotFoundError", "UserError"});
    import_names(m, "kalvos.geometry", {"GeoPoint", "GeoPolyline", "GeoPolygon"});
    // 15: numpy and munch load silently; the caller's warning filters are restored whatever happens.
    {
        py::object catcher = py::module_::import("warnings").attr("catch_warnings")();
        catcher.attr("__enter__")();
        try {
            py::module_::import("warnings").attr("simplefilter")("ignore");
            py::object np = py::module_::import("numpy");
            py::module_ munch = py::module_::import("munch");
            bind_name(m, "np", np);
            bind_name(m, "Munch", munch.attr("Munch"));
            bind_name(m, "munchify", munch.attr("munchify"));
        } catch (py::error_already_set& e) {
            catcher.attr("__exit__")(e.type(), e.value(), e.trace());
            throw;
        }
        catcher.attr("__exit__")(py::none(), py::none(), py::none());
    }

    py::list all;
    for (const char* n : kAll) all.append(py::str(n));
    bind_name(m, "__all__", all);

    bind_name(m, "logger", logger().logger());

    py::module_ typing = py::module_::import("typing");
    py::object callable = typing.attr("Callable");
    py::object float_t = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyFloat_Type));
    py::object str_t = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyUnicode_Type));
    py::object bool_t = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyBool_Type));
    bind_name(m, "MinMaxType",
              make_union(typing, {float_t, py::str("Lookup"), py::str("FunctionLookup"), py::str("RowLookup"), callable}));
    bind_name(m, "ValueType",
              make_union(typing, {float_t, str_t, bool_t, py::str("BoolOperator"), py::str("Lookup"),
                                  py::str("FunctionLookup"), py::str("RowLookup"), callable}));
    bind_name(m, "VisibleType",
              make_union(typing, {bool_t, py::str("BoolOperator"), py::str("Lookup"), py::str("FunctionLookup"),
                                  py::str("DynamicArrayConstraint"), py::str("RowLookup"), callable}));

    bind_name(m, "_DATE_FORMAT", py::str("%Y-%m-%d"));
    bind_name(m, "_DATETIME_FORMAT", py::str("%Y-%m-%dT%H:%M:%S"));
    py::set blacklist;
    blacklist.add(py::str("name"));
    blacklist.add(py::str("filename"));
    bind_name(m, "_PARAMS_BLACKLIST", blacklist);
}

// The field families of later releases are not built yet; a star import must still work, so
// __all__ keeps, in its order, the public names that exist once the module has loaded.
void settle_public_names(py::module_& m) {
    py::list built;
    for (const char* n : kAll)
        if (py::hasattr(m, n)) built.append(py::str(n));
    bind_name(m, "__all__", built);
}

}  // namespace kalvos::parametrization

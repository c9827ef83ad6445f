// The module's top level before its classes: imports as module globals, __all__, the logger, the
// type aliases and the constants; the module namespace through which bodies read its globals.
#include "form_core.hpp"

namespace kalvos::parametrization {

namespace {

// These are only texts, so the list can be published before the classes it names are created.
// Python resolves the names when a star import runs, and a name still missing then makes that
// import fail.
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
    // A module or name that cannot be found raises here and so ends the import of the whole
    // package module, instead of failing later at the first use.
    py::module_ src = py::module_::import(module);
    for (const char* n : names) bind_name(m, n, src.attr(n));
}

// Union[members...] with texts as forward references.
py::object make_union(py::module_& typing, std::initializer_list<py::object> members) {
    // Subscripting with a tuple is what Union[a, b] does in Python. The texts among the members
    // let an alias name classes such as Lookup before they exist.
    py::tuple items(members.size());
    size_t i = 0;
    for (const auto& mem : members) items[i++] = mem;
    return typing.attr("Union").attr("__getitem__")(items);
}

}  // namespace

// Lookups by name go through this object. It is tied to the real module at the start of
// declare_top_level, so that call has to come before any lookup.
KT_NAMESPACE(module_globals, kModule)
KT_CLASS_REGISTRY(created_classes, kModule)

void bind_name(py::module_& m, const char* name, py::object value) { m.attr(name) = value; }

// Gives an empty handle when the name is not bound, so callers must test the result. Use
// require_object where absence is an error.
py::handle module_object(const char* name) { return module_globals().find(name); }

// Turns a wrong order of declarations into a clear error: asking for a class before the step that
// binds it throws a logic_error naming that class, where a bare lookup would hand on an empty
// handle.
py::handle require_object(const char* name) {
    py::handle h = module_object(name);
    if (!h) throw std::logic_error(std::string("kalvos.parametrization: '") + name + "' is not created yet");
    return h;
}

bool is_instance_of(py::handle obj, PyObject* class_name) {
    // As bound when called; held while the test runs app code (a __class__), which may rebind it.
    py::object cls = py::reinterpret_borrow<py::object>(module_globals().find(class_name));
    // A class name that is not bound yet gives false rather than an error, so a test made early
    // simply does not match.
    return cls && kt::isinstance(obj, cls);
}

void declare_top_level(py::module_& m) {
    // Must stay first: the declarations that follow the top level find their globals through this
    // binding.
    module_globals().bind(m);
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
    kt::with_statement(py::module_::import("warnings").attr("catch_warnings")(), [&](py::handle) {
        // Set inside the context manager, so the filter covers just the two imports below and is
        // dropped again on exit, even if one of them raises.
        py::module_::import("warnings").attr("simplefilter")("ignore");
        py::object np = py::module_::import("numpy");
        py::module_ munch = py::module_::import("munch");
        bind_name(m, "np", np);
        bind_name(m, "Munch", munch.attr("Munch"));
        bind_name(m, "munchify", munch.attr("munchify"));
    });

    // Built as a fresh Python list from the C array, in the same order.
    py::list all;
    for (const char* n : kAll) all.append(py::str(n));
    bind_name(m, "__all__", all);

    // Created on the first call and never deleted, so no destructor touches Python objects while
    // the process shuts down.
    static auto* logger = new kt::Logger(kModule);  // kept for the process
    bind_name(m, "logger", logger->logger());

    py::module_ typing = py::module_::import("typing");
    py::object callable = typing.attr("Callable");
    // The built-in type objects are borrowed pointers here, so each gets a reference of its own
    // before it goes into a tuple.
    py::object float_t = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyFloat_Type));
    py::object str_t = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyUnicode_Type));
    py::object bool_t = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(&PyBool_Type));
    // The three aliases differ in their fixed values: a limit may be a number, a shown value may
    // also be text or a boolean, and a visibility may only be a boolean. Each also admits a
    // callable and its own set of lookup classes.
    bind_name(m, "MinMaxType",
              make_union(typing, {float_t, py::str("Lookup"), py::str("FunctionLookup"), py::str("RowLookup"), callable}));
    bind_name(m, "ValueType",
              make_union(typing, {float_t, str_t, bool_t, py::str("BoolOperator"), py::str("Lookup"),
                                  py::str("FunctionLookup"), py::str("RowLookup"), callable}));
    // The only alias that admits DynamicArrayConstraint.
    bind_name(m, "VisibleType",
              make_union(typing, {bool_t, py::str("BoolOperator"), py::str("Lookup"), py::str("FunctionLookup"),
                                  py::str("DynamicArrayConstraint"), py::str("RowLookup"), callable}));

    // DateField reads this global to parse stored dates. It matches what isoformat writes for a
    // plain date, such as 2024-03-09, so the two directions must be changed together.
    bind_name(m, "_DATE_FORMAT", py::str("%Y-%m-%d"));
    // Whole seconds and no time zone, for example 2024-03-09T14:05:00.
    bind_name(m, "_DATETIME_FORMAT", py::str("%Y-%m-%dT%H:%M:%S"));
    py::set blacklist;
    blacklist.add(py::str("name"));
    blacklist.add(py::str("filename"));
    bind_name(m, "_PARAMS_BLACKLIST", blacklist);
}

}  // namespace kalvos::parametrization

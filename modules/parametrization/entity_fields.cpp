// The entity fields: one or several entities of the platform, stored as integer ids and read back
// as lazy entities of the platform client (no request is sent), and the child entity manager.
#include "field_family.hpp"

namespace kalvos::parametrization {

namespace {

// Both are set while _EntitySelectField is declared and read by the converters of
// _EntityMultiField. Those lambdas read the globals when they are called, not when they are
// created, so the pointers must be set before the first conversion.
PyObject* g_single_serialize = nullptr;    // _EntitySelectField._serialize_param (staticmethod)
PyObject* g_single_deserialize = nullptr;  // _EntitySelectField._deserialize_param (staticmethod)



// ---------------------------------------------------------------------------------------------------
// Conversions

py::object entity_of(py::handle value, py::handle workspace_id, py::handle api) {
    // None means that nothing is selected and is handed back before a client is made.
    if (value.is_none()) return py::none();
    // The exact check also refuses subclasses of int. True would otherwise pass as entity 1,
    // because bool derives from int in Python.
    if (!PyLong_CheckExact(value.ptr())) kt::raise_type_error("Entity cannot be instantiated from a non-integer entity_id.");
    // A client passed by the caller is used as it is. Without one, each call creates a new API
    // object, so code that converts many ids does better to pass its own.
    py::object client = kt::truthy(api) ? obj(api) : global<"API">()();
    return kt::get<"get_entity">(client)(value, py::arg("workspace_id") = workspace_id);
}

// The counterpart of entity_of for storing a value. Only the `id` attribute is read, and the type
// of the object is not checked.
py::object entity_id_of(py::handle entity) { return kt::get<"id">(entity); }

// ---------------------------------------------------------------------------------------------------
// Classes

py::object entity_description(py::handle self, py::handle name) {
    // Common description of the fields built on _EntityField. It is made without params, so
    // visible and callback_exceptions hold only None and a new empty list. allowed_types is None
    // when the field was declared without type names.
    py::dict out = reference_description_head(self, name);
    kt::put<"allowed_types">(out, kt::get<"_entity_type_names">(self));
    kt::put<"visible">(out, py::none());
    kt::put<"callback_exceptions">(out, py::list());
    return out;
}

// The base's description with one key added last, reached as super() in the class `qualname` finds it.
py::object description_with(const char* qualname, py::handle self, py::handle name, const char* key, py::handle v) {
    // The search starts after the class `qualname`, so subclasses of it do not loop. For a
    // ChildEntityOptionField it starts after _EntityOptionField, passes _EntitySelectField, which
    // adds no description of its own, and reaches the one of _EntityField.
    py::object out = kt::super_attr(created_classes().defining_class(qualname), self, "_generate_entity_type")(name);
    // The dict received is changed in place, so a description further up the chain must return a
    // new dict on each call and not one it keeps.
    out[py::str(key)] = v;
    return out;
}

// Declares the common abstract base and returns it, because the single and multiple branches are
// both built on it. What they share is the list of type names, the description and the generation;
// validation and conversion are left to each branch.
py::object declare_entity_field(py::module_& m, py::handle field) {
    using kt::kwonly;
    kt::ClassBuilder b(kModule, "_EntityField");
    b.method("__init__",
             {kt::arg("self"), kwonly("ui_name").ann("str"), kwonly("name", py::none()).ann("str"),
              kwonly("visible", py::bool_(true)).ann("VisibleType"), kwonly("flex", py::none()).ann("int"),
              kwonly("entity_type_names", py::none()).ann("List[str]"), kwonly("description", py::none()).ann("str")},
             [](py::handle self, py::handle ui_name, py::handle name, py::handle visible, py::handle flex,
                py::handle entity_type_names, py::handle description) {
                 // Arguments go up by keyword, so the order of parameters in the base initializer
                 // does not matter here.
                 kt::super_attr(created_classes().defining_class("_EntityField"), self, "__init__")(
                     py::arg("ui_name") = ui_name, py::arg("name") = name, py::arg("flex") = flex,
                     py::arg("visible") = visible, py::arg("description") = description);
                 // None is stored as it is and later means "all types" in the relation fields, so
                 // it must not be turned into an empty list.
                 kt::set(self, "_entity_type_names", entity_type_names);
             });
    add_abstract_type(b, kSelectTypeDoc);
    // The body only raises. _EntitySelectField replaces it with a check on one id and
    // _EntityMultiField with a check on a list of ids.
    b.method("_specific_validation", {kt::arg("self"), kt::arg("value").ann("Any"), kt::arg("params").ann("Union[dict, Munch]")},
             [](py::handle /*self*/, py::handle /*value*/, py::handle /*params*/) -> py::object {
                 kt::raise_not_implemented();
             },
             kt::MethodOptions{"None", "", true});
    add_static_description(b, Purity::pure(), [](py::handle self, py::handle name) { return entity_description(self, name); });
    add_generate(b, Takes::DynamicArrayName, default_generate, "Dict[str, Any]");
    // Python requires the metaclass of a class to derive from those of all its bases. The one of
    // `field` is passed on and has to be compatible with that of ABC, or creating the class fails
    // with a metaclass conflict.
    py::object cls = b.build(metaclass_of(field), kt::bases(field, require_object("ABC")));
    // The initializer above finds this class by name through created_classes(), so the class has
    // to be bound there before an instance is made.
    created_classes().bind(m, "_EntityField", cls);
    return cls;
}

// Declares the base for fields that hold one entity: the stored value is an integer id or None,
// and the two static converters translate between that id and an entity.
py::object declare_entity_select_field(py::module_& m, py::handle base) {
    kt::ClassBuilder b(kModule, "_EntitySelectField");
    add_abstract_type(b, kSelectTypeDoc);
    b.method("_specific_validation", {kt::arg("self"), kt::arg("value").ann("Any"), kt::arg("params").ann("Union[dict, Munch]")},
             [](py::handle /*self*/, py::handle value, py::handle /*params*/) {
                 check_integer_or_none(value, "EntityOptionField");
             },
             kt::MethodOptions{"None"});
    // Added as a static method, so it receives the value alone and no instance. The returned
    // pointer is kept because the multiple field hands it to write_elements together with the C++
    // function that does the same work.
    g_single_serialize = add_own_method(
        b, "_serialize_param", {kt::arg("value").ann("Entity")},
        [](py::handle value) { return entity_id_of(value); }, kt::MethodOptions{"int"}, Binding::StaticMethod);
    // The pointer serves the multiple field in the same way when reading. The lambda's arguments
    // follow the order of converter_params: value, workspace_id, api.
    g_single_deserialize = add_own_method(b, "_deserialize_param", converter_params(),
        [](py::handle value, py::handle workspace_id, py::handle api) { return entity_of(value, workspace_id, api); },
                                          kt::MethodOptions{"Optional[Entity]"}, Binding::StaticMethod);
    py::object cls = b.build(metaclass_of(base), kt::bases(base, require_object("ABC")));
    // Plain binding is enough here: no method of this class looks it up with defining_class,
    // unlike the classes bound through created_classes().
    bind_name(m, "_EntitySelectField", cls);
    return cls;
}

// Declares the base for fields that hold a list of entities. It derives from _EntityField and not
// from _EntitySelectField, so it does not inherit the single converters and has to name that class
// to reach them.
py::object declare_entity_multi_field(py::module_& m, py::handle base) {
    kt::ClassBuilder b(kModule, "_EntityMultiField");
    b.abstract_property("_type", "str", kSelectTypeDoc);
    b.method("_specific_validation", {kt::arg("self"), kt::arg("value").ann("Any"), kt::arg("params").ann("Union[dict, Munch]")},
             [](py::handle /*self*/, py::handle value, py::handle /*params*/) {
                 check_integer_list(value, "EntityMultiSelectField");
             },
             kt::MethodOptions{"None"});
    // Converts element by element: two entities with ids 12 and 15 are stored as [12, 15]. The
    // single converter is passed both as the Python function and as the C++ one, and the two must
    // keep giving the same result.
    b.static_method("_serialize_param", {kt::arg("value").ann("List[Entity]")},
                    [](py::handle value) { return write_elements(value, "_EntitySelectField", g_single_serialize, entity_id_of); }, kt::MethodOptions{"List[int]"});
    b.static_method("_deserialize_param", converter_params(),
                    [](py::handle value, py::handle workspace_id, py::handle api) {
                        // The reverse direction, with entity_of for each element. The workspace
                        // and the client are passed along, so a client given by the caller serves
                        // the whole list.
                        return read_elements(value, workspace_id, api, "Entity", "_EntitySelectField",
                                             g_single_deserialize, entity_of);
                    }, kt::MethodOptions{"List[Entity]"});
    py::object cls = b.build(metaclass_of(base), kt::bases(base, require_object("ABC")));
    bind_name(m, "_EntityMultiField", cls);
    return cls;
}

constexpr const char* kEntityData = "Data:\n    - kalvos.hubclient.Entity\n    - None when nothing is selected\n";
constexpr const char* kEntitiesData = "Data:\n    - list of kalvos.hubclient.Entity\n    - empty list when nothing is selected\n";

// EntityOptionField and EntityMultiSelectField: any entities of at least one named type.
void declare_generic_entity_field(py::module_& m, py::handle base, const char* qualname, const char* type,
                                  const std::string& doc) {
    kt::ClassBuilder b(kModule, qualname);
    b.attr("_type", py::str(type));
    // The label is used only in the error text. The lambdas below keep the bare `qualname`
    // pointer, so callers must pass a string that lives as long as the class, as the literals in
    // declare_entity_fields do.
    const std::string label = qualname;
    b.method("__init__",
             {kt::arg("self"), kt::arg("ui_name").ann("str"), kt::arg("entity_type_names").ann("List[str]"),
              kt::kwonly("name", py::none()).ann("str"), kt::kwonly("visible", py::bool_(true)).ann("VisibleType"),
              kt::kwonly("flex", py::none()).ann("int"), kt::kwonly("description", py::none()).ann("str")},
             [qualname, label](py::handle self, py::handle ui_name, py::handle entity_type_names, py::handle name,
                            py::handle visible, py::handle flex, py::handle description) {
                 kt::super_attr(created_classes().defining_class(qualname), self, "__init__")(
                     py::arg("ui_name") = ui_name, py::arg("name") = name, py::arg("flex") = flex,
                     py::arg("visible") = visible, py::arg("description") = description,
                     py::arg("entity_type_names") = entity_type_names);
                 // An empty list is refused, while ['Bridge'] is enough. The relation fields have
                 // no such test, because there a missing list stands for all types.
                 const Py_ssize_t n = kt::len(entity_type_names);
                 if (n < 1)
                     kt::raise_value_error(label + " '" + kt::text_of(ui_name) +
                                           "' should specify at least 1 'entity_type_names'.");
                 // The static description reads this attribute without a fallback, so it must
                 // exist on every instance, even though the value set here is None.
                 kt::set(self, "_common_ancestor_type", py::none());
             },
             kt::MethodOptions{"", doc});
    add_static_description(b, Purity::pure(), [qualname](py::handle self, py::handle name) {
        return description_with(qualname, self, name, "common_ancestor_type", kt::get<"_common_ancestor_type">(self));
    });
    // ABC is not added to the bases here, because this class supplies its own `_type` and is meant
    // to be instantiated.
    py::object cls = b.build(metaclass_of(base), kt::bases(base));
    created_classes().bind(m, qualname, cls);
}

// _EntityOptionField and _EntityMultiSelectField: the children or siblings of the edited entity.
// `type_gives_none`: the abstract `_type` body gives None (the single-entity base) rather than raising.
py::object declare_relation_base(py::module_& m, py::handle base, const char* qualname, bool type_gives_none) {
    kt::ClassBuilder b(kModule, qualname);
    // Here name, visible and flex may be given by position, and the type names are optional and by
    // keyword. In the generic fields the type names are the second positional argument, so the two
    // signatures cannot be swapped.
    b.method("__init__",
             {kt::arg("self"), kt::arg("ui_name").ann("str"), kt::arg("name", py::none()).ann("str"),
              kt::arg("visible", py::bool_(true)).ann("VisibleType"), kt::arg("flex", py::none()).ann("int"),
              kt::kwonly("entity_type_names", py::none()).ann("List[str]"),
              kt::kwonly("description", py::none()).ann("str")},
             [qualname](py::handle self, py::handle ui_name, py::handle name, py::handle visible, py::handle flex,
                        py::handle entity_type_names, py::handle description) {
                 kt::super_attr(created_classes().defining_class(qualname), self, "__init__")(
                     py::arg("ui_name") = ui_name, py::arg("name") = name, py::arg("flex") = flex,
                     py::arg("visible") = visible, py::arg("description") = description,
                     py::arg("entity_type_names") = entity_type_names);
             },
             kt::MethodOptions{"", ":param ui_name: See Field.\n:param name: See Field.\n:param visible: See Field.\n"
                                   ":param flex: See Field.\n"
                                   ":param entity_type_names: User will only be able to select entities of types "
                                   "within this list. None = all\n    entities.\n"
                                   ":param description: See Field.\n"});
    if (type_gives_none)
        add_abstract_type(b, kSelectTypeDoc);
    else
        b.abstract_property("_type", "str", kSelectTypeDoc);
    // The flag is derived from the stored list and goes out next to allowed_types. No list gives
    // true with allowed_types None, and ['Bridge'] gives false with that list. An empty list also
    // gives false, since only None counts as "all".
    add_static_description(b, Purity::pure(), [qualname](py::handle self, py::handle name) {
        return description_with(qualname, self, name, "allow_all_types",
                                py::bool_(kt::get<"_entity_type_names">(self).is_none()));
    });
    py::object cls = b.build(metaclass_of(base), kt::bases(base, require_object("ABC")));
    created_classes().bind(m, qualname, cls);
    return cls;
}

// The concrete class adds just its docstring and its type text. The initializer, description,
// validation and conversions come from `base`, so a change there reaches each field declared
// through this function.
void declare_relation_field(py::module_& m, py::handle base, const char* qualname, const char* type,
                            const std::string& doc) {
    kt::ClassBuilder b(kModule, qualname);
    b.doc(doc);
    b.attr("_type", py::str(type));
    bind_name(m, qualname, b.build(metaclass_of(base), kt::bases(base)));
}

// Derives straight from Field and not from _EntityField: it has a single type name in place of a
// list, and none of the id converters.
void declare_child_entity_manager(py::module_& m, py::handle field) {
    kt::ClassBuilder b(kModule, "ChildEntityManager");
    b.attr("_type", py::str("child_entity_manager"));
    b.method("__init__",
             {kt::arg("self"), kt::arg("entity_type_name").ann("str"),
              kt::kwonly("visible", py::bool_(true)).ann("VisibleType")},
             [](py::handle self, py::handle entity_type_name, py::handle visible) {
                 kt::set(self, "_entity_type_name", entity_type_name);
                 // The user gives no ui_name, but the base initializer is passed one, so a text is
                 // made from the type. For 'Pile' it reads "ChildEntityManager ('Pile')". The
                 // description below does not include it.
                 kt::super_attr(created_classes().defining_class("ChildEntityManager"), self, "__init__")(
                     py::arg("ui_name") = kt::message_str("ChildEntityManager ('" + kt::text_of(entity_type_name) + "')"),
                     py::arg("visible") = visible);
             },
             kt::MethodOptions{"", " ::version(v14.2.0)\n\n"
                                   "Manager in which a user can create, inspect, and delete child entities of a "
                                   "specific type.\n\n"
                                   ":param entity_type_name: User will only be able to manage entities of "
                                   "specified type.\n"
                                   ":param visible: Can be used when the visibility depends on other input "
                                   "fields.\n"});
    add_accept_any(b);
    add_static_description(
        b, Purity::pure(),
        [](py::handle self, py::handle name) {
            // The dict is built from scratch instead of from reference_description_head, so it
            // holds just these five keys, with visible and callback_exceptions again as
            // placeholders.
            py::dict out;
            kt::put<"type">(out, kt::get<"_type">(self));
            kt::put<"entity_type_name">(out, kt::get<"_entity_type_name">(self));
            kt::put<"visible">(out, py::none());
            kt::put<"parametrization_path">(out, name);
            kt::put<"callback_exceptions">(out, py::list());
            return out;
        },
        "Dict[str, Any]");
    // The signature accepts the name of a dynamic array like that of the other entity fields,
    // although check_child in DynamicArray refuses a manager as a child.
    add_generate(b, Takes::DynamicArrayName, default_generate, "Dict[str, Any]");
    py::object cls = b.build(metaclass_of(field), kt::bases(field));
    created_classes().bind(m, "ChildEntityManager", cls);
}

}  // namespace

// The order follows the inheritance: each base is declared before the classes built on it, and
// Field must already exist when this runs. _EntitySelectField also comes before the multiple
// fields, whose converters refer to it.
void declare_entity_fields(py::module_& m) {
    py::object field = earlier("Field");
    py::object entity_field = declare_entity_field(m, field);
    py::object select = declare_entity_select_field(m, entity_field);
    declare_generic_entity_field(
        m, select, "EntityOptionField", "generic_entity",
        std::string(" Field to select any entity of given type(s).\n\n"
                    "Single option is not automatically pre-selected.\n\n"
                    ":param ui_name: See Field.\n"
                    ":param entity_type_names: User will only be able to select entities of type(s) within this "
                    "list.\n"
                    ":param name: See Field.\n:param visible: See Field.\n:param flex: See Field.\n"
                    ":param description: See Field.\n\n") +
            kEntityData);
    // Passing true selects the variant whose abstract `_type` gives None; the multiple counterpart
    // below passes false. The two bases otherwise get the same initializer and the same
    // allow_all_types key.
    py::object option_base = declare_relation_base(m, select, "_EntityOptionField", true);
    declare_relation_field(m, option_base, "ChildEntityOptionField", "child_entity",
                           std::string("Field to select a child entity of given type(s).\n\n"
                                       "Single option is not automatically pre-selected.\n\n") +
                               kEntityData);
    declare_relation_field(m, option_base, "SiblingEntityOptionField", "sibling_entity",
                           std::string("Field to select a sibling entity of given type(s).\n\n"
                                       "Single option is not automatically pre-selected.\n\n") +
                               kEntityData);
    py::object multi = declare_entity_multi_field(m, entity_field);
    py::object multi_base = declare_relation_base(m, multi, "_EntityMultiSelectField", false);
    declare_generic_entity_field(
        m, multi, "EntityMultiSelectField", "multi_generic_entity",
        std::string(" Field to select zero or more entities of given type(s).\n\n"
                    ":param ui_name: See Field.\n"
                    ":param entity_type_names: User will only be able to select entities of types within this "
                    "list.\n"
                    ":param name: See Field.\n:param visible: See Field.\n:param flex: See Field.\n"
                    ":param description: See Field.\n\n") +
            kEntitiesData);
    declare_relation_field(m, multi_base, "ChildEntityMultiSelectField", "multi_child_entity",
                           std::string("Field to select zero or more child entities of given type(s).\n\n"
                                       "Up to 5000 entities may be visualized in the dropdown in the interface.\n\n") +
                               kEntitiesData);
    // Needs only Field, and no other class declared here builds on it.
    declare_child_entity_manager(m, field);
    declare_relation_field(m, multi_base, "SiblingEntityMultiSelectField", "multi_sibling_entity",
                           std::string("Field to select zero or more sibling entities of given type(s).\n\n"
                                       "Up to 5000 entities may be visualized in the dropdown in the interface.\n\n") +
                               kEntitiesData);
}

}  // namespace kalvos::parametrization

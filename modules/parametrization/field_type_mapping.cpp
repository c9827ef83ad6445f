// _FIELD_TYPE_MAPPING: serialised field type -> the field class that reads such values back, built
// after every class statement from the classes bound under the table's names by then.
#include "form_core.hpp"

namespace kalvos::parametrization {

namespace {

constexpr const char* kMappedClasses[] = {
    "GeoPointField",        "GeoPolylineField",        "GeoPolygonField",
    "_GeoMultiPointField",  "_GeoMultiPolylineField",  "_GeoMultiPolygonField",
    "ColorField",           "DateField",               "EntityOptionField",
    "ChildEntityOptionField", "SiblingEntityOptionField", "EntityMultiSelectField",
    "ChildEntityMultiSelectField", "SiblingEntityMultiSelectField", "FileField",
    "MultiFileField",
};

}  // namespace

void declare_field_type_mapping(py::module_& m) {
    py::dict mapping;
    for (const char* name : kMappedClasses) {
        py::handle cls = require_object(name);
        mapping[cls.attr("_type")] = cls;
    }
    bind_name(m, "_FIELD_TYPE_MAPPING", mapping);
}

}  // namespace kalvos::parametrization

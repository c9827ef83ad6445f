// kalvos.parametrization is built by these steps, in the module's load order; each lives in its own
// binding file.
#pragma once

#include <pybind11/pybind11.h>

namespace kalvos::parametrization {
namespace py = pybind11;

inline constexpr const char* kModule = "kalvos.parametrization";

void declare_top_level(py::module_& m);            // imports, __all__, logger, type aliases, constants
void declare_attr_group(py::module_& m);           // _AttrGroup
void declare_interactions_and_buttons(py::module_& m);
void declare_field_base(py::module_& m);           // Field
void declare_value_fields(py::module_& m);         // ColorField, DateField, NumberField, IntegerField
void declare_text_output_boolean_fields(py::module_& m);  // TextField, OutputField, LineBreak, BooleanField
void declare_text_area_and_static(py::module_& m); // TextAreaField, Text, Image, HiddenField
void declare_form_and_groups(py::module_& m);      // Parametrization, _Group, Page, Step, Tab, Section
void declare_key_functions(py::module_& m);        // dotted key paths
void declare_field_type_mapping(py::module_& m);   // _FIELD_TYPE_MAPPING
void declare_serialisation(py::module_& m);        // _serialize_params, _deserialize_params, _deserialize_summary
void settle_public_names(py::module_& m);          // __all__ names the public classes built

}  // namespace kalvos::parametrization

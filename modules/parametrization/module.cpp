#include "parametrization_module.hpp"

PYBIND11_MODULE(parametrization, m) {
    using namespace kalvos::parametrization;
    declare_top_level(m);
    declare_attr_group(m);
    declare_interactions_and_buttons(m);
    // lookups and operators, dynamic arrays: later
    declare_field_base(m);
    declare_value_fields(m);
    declare_text_output_boolean_fields(m);
    // select, entity, file, geometry, table and geographic fields: later
    declare_text_area_and_static(m);
    declare_form_and_groups(m);
    declare_key_functions(m);
    declare_field_type_mapping(m);
    declare_serialisation(m);
    settle_public_names(m);
}

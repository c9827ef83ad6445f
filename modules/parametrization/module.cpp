// kalvos.parametrization: the load steps in the order a Python module body would run them, each
// defined in the binding file of what it builds.
#include "form_core.hpp"

PYBIND11_MODULE(parametrization, m) {
    using namespace kalvos::parametrization;
    declare_top_level(m);
    declare_attr_group(m);
    declare_interactions_and_buttons(m);
    declare_lookups_and_operators(m);
    declare_row_constraint(m);
    declare_dynamic_array(m);
    declare_field_base(m);
    declare_value_fields(m);
    declare_text_fields(m);
    declare_output_fields(m);
    declare_select_fields(m);
    declare_entity_fields(m);
    declare_file_and_geometry_fields(m);
    declare_table(m);
    declare_geo_fields(m);
    declare_static_fields(m);
    declare_option_list_element(m);
    declare_form_root(m);
    declare_groups(m);
    declare_steps(m);
    declare_key_functions(m);
    declare_field_type_mapping(m);
    declare_serialisation(m);
}

// The built-in soil materials that a new pile model starts with. Both model kinds share the names,
// soil types and colour codes row for row; their soil parameters differ.
#pragma once

#include <span>

namespace kalvos::pilecap {

struct SoilParameters {
    double gam_dry, gam_wet, phi, cohesion, cu, cc, ca, e0;
};

struct DefaultMaterial {
    const char* name;
    const char* soil_type;  // the SoilType member's name
    long colour;            // the geotechnical programs' integer colour code
    SoilParameters bearing;
    SoilParameters tension;
};

// 56 rows in ascending order of name; the last is "Undetermined".
std::span<const DefaultMaterial> default_materials();

}  // namespace kalvos::pilecap

// The support collections: nodal supports relative to the member that ends at the node, and elastic
// foundations along beams.
#include "trusso_module.hpp"

namespace kalvos::trusso {

namespace {

// Looks `Member` up as a module global on each call, so the comparison follows the class that is
// bound at that moment.
py::object member_type(const char* name) { return kt::get(kt::get<"_Type">(global<"Member">()), name); }


// {"x": .., "y": .., "z": .., "xx": .., "yy": .., "zz": ..}; `values` of the enumeration members.
py::dict axes(std::initializer_list<py::handle> v, bool values = false) {
    // Position alone ties a handle to its axis: callers must list x, y, z, xx, yy, zz in that
    // order and pass no more than six, because the index into this table is not checked.
    static const char* const keys[] = {"x", "y", "z", "xx", "yy", "zz"};
    py::dict d;
    size_t i = 0;
    // With `values` set, each entry is an enumeration member and its `value` is stored instead of
    // the member itself. Otherwise the object is stored as it came, so a stiffness_y of 5.0 gives
    // "y": 5.0.
    for (py::handle h : v) kt::put(d, keys[i++], values ? value_of(h) : py::reinterpret_borrow<py::object>(h));
    return d;
}

// Finds the member through the node, records the support as an "AddNodalBeamRelative" instruction,
// then adds a matching NodeSupport to the collection. The handles arrive in the order of the
// parameter list built in declare_supports, so a change to one needs the same change in the other.
py::object create_relative_to_member(py::handle self, py::handle node, py::handle stiffness_x, py::handle stiffness_y,
                                     py::handle stiffness_z, py::handle stiffness_xx, py::handle stiffness_yy,
                                     py::handle stiffness_zz, py::handle resistance_x, py::handle resistance_y,
                                     py::handle resistance_z, py::handle resistance_xx, py::handle resistance_yy,
                                     py::handle resistance_zz, py::handle non_linearity_x, py::handle non_linearity_y,
                                     py::handle non_linearity_z, py::handle non_linearity_xx,
                                     py::handle non_linearity_yy, py::handle non_linearity_zz) {
    // Called as a Python method on self, so an override in a subclass takes part. A node on no
    // member or on several ends here with a ModelError.
    py::object member = kt::get<"_find_node_member">(self)(node);
    py::object type = kt::get<"_type">(member);
    // This check comes before any recording, so a rejected node leaves both the instructions and
    // the object list as they were.
    if (!kt::equals(type, member_type("BEAM")) && !kt::equals(type, member_type("RIB")))
        model_error("node is not part of a member of one of following types: (beam, rib)");
    py::dict p;
    kt::put<"Stiffnesses">(p, axes({stiffness_x, stiffness_y, stiffness_z, stiffness_xx, stiffness_yy, stiffness_zz}));
    kt::put<"NonLinearity">(p, axes({non_linearity_x, non_linearity_y, non_linearity_z, non_linearity_xx,
                                     non_linearity_yy, non_linearity_zz},
                                    true));
    kt::put<"Resistances">(p, axes({resistance_x, resistance_y, resistance_z, resistance_xx, resistance_yy,
                                    resistance_zz}));
    // The record names node and member by id only; the entities themselves stay out of it.
    kt::put<"NodeId">(p, id_of(node));
    kt::put<"BeamId">(p, id_of(member));
    // Recording comes before appending: if it raises, no support is added to the list.
    record_in(self, "AddNodalBeamRelative", p);
    // The id is the list length plus one and is taken before the append: with two supports present
    // the new one gets 3. Appending first would shift the number.
    return append_object(self, global<"NodeSupport">()(next_id(self)));
}

py::object create_on_member(py::handle self, py::handle member, py::handle k_x, py::handle k_y, py::handle k_z,
                            py::handle non_linearity_x, py::handle non_linearity_y, py::handle non_linearity_z,
                            py::handle resistance_fx, py::handle resistance_fy, py::handle resistance_fz) {
    // Stricter than create_relative_to_member: a rib is refused here, and again before anything
    // has been recorded.
    if (!kt::equals(kt::get<"_type">(member), member_type("BEAM"))) model_error("member must be of type 'beam'");
    py::dict p;
    kt::put<"BeamId">(p, id_of(member));
    kt::put<"StiffnessesXYZ">(p, point_of(k_x, k_y, k_z));
    // The enumeration members are reduced to their values first, as point_of only arranges three
    // objects under x, y and z.
    kt::put<"NonLinearityXYZ">(p, point_of(value_of(non_linearity_x), value_of(non_linearity_y), value_of(non_linearity_z)));
    kt::put<"ResistancesXYZ">(p, point_of(resistance_fx, resistance_fy, resistance_fz));
    record_in(self, "AddBeamElasticFoundation", p);
    return append_object(self, global<"LineSupport">()(next_id(self)));
}

}  // namespace

void declare_supports(py::module_& m) {
    // Read once, while the classes are being declared, so LineSupport must already be a module
    // global at this point. The same member serves as default for nodal and line supports alike.
    py::object linear = kt::get(kt::get<"NonLinearity">(global<"LineSupport">()), "LINEAR");
    const char* nl = "LineSupport.NonLinearity";
    {
        kt::ClassBuilder b(kModule, "NodeSupportInterface");
        // Builds 20 parameters: self, node, then six stiffnesses, six resistances and six
        // non-linearities, the last 18 keyword-only. The group order must stay that of
        // create_relative_to_member's handles, or values would land under the wrong quantity.
        std::vector<kt::Param> params{kt::arg("self"), kt::arg("node").ann("Node")};
        for (const char* group : {"stiffness_", "resistance_"})
            for (const char* axis : {"x", "y", "z", "xx", "yy", "zz"})
                params.push_back(kt::kwonly(std::string(group) + axis, py::float_(0.0)).ann("float"));
        for (const char* axis : {"x", "y", "z", "xx", "yy", "zz"})
            params.push_back(kt::kwonly(std::string("non_linearity_") + axis, linear).ann(nl));
        b.doc(collection_doc("node_supports"))
            .method("__init__", {kt::arg("self"), kt::arg("lines").ann("LineInterface")},
                    [](py::handle self, py::handle lines) {
                        // The base initialiser runs first; `_lines` is then added because the
                        // search for a node's member walks the line collection's member map.
                        init_super_plain("NodeSupportInterface", self);
                        kt::set(self, "_lines", lines);
                    },
                    {"None"})
            .method("create_relative_to_member", std::move(params), create_relative_to_member,
                    {"NodeSupport",
                     "Create a nodal support in the local axes of the member (beam or rib) that ends at the node.\n\n"
                     ":param node: node at one end of exactly one member\n"
                     ":param stiffness_x: translational stiffness in local x-direction [kN/m] (likewise y, z)\n"
                     ":param stiffness_xx: rotational stiffness around local x-axis [kNm/rad] (likewise yy, zz)\n"
                     ":param resistance_x: translational resistance in local x-direction [kN/m] (likewise y, z)\n"
                     ":param resistance_xx: rotational resistance around local x-axis [kNm/m] (likewise yy, zz)\n"
                     ":param non_linearity_x: translational non-linear behavior in local x-direction (likewise y, z)\n"
                     ":param non_linearity_xx: rotational non-linear behavior around local x-axis (likewise yy, zz)"})
            .method("_find_node_member", {kt::arg("self"), kt::arg("node").ann("Node")},
                    [](py::handle self, py::handle node) {
                        // A thin wrapper that gives the C++ search a Python name, which
                        // create_relative_to_member calls.
                        return find_node_member(self, node);
                    },
                    {"Member"});
        // The container methods go into the builder before build_collection turns it into a class.
        add_container_ops(b, "NodeSupport");
        bind(m, "NodeSupportInterface", build_collection(b));
    }
    {
        // Defines no __init__ of its own, unlike the nodal collection: the member is passed in
        // directly, so no line collection is needed to find it.
        kt::ClassBuilder b(kModule, "LineSupportInterface");
        b.doc(collection_doc("line_supports"))
            .method("create_on_member",
                    {kt::arg("self"), kt::arg("member").ann("Member"), kt::arg("k_x").ann("float"),
                     kt::arg("k_y").ann("float"), kt::arg("k_z").ann("float"),
                     kt::kwonly("non_linearity_x", linear).ann(nl), kt::kwonly("non_linearity_y", linear).ann(nl),
                     kt::kwonly("non_linearity_z", linear).ann(nl),
                     kt::kwonly("resistance_fx", py::float_(0.0)).ann("float"),
                     kt::kwonly("resistance_fy", py::float_(0.0)).ann("float"),
                     kt::kwonly("resistance_fz", py::float_(0.0)).ann("float")},
                    create_on_member,
                    {"LineSupport",
                     "Create an elastic foundation along a beam, in the beam's local axes.\n\n"
                     ":param member: the beam\n:param k_x: stiffness in local x-direction [kN/m/m] (likewise k_y, k_z)\n"
                     ":param non_linearity_x: non-linear behavior in local x-direction (likewise y, z)\n"
                     ":param resistance_fx: resistance in local x-direction [kN/m] (likewise fy, fz)"});
        add_container_ops(b, "LineSupport");
        bind(m, "LineSupportInterface", build_collection(b));
    }
}

}  // namespace kalvos::trusso

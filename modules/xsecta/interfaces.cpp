// The open model (one call per object), the section prototypes, the simplified model (members from
// prototypes) and the member handles it returns.
#include "xsecta_module.hpp"

#include "kt/rows.hpp"

namespace kalvos::xsecta {

namespace {

// Builds the Python classes through which a check model is put together, on two levels. OpenModel
// passes its arguments on to underscored methods of self, one object per call. Model takes a
// section prototype, makes a cross-section from it and chains the reinforced section, check
// member, check section and member data; the caller gets a handle that forwards to the reinforced
// section or the check section. Base classes and enum defaults are looked up while a class is
// declared, so they must exist by then, whereas handle classes are looked up when a call runs.
KT_NAMESPACE(abc_module, "abc")

// How a forwarding method hands its arguments on: to self.<target>, or with a holder to
// self.<holder>.<target>; by position in the order of its rows, or by keyword under their names.
struct Forward {
    // Looked up by name on the receiver at each call, so an override in a Python subclass takes
    // effect.
    const char* target;
    const char* holder = nullptr;
    // By position, the rows must stand in the order of the target's parameters, even rows that are
    // keyword-only for the caller. By keyword, their names must equal the target's parameter names
    // and the order is free.
    bool by_keyword = false;
    bool drop_result = false;  // return None, not the target's result
};

// Declares `name` with `params` (self added first) and a body that forwards every argument as `f` says.
void forwarding(kt::ClassBuilder& b, const char* name, std::vector<kt::Param> params, Forward f,
                kt::MethodOptions opts) {
    // self has to be in the list before the slots are looked up below, since each slot counts from
    // the full parameter list.
    params = with_self(std::move(params));
    const size_t self = kt::slot_of(params, "self");
    // Worked out once, when the method is declared, so that a call just walks the pairs and does
    // no search by name.
    std::vector<std::pair<PyObject*, size_t>> passed;  // (keyword, slot) of each row after self
    for (const kt::Param& p : params)
        if (p.name != "self") passed.emplace_back(kt::interned(p.name.c_str()), kt::slot_of(params, p.name));
    // Copied into strings because the body outlives this call, while Forward holds bare pointers.
    // An empty holder stands for self as the receiver.
    const std::string target = f.target, holder = f.holder ? f.holder : "";
    // Each row is passed on without looking at its value, so an optional argument left at None
    // reaches the target as an explicit None and the target's own default is not used.
    kt::Body body = [=](const kt::Args& args) -> py::object {
        py::object receiver = py::reinterpret_borrow<py::object>(args.value(self));
        if (!holder.empty()) receiver = kt::get(receiver, holder.c_str());
        // A new tuple of this size has empty slots, which must not reach Python; in positional
        // mode the loop fills each of them before the call. In keyword mode the tuple has length 0
        // and the dict carries the arguments.
        py::tuple positional(f.by_keyword ? 0 : passed.size());
        py::dict keywords;
        for (size_t k = 0; k < passed.size(); ++k) {
            if (f.by_keyword)
                kt::check(PyDict_SetItem(keywords.ptr(), passed[k].first, args.value(passed[k].second).ptr()));
            else
                positional[k] = py::reinterpret_borrow<py::object>(args.value(passed[k].second));
        }
        // One of the two containers is empty here. For example, create_bar(c, d, m) on a handle
        // becomes self._rcs.create_bar(c, d, m), and create_bar_layer sends its six rows as
        // keywords.
        py::object result = kt::get(receiver, target.c_str())(*positional, **keywords);
        return f.drop_result ? py::none() : result;
    };
    // params is given away last, because the slots and keyword names above were read from it.
    b.method(name, std::move(params), std::move(body), std::move(opts));
}

// Shared by both model classes so that their constructors take the same settings. init_model
// passes the two values on by position, so the order here has to match the order of its lambda.
std::vector<kt::Param> keyword_settings() {
    return {kt::kwonly("project_data", py::none()).ann("ProjectData"),
            kt::kwonly("code_settings", py::none()).ann("CodeSettings")};
}

// Gives a constructor that runs the next __init__ after the named class. Starting the super lookup
// from that fixed class, not from the type of self, keeps a Python subclass from ending up in this
// same constructor again. The name is copied because the body runs long after this function
// returns.
kt::Body init_model(const char* cls) {
    const std::string owner = cls;
    return [owner](py::handle self, py::handle project_data, py::handle code_settings) {
        kt::super_attr(defining_class(owner.c_str()), self, "__init__")(project_data, code_settings);
    };
}

void declare_open_model(py::module_& m) {
    kt::ClassBuilder b(kModule, "OpenModel");
    b.doc("A cross-section check model built object by object, as the check program's own object model is.")
        .method("__init__", with_self(keyword_settings()), init_model("OpenModel"), {"None"});
    // With just the target given, the other Forward fields keep their defaults: the call goes to
    // self, by position, and returns the target's result. The rows of concrete_rows must therefore
    // stand in the order the target takes them.
    forwarding(b, "create_matconcrete_ec2", concrete_rows(true), {"_create_matconcrete_ec2"},
               {"MatConcreteEc2", "A concrete material; moduli and strengths in MPa."});
    forwarding(b, "create_matreinforcement_ec2", reinforcement_rows(true), {"_create_matreinforcement_ec2"},
               {"MatReinforcementEc2", "A reinforcement material; moduli and strengths in MPa, epsuk in 1e-4."});
    forwarding(b, "create_cross_section_component", {kt::arg("name", py::none()).ann("str")},
               {"_create_cross_section_component"}, {"CrossSectionComponent"});
    // Written out rather than made by forwarding, which would hand the collected parameters over
    // as one dict; here they have to be spread into keywords again.
    b.method("create_cross_section_parameter",
             with_self({kt::arg("cross_section_type").ann("CrossSectionType"), kt::arg("material").ann("MatConcrete"),
                        kt::arg("name", py::none()).ann("str"), kt::varkw("parameters")}),
             [](py::handle self, py::handle cross_section_type, py::handle material, py::handle name,
                py::dict parameters) {
                 // The name goes by position even when it is None, so the shape parameters are the
                 // only keywords. A call (t, m, Width=0.3, Height=0.5) arrives as (t, m, None,
                 // Width=0.3, Height=0.5).
                 return kt::get<"_create_cross_section_parameter">(self)(cross_section_type, material, name,
                                                                          **parameters);
             },
             {"CrossSectionParameter"});
    forwarding(b, "create_reinforced_cross_section",
               {kt::arg("cross_section").ann("CrossSection"), kt::arg("name", py::none()).ann("str")},
               {"_create_reinforced_cross_section"}, {"ReinforcedCrossSection"});
    forwarding(b, "create_check_member1d", {kt::arg("name", py::none()).ann("str")}, {"_create_check_member1d"},
               {"CheckMember1D"});
    forwarding(b, "add_check_section",
               {kt::arg("check_member").ann("CheckMember"), kt::arg("reinf_section").ann("ReinforcedCrossSection"),
                kt::arg("description", py::none()).ann("str")},
               {"_add_check_section"}, {"CheckSection"});
    // The five keyword-only rows are still handed on by position, as arguments four to eight of
    // the target. Moving a row here would put a value into the wrong parameter without an error at
    // this level; create_1d_section calls the same target by keyword and does not depend on the
    // order.
    forwarding(b, "add_member_data_ec2",
               {kt::arg("member").ann("CheckMember"), kt::arg("member_type").ann("MemberType"),
                kt::arg("two_way_slab_type").ann("TwoWaySlabType"),
                kt::kwonly("calculation_setup", py::none()).ann("CalculationSetup"),
                kt::kwonly("coeff_kx_for_wmax", py::none()).ann("float"),
                kt::kwonly("exposure_class_data", py::none()).ann("ExposureClassesDataEc2"),
                kt::kwonly("creep_coefficient", py::none()).ann("float"),
                kt::kwonly("relative_humidity", py::none()).ann("float")},
               {"_add_member_data_ec2", nullptr, false, true}, {"None"});
    // The class declares none of the underscored targets itself; they are found by ordinary
    // attribute lookup on self, through the base class or a subclass.
    bind(m, "OpenModel", b.build_plain(kt::bases(defining_class("_Model"))));
}

// The three abstract operations of a prototype base.
void abstract_prototype(kt::ClassBuilder& b, std::vector<kt::Param> init_rows, kt::Body init) {
    // The last option marks each operation as abstract. A prototype has to supply a constructor
    // and both properties; reaching one of the property bodies here raises instead of giving a
    // default.
    b.method("__init__", with_self(std::move(init_rows)), std::move(init), {"None", "", true})
        .property("_type", [](py::handle) -> py::object { kt::raise_not_implemented(); }, nullptr,
                  {"CrossSectionType", "", true})
        .property("_parameters", [](py::handle) -> py::object { kt::raise_not_implemented(); }, nullptr,
                  {"dict", "", true});
}

void declare_prototypes(py::module_& m) {
    py::object abc = abc_module().get("ABC");
    {
        kt::ClassBuilder b(kModule, "_SectionPrototype");
        abstract_prototype(b, {}, [](py::handle) {});
        // Bound at once, because the 1D and 2D bases below look this class up while they are being
        // declared.
        bind(m, "_SectionPrototype", b.build_abstract(kt::bases(abc)));
    }
    {
        kt::ClassBuilder b(kModule, "SectionPrototype1D");
        b.doc("Abstract base class of the section prototypes of 1D members.");
        abstract_prototype(b, {}, [](py::handle) {});
        // ABC has to come after _SectionPrototype, which already derives from it: with the two
        // swapped, Python could not find a consistent method resolution order and would refuse to
        // create the class.
        bind(m, "SectionPrototype1D", b.build_abstract(kt::bases(defining_class("_SectionPrototype"), abc)));
    }
    {
        kt::ClassBuilder b(kModule, "RectSection");
        b.doc("A rectangular section of the given width and height [m], centred on the origin.")
            .method("__init__", with_self({kt::arg("width").ann("float"), kt::arg("height").ann("float")}),
                    [](py::handle self, py::handle width, py::handle height) {
                        // Kept as given, with no conversion or range check here; the values are
                        // read again each time the parameters are asked for.
                        kt::set(self, "_width", width);
                        kt::set(self, "_height", height);
                    },
                    {"None"})
            .property("_type", [](py::handle) { return enum_member("CrossSectionType", "RECT"); }, nullptr,
                      {"CrossSectionType"})
            .property("_parameters",
                      [](py::handle self) {
                          // The keys become keyword arguments of _create_cross_section_parameter,
                          // so their spelling, capitals included, is part of that call.
                          // RectSection(0.3, 0.5) gives Width 0.3 and Height 0.5.
                          py::dict d;
                          kt::put(d, "Width", kt::get<"_width">(self));
                          kt::put(d, "Height", kt::get<"_height">(self));
                          return d;
                      },
                      nullptr, {"dict"});
        bind(m, "RectSection", b.build_abstract(kt::bases(defining_class("SectionPrototype1D"))));
    }
    {
        kt::ClassBuilder b(kModule, "GeneralShape");
        b.doc("A section given by the (y, z) vertices of its outline [m] and, optionally, of its openings; each\n"
              "polygon closes from its last vertex back to its first.")
            .method("__init__",
                    with_self({kt::arg("outline").ann("Sequence[Tuple[float, float]]"),
                               kt::kwonly("openings", py::none()).ann("Sequence[Sequence[Tuple[float, float]]]")}),
                    [](py::handle self, py::handle outline, py::handle openings) {
                        // The outline and openings are stored by reference, not copied, so a list
                        // changed before the member is created changes the section too. Openings
                        // left out stay None and are passed on as None.
                        kt::set(self, "_outline", outline);
                        kt::set(self, "_openings", openings);
                    },
                    {"None"})
            .property("_type", [](py::handle) { return enum_member("CrossSectionType", "GENERAL"); }, nullptr,
                      {"CrossSectionType"})
            .property("_parameters", [](py::handle) { return py::dict(); }, nullptr, {"dict"});
        // The empty parameter dict is no description of the shape: cross_section_of recognises
        // this class first and reads the outline and openings instead.
        bind(m, "GeneralShape", b.build_abstract(kt::bases(defining_class("SectionPrototype1D"))));
    }
    {
        kt::ClassBuilder b(kModule, "_SectionPrototype2D");
        // Unlike the other two bases, this constructor has a body worth calling: a subclass must
        // define its own __init__ but can reach this one through super to store the thickness.
        abstract_prototype(b, {kt::arg("thickness").ann("float")},
                           [](py::handle self, py::handle thickness) { kt::set(self, "_thickness", thickness); });
        bind(m, "_SectionPrototype2D", b.build_abstract(kt::bases(defining_class("_SectionPrototype"), abc)));
    }
}

// Turns a prototype into a cross-section of the model in one of two ways. GeneralShape and its
// subclasses become a component built from polygons; other prototypes become a parametric section
// from their type and parameters. The type test must come first, since GeneralShape's own
// parameters are empty.
py::object cross_section_of(py::handle self, py::handle cs, py::handle material) {
    if (kt::isinstance(cs, defining_class("GeneralShape"))) {
        py::object component = kt::get<"_create_cross_section_component">(self)();
        py::object outline = kt::get<"_outline">(cs);
        py::object openings = kt::get<"_openings">(cs);
        // The polygons are added to the component just made, and the result of this call is
        // dropped, because the section to return is the component that holds them.
        kt::get<"create_component">(component)(outline, material, py::arg("openings") = openings);
        return component;
    }
    py::object type = kt::get<"_type">(cs);
    py::object parameters = kt::get<"_parameters">(cs);
    // Calling dict accepts a mapping or a sequence of pairs, so a user's prototype is not tied to
    // returning an exact dict, and gives a copy that can be spread into keywords. The release and
    // steal hand over the one new reference without counting it twice.
    py::dict copy = py::reinterpret_steal<py::dict>(
        kt::steal(PyObject_CallOneArg(reinterpret_cast<PyObject*>(&PyDict_Type), parameters.ptr())).release());
    // The cross-section itself stays unnamed; the caller's names go to the reinforced section, the
    // check section and the check member. RectSection(0.3, 0.5) arrives here as type RECT with
    // Width=0.3 and Height=0.5.
    return kt::get<"_create_cross_section_parameter">(self)(type, material, py::none(), **copy);
}

// Creates the objects of one member in the order they depend on each other: the reinforced section
// needs the cross-section, and the check section needs both the check member and the reinforced
// section. Nothing is undone if a later step raises, so objects made by then stay as their
// creating calls left them.
py::object create_1d_section(py::handle self, py::handle member_type, py::handle cs, py::handle material,
                             py::handle calculation_control, py::handle name, py::handle rcs_name,
                             py::handle exposure_classes, py::handle coeff_kx, py::handle creep_coefficient,
                             py::handle relative_humidity, py::handle design_member_name) {
    py::object cross_section = cross_section_of(self, cs, material);
    py::object rcs = kt::get<"_create_reinforced_cross_section">(self)(cross_section, rcs_name);
    py::object member = kt::get<"_create_check_member1d">(self)(design_member_name);
    // The member's name travels as the third argument, which add_check_section calls the
    // description.
    py::object section = kt::get<"_add_check_section">(self)(member, rcs, name);
    // Three settings change their names on the way: calculation_control becomes calculation_setup,
    // coeff_kx becomes coeff_kx_for_wmax and exposure_classes becomes exposure_class_data.
    // Settings left out are sent as None.
    py::dict kwargs;
    kt::put(kwargs, "calculation_setup", calculation_control);
    kt::put(kwargs, "coeff_kx_for_wmax", coeff_kx);
    kt::put(kwargs, "exposure_class_data", exposure_classes);
    kt::put(kwargs, "creep_coefficient", creep_coefficient);
    kt::put(kwargs, "relative_humidity", relative_humidity);
    // The slab type is the same for each member type, beams and columns included, because the
    // target takes it as a required argument and this method has no parameter for it.
    py::object slab = enum_member("TwoWaySlabType", "SLAB");
    kt::get<"_add_member_data_ec2">(self)(member, member_type, slab, **kwargs);
    // The check member is not returned; the handles work on the reinforced section and the check
    // section alone.
    return py::make_tuple(rcs, section);
}

// Shared by the three create methods. The rows must keep the order of the lambda in
// member_factory: its parameters are all plain handles, so a swapped pair would compile and mix up
// the values.
std::vector<kt::Param> member_rows() {
    return with_self({kt::arg("cs").ann("SectionPrototype1D"), kt::arg("material").ann("MatConcrete"),
                      kt::kwonly("calculation_control", py::none()).ann("CalculationSetup"),
                      kt::kwonly("name", py::none()).ann("str"), kt::kwonly("rcs_name", py::none()).ann("str"),
                      kt::kwonly("design_member_name", py::none()).ann("str"),
                      kt::kwonly("exposure_classes", py::none()).ann("ExposureClassesDataEc2"),
                      kt::kwonly("coeff_kx", py::none()).ann("float"),
                      kt::kwonly("creep_coefficient", py::none()).ann("float"),
                      kt::kwonly("relative_humidity", py::none()).ann("float")});
}

// One member factory: the five objects through _create_1d_section, then the handle over two of them.
kt::Body member_factory(const char* member_type, const char* handle) {
    const std::string type = member_type, cls = handle;
    return [type, cls](py::handle self, py::handle cs, py::handle material, py::handle calculation_control,
                       py::handle name, py::handle rcs_name, py::handle design_member_name,
                       py::handle exposure_classes, py::handle coeff_kx, py::handle creep_coefficient,
                       py::handle relative_humidity) {
        py::object member = enum_member("MemberType", type.c_str());
        // Called through self, so a subclass may replace _create_1d_section. design_member_name
        // stands sixth after self in the factory's rows but last and keyword-only in the target,
        // which is why it alone is passed by name.
        py::object pair = kt::get<"_create_1d_section">(self)(
            member, cs, material, calculation_control, name, rcs_name, exposure_classes, coeff_kx, creep_coefficient,
            relative_humidity, py::arg("design_member_name") = design_member_name);
        // An override may return a list or another iterable, so the result is unpacked as Python
        // would do it. A result of three items raises ValueError with "expected 2 values to
        // unpack, got 3".
        py::object items = kt::steal(PySequence_Tuple(pair.ptr()));
        if (PyTuple_GET_SIZE(items.ptr()) != 2)
            kt::raise_value_error("expected 2 values to unpack, got " + std::to_string(PyTuple_GET_SIZE(items.ptr())));
        // The handle class is read from the module's globals at the time of the call, so it need
        // not exist when the factory is made. The two item handles are borrowed from the tuple,
        // which stays alive until the call returns.
        return module_globals().get(cls.c_str())(py::handle(PyTuple_GET_ITEM(items.ptr(), 0)),
                                                 py::handle(PyTuple_GET_ITEM(items.ptr(), 1)));
    };
}

void declare_simplified_model(py::module_& m) {
    // The enum defaults in the rows below are looked up while this class is declared and then
    // shared by later calls, so the enums have to be in the module before this function runs.
    kt::ClassBuilder b(kModule, "Model");
    b.doc("A cross-section check model built member by member from section prototypes.")
        .method("__init__", with_self(keyword_settings()), init_model("Model"), {"None"})
        .method("create_concrete_material",
                with_self({kt::arg("base_material").ann("ConcreteMaterial"), kt::arg("name", py::none()).ann("str"),
                           kt::kwonly("unit_mass", i(2500)).ann("float"), kt::kwonly("fck", py::none()).ann("float"),
                           kt::kwonly("stone_diameter", f(0.016)).ann("float"),
                           kt::kwonly("cement_class", enum_member("ConcCementClass", "R")).ann("ConcCementClass"),
                           kt::kwonly("aggregate_type", enum_member("ConcAggregateType", "QUARTZITE")).ann("ConcAggregateType"),
                           kt::kwonly("diagram_type", enum_member("ConcDiagramType", "PARABOLIC")).ann("ConcDiagramType"),
                           kt::kwonly("silica_fume", py::bool_(false)).ann("bool"),
                           kt::kwonly("plain_concrete_diagram", py::bool_(false)).ann("bool"),
                           kt::kwonly("dep_params", py::none()).ann("ConcDependentParams")}),
                [](py::handle self, py::handle base_material, py::handle name, py::handle unit_mass, py::handle fck,
                   py::handle stone_diameter, py::handle cement_class, py::handle aggregate_type,
                   py::handle diagram_type, py::handle silica_fume, py::handle plain_concrete_diagram,
                   py::handle dep_params) {
                    // Everything after the name goes by keyword, so the order of these lines does
                    // not matter but the key names must fit the target.
                    py::dict kwargs;
                    kt::put(kwargs, "unit_mass", unit_mass);
                    // The one setting that is renamed: the caller's fck is sent as fck_28. It is
                    // passed as None when left out, with no table lookup here.
                    kt::put(kwargs, "fck_28", fck);
                    kt::put(kwargs, "stone_diameter", stone_diameter);
                    kt::put(kwargs, "cement_class", cement_class);
                    kt::put(kwargs, "aggregate_type", aggregate_type);
                    kt::put(kwargs, "diagram_type", diagram_type);
                    kt::put(kwargs, "silica_fume", silica_fume);
                    kt::put(kwargs, "plain_concrete_diagram", plain_concrete_diagram);
                    kt::put(kwargs, "dep_params", dep_params);
                    return kt::get<"_create_matconcrete_ec2">(self)(base_material, name, **kwargs);
                },
                {"MatConcreteEc2", "A concrete material from a base material; strengths in MPa."})
        .method("create_reinforcement_material",
                with_self({kt::arg("base_material").ann("ReinforcementMaterial"), kt::arg("name", py::none()).ann("str"),
                           kt::kwonly("unit_mass", i(7850)).ann("float"), kt::kwonly("e_modulus", i(200000)).ann("float"),
                           kt::kwonly("fyk", py::none()).ann("float"), kt::kwonly("ftk_by_fyk", py::none()).ann("float"),
                           kt::kwonly("epsuk", py::none()).ann("float"),
                           kt::kwonly("type_", enum_member("ReinfType", "BARS")).ann("ReinfType"),
                           kt::kwonly("bar_surface", enum_member("BarSurface", "RIBBED")).ann("BarSurface"),
                           kt::kwonly("class_", enum_member("ReinfClass", "B")).ann("ReinfClass"),
                           kt::kwonly("fabrication", enum_member("ReinfFabrication", "HOT_ROLLED")).ann("ReinfFabrication"),
                           kt::kwonly("diagram_type", enum_member("ReinfDiagramType", "BILINEAR_INCLINED"))
                               .ann("ReinfDiagramType")}),
                [](py::handle self, py::handle base_material, py::handle name, py::handle unit_mass,
                   py::handle e_modulus, py::handle fyk, py::handle ftk_by_fyk, py::handle epsuk, py::handle type_,
                   py::handle bar_surface, py::handle class_, py::handle fabrication, py::handle diagram_type) {
                    // Looks up a property of the base material. It is called just for a value the
                    // caller did not give, so a material with both fyk and ftk_by_fyk given does
                    // not need its table entry here.
                    auto table = [&](const char* key) { return table_entry("_MATERIAL_PROPERTIES", base_material, key); };
                    py::object yield = kt::given_number(fyk) ? py::reinterpret_borrow<py::object>(fyk) : table("fyk");
                    py::object k = kt::given_number(ftk_by_fyk) ? py::reinterpret_borrow<py::object>(ftk_by_fyk)
                                                                : table("ftk_by_fyk");
                    // The tensile strength follows from the values chosen above, whether given or
                    // from the table: fyk 500 with a ratio of 1.08 gives ftk 540. Python's own
                    // multiplication is used, so an int or another number type behaves as it does
                    // in Python.
                    py::object ftk = kt::steal(PyNumber_Multiply(yield.ptr(), k.ptr()));
                    py::dict kwargs;
                    kt::put(kwargs, "unit_mass", unit_mass);
                    kt::put(kwargs, "e_modulus", e_modulus);
                    kt::put(kwargs, "fyk", yield);
                    // The ratio is sent together with its product, both from the same k, so the
                    // two cannot disagree.
                    kt::put(kwargs, "ftk_by_fyk", k);
                    kt::put(kwargs, "ftk", ftk);
                    // Unlike fyk and the ratio, a missing epsuk is not filled from the table here
                    // but goes on as None.
                    kt::put(kwargs, "epsuk", epsuk);
                    kt::put(kwargs, "type_", type_);
                    kt::put(kwargs, "bar_surface", bar_surface);
                    kt::put(kwargs, "class_", class_);
                    kt::put(kwargs, "fabrication", fabrication);
                    kt::put(kwargs, "diagram_type", diagram_type);
                    return kt::get<"_create_matreinforcement_ec2">(self)(base_material, name, **kwargs);
                },
                {"MatReinforcementEc2", "A reinforcement material from a base material; strengths in MPa."})
        .method("_create_1d_section",
                with_self({kt::arg("member_type").ann("MemberType"), kt::arg("cs").ann("SectionPrototype1D"),
                           kt::arg("material").ann("MatConcrete"),
                           kt::arg("calculation_control", py::none()).ann("CalculationSetup"),
                           kt::arg("name", py::none()).ann("str"), kt::arg("rcs_name", py::none()).ann("str"),
                           kt::arg("exposure_classes", py::none()).ann("ExposureClassesDataEc2"),
                           kt::arg("coeff_kx", py::none()).ann("float"),
                           kt::arg("creep_coefficient", py::none()).ann("float"),
                           kt::arg("relative_humidity", py::none()).ann("float"),
                           kt::kwonly("design_member_name", py::none()).ann("str")}),
                create_1d_section, {"Tuple[ReinforcedCrossSection, CheckSection]"})
        .method("create_beam", member_rows(), member_factory("BEAM", "Beam"), {"Beam"})
        .method("create_compression_member", member_rows(), member_factory("COLUMN", "CompressionMember"),
                {"CompressionMember"})
        .method("create_one_way_slab", member_rows(), member_factory("BEAM_SLAB", "OneWaySlab"), {"OneWaySlab"});
    // create_1d_section above is bound by position to eleven handle parameters after self, so the
    // rows of _create_1d_section and the C++ signature have to be changed together.
    bind(m, "Model", b.build_plain(kt::bases(defining_class("_Model"))));
}

void declare_handles(py::module_& m) {
    const char* points = "Sequence[Union[Tuple[float, float], Tuple[Tuple[float, float], Tuple[float, float]]]]";
    // The handle keeps references to the two objects and no data of its own. The properties read
    // through to them at each access, so bars added directly to the reinforced section show up
    // here too.
    kt::ClassBuilder b(kModule, "Member");
    b.method("__init__",
             with_self({kt::arg("rcs").ann("ReinforcedCrossSection"), kt::arg("check_section").ann("CheckSection")}),
             [](py::handle self, py::handle rcs, py::handle check_section) {
                 kt::set(self, "_rcs", rcs);
                 kt::set(self, "_check_section", check_section);
             },
             {"None"})
        .property("bars", [](py::handle self) { return kt::get<"bars">(kt::get<"_rcs">(self)); }, nullptr,
                  {"List[ReinforcedBar]"})
        .property("stirrups", [](py::handle self) { return kt::get<"stirrups">(kt::get<"_rcs">(self)); }, nullptr,
                  {"List[Stirrup]"})
        .property("extremes", [](py::handle self) { return kt::get<"extremes">(kt::get<"_check_section">(self)); },
                  nullptr, {"List[CheckSectionExtreme]"});
    // Forwarded by position to _rcs, with the created bar dropped: the caller gets None and finds
    // the bar through the bars property.
    forwarding(b, "create_bar",
               {kt::arg("coordinates").ann("Tuple[float, float]"), kt::arg("diameter").ann("float"),
                kt::arg("material").ann("MatReinforcement")},
               {"create_bar", "_rcs", false, true},
               {"None", "Add a bar at (y, z) [m] with its diameter [m] and reinforcement material."});
    // Sent by keyword, so these row names must stay equal to the parameter names of the target's
    // create_bar_layer; renaming one here breaks the call. A delta left out is sent as None.
    forwarding(b, "create_bar_layer",
               {kt::kwonly("origin").ann("Tuple[float, float]"), kt::kwonly("diameter").ann("float"),
                kt::kwonly("material").ann("MatReinforcement"), kt::kwonly("number_of_bars").ann("int"),
                kt::kwonly("delta_y", py::none()).ann("float"), kt::kwonly("delta_z", py::none()).ann("float")},
               {"create_bar_layer", "_rcs", true, true},
               {"None", "Add number_of_bars bars evenly spaced from origin to origin + (delta_y, delta_z) [m]."});
    // All eight rows go by position, the optional ones as None when left out, so their order has
    // to stay that of the target's create_stirrup.
    forwarding(b, "create_stirrup",
               {kt::arg("points").ann(points), kt::arg("diameter").ann("float"),
                kt::arg("material").ann("MatReinforcement"), kt::arg("distance").ann("float"),
                kt::arg("shear_check", py::none()).ann("bool"), kt::arg("torsion_check", py::none()).ann("bool"),
                kt::arg("mandrel_diameter_factor", py::none()).ann("float"),
                kt::arg("anchorage_length", py::none()).ann("float")},
               {"create_stirrup", "_rcs", false, true},
               {"None", "Add a stirrup: a start point, then points (straight) or (end, on-arc) pairs (arcs)."});
    // This one goes to the check section, not the reinforced section. Load combinations that were
    // not given are sent as None under their own names.
    forwarding(b, "create_extreme",
               {kt::kwonly("description", py::none()).ann("str"),
                kt::kwonly("accidental", py::none()).ann("LoadingULS"),
                kt::kwonly("fatigue", py::none()).ann("FatigueLoading"),
                kt::kwonly("frequent", py::none()).ann("LoadingSLS"),
                kt::kwonly("fundamental", py::none()).ann("LoadingULS"),
                kt::kwonly("characteristic", py::none()).ann("LoadingSLS"),
                kt::kwonly("quasi_permanent", py::none()).ann("LoadingSLS")},
               {"create_extreme", "_check_section", true, true},
               {"None", "Add an extreme: the internal forces to check the section for, per load combination."});
    // Must be bound before the loop, where each subclass looks Member up as its base.
    bind(m, "Member", b.build_plain());
    // The three classes add no members; they differ by type alone, so code can tell with
    // isinstance which create method made a handle.
    for (const char* name : {"Beam", "CompressionMember", "OneWaySlab"}) {
        kt::ClassBuilder h(kModule, name);
        bind(m, name, h.build_plain(kt::bases(defining_class("Member"))));
    }
}

}  // namespace

// _Model and the enums must be bound before this runs, since both model classes look up their
// base, and Model its enum defaults, during declaration. The handle classes are looked up when a
// create method is called, so they need to be there by the first such call.
void declare_interfaces(py::module_& m) {
    declare_open_model(m);
    declare_prototypes(m);
    declare_handles(m);
    declare_simplified_model(m);
}

}  // namespace kalvos::xsecta

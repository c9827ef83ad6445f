// The pile shapes: the cross-section kinds of the pile program, each with its dimensions (public,
// writable attributes, kept as the caller's numbers), the relations it checks when built, and the
// labelled rows it writes. Thicknesses are given in millimetres and written in metres.
#include "pilecap_module.hpp"

namespace kalvos::pilecap {

namespace {

using kt::arg;

// Declared result type of `_data`: each row holds the value first and its label second, the order
// row() builds.
const char* const kRows = "List[Tuple[float, str]]";

// `_Shape` is looked up through the instance on every call, so the member comes from whatever
// enumeration the object's class exposes at that moment, not from one captured at bind time.
py::object shape_member(py::handle self, const char* name) { return kt::get(kt::get(self, "_Shape"), name); }

// Refuses `first >= second`; values that do not compare (NaN) pass.
void require_smaller(py::handle first, py::handle second, const char* head) {
    // Equality is refused too: a shaft of 0.4 against a base of 0.4 raises. The message shows the
    // two values exactly as compared, so callers that convert or halve first get the converted
    // figures in the text. `head` must end with an open parenthesis, because the closing one is
    // added here.
    if (ge(first, second)) model_error(std::string(head) + kt::text_of(first) + " >= " + kt::text_of(second) + ")");
}

// Goes through Python's division, so an integer 10 gives 0.01 and a value that cannot be divided
// raises the interpreter's own error.
py::object millimetres_to_metres(py::handle value) { return div(value, py::int_(1000)); }
py::object half(py::handle value) { return mul(py::float_(0.5), value); }

py::tuple row(py::handle value, const char* label) { return py::make_tuple(value, py::str(label)); }
// Reads the attribute when the rows are built, so a dimension assigned after construction appears
// in the next `_data`.
py::tuple row_of(py::handle self, const char* attr, const char* label) { return row(kt::get(self, attr), label); }

// Combines the two properties that each shape supplies. A RoundPile with diameter 0.4 gives num 0,
// name "Round pile" and data holding the single row (0.4, "Diameter [m)").
py::object shape_serialize(py::handle self) {
    py::object value = kt::get<"value">(kt::get(self, "_shape"));
    // The member's value is a (number, name) pair, so these two positions must match the tuples
    // given to the enumeration in bind_shape_base.
    py::object num = kt::steal(PySequence_GetItem(value.ptr(), 0));
    py::object name = kt::steal(PySequence_GetItem(value.ptr(), 1));
    py::dict d = ordered({{"num", num}, {"name", name}});
    // Added last, which keeps the key order num, name, data.
    kt::put(d, "data", kt::get(self, "_data"));
    return d;
}

// Builds the base that the shapes derive from, directly or through another shape. It leaves
// `_shape` and `_data` abstract, while `_serialize` is written once here and reaches both through
// self, so a new shape needs no writer of its own.
py::object bind_shape_base(py::module_& m) {
    kt::ClassBuilder b(kModule, "_PileShape");
    // The number in each pair is what `_serialize` writes as `num`, and the member names are the
    // strings that the shape binders pass on. Renaming a member here means changing the matching
    // string there, since the lookup happens only when `_shape` is read.
    b.attr("_Shape", kt::make_enum(kModule, "_PileShape._Shape",
                                   {{"ROUND", py::make_tuple(0, "Round pile")},
                                    {"RECT", py::make_tuple(1, "Rectangular pile")},
                                    {"ROUND_ENL", py::make_tuple(2, "Round pile with enlarged base")},
                                    {"RECT_ENL", py::make_tuple(3, "Rectangular pile with enlarged base")},
                                    {"TAPER", py::make_tuple(4, "Round tapered pile")},
                                    {"HOLLOW", py::make_tuple(5, "Round hollow pile with closed base")},
                                    {"LOST_TIP", py::make_tuple(6, "Round pile with lost tip")},
                                    {"DRIVEN", py::make_tuple(7, "Round pile with in situ formed base")},
                                    {"SECTION", py::make_tuple(8, "Section")},
                                    {"HOL_OPEN", py::make_tuple(9, "Round open-ended hollow pile")},
                                    {"H", py::make_tuple(10, "H-shaped profile")},
                                    {"USER_DEFINED", py::make_tuple(11, "User defined")}}))
        .abstract_property("_shape", "_PileShape._Shape")
        .abstract_property("_data", kRows)
        .method("_serialize", {arg("self")}, shape_serialize, {kDictResult});
    py::object cls = b.build_abstract();
    // Set on the module directly and not entered in created_classes(), unlike the classes that go
    // through finish_shape; no constructor here looks the base up as a defining class.
    m.attr("_PileShape") = cls;
    return cls;
}

// Adds what a shape class answers: its `_shape` member and, unless they are inherited, its rows.
void answers(kt::ClassBuilder& b, const char* shape, kt::Body data = nullptr) {
    // The lambda keeps the bare pointer, so `shape` must outlive the class; the callers pass
    // string literals, which do.
    b.property("_shape", [shape](py::handle self) { return shape_member(self, shape); }, nullptr,
               {"_PileShape._Shape"});
    // Without a body no `_data` is defined, and the class uses the rows of its base. A shape
    // derived straight from `_PileShape` therefore has to pass one.
    if (data) b.property("_data", std::move(data), nullptr, {kRows});
}

// Last step for each concrete shape: builds the class on its single base, then binds it to the
// module and records it under its name. That record is what RoundEnlPile's constructor relies on
// to find its own class.
py::object finish_shape(py::module_& m, kt::ClassBuilder& b, py::handle base) {
    py::object cls = b.build_abstract(kt::bases(base));
    created_classes().bind(m, b.qualname().c_str(), cls);
    return cls;
}

// A shape that adds only its doc text and its `_shape` to its base.
py::object same_as_base(py::module_& m, const char* name, py::handle base, const char* shape, const char* doc) {
    // No constructor is added either, so the new class takes its base's arguments, checks and rows
    // and differs only in the number and name it serializes.
    kt::ClassBuilder b(kModule, name);
    b.doc(doc);
    answers(b, shape);
    return finish_shape(m, b, base);
}

// Returns the class because SectionPile is derived from it. Width and length are stored without
// any relation between them being checked.
py::object rect(py::module_& m, py::handle base) {
    kt::ClassBuilder b(kModule, "RectPile");
    b.method("__init__", {arg("self"), arg("width").ann("float"), arg("length").ann("float")},
             [](py::handle self, py::handle width, py::handle length) {
                 kt::set(self, "width", width);
                 kt::set(self, "length", length);
             },
             {"None", ":param width: [m]\n:param length: [m]"});
    answers(b, "RECT", [](py::handle self) -> py::object {
        py::list rows;
        rows.append(row_of(self, "width", "Width [m)"));
        rows.append(row_of(self, "length", "Length [m)"));
        return rows;
    });
    return finish_shape(m, b, base);
}

// Each shaft side is compared with the base side of the same name: a 0.3 by 0.5 shaft on a 0.4 by
// 0.5 base passes the width check and fails the length check.
void rect_enlarged(py::module_& m, py::handle base) {
    kt::ClassBuilder b(kModule, "RectEnlPile");
    b.method("__init__",
             {arg("self"), arg("base_width").ann("float"), arg("base_length").ann("float"),
              arg("base_height").ann("float"), arg("shaft_width").ann("float"), arg("shaft_length").ann("float")},
             [](py::handle self, py::handle base_width, py::handle base_length, py::handle base_height,
                py::handle shaft_width, py::handle shaft_length) {
                 // Both checks come before the first assignment, so a refused call stores no
                 // dimensions on the object.
                 require_smaller(shaft_width, base_width,
                                 "'shaft_width' must be smaller than 'base_width' (currently ");
                 require_smaller(shaft_length, base_length,
                                 "'shaft_length' must be smaller than 'base_length' (currently ");
                 kt::set(self, "base_width", base_width);
                 kt::set(self, "base_length", base_length);
                 kt::set(self, "base_height", base_height);
                 kt::set(self, "shaft_width", shaft_width);
                 kt::set(self, "shaft_length", shaft_length);
             },
             {"None",
              ":param base_width: [m]\n:param base_length: [m]\n:param base_height: [m]\n"
              ":param shaft_width: [m], smaller than base_width\n:param shaft_length: [m], smaller than base_length"});
    answers(b, "RECT_ENL", [](py::handle self) -> py::object {
        py::list rows;
        // Base rows come first, then shaft rows, in the order of the constructor's arguments.
        rows.append(row_of(self, "base_width", "Base width [m)"));
        rows.append(row_of(self, "base_length", "Base length [m)"));
        rows.append(row_of(self, "base_height", "Base height [m)"));
        rows.append(row_of(self, "shaft_width", "Shaft width [m)"));
        rows.append(row_of(self, "shaft_length", "Shaft length [m)"));
        return rows;
    });
    finish_shape(m, b, base);
}

// Takes the perimeter and the area as two independent numbers; neither is derived from the other
// or checked against it.
void user(py::module_& m, py::handle base) {
    kt::ClassBuilder b(kModule, "UserPile");
    b.method("__init__", {arg("self"), arg("circumference").ann("float"), arg("cross_section").ann("float")},
             [](py::handle self, py::handle circumference, py::handle cross_section) {
                 kt::set(self, "circumference", circumference);
                 kt::set(self, "cross_section", cross_section);
             },
             {"None", ":param circumference: [m]\n:param cross_section: cross-section area [m2]"});
    answers(b, "USER_DEFINED", [](py::handle self) -> py::object {
        py::list rows;
        rows.append(row_of(self, "circumference", "Circumference of pile [m)"));
        rows.append(row_of(self, "cross_section", "Pile area [m)"));
        return rows;
    });
    finish_shape(m, b, base);
}

// The plainest shape: one dimension, stored unchecked, and one row.
void round(py::module_& m, py::handle base) {
    kt::ClassBuilder b(kModule, "RoundPile");
    b.method("__init__", {arg("self"), arg("diameter").ann("float")},
             [](py::handle self, py::handle diameter) { kt::set(self, "diameter", diameter); },
             {"None", ":param diameter: [m]"});
    answers(b, "ROUND", [](py::handle self) -> py::object {
        py::list rows;
        rows.append(row_of(self, "diameter", "Diameter [m)"));
        return rows;
    });
    finish_shape(m, b, base);
}

// The diameter is given at the tip and `increase` is a slope: 0.25 at the tip with 0.01 m/m means
// 0.35 ten metres higher. Both numbers are written as given; no diameter at another level is
// worked out here.
void taper(py::module_& m, py::handle base) {
    kt::ClassBuilder b(kModule, "TaperPile");
    b.method("__init__", {arg("self"), arg("diameter_tip").ann("float"), arg("increase").ann("float")},
             [](py::handle self, py::handle diameter_tip, py::handle increase) {
                 kt::set(self, "diameter_tip", diameter_tip);
                 kt::set(self, "increase", increase);
             },
             {"None", ":param diameter_tip: diameter at the tip [m]\n"
                      ":param increase: increase of the diameter per metre of pile [m/m]"});
    answers(b, "TAPER", [](py::handle self) -> py::object {
        py::list rows;
        rows.append(row_of(self, "diameter_tip", "Diameter [m)"));
        rows.append(row_of(self, "increase", "Increase in diameter [m/m)"));
        return rows;
    });
    finish_shape(m, b, base);
}

// The internal diameter in metres: the millimetre wall taken twice off the external diameter.
py::object internal_diameter(py::handle self) {
    // Worked out on each read, so it follows later changes to either attribute. An external
    // diameter of 0.5 m with a 10 mm wall gives 0.5 - 20/1000 = 0.48 m.
    py::object wall = kt::get(self, "wall_thickness");
    return sub(kt::get(self, "external_diameter"), div(mul(wall, py::int_(2)), py::int_(1000)));
}

// The closed and the open-ended hollow piles differ only in the kind they answer.
void hollow(py::module_& m, py::handle base, const char* name, const char* shape) {
    // Called once for each kind with its own `name` and `shape`. The two classes are siblings
    // under `base`, so neither is an instance of the other.
    kt::ClassBuilder b(kModule, name);
    b.method("__init__", {arg("self"), arg("external_diameter").ann("float"), arg("wall_thickness").ann("float")},
             [](py::handle self, py::handle external_diameter, py::handle wall_thickness) {
                 // The wall is compared in metres with the radius, which keeps the internal
                 // diameter above zero at construction. For a 0.5 m pile, a 250 mm wall compares
                 // 0.25 with 0.25 and is refused.
                 require_smaller(millimetres_to_metres(wall_thickness), half(external_diameter),
                                 "'wall_thickness' must be smaller than half of 'external_diameter' (currently ");
                 kt::set(self, "external_diameter", external_diameter);
                 // Kept in millimetres as given; internal_diameter does its own conversion, so
                 // storing metres here would divide by 1000 twice.
                 kt::set(self, "wall_thickness", wall_thickness);
             },
             {"None", ":param external_diameter: [m]\n:param wall_thickness: [mm]"});
    // The properties are added one by one instead of through answers(), which puts
    // `internal_diameter` between `_shape` and `_data`.
    b.property("_shape", [shape](py::handle self) { return shape_member(self, shape); }, nullptr,
               {"_PileShape._Shape"})
        .property("internal_diameter", internal_diameter, nullptr, {"float"})
        .property("_data",
                  [](py::handle self) -> py::object {
                      py::list rows;
                      rows.append(row_of(self, "external_diameter", "External diameter [m)"));
                      // The wall itself is not written: the output carries it as the difference
                      // between the two diameters. Reading through self means a subclass that
                      // overrides `internal_diameter` also changes this row.
                      rows.append(row(kt::get(self, "internal_diameter"), "Internal diameter [m)"));
                      return rows;
                  },
                  nullptr, {kRows});
    finish_shape(m, b, base);
}

// Shared by LostTipPile and RoundEnlPile. Each call returns a new list, so the caller may append
// to it.
py::list lost_tip_rows(py::handle self) {
    py::list rows;
    rows.append(row_of(self, "base_diameter", "Base diameter [m)"));
    rows.append(row_of(self, "pile_diameter", "Pile diameter [m)"));
    return rows;
}

// Returns the class so that RoundEnlPile can derive from it and reuse this constructor with its
// check.
py::object lost_tip(py::module_& m, py::handle base) {
    kt::ClassBuilder b(kModule, "LostTipPile");
    b.method("__init__", {arg("self"), arg("base_diameter").ann("float"), arg("pile_diameter").ann("float")},
             [](py::handle self, py::handle base_diameter, py::handle pile_diameter) {
                 // The arguments are in reverse order of the signature: the pile diameter is the
                 // one that must be smaller, so 0.4 on a 0.5 base passes and 0.5 on 0.5 does not.
                 require_smaller(pile_diameter, base_diameter,
                                 "'pile_diameter' must be smaller than 'base_diameter' (currently ");
                 kt::set(self, "base_diameter", base_diameter);
                 kt::set(self, "pile_diameter", pile_diameter);
             },
             {"None", ":param base_diameter: [m]\n:param pile_diameter: [m], smaller than base_diameter"});
    answers(b, "LOST_TIP", [](py::handle self) -> py::object { return lost_tip_rows(self); });
    return finish_shape(m, b, base);
}


// Extends LostTipPile with a base height: the constructor delegates the two diameters and their
// check, and the rows are the lost-tip rows plus one.
py::object round_enlarged(py::module_& m, py::handle lost_tip_class) {
    kt::ClassBuilder b(kModule, "RoundEnlPile");
    b.method("__init__",
             {arg("self"), arg("base_diameter").ann("float"), arg("pile_diameter").ann("float"),
              arg("base_height").ann("float")},
             [](py::handle self, py::handle base_diameter, py::handle pile_diameter, py::handle base_height) {
                 // The defining class is looked up by name, not taken from the type of self. A
                 // DrivenBasePile also runs this constructor, and starting from its own type would
                 // find this same method again and recurse without end. If the diameters are
                 // refused, the error leaves before `base_height` is set.
                 kt::super_attr(created_classes().defining_class("RoundEnlPile"), self, "__init__")(base_diameter, pile_diameter);
                 kt::set(self, "base_height", base_height);
             },
             {"None", ":param base_diameter: [m]\n:param pile_diameter: [m], smaller than base_diameter\n"
                      ":param base_height: [m]"});
    answers(b, "ROUND_ENL", [](py::handle self) -> py::object {
        // Calls the C++ helper directly, so these rows do not pass through LostTipPile's `_data`
        // property.
        py::list rows = lost_tip_rows(self);
        rows.append(row_of(self, "base_height", "Base height [m)"));
        return rows;
    });
    py::object cls = finish_shape(m, b, lost_tip_class);
    return cls;
}

// Takes height and width in metres but both thicknesses in millimetres, so the checks and the rows
// convert while the stored attributes stay in the caller's units.
void h_shaped(py::module_& m, py::handle base) {
    kt::ClassBuilder b(kModule, "HShapedPile");
    b.method("__init__",
             {arg("self"), arg("height").ann("float"), arg("width").ann("float"), arg("thickness_web").ann("float"),
              arg("thickness_flange").ann("float")},
             [](py::handle self, py::handle height, py::handle width, py::handle thickness_web,
                py::handle thickness_flange) {
                 // There is one web, so it is held against the full width.
                 require_smaller(millimetres_to_metres(thickness_web), width,
                                 "'thickness_web' must be smaller than 'width' (currently ");
                 // There are two flanges, so each must be thinner than half the height. With a
                 // height of 0.3 m, a flange of 150 mm compares 0.15 with 0.15 and is refused.
                 require_smaller(millimetres_to_metres(thickness_flange), half(height),
                                 "'thickness_flange' must be smaller than half of 'height' (currently ");
                 kt::set(self, "height", height);
                 kt::set(self, "width", width);
                 kt::set(self, "thickness_web", thickness_web);
                 kt::set(self, "thickness_flange", thickness_flange);
             },
             {"None", ":param height: [m]\n:param width: [m]\n:param thickness_web: [mm]\n"
                      ":param thickness_flange: [mm]"});
    answers(b, "H", [](py::handle self) -> py::object {
        py::list rows;
        rows.append(row_of(self, "height", "Height H-shape [m)"));
        rows.append(row_of(self, "width", "Width H-shape [m)"));
        // Converted only for the output: a web of 12 is written as 0.012 while the attribute stays
        // 12.
        rows.append(row(millimetres_to_metres(kt::get(self, "thickness_web")), "Thickness web [m)"));
        rows.append(row(millimetres_to_metres(kt::get(self, "thickness_flange")), "Thickness flange [m)"));
        return rows;
    });
    finish_shape(m, b, base);
}

}  // namespace

// Creates the classes in dependency order. A class used as a base has to be built before the ones
// derived from it, so each returned handle is passed on to the later calls.
void bind_shapes(py::module_& m) {
    py::object base = bind_shape_base(m);
    py::object rect_class = rect(m, base);
    rect_enlarged(m, base);
    // A RectPile in all but kind: it takes width and length and writes the same two rows under
    // number 8.
    same_as_base(m, "SectionPile", rect_class, "SECTION", " Section pile. ");
    user(m, base);
    round(m, base);
    taper(m, base);
    hollow(m, base, "HollowPile", "HOLLOW");
    hollow(m, base, "HollowOpenPile", "HOL_OPEN");
    py::object lost_tip_class = lost_tip(m, base);
    py::object round_enlarged_class = round_enlarged(m, lost_tip_class);
    // Third in the chain LostTipPile, RoundEnlPile, DrivenBasePile: it takes the three arguments
    // of RoundEnlPile, keeps the diameter check and writes the three rows under number 7.
    same_as_base(m, "DrivenBasePile", round_enlarged_class, "DRIVEN", " Round pile with in situ formed base. ");
    h_shaped(m, base);
}

}  // namespace kalvos::pilecap

// The four enumerations and the small records: the simple drainage schedule, the header data of the
// input file, soil materials, verticals, the vertical drain and the 1D layer geometry.
#include "sinkage_module.hpp"

namespace kalvos::sinkage {

namespace {

// Reads the member's Python attribute value, which is the number enum_of gave it. VerticalDrain
// writes its drain type and grid through this.
py::object member_value(py::handle member) { return kt::get<"value">(member); }

// Stores each value under its field name.
void store_fields(py::handle self, std::initializer_list<std::pair<const char*, py::handle>> fields) {
    // The fields are set one after another in the order listed, so an exception midway leaves the
    // earlier ones on self. The constructors here that check their arguments do so before calling
    // this. The list holds borrowed handles, so the caller must keep each value alive for the
    // length of the call.
    for (const auto& [name, value] : fields) kt::set(self, name, value);
}

// Numbers the members from 0 in the order they are listed, so the order is part of the data:
// VerticalDrain::_serialize writes these numbers. Inserting or moving a name changes the value of
// every member after it.
py::object enum_of(const char* name, std::initializer_list<const char*> members) {
    std::vector<std::pair<std::string, py::object>> rows;
    int value = 0;
    // The value is taken before the increment, so the first member gets 0: {"STRIP", "COLUMN",
    // "SAND_WALL"} becomes 0, 1 and 2.
    for (const char* m : members) rows.emplace_back(m, py::int_(value++));
    return kt::make_enum(kModule, name, rows);
}

}  // namespace

// Each class is registered under the same name it is built with. The VerticalDrain constructor
// later finds DrainType by that string through created_classes().defining_class, so the two
// spellings must stay equal.
void bind_enums(py::module_& m) {
    created_classes().bind(m, "CalculationModel", enum_of("CalculationModel", {"NEN_KOPPEJAN", "NEN_BJERRUM", "ISOTACHE"}));
    created_classes().bind(m, "ConsolidationModel", enum_of("ConsolidationModel", {"DARCY", "TERZAGHI"}));
    created_classes().bind(m, "DrainType", enum_of("DrainType", {"STRIP", "COLUMN", "SAND_WALL"}));
    // TRIANGULAR is 0, RECTANGULAR 1 and UNDETERMINED 2. UNDETERMINED is a member with a value of
    // its own and differs from passing no grid at all, which VerticalDrain accepts just for a sand
    // wall.
    created_classes().bind(m, "DrainGrid", enum_of("DrainGrid", {"TRIANGULAR", "RECTANGULAR", "UNDETERMINED"}));
}

// The record stores its four values without checking them, because the limits for the head depend
// on the drain type, which is not known here. check_drain_schedule applies the limits when the
// record is handed to a VerticalDrain.
void bind_drain_records(py::module_& m) {
    kt::ClassBuilder b(kModule, "DrainageSimpleMode");
    b.method("__init__",
             {kt::arg("self"), kt::arg("begin_time").ann("float"), kt::arg("end_time").ann("float"),
              kt::arg("underpressure").ann("float"), kt::arg("dewatering_head_or_pressure").ann("float")},
             [](py::handle self, py::handle begin_time, py::handle end_time, py::handle underpressure,
                py::handle dewatering_head_or_pressure) {
                 // These attribute names are read back by string in check_drain_schedule and in
                 // VerticalDrain's _serialize, so renaming one means changing all three places.
                 store_fields(self, {{"begin_time", begin_time},
                                      {"end_time", end_time},
                                      {"underpressure", underpressure},
                                      {"dewatering_head_or_pressure", dewatering_head_or_pressure}});
             },
             {"None"});
    created_classes().bind(m, "DrainageSimpleMode", b.build_plain());
}

void bind_metadata_material(py::module_& m) {
    // A single dash string serves as the default of all six text fields, so a text that was not
    // given is written as "-" and not left empty.
    py::str dash("-");
    kt::ClassBuilder meta(kModule, "Metadata");
    meta.method(
            "__init__",
            {kt::arg("self"), kt::arg("file_name", dash).ann("str"), kt::arg("company", dash).ann("str"),
             kt::arg("created_by", dash).ann("str"), kt::arg("title_1", dash).ann("str"),
             kt::arg("title_2", dash).ann("str"), kt::arg("title_3", dash).ann("str"),
             kt::arg("write_date", py::bool_(false)).ann("bool"), kt::arg("write_time", py::bool_(false)).ann("bool")},
            [](py::handle self, py::handle file_name, py::handle company, py::handle created_by, py::handle title_1,
               py::handle title_2, py::handle title_3, py::handle write_date, py::handle write_time) {
                // The titles are checked in order and the first one that is too long raises,
                // before any field is stored. The file name, company and creator have no length
                // check.
                for (py::handle title : {title_1, title_2, title_3}) {
                    const Py_ssize_t n = kt::len(title);
                    // The limit is inclusive: a title of 50 characters passes, one of 51 raises
                    // and the message gives 51.
                    if (n > 50)
                        model_error(cat({"Max amount of character of identification title is 50: ",
                                         py::int_(n), " present."}));
                }
                store_fields(self, {{"_file_name", file_name},
                                     {"_company", company},
                                     {"_created_by", created_by},
                                     {"_title_1", title_1},
                                     {"_title_2", title_2},
                                     {"_title_3", title_3},
                                     {"_write_date", write_date},
                                     {"_write_time", write_time}});
            },
            {"None"})
        .method("_serialize", {kt::arg("self")},
                [](py::handle self) {
                    // The clock is read once per call, so the date and the time below belong to
                    // the same moment even when the call runs across midnight. The name datetime
                    // is looked up in the module's globals on each call, so a replacement put
                    // there takes effect.
                    py::object now = kt::get(module_globals().get("datetime"), "now")();
                    py::object d = new_dict();
                    // Without the flag a fixed date is written, and the time below works the same
                    // way. With both flags off the result does not depend on when it is made.
                    kt::put<"date">(d, kt::truthy(kt::get<"_write_date">(self))
                                           ? kt::get(now, "strftime")("%d/%m/%Y")
                                           : py::str("01/01/1900"));
                    kt::put<"time">(d, kt::truthy(kt::get<"_write_time">(self)) ? kt::get(now, "strftime")("%H:%M:%S")
                                                                               : py::str("00:00:00"));
                    kt::put<"file_name">(d, kt::get<"_file_name">(self));
                    kt::put<"company">(d, kt::get<"_company">(self));
                    kt::put<"created_by">(d, kt::get<"_created_by">(self));
                    kt::put<"title_1">(d, kt::get<"_title_1">(self));
                    kt::put<"title_2">(d, kt::get<"_title_2">(self));
                    kt::put<"title_3">(d, kt::get<"_title_3">(self));
                    return d;
                },
                {"Dict[str, str]"});
    created_classes().bind(m, "Metadata", meta.build_plain());

    kt::ClassBuilder mat(kModule, "_Material");
    // Named arguments other than the three declared ones are collected in kwargs and kept as they
    // are, so a material can carry further values that _serialize passes through without this
    // class knowing them.
    mat.method("__init__",
               {kt::arg("self"), kt::arg("gam_dry").ann("float"), kt::arg("gam_wet").ann("float"),
                kt::arg("color", py::none()).ann("Optional[Color]"), kt::varkw("kwargs")},
               [](py::handle self, py::handle gam_dry, py::handle gam_wet, py::handle color, py::dict kwargs) {
                   // Drawn once, so every later document writes the same colour.
                   py::object chosen = kt::truthy(color) ? py::reinterpret_borrow<py::object>(color)
                                                         : kt::get(module_globals().get("Color"), "random")();
                   // chosen holds its own reference until the end of this body, which keeps a
                   // newly drawn colour alive while the fields are being set.
                   store_fields(self, {{"gam_dry", gam_dry}, {"gam_wet", gam_wet}, {"_color", chosen},
                                        {"_kwargs", kwargs}});
               },
               {"None"})
        .property("color", [](py::handle self) { return kt::get<"_color">(self); }, nullptr, {"Color"})
        .method("_serialize", {kt::arg("self"), kt::arg("name").ann("str")},
                [](py::handle self, py::handle name) {
                    // The name is not part of the material's own fields; the caller supplies it
                    // for each call.
                    py::object d = new_dict();
                    kt::put<"name">(d, name);
                    kt::put<"color">(d, kt::get<"marevia">(kt::get<"_color">(self)));
                    kt::put<"gam_dry">(d, kt::get<"gam_dry">(self));
                    kt::put<"gam_wet">(d, kt::get<"gam_wet">(self));
                    // The extra arguments are merged last, so an extra with the same key as an
                    // entry above replaces it: a material built with name="a" writes "a" whatever
                    // name is passed here. Extras with new keys follow the four fixed ones.
                    kt::check(PyDict_Update(d.ptr(), kt::get<"_kwargs">(self).ptr()));
                    return d;
                },
                {"Dict[str, Any]"});
    created_classes().bind(m, "_Material", mat.build_plain());
}

namespace {

// The drainage schedule's values: a detailed schedule's entries column by column, else the drainage
// start and, for a simple schedule, its fields.
void check_drain_schedule(py::handle schedule, py::handle start_of_drainage, py::handle phreatic_level_in_drain,
                          bool sand_wall) {
    // The limits are Python ints and the comparisons go through Python's operators, so ints,
    // floats and other comparable numbers all work. Both ends of each range are allowed, and a NaN
    // fails every range.
    py::int_ zero(0), hundred_k(100000);
    // The third value's range is ten times narrower for a sand wall: 50000 is accepted for a strip
    // or column drain but raises for a sand wall. The same pair limits dewatering_head_or_pressure
    // of a simple schedule below.
    py::int_ min_(sand_wall ? -10000 : -100000), max_(sand_wall ? 10000 : 100000);
    const char* third = sand_wall ? "tube pressure" : "water head";
    // Just a list, or a subclass of it, counts as a detailed schedule. An empty list passes
    // without a check, and for any list the start of drainage and the phreatic level are not
    // looked at.
    if (PyList_Check(schedule.ptr())) {
        // Every time before any underpressure, every underpressure before any third value.
        for (int column = 0; column < 3; ++column) {
            // The size is read again on each pass, since fetching items and comparing values can
            // run Python code that changes the list. For the entries (0, 200000, 0) and (-1, 0, 0)
            // the error is about time, although the first entry's underpressure is also out of
            // range.
            for (Py_ssize_t i = 0; i < PyList_GET_SIZE(schedule.ptr()); ++i) {
                // This takes a new reference, so the entry stays alive even if the list drops it
                // during the comparisons.
                py::object entry = kt::steal(PySequence_GetItem(schedule.ptr(), i));
                // An entry with fewer than three items raises the indexing error of its own type
                // once the missing column is reached. Items after the third are not read.
                py::object value = kt::getitem(entry, py::int_(column));
                if (column == 0 && !within(zero, value, hundred_k))
                    model_error(py::str("First entry (time) of all entries in 'schedule' must be between 0 "
                                        "and 100000"));
                if (column == 1 && !within(zero, value, hundred_k))
                    model_error(py::str("Second entry (underpressure) of all entries in 'schedule' must be "
                                        "between 0 and 100000"));
                if (column == 2 && !within(min_, value, max_))
                    model_error(cat({"Third entry (", third, ") of all entries in 'schedule' must be between ",
                                     min_, " and ", max_}));
            }
        }
    } else {
        // This also applies when no schedule is given at all. The test is for None and not for
        // truth, so 0 is a valid value for both, and it comes first because None could not be
        // compared with the limits below.
        if (start_of_drainage.is_none() || phreatic_level_in_drain.is_none())
            model_error(py::str("'start_of_drainage' and 'phreatic_level_in_drain' must be set if drainage "
                                "schedule is not of type 'List' (detailed input)"));
        if (!within(zero, start_of_drainage, hundred_k))
            model_error(cat({"'start_of_drainage' must be between 0 and 100000 (", start_of_drainage, ")"}));
        // With no schedule, or one of another type, the checks end here. The class is looked up by
        // its registered name, and instances of subclasses count as simple schedules too.
        if (kt::isinstance(schedule, created_classes().defining_class("DrainageSimpleMode"))) {
            // Fields are checked in this order and the first one out of range raises. Each is
            // compared with the limits alone, so an end time before the begin time is not rejected
            // here.
            for (const char* field : {"begin_time", "end_time", "underpressure"}) {
                py::object value = kt::get(schedule, field);
                if (!within(zero, value, hundred_k))
                    model_error(cat({"'schedule.", field, "' must be between 0 and 100000 (", value, ")"}));
            }
            py::object head = kt::get(schedule, "dewatering_head_or_pressure");
            if (!within(min_, head, max_))
                model_error(cat({"'schedule.dewatering_head_or_pressure' must be between ", min_, " and ",
                                 max_, " (", head, ")"}));
        }
    }
}

// Runs every check before storing anything, so a rejected drain has none of its fields set. What
// is required depends on the type: a strip needs a thickness, a strip or column needs a grid, and
// a sand wall with a schedule needs a position.
py::object vertical_drain_init(py::handle self, py::handle drain_type, py::handle range_from, py::handle range_to,
                               py::handle bottom_position, py::handle center_to_center, py::handle width_diameter,
                               py::handle thickness, py::handle position_drain, py::handle grid,
                               py::handle start_of_drainage, py::handle phreatic_level_in_drain, py::handle schedule) {
    py::handle types = created_classes().defining_class("DrainType");
    py::float_ small(0.001);
    py::int_ thousand(1000);
    if (eq(drain_type, kt::get(types, "STRIP"))) {
        // This tests truth, so a thickness of 0 gets the "must be set" message and not the range
        // message. For the other drain types the thickness is stored unchecked.
        if (!kt::truthy(thickness))
            model_error(cat({"'thickness' must be set for vertical drain of type '", drain_type, "'"}));
        if (!within(small, thickness, thousand))
            model_error(cat({"'thickness' must be between 0.001 and 1000 (", thickness, ")"}));
    }
    const bool sand_wall = eq(drain_type, kt::get(types, "SAND_WALL"));
    if (sand_wall) {
        // The position is compared with None, so 0.0 is a valid position. A missing or empty
        // schedule does not require one.
        if (kt::truthy(schedule) && position_drain.is_none())
            model_error(cat({"'position_drain' must be set for vertical drain of type '", drain_type,
                             "' with schedule"}));
    } else if (!kt::truthy(grid)) {
        // Every type other than a sand wall comes here, so a strip that passed the thickness check
        // still needs a grid.
        model_error(cat({"'grid' must be set for vertical drain of type '", drain_type, "'"}));
    }
    // The sand wall flag goes along because it selects the limits and the wording for the
    // schedule's third value.
    check_drain_schedule(schedule, start_of_drainage, phreatic_level_in_drain, sand_wall);
    if (!within(small, center_to_center, thousand))
        model_error(cat({"'center_to_center' must be between 0.001 and 1000 (", center_to_center, ")"}));
    if (!within(small, width_diameter, thousand))
        model_error(cat({"'width_diameter' must be between 0.001 and 1000 (", width_diameter, ")"}));
    // The range and the bottom position are stored without a check. Names with an underscore hold
    // the arguments as given, None included; the defaults are filled in when the drain is
    // serialized.
    store_fields(self, {{"_drain_type", drain_type},
                         {"range_from", range_from},
                         {"range_to", range_to},
                         {"bottom_position", bottom_position},
                         {"center_to_center", center_to_center},
                         {"width_diameter", width_diameter},
                         {"_thickness", thickness},
                         {"_position_drain", position_drain},
                         {"_grid", grid},
                         {"_start_of_drainage", start_of_drainage},
                         {"_phreatic_level_in_drain", phreatic_level_in_drain},
                         {"_schedule", schedule}});
    // Python requires __init__ to return None; any other result raises a TypeError when the object
    // is constructed.
    return py::none();
}

}  // namespace

void bind_vertical_drain(py::module_& m) {
    // The property is given nullptr in place of a setter, and _serialize reads the underscored
    // field directly, not through the property.
    kt::ClassBuilder v(kModule, "_Vertical");
    v.method("__init__", {kt::arg("self"), kt::arg("x").ann("float")},
             [](py::handle self, py::handle x) { kt::set(self, "_x", x); }, {"None"})
        .property("x", [](py::handle self) { return kt::get<"_x">(self); }, nullptr, {"float"})
        .method("_serialize", {kt::arg("self")},
                [](py::handle self) {
                    py::object d = new_dict();
                    kt::put<"x">(d, kt::get<"_x">(self));
                    return d;
                },
                {"Dict[str, Any]"});
    created_classes().bind(m, "_Vertical", v.build_plain());

    // None as the default keeps "not given" apart from 0, a difference that both the constructor's
    // checks and _serialize rely on.
    py::object none = py::none();
    kt::ClassBuilder b(kModule, "VerticalDrain");
    b.method(
         "__init__",
         {kt::arg("self"), kt::arg("drain_type").ann("DrainType"), kt::arg("range_from").ann("float"),
          kt::arg("range_to").ann("float"), kt::arg("bottom_position").ann("float"),
          kt::arg("center_to_center").ann("float"), kt::arg("width_diameter").ann("float"),
          kt::arg("thickness", none).ann("float"), kt::arg("position_drain", none).ann("float"),
          kt::arg("grid", none).ann("DrainGrid"), kt::arg("start_of_drainage", none).ann("float"),
          kt::arg("phreatic_level_in_drain", none).ann("float"),
          kt::arg("schedule", none).ann("Union[DrainageSimpleMode, List[Tuple[float, float, float]]]")},
         vertical_drain_init,
         {"None"})
        .property("position_drain", [](py::handle self) { return kt::get<"_position_drain">(self); }, nullptr,
                  {"Optional[float]"})
        .method("_serialize", {kt::arg("self")},
                [](py::handle self) {
                    // Replaces just None, so a stored 0 is written as 0 and does not turn into the
                    // fallback.
                    auto or_default = [](py::object value, py::object fallback) { return value.is_none() ? fallback : value; };
                    py::object d = new_dict();
                    py::object schedule = kt::get<"_schedule">(self);
                    // simple and detailed choose which group of schedule entries gets real values.
                    // Without a schedule both are false and both groups get their defaults, so the
                    // dictionary has the same keys for every drain.
                    const bool simple = kt::isinstance(schedule, created_classes().defining_class("DrainageSimpleMode"));
                    const bool detailed = PyList_Check(schedule.ptr());
                    py::object grid = kt::get<"_grid">(self);
                    kt::put<"type">(d, member_value(kt::get<"_drain_type">(self)));
                    kt::put<"range_from">(d, kt::get<"range_from">(self));
                    kt::put<"range_to">(d, kt::get<"range_to">(self));
                    kt::put<"bottom_position">(d, kt::get<"bottom_position">(self));
                    kt::put<"center_to_center">(d, kt::get<"center_to_center">(self));
                    kt::put<"width_diameter">(d, kt::get<"width_diameter">(self));
                    // The fallback is the smallest thickness the constructor accepts for a strip,
                    // so a column drain built without one writes 0.001.
                    kt::put<"thickness">(d, or_default(kt::get<"_thickness">(self), py::float_(0.001)));
                    kt::put<"position_drain">(d, or_default(kt::get<"_position_drain">(self), py::float_(0.0)));
                    // A sand wall may have no grid and then writes 0. The cast to py::object gives
                    // both branches of the conditional one type, as it does for the schedule
                    // values below.
                    kt::put<"grid">(d, grid.is_none() ? py::object(py::int_(0)) : member_value(grid));
                    // The code is 0 without a schedule, 1 for a simple one and 2 otherwise. An
                    // empty list is still a schedule and gives 2.
                    kt::put<"schedule_type">(d, py::int_(schedule.is_none() ? 0 : simple ? 1 : 2));
                    kt::put<"start_of_drainage">(d, or_default(kt::get<"_start_of_drainage">(self), py::float_(0.0)));
                    kt::put<"phreatic_level">(d,
                                              or_default(kt::get<"_phreatic_level_in_drain">(self), py::float_(0.0)));
                    // The keys are the record's own attribute names, so one loop both reads and
                    // writes them. For a detailed or missing schedule all four are 0.0.
                    for (const char* field : {"begin_time", "end_time", "underpressure", "dewatering_head_or_pressure"})
                        kt::put(d, field, simple ? kt::get(schedule, field) : py::object(py::float_(0.0)));
                    // Without a detailed schedule a single default row of time 0.0, underpressure
                    // 40.0 and third value 0.0 is written, so the entry is never an empty list for
                    // that reason.
                    kt::put<"detailed_schedule">(
                        d, detailed ? schedule : py::object(list_of({py::make_tuple(0.0, 40.0, 0.0)})));
                    return d;
                },
                {"Dict[str, Any]"});
    created_classes().bind(m, "VerticalDrain", b.build_plain());
}

// The layers are pairs whose first item is the layer's top level, ordered from the top down. A
// layer's lower edge is the next layer's top, and for the last layer it is the bottom level, which
// is why the constructor insists on the order.
void bind_geometry_1d(py::module_& m) {
    kt::ClassBuilder b(kModule, "_Geometry1D");
    b.method("__init__",
             {kt::arg("self"), kt::arg("bottom_level").ann("float"), kt::arg("layers").ann("List[Tuple[float, str]]"),
              kt::arg("phreatic_level", py::none()).ann("Optional[float]")},
             [](py::handle self, py::handle bottom_level, py::handle layers, py::handle phreatic_level) {
                 // This must come first: the check against the bottom level reads the last layer,
                 // which an empty sequence does not have.
                 if (kt::len(layers) == 0) model_error(py::str("Provide at least 1 layer"));
                 // Compares each layer with the one above it. Tops of 0, -2 and -5 pass; with 0,
                 // -2 and -2 the pass at i = 2 finds equal levels and raises for layer 3, as the
                 // message counts layers from 1.
                 for (Py_ssize_t i = 1; i < kt::len(layers); ++i) {
                     py::object upper = kt::getitem(kt::getitem(layers, py::int_(i - 1)), py::int_(0));
                     py::object lower = kt::getitem(kt::getitem(layers, py::int_(i)), py::int_(0));
                     if (ge(lower, upper))
                         model_error(cat({"Each layer should have a top level lower than the layer above it (layer ",
                                          py::int_(i + 1), ")"}));
                 }
                 // Checking the last layer is enough, because the loop has shown that the tops
                 // above it are higher. Equality is rejected, so the last layer has some
                 // thickness: a top of -5 needs a bottom level below -5.
                 if (le(kt::getitem(kt::getitem(layers, py::int_(-1)), py::int_(0)), bottom_level))
                     model_error(py::str("Each layer should have a top level above the bottom level"));
                 // phreatic_level is stored under a public name and is not compared with the
                 // layers or the bottom level.
                 store_fields(self,
                               {{"_bottom_level", bottom_level}, {"_layers", layers}, {"phreatic_level", phreatic_level}});
             },
             {"None"})
        .property("bottom_level", [](py::handle self) { return kt::get<"_bottom_level">(self); }, nullptr, {"float"})
        .property("top_level",
                  [](py::handle self) {
                      // The first layer's top is the highest level, since the constructor accepts
                      // just descending tops.
                      return kt::getitem(kt::getitem(kt::get<"_layers">(self), py::int_(0)), py::int_(0));
                  },
                  nullptr, {"float"})
        .property("layers", [](py::handle self) { return as_list(kt::get<"_layers">(self)); }, nullptr,
                  {"List[Tuple[float, str]]"})
        .method("_serialize", {kt::arg("self")},
                [](py::handle self) {
                    py::object d = new_dict();
                    // Writes the layers object the constructor was given, whereas the layers
                    // property returns a new list on each access, so changes to that list do not
                    // reach this output.
                    kt::put<"layers">(d, kt::get<"_layers">(self));
                    kt::put<"bottom_level">(d, kt::get<"_bottom_level">(self));
                    // A level that was not given is written as None; unlike VerticalDrain, no
                    // default number takes its place.
                    kt::put<"phreatic_level">(d, kt::get<"phreatic_level">(self));
                    return d;
                },
                {"Dict[str, Any]"});
    created_classes().bind(m, "_Geometry1D", b.build_plain());
}

}  // namespace kalvos::sinkage

// Loads: the abstract load, the non-uniform load (an outline with x not decreasing) and the uniform
// load among the other loads. Values are kept and written as given.
#include "sinkage_module.hpp"

namespace kalvos::sinkage {

namespace {

// Gives a class a _serialize whose body does nothing. _Load and _OtherLoad get it from here, while
// _NonUniformLoad and _UniformLoad define their own, which Python finds first on their instances.
void add_abstract_serialize(kt::ClassBuilder& b) {
    b.method("_serialize", {kt::arg("self"), kt::arg("name").ann("str")}, [](py::handle, py::handle) {},
             {"Dict[str, Any]", "", true});
}

}  // namespace

// Binds the four classes with each base ahead of its subclasses. The order matters because
// defining_class looks a base up by name at the moment a subclass is built: _Load has to be bound
// before _NonUniformLoad and _OtherLoad, and _OtherLoad before _UniformLoad.
void bind_loads(py::module_& m) {
    kt::ClassBuilder load(kModule, "_Load");
    add_abstract_serialize(load);
    created_classes().bind(m, "_Load", load.build_abstract());

    kt::ClassBuilder nul(kModule, "_NonUniformLoad");
    nul.method(
           "__init__",
           {kt::arg("self"), kt::arg("name").ann("str"), kt::arg("points").ann("List[Tuple[float, float]]"),
            kt::arg("time", py::int_(0)).ann("int"), kt::arg("end_time", py::int_(0)).ann("int"),
            kt::arg("gamma_dry", py::float_(10.0)).ann("float"), kt::arg("gamma_wet", py::float_(10.0)).ann("float"),
            kt::arg("temporary", py::bool_(false)).ann("bool")},
           [](py::handle self, py::handle name, py::handle points, py::handle time, py::handle end_time,
              py::handle gamma_dry, py::handle gamma_wet, py::handle temporary) {
               // Equal times pass, so the defaults 0 and 0 are accepted, but time 5 with end_time
               // left at 0 is refused. This check and the one on the points come before the first
               // attribute is set, so a refused load has none of them.
               if (gt(time, end_time))
                   model_error(cat({"time (", time, ") cannot exceed end_time (", end_time, ")."}));
               // Starts at 1 because each point is compared with the one before it. An empty list
               // or a single point gives no pass and is accepted.
               for (Py_ssize_t k = 1; k < kt::len(points); ++k) {
                   auto [x, unused] = unpack2(kt::getitem(points, py::int_(k)));
                   // The comparison is strict, so a vertical step is allowed: x values 0, 50, 50,
                   // 100 pass, while 0, 50, 40 fail at k = 2 because 40 is less than 50.
                   if (lt(x, kt::getitem(kt::getitem(points, py::int_(k - 1)), py::int_(0))))
                       model_error(cat({"Points not monotonic ascending for x-coordinate: ", points}));
               }
               kt::set(self, "_name", name);
               kt::set(self, "_points", points);
               kt::set(self, "_time", time);
               kt::set(self, "_end_time", end_time);
               kt::set(self, "_gamma_dry", gamma_dry);
               kt::set(self, "_gamma_wet", gamma_wet);
               kt::set(self, "_temporary", temporary);
           },
           {"None"})
        .property("points", [](py::handle self) { return kt::get<"_points">(self); }, nullptr,
                  {"List[Tuple[float, float]]"})
        .method("_serialize", {kt::arg("self"), kt::arg("name").ann("str")},
                [](py::handle self, py::handle) {
                    // The name argument is ignored here. The entry comes from _name, which the
                    // constructor stored.
                    py::object d = new_dict();
                    kt::put<"name">(d, kt::get<"_name">(self));
                    kt::put<"points">(d, kt::get<"_points">(self));
                    kt::put<"time">(d, kt::get<"_time">(self));
                    kt::put<"end_time">(d, kt::get<"_end_time">(self));
                    kt::put<"gamma_dry">(d, kt::get<"_gamma_dry">(self));
                    kt::put<"gamma_wet">(d, kt::get<"_gamma_wet">(self));
                    kt::put<"temporary">(d, kt::get<"_temporary">(self));
                    return d;
                },
                {"Dict[str, Any]"});
    created_classes().bind(m, "_NonUniformLoad", nul.build_abstract(kt::bases(created_classes().defining_class("_Load"))));

    kt::ClassBuilder other(kModule, "_OtherLoad");
    add_abstract_serialize(other);
    created_classes().bind(m, "_OtherLoad", other.build_abstract(kt::bases(created_classes().defining_class("_Load"))));

    kt::ClassBuilder uniform(kModule, "_UniformLoad");
    uniform
        .method("__init__",
                {kt::arg("self"), kt::arg("time").ann("int"), kt::arg("unit_weight").ann("float"),
                 kt::arg("height").ann("float"), kt::arg("y_application").ann("float")},
                [](py::handle self, py::handle time, py::handle unit_weight, py::handle height,
                   py::handle y_application) {
                    // These four names are also what _serialize reads back, so a rename has to be
                    // made in both places.
                    kt::set(self, "time", time);
                    kt::set(self, "unit_weight", unit_weight);
                    kt::set(self, "height", height);
                    kt::set(self, "y_application", y_application);
                },
                {"None"})
        .method("_serialize", {kt::arg("self"), kt::arg("name").ann("str")},
                [](py::handle self, py::handle name) {
                    py::object d = new_dict();
                    // The constructor takes no name, so the caller has to supply it on each call,
                    // unlike for the non-uniform load.
                    kt::put<"name">(d, name);
                    kt::put<"type">(d, py::int_(3));
                    kt::put<"time">(d, kt::get<"time">(self));
                    kt::put<"unit_weight">(d, kt::get<"unit_weight">(self));
                    kt::put<"height">(d, kt::get<"height">(self));
                    kt::put<"y_application">(d, kt::get<"y_application">(self));
                    return d;
                },
                {"Dict[str, Any]"});
    // With _OtherLoad as its base, a uniform load is also an instance of _Load.
    created_classes().bind(m, "_UniformLoad", uniform.build_abstract(kt::bases(created_classes().defining_class("_OtherLoad"))));
}

}  // namespace kalvos::sinkage

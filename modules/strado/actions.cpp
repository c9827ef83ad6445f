// The actions a strado worker performs one after the other: each an operation number and a
// configuration built afresh from its attributes at every read.
#include "strado_module.hpp"

namespace kalvos::strado {

namespace {

// The enum member's number goes into the configuration: 1 for LOAD_CASE, 2 for LOAD_COMBINATION.
// It is read from the attribute at the time of the call, so a loading_type replaced after
// construction is the one that counts.
py::object loading_type_value(py::handle self) { return kt::get(kt::get(self, "loading_type"), "value"); }

// One element of `copy_from_to` unpacked as `a, b = element` does: at most three items are taken.
std::pair<py::object, py::object> unpack_pair(py::handle element) {
    // Works through the iterator protocol, so a list or another iterable of two items serves as
    // well as a tuple.
    py::object it = kt::steal(PyObject_GetIter(element.ptr()));
    // The third slot exists only to detect a surplus item. Stopping there also keeps an endless
    // iterator from being walked on.
    py::object items[3];
    int n = 0;
    for (; n < 3; ++n) {
        PyObject* item = PyIter_Next(it.ptr());
        if (!item) break;
        items[n] = kt::steal(item);
    }
    // PyIter_Next returns null both at the end and on failure. This test must come before the
    // count, or an error raised by the iterator would be replaced by the "not enough values"
    // message.
    if (PyErr_Occurred()) throw py::error_already_set();
    // For an element (7,) the loop ends with n = 1 and the message says "got 1"; an empty element
    // says "got 0".
    if (n < 2) kt::raise_value_error("not enough values to unpack (expected 2, got " + std::to_string(n) + ")");
    // n stops at 3 however long the element is, so the message can give no count.
    if (n > 2) kt::raise_value_error("too many values to unpack (expected 2)");
    return {items[0], items[1]};
}

// One half of the pairs, from a walk of its own.
py::list half_of_pairs(py::handle pairs, bool second) {
    // With the pairs (1, 11) and (2, 12) the result is [1, 2] when `second` is false and [11, 12]
    // when it is true. Empty input gives an empty list.
    py::list out;
    py::object it = kt::steal(PyObject_GetIter(pairs.ptr()));
    while (PyObject* raw = PyIter_Next(it.ptr())) {
        // The temporary owns the element until the statement ends, and the two halves hold
        // references of their own, so both outlive the element.
        auto [from, to] = unpack_pair(kt::steal(raw));
        out.append(second ? to : from);
    }
    // A walk that ended in an error must not pass for a complete one, or a shortened list would go
    // into the configuration.
    if (PyErr_Occurred()) throw py::error_already_set();
    return out;
}

}  // namespace

// The order matters: LoadingType comes first because its LOAD_CASE member is the default argument
// of the three actions, and StradoAction precedes them because it is their base class. A further
// action needs an `_id` and a `_config`, the two attributes that the analysis reads from it.
void bind_actions(py::module_& m) {
    m.attr("LoadingType") = kt::make_enum(kModule, "LoadingType",
                                          {{"LOAD_CASE", py::int_(1)}, {"LOAD_COMBINATION", py::int_(2)}});
    py::object loading_case = kt::get(m.attr("LoadingType"), "LOAD_CASE");

    kt::ClassBuilder base(kModule, "StradoAction");
    // The base keeps nothing but the operation number. Its `_config` only raises
    // NotImplementedError, so a concrete action has to bring its own.
    base.method("__init__", {kt::arg("self"), kt::arg("id_").ann("int")},
                [](py::handle self, py::handle id_) { kt::set(self, "_id", id_); }, {"None"})
        .property("_config",
                  [](py::handle /*self*/) -> py::object { kt::raise_not_implemented(); },
                  nullptr, {"dict", "", true});
    py::object abc = py::module_::import("abc");
    py::object action = base.build_abstract(kt::bases(kt::get(abc, "ABC")));
    m.attr("StradoAction") = action;

    kt::ClassBuilder energy(kModule, "EnergyOptimizationAction");
    energy
        .method("__init__",
                {kt::arg("self"), kt::arg("load_cases").ann("List[int]"),
                 kt::arg("loading_type", loading_case).ann("LoadingType"), kt::kwonly("goal").ann("float"),
                 kt::kwonly("accuracy").ann("float")},
                [](py::handle self, py::handle load_cases, py::handle loading_type, py::handle goal,
                   py::handle accuracy) {
                    // The base initialiser is fetched from the module's globals when the call runs
                    // and is given self explicitly, as an unbound function. It stores the
                    // operation number 0 as `_id`; without this call the analysis would find no
                    // number to send.
                    kt::get(module_globals().get("StradoAction"), "__init__")(self, 0);
                    kt::set(self, "load_cases", load_cases);
                    kt::set(self, "loading_type", loading_type);
                    kt::set(self, "goal", goal);
                    kt::set(self, "accuracy", accuracy);
                },
                {"None"})
        .property("_config",
                  [](py::handle self) -> py::object {
                      py::dict config;
                      // goal and accuracy are keyword-only and have no default, so the caller has
                      // to supply both; they go in here without a range check.
                      kt::put(config, "goal", kt::get(self, "goal"));
                      kt::put(config, "accuracy", kt::get(self, "accuracy"));
                      kt::put(config, "loads", kt::get(self, "load_cases"));
                      // The key is spelled loadingType here and in CopyNodalLoadAction, but
                      // LoadingType in WriteResultsAction. Keep the spellings apart when sharing
                      // code between the three.
                      kt::put(config, "loadingType", loading_type_value(self));
                      return config;
                  },
                  nullptr, {"dict"});
    m.attr("EnergyOptimizationAction") = energy.build_abstract(kt::bases(action));

    kt::ClassBuilder write(kModule, "WriteResultsAction");
    write
        .method("__init__",
                {kt::arg("self"), kt::arg("load_cases", py::none()).ann("List[int]"),
                 kt::arg("loading_type", loading_case).ann("LoadingType")},
                [](py::handle self, py::handle load_cases, py::handle loading_type) {
                    // Operation number 4. load_cases may stay None here, unlike in
                    // EnergyOptimizationAction, where it is required.
                    kt::get(module_globals().get("StradoAction"), "__init__")(self, 4);
                    kt::set(self, "load_cases", load_cases);
                    kt::set(self, "loading_type", loading_type);
                },
                {"None"})
        .property("_config",
                  [](py::handle self) -> py::object {
                      py::dict config;
                      // StradoAnalysis.get_result looks for members named "summary_" plus the load
                      // number, so this prefix and that name have to change together.
                      kt::put(config, "FilenamePrefix", py::str("summary"));
                      kt::put(config, "LoadingType", loading_type_value(self));
                      py::object loads = kt::get(self, "load_cases");
                      // None and an empty list both leave the "Loads" key out, while [3] adds
                      // "Loads": [3]. The test is on truth, so the two empty forms give the same
                      // document.
                      if (kt::truthy(loads)) kt::put(config, "Loads", loads);
                      return config;
                  },
                  nullptr, {"dict"});
    m.attr("WriteResultsAction") = write.build_abstract(kt::bases(action));

    kt::ClassBuilder copy(kModule, "CopyNodalLoadAction");
    copy.method("__init__",
                {kt::arg("self"), kt::arg("copy_from_to").ann("List[Tuple[int, int]]"),
                 kt::arg("loading_type", loading_case).ann("LoadingType"),
                 kt::kwonly("factor", py::float_(1.0)).ann("float")},
                [](py::handle self, py::handle copy_from_to, py::handle loading_type, py::handle factor) {
                    // Operation number 5, stored before the action's own attributes.
                    kt::get(module_globals().get("StradoAction"), "__init__")(self, 5);
                    kt::set(self, "factor", factor);
                    kt::set(self, "copy_from_to", copy_from_to);
                    kt::set(self, "loading_type", loading_type);
                },
                {"None"})
        .property("_config",
                  [](py::handle self) -> py::object {
                      py::dict config;
                      kt::put(config, "Factor", kt::get(self, "factor"));
                      // The attribute is walked once for each half, so copy_from_to has to be a
                      // list or another value that can be iterated again; a generator would be
                      // used up by the first half. Position is what ties the halves together: the
                      // n-th entry of SlsLoads belongs to the n-th of UlsLoads.
                      kt::put(config, "SlsLoads", half_of_pairs(kt::get(self, "copy_from_to"), false));
                      kt::put(config, "UlsLoads", half_of_pairs(kt::get(self, "copy_from_to"), true));
                      kt::put(config, "loadingType", loading_type_value(self));
                      return config;
                  },
                  nullptr, {"dict"});
    m.attr("CopyNodalLoadAction") = copy.build_abstract(kt::bases(action));
}

}  // namespace kalvos::strado

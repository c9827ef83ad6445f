// The wait times between polls of a job: short at first, longer as the job keeps running.
#include "core_module.hpp"

#include "kt/kt.hpp"
#include "kt/text.hpp"

#include <algorithm>

namespace kalvos::core {

namespace {

struct StepwiseWaitTimes {
    double minimum = 1.0;
    long long count = 0;

    // 1 s for the first ten waits, 2 s for the next ten, then 5 s for as long as the caller polls.
    double next() {
        double step = count < 10 ? 1.0 : count < 20 ? 2.0 : 5.0;
        ++count;
        return std::max(step, minimum);
    }
};

}  // namespace

void bind_polling(py::module_& m) {
    // The methods are the kit's own functions rather than pybind11's, whose dispatcher cannot word a
    // refusal of every call an app can make (a keyword name that is not UTF-8 aborts it).
    py::class_<StepwiseWaitTimes> cls(m, "_StepwiseWaitTimes", "An endless schedule of wait times in seconds.");
    cls.attr("__iter__") = kt::make_function(kt::FunctionDecl{
        kModule, "_StepwiseWaitTimes.__iter__", {kt::arg("self")},
        [](py::handle self) { return py::reinterpret_borrow<py::object>(self); }});
    cls.attr("__next__") = kt::make_function(kt::FunctionDecl{
        kModule, "_StepwiseWaitTimes.__next__", {kt::arg("self")}, [](py::handle self) {
            if (!py::isinstance<StepwiseWaitTimes>(self))
                kt::raise_type_error("_StepwiseWaitTimes.__next__ needs a _StepwiseWaitTimes, not " + kt::type_name(self));
            return self.cast<StepwiseWaitTimes&>().next();
        }});

    m.attr("_get_wait_times_for_stepwise_polling") = kt::make_function(kt::FunctionDecl{
        kModule, "_get_wait_times_for_stepwise_polling", {kt::arg("minimum_interval", py::float_(1.0))},
        [](py::handle minimum) {
            if (PyBool_Check(minimum.ptr()) || !(PyLong_Check(minimum.ptr()) || PyFloat_Check(minimum.ptr())))
                kt::raise_type_error("minimum_interval must be a number of seconds, not " + kt::type_name(minimum) +
                                     " (" + kt::repr_text(minimum) + ")");
            StepwiseWaitTimes w;
            w.minimum = minimum.cast<double>();
            return py::cast(w);
        },
        "", "A fresh iterator of wait times in seconds, each at least `minimum_interval`."});
}

}  // namespace kalvos::core

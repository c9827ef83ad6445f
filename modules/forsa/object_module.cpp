/*
 * Importing the extension sets its docstring and binds the classes.
 */
#include "object_module.hpp"

PYBIND11_MODULE(object, m) {
    m.doc() = "The objects of the forsa structural model.";
    kalvos::forsa::bind_object_classes(m);
}

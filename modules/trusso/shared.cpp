// What the binding files share: the module's globals, class creation helpers, the point records
// and the steps every create operation of a collection takes.
#include "trusso_module.hpp"

namespace kalvos::trusso {

namespace {

KT_CLASS_REGISTRY(created_classes, kModule)

}  // namespace

// The argument is the property name on Model, not the class name: "sections" gives a text that
// ends by pointing to Model.sections, with the closing backquote added here.
std::string collection_doc(const char* property) {
    return std::string("Do not use this __init__ directly, but use :attr:`Model.") + property + "`";
}

KT_NAMESPACE(module_globals, kModule)

void bind(py::module_& m, const char* name, py::handle cls) { created_classes().bind(m, name, cls); }

// Returns the class the registry holds under this name, not the handle passed in, and as a plain
// handle that owns no reference.
py::handle keep(const char* name, py::handle cls) {
    created_classes().keep(name, cls);
    return created_classes().defining_class(name);
}

// Works like super(cls, self).__init__, starting from the class that defines the constructor and
// not from the type of self. Starting from the type of self would make a subclass instance find
// the same constructor again and recurse without end.
py::object super_init(const char* cls_name, py::handle self) {
    return kt::super_attr(created_classes().defining_class(cls_name), self, "__init__");
}

void init_super(const char* cls_name, py::handle self, py::handle id) { super_init(cls_name, self)(id); }

void init_super_plain(const char* cls_name, py::handle self) { super_init(cls_name, self)(); }

// The qualified name is made from the owner's, as in Reference._Type. The enum is both attached to
// the owner and returned, and a null doc leaves its docstring as make_enum set it. It must be
// called before the owner class is built.
py::object nested_enum(kt::ClassBuilder& owner, const char* name, Members members, const char* doc) {
    py::object e = kt::make_enum(kModule, owner.qualname() + "." + name, members);
    if (doc) kt::set(e, "__doc__", py::str(doc));
    owner.attr(name, e);
    return e;
}

// Turns C++ integers into Python ints and keeps the order of the rows, which becomes the order of
// the enum members.
Members ints(std::initializer_list<std::pair<const char*, long>> rows) {
    Members out;
    for (const auto& [name, value] : rows) out.emplace_back(name, py::int_(value));
    return out;
}

// Puts the given objects into the dict without converting them, so an int coordinate stays an int
// and a float stays a float.
py::dict point_of(py::handle x, py::handle y, py::handle z) {
    py::dict d;
    kt::put<"x">(d, x);
    kt::put<"y">(d, y);
    kt::put<"z">(d, z);
    return d;
}

py::dict point_record(py::handle seq) {
    // seq[0], seq[1], seq[2] as a subscription reads them, so a short sequence fails with its own error.
    py::object x = kt::getitem(seq, int_of(0));
    // The three items are read in index order before the dict is built, so a sequence that fails
    // at index 1 or 2 yields no partial record. Items past index 2 are not looked at.
    py::object y = kt::getitem(seq, int_of(1));
    py::object z = kt::getitem(seq, int_of(2));
    return point_of(x, y, z);
}

// PyFloat_FromDouble returns a new reference, so it is stolen; borrowing it would leak one
// reference per call.
py::object float_zero() { return kt::steal(PyFloat_FromDouble(0.0)); }
py::object int_of(long value) { return kt::steal(PyLong_FromLong(value)); }

py::dict zero_point() {
    py::object zero = float_zero();
    return point_of(zero, zero, zero);
}

// Differs from zero_point in the type of the number: 0 here, 0.0 there. As numbers pass through
// unchanged, the two records are not interchangeable in the output.
py::dict int_zero_point() {
    py::object zero = int_of(0);
    return point_of(zero, zero, zero);
}

void model_error(py::handle message) {
    kt::raise_instance(global<"ModelError">()(message));
}

void model_error(const char* message) { model_error(py::str(message)); }

// Ids are the count plus one: an empty collection gives 1, one with three objects gives 4. They
// stay unique as long as objects are appended and not removed, and calling this twice without an
// append gives the same id twice.
py::object next_id(py::handle collection) {
    return kt::steal(PyLong_FromSsize_t(kt::len(kt::get<"_objects">(collection)) + 1));
}

// Goes through the add_function attribute, so the entry takes the (name, parameters) form that
// _InstructionList stores. The parameter dict is kept by reference and should not be reused by the
// caller.
void record(py::handle instructions, const char* name, py::handle parameters) {
    kt::get<"add_function">(instructions)(py::str(name), parameters);
}

void record_in(py::handle collection, const char* name, py::handle parameters) {
    record(kt::get<"_instructions">(collection), name, parameters);
}

// An exact list is appended to directly, and anything else through its own append, so an override
// is honoured. The entity is returned as a new owning reference, which lets a create function end
// with this call.
py::object append_object(py::handle collection, py::handle entity) {
    py::object objects = kt::get<"_objects">(collection);
    if (PyList_CheckExact(objects.ptr()))
        kt::check(PyList_Append(objects.ptr(), entity.ptr()));
    else
        kt::get<"append">(objects)(entity);
    return py::reinterpret_borrow<py::object>(entity);
}

// Any name that counts as false, None included, is replaced by the id as text, so id 4 gives "4".
// A name that counts as true is returned as it is, without conversion to a string.
py::object resolve_name(py::handle name, py::handle id) {
    if (kt::truthy(name)) return py::reinterpret_borrow<py::object>(name);
    return kt::str(id);
}

// Compares the new name with those already held and raises a ModelError on a match. It has to run
// before the new entity is appended, otherwise the entity's own name would be found.
void check_unique(py::handle collection, py::handle name, const char* opening) {
    // Every held name is read first, as the list of names is built before the test.
    py::list names;
    py::object it = kt::steal(PyObject_GetIter(kt::get<"_objects">(collection).ptr()));
    while (PyObject* raw = PyIter_Next(it.ptr())) {
        py::object entity = py::reinterpret_steal<py::object>(raw);
        kt::check(PyList_Append(names.ptr(), kt::get<"name">(entity).ptr()));
    }
    // A failed iterator also ends the loop with null. Without this check, names after the failure
    // would go untested and a duplicate could pass.
    if (PyErr_Occurred()) throw py::error_already_set();
    // A held name that equals the new one by ==: a name unequal to itself is no duplicate, even of itself.
    for (py::handle held : names) {
        if (!kt::rich_equals(held, name)) continue;
        py::str text = kt::str(name);
        // The opening ends with a quote mark and the format supplies the closing one: "Section
        // with name '" and the name Roof give "Section with name 'Roof' already exists". The %U
        // takes a Python string object, hence the conversion of the name to text first.
        model_error(kt::steal(PyUnicode_FromFormat("%s%U' already exists", opening, text.ptr())));
    }
}

// Collects ids in iteration order and keeps repeats, so position i in the result belongs to entity
// i. An empty iterable gives an empty list, and an error part-way raises instead of returning the
// ids read so far.
py::list ids_of(py::handle entities) {
    py::list ids;
    py::object it = kt::steal(PyObject_GetIter(entities.ptr()));
    while (PyObject* raw = PyIter_Next(it.ptr())) {
        py::object entity = py::reinterpret_steal<py::object>(raw);
        kt::check(PyList_Append(ids.ptr(), id_of(entity).ptr()));
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    return ids;
}

// Adds the read side of a collection, with each method passing on to _objects. No method for
// setting or deleting items is added, which fits next_id, whose ids depend on the count not
// shrinking.
void add_container_ops(kt::ClassBuilder& b, const char* entity) {
    const std::string e(entity);
    b.method("__contains__", {kt::arg("self"), kt::arg("o").ann("object")},
             [](py::handle self, py::handle o) {
                 return py::bool_(kt::contains(kt::get<"_objects">(self), o));
             },
             {"bool"})
        .method("__getitem__", {kt::arg("self"), kt::arg("i").ann("int")},
                [](py::handle self, py::handle i) {
                    // The index goes to _objects unchanged and counts from 0, whereas ids from
                    // next_id count from 1: the entity with id 1 is at index 0.
                    return kt::getitem(kt::get<"_objects">(self), i);
                },
                {e})
        .method("__iter__", {kt::arg("self")},
                [](py::handle self) { return kt::steal(PyObject_GetIter(kt::get<"_objects">(self).ptr())); },
                {"Iterator[" + e + "]"})
        .method("__len__", {kt::arg("self")},
                [](py::handle self) { return kt::steal(PyLong_FromSsize_t(kt::len(kt::get<"_objects">(self)))); },
                {"int"});
}

// Gives a collection class the common base _Interface, which must be bound before any collection
// is declared.
py::object build_collection(kt::ClassBuilder& b) {
    return b.build_abstract(kt::bases(global<"_Interface">()));
}

}  // namespace kalvos::trusso

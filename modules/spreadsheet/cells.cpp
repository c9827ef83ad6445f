// The cells of a workbook that app code writes into or reads from: plain value objects whose
// serialised forms the services and the worker-run spreadsheet program send.
#include "spreadsheet_module.hpp"

namespace kalvos::spreadsheet {

namespace {

namespace doc = kalvos::documents;
using kt::arg;

// Annotation text only. A value of another type is still accepted; stringify_value logs a warning
// for it.
constexpr const char* kValueType = "Union[bool, int, str, float]";

// Each class as built, for the zero-argument super() calls of its own bodies.
KT_CLASS_REGISTRY(created_classes, kModule)

py::handle defining(const char* name) { return created_classes().defining_class(name); }

// Goes through the module's global name and not straight to the C++ function further down. The
// name is looked up at call time, so bind_cells may set it after the classes are built.
py::object stringify(py::handle value) { return global("stringify_value")(value); }

// The set-once result of both output cell classes.
void add_result_property(kt::ClassBuilder& b, const char* missing) {
    // Copied into a string that the getter captures by value, so the message lives as long as the
    // property does.
    std::string message = missing;
    b.property(
        "result",
        [message](py::handle self) {
            // None is the mark for "no result yet", which is why the output cells' constructors
            // must set _result_value to None before this getter or the setter can work.
            py::object value = kt::get<"_result_value">(self);
            if (value.is_none()) doc::raise_with(PyExc_RuntimeError, message);
            return value;
        },
        [](py::handle self, py::handle value) {
            // The check is on the stored value, not on a flag. After a result of 5 is stored,
            // storing 6 raises AttributeError and the 5 stays; storing None leaves the cell open
            // for a later result.
            if (!kt::get<"_result_value">(self).is_none())
                doc::raise_with(PyExc_AttributeError, "Result value should only be set once");
            kt::set(self, "_result_value", value);
        },
        {"Any", "The value the worker returned for this cell; it is set once."});
}

// Builds a new dict on each call, so DirectInputCell can add its "value" key to the answer without
// changing the cell. DirectOutputCell sends the dict as it is, because an output cell has only an
// address.
py::dict direct_address(py::handle self) {
    py::dict out;
    kt::put<"sheet_name">(out, kt::get<"sheet_name">(self));
    kt::put<"row">(out, kt::get<"row">(self));
    kt::put<"column">(out, kt::get<"column">(self));
    return out;
}

// Builds the classes from the base down: each one needs its base class as a finished object, so
// the order of the blocks matters. The cells share the name attribute, which the base constructor
// sets.
void bind_named_cells(py::module_& m) {
    kt::ClassBuilder base(kModule, "_NamedCellBaseClass");
    base.doc("A cell identified by the name that the workbook defines for it.")
        .method("__init__", {arg("self"), arg("name").ann("str")},
                [](py::handle self, py::handle name) { kt::set(self, "name", name); }, {"None"})
        .method("serialize", {arg("self")}, [](py::handle) { return py::none(); }, {"dict", "", true});
    // ABC is read from the module's globals here, while binding, so it must have been imported
    // already. Registering the finished class is what lets defining() find it as a base and in the
    // super calls below.
    created_classes().bind(m, "_NamedCellBaseClass", base.build_abstract(kt::bases(global("ABC"))));

    kt::ClassBuilder in(kModule, "NamedInputCell");
    in.doc("A named cell into which a value is written.")
        .method("__init__", {arg("self"), arg("name").ann("str"), arg("value").ann(kValueType)},
                [](py::handle self, py::handle name, py::handle value) {
                    // The search starts from the class that defines this body, not from the type
                    // of self. For a SpreadsheetCalculationInput, starting from its own type would
                    // find this same constructor again and recurse without end.
                    kt::super_attr(defining("NamedInputCell"), self, "__init__")(name);
                    kt::set(self, "value", value);
                    // The text form of the value as built; a later change of `value` does not reach it.
                    kt::set(self, "_stringified_value", stringify(value));
                },
                {"None"})
        .method("serialize", {arg("self"), arg("convert_value_to_str", py::bool_(false)).ann("bool")},
                [](py::handle self, py::handle convert) {
                    py::dict out;
                    kt::put<"name">(out, kt::get<"name">(self));
                    // With value 2.5 this gives the text "2.5" when conversion is asked for and
                    // the number 2.5 otherwise. The text is the one made in the constructor,
                    // whereas DirectInputCell converts its current value.
                    kt::put<"value">(out, kt::truthy(convert) ? kt::get<"_stringified_value">(self)
                                                              : kt::get<"value">(self));
                    return out;
                },
                {"dict"})
        .method("serialize_for_fill_spreadsheet", {arg("self")},
                [](py::handle self) {
                    // The name becomes the key here: a cell "load" with value 3 gives {"load":
                    // {"value": 3}}. fill_body merges these one-entry dicts into a single dict of
                    // named cells, and the value goes in unconverted.
                    py::dict entry, out;
                    kt::put<"value">(entry, kt::get<"value">(self));
                    kt::check(PyDict_SetItem(out.ptr(), kt::get<"name">(self).ptr(), entry.ptr()));
                    return out;
                },
                {"dict"})
        .method("__repr__", {arg("self")},
                [](py::handle self) {
                    return kt::message_str("NamedInputCell(name=" + kt::repr_text(kt::get<"name">(self)) +
                                   ", value=" + kt::repr_text(kt::get<"value">(self)) + ")");
                },
                {"str"});
    // Kept in a variable because it serves twice: it is registered under its own name and is the
    // base of SpreadsheetCalculationInput.
    py::object named_input = in.build_abstract(kt::bases(defining("_NamedCellBaseClass")));
    created_classes().bind(m, "NamedInputCell", named_input);

    kt::ClassBuilder calc(kModule, "SpreadsheetCalculationInput");
    calc.doc("This class is subclassed from NamedInputCell because the same functionality is needed.");
    // Set on the module without being registered in created_classes, since this class has no body
    // of its own that would ask defining() for it. Constructor, serialisation and repr all come
    // from NamedInputCell, so its repr also begins with "NamedInputCell(".
    m.attr("SpreadsheetCalculationInput") = calc.build_abstract(kt::bases(named_input));

    kt::ClassBuilder out(kModule, "NamedOutputCell");
    out.doc("A named cell whose value is wanted after a run.")
        .method("__init__", {arg("self"), arg("name").ann("str")},
                [](py::handle self, py::handle name) {
                    kt::super_attr(defining("NamedOutputCell"), self, "__init__")(name);
                    // Must be set for the result property: its getter and setter both read this
                    // attribute and take None as "not yet available".
                    kt::set(self, "_result_value", py::none());
                },
                {"None"});
    add_result_property(out, "Result for named output cell is not yet available, execute first.");
    out.method("equals", {arg("self"), arg("named_cell_result").ann("dict")},
               [](py::handle self, py::handle entry) {
                   // Only the name decides whether a returned entry belongs to this cell; other
                   // keys in the entry, such as a value, are not looked at.
                   return py::bool_(kt::rich_equals(kt::get<"name">(self), kt::getitem(entry, "name")));
               },
               {"bool"})
        .method("serialize", {arg("self")},
                [](py::handle self) {
                    py::dict d;
                    kt::put<"name">(d, kt::get<"name">(self));
                    return d;
                },
                {"dict"})
        .method("__repr__", {arg("self")},
                [](py::handle self) { return kt::message_str("NamedOutputCell(name=" + kt::repr_text(kt::get<"name">(self)) + ")"); },
                {"str"});
    created_classes().bind(m, "NamedOutputCell", out.build_abstract(kt::bases(defining("_NamedCellBaseClass"))));
}

void bind_direct_cells(py::module_& m) {
    kt::ClassBuilder base(kModule, "_DirectCellBaseClass");
    base.doc("A cell identified by its sheet name, column letter(s) and row number.")
        .method("__init__", {arg("self"), arg("sheet_name").ann("str"), arg("column").ann("str"), arg("row").ann("int")},
                [](py::handle self, py::handle sheet_name, py::handle column, py::handle row) {
                    // The three parts are stored as given, with no check or normalising, so column
                    // "a" and column "A" remain different for equals and for the duplicate check
                    // in fill_body.
                    kt::set(self, "sheet_name", sheet_name);
                    kt::set(self, "column", column);
                    kt::set(self, "row", row);
                },
                {"None"})
        .method("serialize", {arg("self")}, [](py::handle) { return py::none(); }, {"dict", "", true});
    created_classes().bind(m, "_DirectCellBaseClass", base.build_abstract(kt::bases(global("ABC"))));

    kt::ClassBuilder in(kModule, "DirectInputCell");
    in.doc("An addressed cell into which a value is written.")
        .method("__init__",
                {arg("self"), arg("sheet_name").ann("str"), arg("column").ann("str"), arg("row").ann("int"),
                 arg("value").ann(kValueType)},
                [](py::handle self, py::handle sheet_name, py::handle column, py::handle row, py::handle value) {
                    // The base constructor takes column before row, whereas direct_address and the
                    // address tuple in fill_body put row before column.
                    kt::super_attr(defining("DirectInputCell"), self, "__init__")(sheet_name, column, row);
                    kt::set(self, "value", value);
                    stringify(value);  // warns now of a type the program may not take
                },
                {"None"})
        .method("serialize", {arg("self"), arg("convert_value_to_str", py::bool_(false)).ann("bool")},
                [](py::handle self, py::handle convert) {
                    py::dict out = direct_address(self);
                    py::object value = kt::get<"value">(self);
                    // Converts the value the cell has now, not the one it was built with. A type
                    // that stringify_value does not know is therefore logged again here, after the
                    // warning in the constructor.
                    kt::put<"value">(out, kt::truthy(convert) ? stringify(value) : value);
                    return out;
                },
                {"dict"})
        .method("__repr__", {arg("self")},
                [](py::handle self) {
                    return kt::message_str("DirectInputCell(sheet_name=" + kt::repr_text(kt::get<"sheet_name">(self)) +
                                   ", column=" + kt::repr_text(kt::get<"column">(self)) +
                                   ", row=" + kt::repr_text(kt::get<"row">(self)) +
                                   ", value=" + kt::repr_text(kt::get<"value">(self)) + ")");
                },
                {"str"});
    created_classes().bind(m, "DirectInputCell", in.build_abstract(kt::bases(defining("_DirectCellBaseClass"))));

    kt::ClassBuilder out(kModule, "DirectOutputCell");
    out.doc("An addressed cell whose value is wanted after a run.")
        .method("__init__", {arg("self"), arg("sheet_name").ann("str"), arg("column").ann("str"), arg("row").ann("int")},
                [](py::handle self, py::handle sheet_name, py::handle column, py::handle row) {
                    kt::super_attr(defining("DirectOutputCell"), self, "__init__")(sheet_name, column, row);
                    // The starting mark that the result property relies on, as in NamedOutputCell.
                    kt::set(self, "_result_value", py::none());
                },
                {"None"});
    add_result_property(out, "Result for direct output cell is not yet available, execute first.");
    out.method("equals", {arg("self"), arg("direct_cell_result").ann("dict")},
               [](py::handle self, py::handle entry) {
                   // Each member is looked up only when its comparison is reached.
                   bool same = kt::rich_equals(kt::get<"sheet_name">(self), kt::getitem(entry, "sheet_name")) &&
                               kt::rich_equals(kt::get<"row">(self), kt::getitem(entry, "row")) &&
                               kt::rich_equals(kt::get<"column">(self), kt::getitem(entry, "column"));
                   // True only when sheet name, row and column all match. A mismatch in the sheet
                   // name ends the comparison there, so the entry's row and column are then not
                   // read.
                   return py::bool_(same);
               },
               {"bool"})
        .method("serialize", {arg("self")}, [](py::handle self) { return direct_address(self); }, {"dict"})
        .method("__repr__", {arg("self")},
                [](py::handle self) {
                    return kt::message_str("DirectOutputCell(sheet_name=" + kt::repr_text(kt::get<"sheet_name">(self)) +
                                   ", column=" + kt::repr_text(kt::get<"column">(self)) + ", row=" +
                                   kt::repr_text(kt::get<"row">(self)) + ")");
                },
                {"str"});
    created_classes().bind(m, "DirectOutputCell", out.build_abstract(kt::bases(defining("_DirectCellBaseClass"))));
}

// Takes the width from the first row and compares the later rows with it in one pass. [[1, 2], [3,
// 4]] gives true; [[1, 2], [3]] gives false at the second row. Data with no rows gives true, so
// InputCellRange has to test for emptiness itself.
bool is_rectangular(py::handle data) {
    py::object it = kt::steal(PyObject_GetIter(data.ptr()));
    bool first = true;
    Py_ssize_t width = 0;
    while (PyObject* next = PyIter_Next(it.ptr())) {
        // PyIter_Next hands over a new reference; the object takes ownership of it, so it is
        // released on the early return too.
        py::object row = py::reinterpret_steal<py::object>(next);
        Py_ssize_t n = kt::len(row);
        if (first) {
            width = n;
            first = false;
        } else if (n != width) {
            return false;
        }
    }
    // PyIter_Next returns null both at the end and when the iterator raises. Without this test an
    // error halfway through would pass for a complete, rectangular list.
    if (PyErr_Occurred()) throw py::error_already_set();
    return true;
}

void bind_range(py::module_& m) {
    // Set as a module function because the InputCellRange constructor calls it by its global name.
    m.attr("_list_of_lists_is_rectangular") = doc::module_function(
        kModule, "_list_of_lists_is_rectangular", {arg("data").ann("List[list]")},
        [](py::handle data) { return py::bool_(is_rectangular(data)); }, "bool",
        "Whether every row of `data` has as many elements as the first row.");

    kt::ClassBuilder b(kModule, "InputCellRange");
    b.doc("A rectangular block of input values whose first row and value go to the top-left cell.")
        .method("__init__",
                {arg("self"), arg("sheet_name").ann("str"), arg("left_column").ann("str"), arg("top_row").ann("int"),
                 arg("data").ann("List[List[Union[float, str]]]")},
                [](py::handle self, py::handle sheet_name, py::handle left_column, py::handle top_row,
                   py::handle data) {
                    // Both [] and [[]] are refused as empty. The first row is fetched only when
                    // there is one, as asking for item 0 of an empty list would raise IndexError
                    // instead of the intended ValueError.
                    bool empty = kt::len(data) == 0;
                    if (!empty) {
                        py::object first = kt::steal(PySequence_GetItem(data.ptr(), 0));
                        // Only the first row is tested. In [[1], []] the second row passes here
                        // and is caught by the shape check, because its width 0 differs from 1.
                        empty = kt::len(first) == 0;
                    }
                    if (empty) kt::raise_value_error("data should be non-empty");
                    if (!kt::truthy(global("_list_of_lists_is_rectangular")(data)))
                        kt::raise_value_error("data should be rectangular");
                    // Attributes are set only after both checks, so a refused block leaves none of
                    // them on the object.
                    kt::set(self, "_sheet_name", sheet_name);
                    kt::set(self, "_left_column", left_column);
                    kt::set(self, "_top_row", top_row);
                    kt::set(self, "_data", data);  // the caller's list itself
                },
                {"None"})
        .method("serialize", {arg("self")},
                [](py::handle self) {
                    // Sends the address of the top-left cell and the rows, not an address per
                    // value. With column "B", row 3 and data [[1, 2], [3, 4]], the 4 belongs in
                    // C4.
                    py::dict corner, out;
                    kt::put<"column">(corner, kt::get<"_left_column">(self));
                    kt::put<"row">(corner, kt::get<"_top_row">(self));
                    kt::put<"sheet_name">(corner, kt::get<"_sheet_name">(self));
                    kt::put<"top_left_cell">(out, corner);
                    // The held list goes out without a copy, so it carries whatever changes the
                    // caller made to it after construction.
                    kt::put<"data">(out, kt::get<"_data">(self));
                    return out;
                },
                {"dict"})
        .method("__repr__", {arg("self")},
                [](py::handle self) {
                    return kt::message_str("InputCellRange(sheet_name=" + kt::repr_text(kt::get<"_sheet_name">(self)) +
                                   ", left_column=" + kt::repr_text(kt::get<"_left_column">(self)) +
                                   ", top_row=" + kt::repr_text(kt::get<"_top_row">(self)) + ", data=...)");
                },
                {"str"});
    // No base class and no super calls, so the class is set on the module directly and not
    // registered.
    m.attr("InputCellRange") = b.build_plain();
}

// Gives the text form of a value: a plain str comes back as the same object, 2.5 becomes "2.5" and
// True becomes "True". Types outside the four known ones are converted as well, after a warning.
py::object stringify_value(py::handle value) {
    PyTypeObject* type = Py_TYPE(value.ptr());
    if (type == &PyUnicode_Type) return py::reinterpret_borrow<py::object>(value);
    // The types are compared exactly, not with isinstance. That is why bool is listed beside int
    // although it is a subclass of int, and why a subclass of str or float brings the warning.
    if (type != &PyLong_Type && type != &PyBool_Type && type != &PyFloat_Type) {
        logger().warning("[EXCEL] WARNING: Type " + kt::text_of(reinterpret_cast<PyObject*>(type)) +
                         " probably not supported for excel insertion.");
    }
    return kt::str(value);
}

}  // namespace

// The imports of the module must be done before this call, because two of the binders need ABC at
// once. stringify_value can come last, since the cell bodies look it up only when they run.
void bind_cells(py::module_& m) {
    bind_named_cells(m);
    bind_direct_cells(m);
    bind_range(m);
    m.attr("stringify_value") = doc::module_function(
        kModule, "stringify_value", {arg("value").ann(kValueType)}, stringify_value, "str",
        "The text form of a cell value for workers of the older interface; a type other than exactly str, int, "
        "bool or float is logged as a warning, and still converted.");
}

}  // namespace kalvos::spreadsheet

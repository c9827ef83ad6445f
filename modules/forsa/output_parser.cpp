// OutputFileParser: named result tables of the program's output XML. The class methods reach _NS
// and each other through `cls`, so a subclass's replacements are the ones used.
#include "forsa_module.hpp"
#include "xml_scan.hpp"

#include "kalvos/forsa/namespace.hpp"

namespace kalvos::forsa {

namespace {

// Reads a named table from an output XML stream into nested Python dicts and registers the class
// that offers this to Python. get_result drives the work: it rewinds the stream, has the table
// element located, takes its result container and converts each block in it to a dict of columns.
// Tags are compared without their namespace, while searches inside an element use the prefix map
// stored in _NS. A missing table, header or result ends in ForsaParsingError, raised through the
// helper below, which does not return.
[[noreturn]] void parsing_error(const std::string& message) {
    // The exception class is looked up in the module globals at the moment of raising, so the
    // class bound to that name then is the one raised.
    kt::raise_instance(module_globals().get("ForsaParsingError")(kt::message_str(message)));
}

// Iterating an element yields its direct children, so this list is a snapshot: later changes to
// the element do not alter it.
py::object children(py::handle element) { return kt::steal(PySequence_List(element.ptr())); }

// Item i of a list the parser made, as a reference of its own: app code run while it is in use (a
// subclass's method, __eq__, __hash__, __del__) may reach the list and empty it.
py::object item(py::handle list, Py_ssize_t i) { return py::reinterpret_borrow<py::object>(PyList_GET_ITEM(list.ptr(), i)); }

// ElementTree writes a qualified tag as the namespace in braces followed by the local name, so
// "{uri}row" gives "row". A tag without a closing brace comes back unchanged.
py::object tag_without_ns(py::handle elem) {
    py::object tag = kt::get<"tag">(elem);
    if (!PyUnicode_Check(tag.ptr())) kt::raise_type_error("an element tag must be str, not " + kt::type_name(tag));
    Py_ssize_t n = PyUnicode_GetLength(tag.ptr());
    Py_ssize_t at = PyUnicode_FindChar(tag.ptr(), '}', 0, n, -1);
    // -2 means the search itself failed with a Python error set, while -1 means not found. This
    // test must come before the one for negative values, which would otherwise hide the error.
    if (at == -2) throw py::error_already_set();
    if (at < 0) return tag;
    return kt::steal(PyUnicode_Substring(tag.ptr(), at + 1, n));
}

py::object get_table_element(py::handle, py::handle file, py::handle table_name, py::handle parent) {
    // A parent that does not count as given text is passed on as None, so the search is then by
    // table name alone.
    py::object table = find_table(file, table_name, kt::given_text(parent) ? parent : py::none());
    if (!table.is_none()) return table;
    if (kt::given_text(parent))
        parsing_error("Cannot find table '" + kt::text_of(table_name) + "' in output XML for parent '" +
                      kt::text_of(parent) + "'");
    // The helper is marked noreturn, which is why the function may end here without returning a
    // value.
    parsing_error("Cannot find table '" + kt::text_of(table_name) + "' in output XML");
}

// Turns one block into a dict from column title to the list of that column's values. Two keys are
// involved: headers maps a row cell's tag to its title, and table maps the title to its values.
// With header cells h1 titled "Nr" and h2 titled "Fx", a row holding only p1 with v="1" gives
// {"Nr": ["1"], "Fx": [None]}.
py::object result_element_to_dict(py::handle cls, py::handle element) {
    py::object ns = kt::get<"_NS">(cls);
    py::object header = kt::get<"find">(element)("forsa:h", ns);
    if (header.is_none()) parsing_error("No result headers were found in the provided XML table.");
    py::object tag_of = kt::get<"_tag_without_ns">(cls);
    py::dict headers;
    py::dict table;
    py::object cells = children(header);
    // The size is read again on each pass because the calls in the body can run app code that
    // shortens the list.
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(cells.ptr()); ++i) {
        py::object cell = item(cells, i);
        // Header cells and row cells differ in one letter of their tag: h1 becomes p1, the key
        // under which the row's value will arrive.
        py::object key = kt::get<"replace">(tag_of(cell))("h", "p");
        kt::check(PyDict_SetItem(headers.ptr(), key.ptr(), kt::get<"get">(cell)("t").ptr()));
    }
    // The lists exist before any row is read, so a block with headers but no rows still returns
    // each title, with an empty list. Columns that share a title share one list, which then gets a
    // value from each of them per row.
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(cells.ptr()); ++i) {
        py::object cell = item(cells, i);
        kt::check(PyDict_SetItem(table.ptr(), kt::get<"get">(cell)("t").ptr(), py::list().ptr()));
    }
    // The dicts are walked over snapshots of their items: setting and looking up keys compares them,
    // and the comparison is app code that may change the dicts under a walk.
    py::object rows = kt::steal(PySequence_List(kt::get<"findall">(element)("forsa:row", ns).ptr()));
    for (Py_ssize_t r = 0; r < PyList_GET_SIZE(rows.ptr()); ++r) {
        py::dict row_dict;
        py::object keys = kt::steal(PyDict_Keys(headers.ptr()));
        // Starting each header key at None keeps the columns aligned: a cell left out of a row
        // still adds an entry, so index r means the same row in each uniquely titled column.
        for (Py_ssize_t k = 0; k < PyList_GET_SIZE(keys.ptr()); ++k)
            kt::check(PyDict_SetItem(row_dict.ptr(), item(keys, k).ptr(), Py_None));
        py::object row_cells = children(item(rows, r));
        for (Py_ssize_t c = 0; c < PyList_GET_SIZE(row_cells.ptr()); ++c) {
            py::object cell = item(row_cells, c);
            // Replaces the None set above. A cell without a v attribute stores None again, since
            // the element's get returns that for a missing attribute.
            kt::check(PyDict_SetItem(row_dict.ptr(), tag_of(cell).ptr(), kt::get<"get">(cell)("v").ptr()));
        }
        py::object filled = kt::steal(PyDict_Items(row_dict.ptr()));
        for (Py_ssize_t c = 0; c < PyList_GET_SIZE(filled.ptr()); ++c) {
            py::object pair = item(filled, c);
            // The key and value taken from the tuple are borrowed references; pair owns the tuple
            // and keeps them alive through the lookups and the append.
            py::object title = kt::getitem(headers, PyTuple_GET_ITEM(pair.ptr(), 0));
            py::object values = kt::getitem(table, title);
            kt::check(PyList_Append(values.ptr(), PyTuple_GET_ITEM(pair.ptr(), 1)));
        }
    }
    return table;
}

py::object get_result(py::handle cls, py::handle file, py::handle table_name, py::handle parent) {
    // The position is taken before rewinding so that it can be put back once the results are
    // built. Searching from the start lets several tables be read from one stream in whatever
    // order they are asked for.
    py::object position = kt::get<"tell">(file)();
    kt::get<"seek">(file)(0);
    py::object table = kt::get<"_get_table_element">(cls)(file, table_name, parent);
    py::object results = kt::get<"find">(table)("forsa:obj", kt::get<"_NS">(cls));
    const std::string none_found = "No results were found in XML table '" + kt::text_of(table_name) + "'.";
    if (results.is_none()) parsing_error(none_found);
    py::dict out;
    py::object to_dict = kt::get<"_result_element_to_dict">(cls), tag_of = kt::get<"_tag_without_ns">(cls);
    py::object blocks = children(results);
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(blocks.ptr()); ++i) {
        py::object block = item(blocks, i);
        py::object converted = to_dict(block);
        py::object attrib = kt::get<"attrib">(block);
        // A block is named by its h attribute when it has one, otherwise by its bare tag: a
        // "{uri}block" element with h="A" is stored under "A", and without h under "block".
        py::object name = kt::contains(attrib, py::str("h"))
                              ? kt::getitem(attrib, "h")
                              : tag_of(block);
        // Of two blocks with the same name, the later one replaces the earlier.
        kt::check(PyObject_SetItem(out.ptr(), name.ptr(), converted.ptr()));
    }
    // A container that is present but has no children counts as no results, with the same message
    // as a missing container.
    if (PyList_GET_SIZE(blocks.ptr()) == 0) parsing_error(none_found);
    kt::get<"seek">(file)(position);
    return out;
}

constexpr const char* kGetResultDoc = R"(Retrieve the results of an output XML by 'table_name'.

The table name is the value of the name attribute of the table element in the output XML, e.g. a table
"Result classes - UGT" inside a container. When indenting was used in the program's I/O document, several
tables carry that name; parent, the name of the parent (for example a result class), selects among them for
one indent level. Without parent the first table of that name is used.

:param file: the output XML, as a binary stream.
:param table_name: name of the table.
:param parent: name of the table that the wanted table follows.
:raises ForsaParsingError: when the table cannot be found, or holds no results.)";

constexpr const char* kClassDoc = R"(Helper class to extract results from a FORSA output file (.xml).

Example::

    xml_output_file = analysis.get_xml_output_file()
    reactions = OutputFileParser.get_result(xml_output_file, "Reactions")
    forces = OutputFileParser.get_result(xml_output_file, "2D internal forces")

    xml_output_file = analysis.get_xml_output_file(as_file=True)
    with xml_output_file.open_binary() as f:
        reactions = OutputFileParser.get_result(f, "Reactions")
        forces = OutputFileParser.get_result(f, "2D internal forces"))";

}  // namespace

void bind_output_parser(py::module_& m) {
    kt::ClassBuilder b(kModule, "OutputFileParser");
    py::dict ns;
    // This key is the prefix used in the search paths "forsa:h", "forsa:row" and "forsa:obj"; the
    // two must change together, or the searches cannot resolve the prefix.
    kt::put<"forsa">(ns, py::str(kForsaNamespace));
    // The underscored names registered here are looked up by string in the functions above, so
    // renaming one means changing both places. get_result takes parent by keyword only but hands
    // it to _get_table_element by position, so a subclass's replacement must accept it there.
    // _tag_without_ns is static and is called with just the element.
    b.doc(kClassDoc)
        .attr("_NS", ns)
        .class_method("get_result",
                      {kt::arg("cls"), kt::arg("file").ann("BinaryIO"), kt::arg("table_name").ann("str"),
                       kt::kwonly("parent", py::none()).ann("str")},
                      get_result, {"Dict[str, dict]", kGetResultDoc})
        .class_method("_get_table_element",
                      {kt::arg("cls"), kt::arg("file").ann("BinaryIO"), kt::arg("table_name").ann("str"),
                       kt::arg("parent", py::none()).ann("str")},
                      get_table_element,
                      {"ET.Element", "Given a result table_name as input, return its equivalent as an XML Element.\n\n"
                                     ":raises ForsaParsingError: when the table cannot be found."})
        .class_method("_result_element_to_dict", {kt::arg("cls"), kt::arg("element").ann("ET.Element")},
                      result_element_to_dict,
                      {"Dict[str, list]", "Given an XML element, the content is parsed and returned as dictionary."})
        .static_method("_tag_without_ns", {kt::arg("elem").ann("ET.Element")}, tag_without_ns, {"str"});
    m.attr("OutputFileParser") = b.build_plain();
}

}  // namespace kalvos::forsa

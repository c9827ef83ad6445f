// kalvos.external.grasshopper: a parametric-graph script run on a worker with named input values,
// handed over as data trees (one per parameter, branches of item records).
#include "runner_conventions/runner_conventions.hpp"

namespace kalvos::grasshopper {
namespace py = pybind11;

namespace {

// Turns a dictionary of named inputs into data trees and packs them, with a script, into the
// content of a worker job. The GrasshopperAnalysis constructor converts the inputs at once, making
// one _DataTree per entry and filling it through `append`; the job content is put together later
// from the `data` dictionary of each tree. The steps find one another by name through
// module_globals, so that namespace must be bound before anything here is used. Results come back
// through the base class, and get_output picks out their "output" entry.
constexpr const char* kModule = "kalvos.external.grasshopper";

KT_NAMESPACE(module_globals, kModule)
KT_NAMESPACE(re_module, "re")

// The key of a branch path: the elements' text forms joined by ";".
py::str branch_key(py::handle path) {
    // For example, [0, 1, 1] gives "0;1;1", a single element gives its text with no separator, and
    // an empty path gives an empty key.
    std::string key;
    // A flag is needed because an empty `key` does not prove that nothing was read: ["", "a"] has
    // to give ";a".
    bool first = true;
    py::object it = kt::steal(PyObject_GetIter(path.ptr()));
    while (PyObject* raw = PyIter_Next(it.ptr())) {
        py::object element = py::reinterpret_steal<py::object>(raw);
        py::str text = kt::str(element);
        if (!first) key += ';';
        Py_ssize_t size = 0;
        if (const char* utf8 = PyUnicode_AsUTF8AndSize(text.ptr(), &size)) {
            key.append(utf8, static_cast<size_t>(size));
        } else {
            // The failed conversion left a Python error set. It is cleared so that the cast starts
            // without a pending exception.
            PyErr_Clear();
            key += text.cast<std::string>();  // raises the cast's own error, as for any text without UTF-8
        }
        first = false;
    }
    // PyIter_Next returns null both at the end and on failure, so only this test tells a finished
    // path from one whose iteration raised.
    if (PyErr_Occurred()) throw py::error_already_set();
    return py::str(key);
}

py::object append(py::handle self, py::handle path, py::handle items) {
    // The path is read before the items, so when both are bad the error comes from the path.
    py::str key = branch_key(path);
    // Gathering the items first lets a generator be used and gives the final count needed to size
    // the branch list.
    py::list taken;
    py::object it = kt::steal(PyObject_GetIter(items.ptr()));
    while (PyObject* raw = PyIter_Next(it.ptr())) {
        py::object item = py::reinterpret_steal<py::object>(raw);
        kt::check(PyList_Append(taken.ptr(), item.ptr()));
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    // This is the tree's own dictionary, not a copy, so the branch stored below is part of what
    // the job later sends.
    py::object tree = kt::getitem(kt::get(self, "data"), "InnerTree");
    // The records are made once the tree that keeps them is found (making them runs no app code), so
    // a call that cannot store its branch makes none.
    PyObject* data = kt::interned<"data">();
    const Py_ssize_t n = PyList_GET_SIZE(taken.ptr());
    py::object branch = kt::steal(PyList_New(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        // Each item gets its own record: True becomes {"data": True}.
        py::object record = kt::steal(PyDict_New());
        kt::check(PyDict_SetItem(record.ptr(), data, PyList_GET_ITEM(taken.ptr(), i)));
        // PyList_SET_ITEM takes over the reference, hence release(). The slots of the new list are
        // null until filled, so there is no old value to drop.
        PyList_SET_ITEM(branch.ptr(), i, record.release().ptr());
    }
    // Assignment replaces: a second call with the same path discards the earlier branch instead of
    // extending it.
    kt::check(PyObject_SetItem(tree.ptr(), key.ptr(), branch.ptr()));
    return py::none();
}

py::object index_of_branch(py::handle branch_input) {
    // Each run of digits becomes one integer, so "{0;12}" gives [0, 12], and text without digits
    // gives an empty list.
    py::object runs = re_module().get("findall")(py::str("\\d+"), branch_input);
    py::list out;
    for (py::handle run : runs) out.append(kt::steal(PyNumber_Long(run.ptr())));
    return out;
}

// The items of one branch: each record's "data" when the first element is a dictionary, else the
// elements' text forms.
py::list branch_items(py::handle contents) {
    // The contents need an element 0, because it is fetched before the loop starts.
    py::object first = kt::getitem(contents, py::int_(0));
    // The first element decides for the whole branch. After a dictionary, every later element must
    // also offer "data"; after a plain value, a later dictionary is turned into text.
    bool records = PyDict_Check(first.ptr());
    py::list items;
    for (py::handle element : contents) {
        // The value under "data" keeps its type, whereas the plain contents [1, 2.5] become "1"
        // and "2.5".
        if (records) items.append(kt::getitem(element, "data"));
        else items.append(kt::str(element));
    }
    return items;
}

// The path of a single value's branch, whose key is "{0}".
py::list single_branch() {
    // With one element no separator is added, so the braces reach the key unchanged.
    py::list path;
    path.append(py::str("{0}"));
    return path;
}

py::object convert_dict_to_gh_trees(py::handle d) {
    py::object tree_class = module_globals().get("_DataTree");
    py::list trees;
    py::object pairs = kt::get(d, "items")();
    for (py::handle pair : pairs) {
        py::object name = kt::getitem(pair, py::int_(0));
        py::object value = kt::getitem(pair, py::int_(1));
        py::object tree = tree_class(name);
        // The kind of value picks the layout: a dictionary supplies its own branches, and anything
        // else goes into the single branch "{0}".
        if (PyDict_Check(value.ptr())) {
            py::object branches = kt::get(value, "items")();
            for (py::handle branch : branches) {
                py::object branch_path = kt::getitem(branch, py::int_(0));
                py::object contents = kt::getitem(branch, py::int_(1));
                // The path is read before the contents, so a branch wrong in both names its path.
                py::object path = module_globals().get("_index_of_branch")(branch_path);
                py::list items = branch_items(contents);
                // The path is now a list of integers, so a branch given as "{0;1}" is stored under
                // "0;1", without braces.
                kt::get<"append">(tree)(path, items);
            }
        } else if (PyBool_Check(value.ptr())) {
            // Tested ahead of the last case so that True stays a boolean and does not become the
            // text "True".
            kt::get<"append">(tree)(single_branch(), py::make_tuple(value));
        } else if (PyList_Check(value.ptr())) {
            // List items are stored without conversion to text, and an empty list gives an empty
            // branch.
            kt::get<"append">(tree)(single_branch(), value);
        } else {
            // Everything else becomes one text item: 3.5 gives "3.5", and the tuple (1, 2) gives
            // the single item "(1, 2)".
            kt::get<"append">(tree)(single_branch(), py::make_tuple(kt::str(value)));
        }
        trees.append(tree);
    }
    return trees;
}

void bind_data_tree(py::module_& m) {
    kt::ClassBuilder b(kModule, "_DataTree");
    b.method("__init__", {kt::arg("self"), kt::arg("name").ann("str")},
             [](py::handle self, py::handle name) {
                 // Made anew for each instance, so trees do not share branches. `append` relies on
                 // "InnerTree" being present.
                 py::dict data;
                 kt::put(data, "ParamName", name);
                 kt::put(data, "InnerTree", py::dict());
                 kt::set(self, "data", data);
             },
             {"None"})
        .method("append", {kt::arg("self"), kt::arg("path").ann("list"), kt::arg("items").ann("list")}, append,
                {"None"});
    m.attr("_DataTree") = b.build_plain();
}

void bind_functions(py::module_& m) {
    // These names must exist on the module because the conversion and the constructor below look
    // them up there.
    m.attr("_index_of_branch") = kt::make_function(
        {kModule, "_index_of_branch", {kt::arg("branch_input").ann("str")}, index_of_branch, "List[int]",
         "The integers of a branch path such as \"{0;1;1}\"."});
    m.attr("_convert_dict_to_gh_trees") = kt::make_function(
        {kModule, "_convert_dict_to_gh_trees", {kt::arg("d").ann("dict")}, convert_dict_to_gh_trees,
         "List[_DataTree]", "One data tree per input parameter, in the dictionary's order."});
}

void bind_analysis(py::module_& m) {
    kt::ClassBuilder b(kModule, "GrasshopperAnalysis");
    b.doc("Runs a Grasshopper script on a worker with named input values. Call execute() with a suitable time-out in\n"
          "seconds, then get_output(). A failed calculation raises ExecutionError.")
        .method("__init__",
                {kt::arg("self"), kt::kwonly("script").ann("File"),
                 kt::kwonly("input_parameters", py::none()).ann("Dict[str, Any]")},
                [](py::handle self, py::handle script, py::handle input_parameters) {
                    // Fetched from the class and not from the instance, so `self` has to be passed
                    // explicitly.
                    kt::get(module_globals().get("RemoteRunner"), "__init__")(
                        self, py::arg("queue_name") = "grasshopper", py::arg("version") = 1);
                    kt::set(self, "script", script);
                    // None and an empty dictionary both end up as an empty dictionary, which
                    // yields no trees.
                    py::object parameters = kt::truthy(input_parameters)
                                                ? py::reinterpret_borrow<py::object>(input_parameters)
                                                : py::dict();
                    // Converting here means that unsuitable inputs raise on construction, and that
                    // entries added to the caller's dictionary afterwards are not sent.
                    kt::set(self, "_input_trees", module_globals().get("_convert_dict_to_gh_trees")(parameters));
                },
                {"None"})
        .method("_generate_job_content", {kt::arg("self")},
                [](py::handle self) {
                    // The script is read when the job content is made, not in the constructor.
                    py::object script = kt::get(kt::get(self, "script"), "getvalue_binary")();
                    py::list values;
                    for (py::handle tree : kt::get(self, "_input_trees")) values.append(kt::get(tree, "data"));
                    return runners::job_content(module_globals(), {{"algo", runners::base64_text(script)},
                                                                   {"pointer", py::none()},
                                                                   {"values", values}});
                },
                {"_JobContent"})
        .method("get_output", {kt::arg("self")},
                [](py::handle self) { return kt::getitem(kt::get(self, "_get_result_content")(), "output"); },
                {"dict",
                 "The program's output: a dictionary with the keys \"absolutetolerance\" (float), \"angletolerance\"\n"
                 "(float), \"modelunits\" (str), \"algo\" (str), \"pointer\" (str), \"cachesolve\" (bool),\n"
                 "\"recursionlevel\" (int), \"values\" (list of dict), \"warnings\" (list of str) and \"errors\"\n"
                 "(list of str)."});
    // RemoteRunner is looked up while the class is being built, so it must already have been
    // imported into the module.
    m.attr("GrasshopperAnalysis") = b.build_abstract(kt::bases(module_globals().get("RemoteRunner")));
}

}  // namespace

}  // namespace kalvos::grasshopper

PYBIND11_MODULE(grasshopper, m) {
    using namespace kalvos::grasshopper;
    // Comes first because the binding steps and the functions they register read names through
    // module_globals.
    module_globals().bind(m);
    // Has to precede bind_analysis, which needs RemoteRunner as its base class.
    kalvos::runners::bind_imports(m, {"RemoteRunner", "_JobContent"}, {"GrasshopperAnalysis"});
    bind_data_tree(m);
    bind_functions(m);
    bind_analysis(m);
}

// The model document (49 keys, plain data as a JSON round trip gives it) and the input files that
// the template service makes from it.
#include "model.hpp"

#include "kalvos/forsa/gzip.hpp"
#include "kalvos/interruption.hpp"
#include "kalvos/stream/base64.hpp"

#include "kt/json.hpp"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <vector>

namespace kalvos::forsa {

namespace {

constexpr const char* kServicePath = "fillforsatemplate/v10/jobs/";

// Model objects replaced by their `_serialize()`, then everything turned into what json.loads would
// give back for json.dumps's text: tuples as lists, keys as text, nothing shared with the model. As
// json's writer does, a list or tuple subclass is read by iterating it, a dict by its items() (a
// snapshot, so a `_serialize` that changes the dict meets what the writer would), and a number
// subclass by its value's text, not its own __int__.
class PlainCopy {
public:
    py::object operator()(py::handle value) {
        PyObject* v = value.ptr();
        // Immutable values of the exact built-in types can be passed on as they are. Bools must be
        // caught here: bool is a subclass of int, so the int branch below would turn True into 1.
        if (v == Py_None || PyBool_Check(v) || PyLong_CheckExact(v) || PyFloat_CheckExact(v) || PyUnicode_CheckExact(v))
            return py::reinterpret_borrow<py::object>(value);
        if (PyUnicode_Check(v)) return kt::steal(PyUnicode_FromObject(v));
        if (PyLong_Check(v)) {
            // Uses int's own repr, whatever the subclass defines. An IntEnum member of value 3
            // gives the text "3", which is read back as the plain int 3.
            py::object text = kt::steal(PyLong_Type.tp_repr(v));
            return kt::steal(PyLong_FromUnicodeObject(text.ptr(), 10));
        }
        if (PyFloat_Check(v)) return kt::steal(PyFloat_FromDouble(PyFloat_AS_DOUBLE(v)));
        // Only values that can hold others get this far, so scalars cost no guard. It stays open
        // until this call returns, which covers the `_serialize` call at the end as well as the
        // lists and dicts.
        Guard guard(*this, v);
        if (PyList_Check(v) || PyTuple_Check(v)) {
            // An exact list comes back as itself, not as a copy, so the loop reads its size afresh
            // each round and also visits items that a `_serialize` appends meanwhile.
            py::object seq = kt::steal(PySequence_Fast(v, "_iterencode_list needs a sequence"));  // as json's writer
            py::list out;
            for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(seq.ptr()); ++i) {
                // Holds a reference of its own, since copying the item can run Python code that
                // removes it from the list.
                py::object item = py::reinterpret_borrow<py::object>(PySequence_Fast_GET_ITEM(seq.ptr(), i));
                kt::check(PyList_Append(out.ptr(), (*this)(item).ptr()));
            }
            return out;
        }
        if (PyDict_Check(v)) {
            py::object items = kt::steal(PyMapping_Items(v));
            py::dict out;
            for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.ptr()); ++i) {
                py::object pair = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(items.ptr(), i));
                // A dict subclass may override items() and yield anything, so the shape is tested
                // before the unchecked tuple access below.
                if (!PyTuple_Check(pair.ptr()) || PyTuple_GET_SIZE(pair.ptr()) != 2)
                    kt::raise_value_error("items must return 2-tuples");
                py::object text = key_text(PyTuple_GET_ITEM(pair.ptr(), 0));
                py::object held = py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(pair.ptr(), 1));
                // Keys that differ in the model may become the same text: {1: a, "1": b} ends as
                // {"1": b}, where the later value wins, as it does when json.loads meets a
                // repeated key.
                kt::check(PyDict_SetItem(out.ptr(), text.ptr(), (*this)(held).ptr()));
            }
            return out;
        }
        // The result is copied in turn, so a `_serialize` may return further model objects, nested
        // to whatever depth the recursion guard allows.
        return (*this)(kt::get<"_serialize">(value)());
    }

private:
    // A value on the way down; json's writer refuses to write one inside itself.
    struct Guard {
        // The circularity test and the depth guard both run before the push. If either throws, the
        // destructor does not run and open_ is left as it was.
        Guard(PlainCopy& c, PyObject* v) : copy(not_open(c, v)), depth(" while serializing the model") {
            copy.open_.push_back(v);
        }
        ~Guard() { copy.open_.pop_back(); }
        static PlainCopy& not_open(PlainCopy& c, PyObject* v) {
            // Compares by identity and only with the values now being copied. An object used twice
            // side by side is therefore fine and is copied twice; one that contains itself is
            // refused.
            for (PyObject* seen : c.open_)
                if (seen == v) kt::raise_value_error("Circular reference detected");
            return c;
        }
        PlainCopy& copy;
        kt::RecursionGuard depth;
    };

    // Gives a dict key the text it has in JSON: 1 becomes "1", 2.5 becomes "2.5" and None becomes
    // "null". Other types, such as tuples, raise TypeError.
    static py::object key_text(py::handle key) {
        PyObject* k = key.ptr();
        if (PyUnicode_CheckExact(k)) return py::reinterpret_borrow<py::object>(key);
        if (PyUnicode_Check(k)) return kt::steal(PyUnicode_FromObject(k));
        if (k == Py_True) return py::str("true");
        if (k == Py_False) return py::str("false");
        if (k == Py_None) return py::str("null");
        if (PyLong_Check(k) || PyFloat_Check(k)) {
            // The text json.dumps writes for the key, read back as the key.
            std::string text = kt::json_dumps(key);
            return py::str(text);
        }
        kt::raise_type_error("keys must be str, int, float, bool or None, not " + kt::type_name(key));
    }

    // Borrowed pointers, innermost last. Each stays valid because the caller further up holds the
    // value until its copy is done.
    std::vector<PyObject*> open_;
};

// Picks the items that pass `keep`, in list order and without copying them. The size is read again
// each round, as `keep` may run Python code that changes the list.
py::object items_where(py::handle list, const std::function<bool(py::handle)>& keep) {
    py::list out;
    if (!PyList_Check(list.ptr())) kt::raise_type_error("a model collection must be a list, not " + kt::type_name(list));
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list.ptr()); ++i) {
        py::object item = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(list.ptr(), i));
        if (keep(item)) out.append(item);
    }
    return out;
}

py::object document(py::handle self) {
    py::dict doc;
    py::object concretes = kt::get<"_concrete_materials">(self);
    py::object parts = kt::get<"ECPart">(module_globals().get("Concrete"));
    // Splits one collection over two keys by comparing ec_part. A concrete that equals neither
    // member appears under neither key.
    for (const auto& [key, member] : {std::pair{"concrete_en1992_1_1", "GENERAL"}, std::pair{"concrete_en1992_2", "BRIDGES"}}) {
        py::object part = kt::get(parts, member);
        doc[key] = items_where(concretes, [&](py::handle c) {
            return kt::equals(kt::get<"ec_part">(c), part);
        });
    }
    // Goes through the property rather than `_layers`, which is a dict: the document wants the
    // layers alone, without their keys.
    doc["layers"] = kt::get<"layers">(self);
    doc["nonlinear_functions"] = kt::get<"_nonlinear_functions">(self);
    doc["subsoils"] = kt::get<"_subsoils">(self);
    doc["orthotropy_objects"] = kt::get<"_orthotropy_objects">(self);
    doc["selections"] = kt::get<"_selections">(self);
    py::object numerical = module_globals().get("NumericalCrossSection");
    py::object sections = kt::get<"_cross_sections">(self);
    // The two filters are opposites, so each cross section lands under exactly one of the two
    // keys, with its order kept.
    doc["cross_sections"] = items_where(sections, [&](py::handle c) { return !kt::isinstance(c, numerical); });
    doc["numerical_cross_sections"] = items_where(sections, [&](py::handle c) { return kt::isinstance(c, numerical); });
    static const char* const rest[] = {
        "nodes", "beams", "cross_links", "arbitrary_profiles", "hinges_on_beam", "sections_on_beam", "planes",
        "open_slabs", "internal_edges", "rigid_arms", "point_supports", "point_supports_line", "line_supports_line",
        "line_supports_surface", "surface_supports", "hinges_on_plane", "load_cases", "load_groups", "load_combinations",
        "nonlinear_load_combinations", "result_classes", "point_loads_node", "point_loads", "point_moments_node",
        "line_loads", "line_moments_on_beam", "line_moments_on_plane", "line_force_surface_list", "surface_loads",
        "thermal_loads", "thermal_surface_loads", "free_surface_loads", "free_line_loads", "free_point_loads",
        "integration_strips", "averaging_strips", "sections_on_plane", "mesh_setup", "solver_setup", "project_data"};
    // Attribute names made once, at the same index as their key in `rest`: "nodes" is read from
    // "_nodes". The two arrays must stay in step.
    static const std::vector<PyObject*> attrs = [] {
        std::vector<PyObject*> out;
        for (const char* key : rest) out.push_back(intern(std::string("_") + key));
        return out;
    }();
    for (size_t i = 0; i < attrs.size(); ++i) doc[rest[i]] = kt::steal(PyObject_GetAttr(self.ptr(), attrs[i]));
    // Until here the dict holds the model's live objects. The copy turns them into plain data, so
    // later changes to the model do not reach the document.
    return PlainCopy()(doc);
}

// The document's text goes to the compressor piece by piece as it is written: a model whose objects
// hold long texts writes hundreds of megabytes, which need not be held whole. Each piece goes in
// steps between which Ctrl-C is looked for: at level 9, text that matches poorly takes seconds a piece.
py::object request_body(py::handle doc) {
    GzipWriter packer(9);
    kt::json_dump(doc, [&packer](std::string_view piece) {
        constexpr std::size_t kStep = 16 * 1024;
        kt::ReleasedGil nogil;
        interruption::Pacer pace;
        // A piece of 40000 bytes goes in as 16384, 16384 and 7232. substr shortens the last step
        // by itself, but remove_prefix must not be given more than is left, hence the min.
        for (; !piece.empty(); piece.remove_prefix(std::min(piece.size(), kStep))) {
            packer.write(piece.substr(0, kStep));
            pace();
        }
    });
    std::string encoded;
    {
        // Finishing and encoding touch no Python objects, so other threads may run meanwhile. The
        // block ends before the dict and string are made, which need the GIL again.
        kt::ReleasedGil nogil;
        std::string packed = packer.finish();
        stream::base64_encode(packed, encoded);
    }
    py::dict body;
    kt::put<"input">(body, py::str(encoded));
    return body;
}

// Undoes the packing of one value of the answer: base64 text to gzip bytes to content, returned as
// an in-memory stream positioned at its start.
py::object inflate_value(py::handle streamed, const char* key) {
    py::object text = kt::getitem(streamed, key);
    py::object data = kt::get<"b64decode">(module_globals().get("base64"))(text);
    py::object inflated = kt::get<"decompress">(module_globals().get("gzip"))(data);
    return module_globals().get("BytesIO")(inflated);
}

py::object generate_xml_input(py::handle self, py::handle as_file) {
    // Calls `_serialize` by name on the object, so a subclass's override takes effect. It stands
    // outside the try block, so an error in the model's own data reaches the caller unchanged.
    py::object body = request_body(kt::get<"_serialize">(self)());
    py::object answer;
    try {
        answer = module_globals().get("_post_on_addon_endpoint")(kServicePath, body, py::arg("timeout") = 60);
    } catch (py::error_already_set& e) {
        // Only InternalError and its subclasses are reworded as a problem with the model; other
        // errors, such as a timeout of another type, pass through as they are.
        if (!e.matches(module_globals().get("InternalError"))) throw;
        py::object caught = kt::exception_object(e);
        py::str message("Input file could not be generated, please check your model");
        kt::raise_from(kt::steal(PyObject_CallOneArg(PyExc_Exception, message.ptr())), caught);
    }
    py::object streamed = kt::get<"from_dict">(module_globals().get("_StreamedDict"))(answer);
    if (kt::truthy(as_file)) {
        py::object read = kt::get<"get_value_as_file">(streamed);
        py::object input_file = read("input_file", py::arg("decompress") = true);
        py::object def_file = read("def_file", py::arg("decompress") = true);
        // Both values are read before either is tested, so when both are absent the message names
        // the XML input.
        if (input_file.is_none()) kt::raise_value_error("Could not generate xml input file");
        if (def_file.is_none()) kt::raise_value_error("Could not generate def-file");
        return py::make_tuple(input_file, def_file);
    }
    py::object input_file = inflate_value(streamed, "input_file");
    py::object def_file = inflate_value(streamed, "def_file");
    return py::make_tuple(input_file, def_file);
}

}  // namespace

void add_document_ops(kt::ClassBuilder& b) {
    // With as_file left at False, the caller gets the pair of BytesIO streams, the XML input first
    // and the .def file second; the File pair has the same order.
    b.method("generate_xml_input", {kt::arg("self"), kt::arg("as_file", py::bool_(false)).ann("bool")},
             generate_xml_input,
             {"Union[Tuple[BytesIO, BytesIO], Tuple[File, File]]",
              "Generate the input XML file and its .def file through the template service.\n\n"
              ":param as_file: return File objects instead of in-memory streams.\n"
              ":raises Exception: when the service cannot generate the input from the model."})
        .method("_serialize", {kt::arg("self")}, document, {"dict", "The model document."});
}

}  // namespace kalvos::forsa

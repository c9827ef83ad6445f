// convert_geometry_to_glb: the graph program's geometry export read through the interpreter's JSON
// reader, its base64 arrays decoded in place and the scene assembled and written as GLB natively.
#include "dynamo_module.hpp"

#include "kalvos/gltf/glb_scene.hpp"
#include "kalvos/stream/base64.hpp"

#include <cstdint>
#include <limits>
#include <string>

namespace kalvos::dynamo {

namespace {

kt::Namespace& own() {
    static auto* ns = new kt::Namespace(kModule);
    return *ns;
}

[[noreturn]] void raise_from(const char* module, const char* cls, const std::string& message) {
    kt::Namespace ns(module);
    py::object error = ns.get(cls)(message);
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

// The value of `key` decoded as base64.b64decode decodes it, checked to be whole 4-byte elements.
std::string decode(py::handle record, PyObject* key) {
    py::object value = kt::steal(PyObject_GetItem(record.ptr(), key));
    std::string_view text;
    Py_buffer view{};
    bool buffer = false;
    if (PyUnicode_Check(value.ptr())) {
        if (!PyUnicode_IS_ASCII(value.ptr())) kt::raise_value_error("string argument should contain only ASCII characters");
        Py_ssize_t size = 0;
        const char* data = PyUnicode_AsUTF8AndSize(value.ptr(), &size);  // an ASCII text's own bytes
        if (!data) throw py::error_already_set();
        text = std::string_view(data, static_cast<std::size_t>(size));
    } else if (PyObject_GetBuffer(value.ptr(), &view, PyBUF_SIMPLE) == 0) {
        buffer = true;
        text = std::string_view(static_cast<const char*>(view.buf), static_cast<std::size_t>(view.len));
    } else {
        PyErr_Clear();
        kt::raise_type_error("argument should be a bytes-like object or ASCII string, not '" + kt::type_name(value) + "'");
    }
    std::string out;
    out.reserve(text.size() / 4 * 3);
    try {
        stream::Base64Decoder decoder;
        decoder.feed(text, out);
        decoder.finish();
    } catch (const stream::Base64Error& e) {
        if (buffer) PyBuffer_Release(&view);
        raise_from("binascii", "Error", e.what());
    }
    if (buffer) PyBuffer_Release(&view);
    if (out.size() % 4) raise_from("struct", "error", "unpack requires a buffer of 4 bytes");
    return out;
}

void add_record(gltf::GlbScene& scene, py::handle record) {
    std::string vertices = decode(record, kt::interned<"TriangleVertices">());
    if (vertices.size() >= 12) {
        std::string normals = decode(record, kt::interned<"TriangleNormals">());
        std::string colors = decode(record, kt::interned<"TriangleVertexColors">());
        scene.add_triangles(vertices, normals, colors);
    }
    vertices = decode(record, kt::interned<"LineStripVertices">());
    if (vertices.size() >= 12) {
        std::string colors = decode(record, kt::interned<"LineStripColors">());
        std::string counts = decode(record, kt::interned<"LineStripCounts">());
        scene.add_line_strips(vertices, colors, counts);
    }
    vertices = decode(record, kt::interned<"PointVertices">());
    if (vertices.size() >= 12) {
        std::string colors = decode(record, kt::interned<"PointVertexColors">());
        scene.add_points(vertices, colors);
    }
}

bool selected(py::handle entry, py::handle selection) {
    if (selection.is_none() || PySet_GET_SIZE(selection.ptr()) == 0) return true;
    py::object id = kt::steal(PyObject_GetItem(entry.ptr(), kt::interned<"Id">()));
    py::object plain = kt::get<"replace">(id)("-", "");
    return kt::check(PySet_Contains(selection.ptr(), plain.ptr())) == 1;
}

py::object write_result(gltf::GlbScene& scene) {
    std::size_t size = scene.glb_size();
    if (size > std::numeric_limits<std::uint32_t>::max()) kt::raise_value_error("the geometry is too large for one GLB file");
    py::object glb = kt::steal(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size)));
    scene.write_glb(PyBytes_AS_STRING(glb.ptr()));
    scene.clear();
    py::object result = core().get("File")();
    py::object context = kt::get<"open_binary">(result)();
    py::object stream = kt::get<"__enter__">(context)();
    try {
        kt::get<"write">(stream)(glb);
    } catch (py::error_already_set& e) {
        py::object exc = kt::exception_object(e);
        py::object type = py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(Py_TYPE(exc.ptr())));
        if (!kt::truthy(kt::get<"__exit__">(context)(type, exc, kt::get<"__traceback__">(exc)))) throw;
        return result;
    }
    kt::get<"__exit__">(context)(py::none(), py::none(), py::none());
    return result;
}

py::object convert(py::handle file, py::handle filter) {
    py::object document;
    {
        py::object data = kt::get<"getvalue_binary">(file)();
        document = json_module().get("loads")(data);
    }  // the document's bytes go before the geometry is decoded
    py::object selection = filter.is_none() ? py::none() : kt::steal(PySet_New(filter.ptr()));
    gltf::GlbScene scene;
    py::object entries = kt::steal(PyObject_GetIter(document.ptr()));
    while (PyObject* raw = PyIter_Next(entries.ptr())) {
        py::object entry = py::reinterpret_steal<py::object>(raw);
        if (!selected(entry, selection)) continue;
        py::object records = kt::steal(PyObject_GetItem(entry.ptr(), kt::interned<"GeometryEntries">()));
        py::object it = kt::steal(PyObject_GetIter(records.ptr()));
        while (PyObject* raw_record = PyIter_Next(it.ptr())) {
            py::object record = py::reinterpret_steal<py::object>(raw_record);
            try {
                add_record(scene, record);
            } catch (const gltf::GeometryError& e) {
                kt::raise(e.kind() == gltf::GeometryError::Kind::Index ? PyExc_IndexError : PyExc_ValueError, e.what());
            }
        }
        if (PyErr_Occurred()) throw py::error_already_set();
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    entries = py::object();
    document = py::object();
    return write_result(scene);
}

void set_logging_off(bool off) { kt::set(own().get("trimesh_logger"), "disabled", py::bool_(off)); }

}  // namespace

void bind_glb(py::module_& m) {
    py::object logging = py::module_::import("logging");
    m.attr("trimesh_logger") = kt::get(logging, "getLogger")("trimesh");
    m.attr("convert_geometry_to_glb") = kt::make_function(kt::FunctionDecl{
        kModule, "convert_geometry_to_glb",
        {kt::arg("file").ann("File"), kt::arg("filter", py::none()).ann("List[str]")},
        [](py::handle file, py::handle filter) -> py::object {
            set_logging_off(true);
            py::object result;
            try {
                result = convert(file, filter);
            } catch (py::error_already_set&) {
                set_logging_off(false);
                throw;
            }
            set_logging_off(false);
            return result;
        },
        "File",
        "Converts a Dynamo geometry file (.json) to a GLB file, which can be used directly in a GeometryResult.\n\n"
        "The ids for `filter` are obtained with DynamoFile.get_node_id.\n\n"
        ":param file: Dynamo geometry file (.json).\n"
        ":param filter: Filter geometric objects by id (default: include all).\n"});
}

}  // namespace kalvos::dynamo

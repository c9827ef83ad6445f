// convert_geometry_to_glb: the graph program's geometry export, its base64 arrays decoded and the scene
// assembled and written as GLB natively. A document of the plain shape (gltf/geometry_document.hpp) is
// read in place, its arrays decoded straight from the document's bytes; any other goes through the
// interpreter's JSON reader, which gives its results and errors. Either way the document's bytes go
// before the GLB is made, and the scene's buffers go as the GLB is written: the peak is the document and
// the scene, or the scene and the GLB, not more.
#include "dynamo_module.hpp"

#include "kalvos/gltf/geometry_document.hpp"
#include "kalvos/gltf/glb_scene.hpp"
#include "kalvos/stream/base64.hpp"
#include "kt/app_text.hpp"

#include <cstdint>
#include <deque>
#include <limits>
#include <string>

namespace kalvos::dynamo {

namespace {

KT_NAMESPACE(binascii_module, "binascii")
KT_NAMESPACE(struct_module, "struct")

// `text` decoded as base64.b64decode decodes it, checked to be whole 4-byte elements.
std::string decode_text(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3);
    try {
        stream::Base64Decoder decoder;
        decoder.feed(text, out);
        decoder.finish();
    } catch (const stream::Base64Error& e) {
        kt::raise_instance(binascii_module().get("Error")(e.what()));
    }
    if (out.size() % 4) kt::raise_instance(struct_module().get("error")("unpack requires a buffer of 4 bytes"));
    return out;
}

KT_NAMESPACE(base64_module, "base64")

// The value of `key` decoded. An exact str is decoded here; anything else goes to base64.b64decode,
// since what it decodes of an app's object is that object's own (a str subclass's encode, a buffer).
std::string decode(py::handle record, PyObject* key) {
    py::object value = kt::getitem(record, key);
    if (PyUnicode_CheckExact(value.ptr())) {
        if (!PyUnicode_IS_ASCII(value.ptr())) kt::raise_value_error("string argument should contain only ASCII characters");
        return decode_text(kt::Utf8Text(value).view());  // an ASCII text's own bytes
    }
    py::object raw = base64_module().get("b64decode")(value);
    if (!PyBytes_Check(raw.ptr())) kt::raise_type_error("b64decode gave " + kt::type_name(raw) + ", not bytes");
    std::string out(PyBytes_AS_STRING(raw.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(raw.ptr())));
    if (out.size() % 4) kt::raise_instance(struct_module().get("error")("unpack requires a buffer of 4 bytes"));
    return out;
}

// A record's arrays, whether read from a parsed document or in place.
template <class Decode>
void add_arrays(gltf::GlbScene& scene, Decode&& decode_key) {
    using K = gltf::RecordKey;
    try {
        std::string vertices = decode_key(K::TriangleVertices);
        if (vertices.size() >= 12) {
            std::string normals = decode_key(K::TriangleNormals);
            std::string colors = decode_key(K::TriangleVertexColors);
            scene.add_triangles(vertices, normals, colors);
        }
        vertices = decode_key(K::LineStripVertices);
        if (vertices.size() >= 12) {
            std::string colors = decode_key(K::LineStripColors);
            std::string counts = decode_key(K::LineStripCounts);
            scene.add_line_strips(vertices, colors, counts);
        }
        vertices = decode_key(K::PointVertices);
        if (vertices.size() >= 12) {
            std::string colors = decode_key(K::PointVertexColors);
            scene.add_points(vertices, colors);
        }
    } catch (const gltf::GeometryError& e) {
        kt::raise(e.kind() == gltf::GeometryError::Kind::Index ? PyExc_IndexError : PyExc_ValueError, e.what());
    }
}

PyObject* key_text(gltf::RecordKey key) {
    using K = gltf::RecordKey;
    switch (key) {
        case K::TriangleVertices: return kt::interned<"TriangleVertices">();
        case K::TriangleNormals: return kt::interned<"TriangleNormals">();
        case K::TriangleVertexColors: return kt::interned<"TriangleVertexColors">();
        case K::LineStripVertices: return kt::interned<"LineStripVertices">();
        case K::LineStripColors: return kt::interned<"LineStripColors">();
        case K::LineStripCounts: return kt::interned<"LineStripCounts">();
        case K::PointVertices: return kt::interned<"PointVertices">();
        case K::PointVertexColors: return kt::interned<"PointVertexColors">();
    }
    return nullptr;
}

void add_record(gltf::GlbScene& scene, py::handle record) {
    add_arrays(scene, [&](gltf::RecordKey key) { return decode(record, key_text(key)); });
}

[[noreturn]] void raise_missing(PyObject* key) {
    PyErr_SetObject(PyExc_KeyError, key);  // as a dict's lookup raises it
    throw py::error_already_set();
}

bool selected(py::handle id, py::handle selection) {
    py::object plain = kt::get<"replace">(id)("-", "");
    return kt::check(PySet_Contains(selection.ptr(), plain.ptr())) == 1;
}

bool filtering(py::handle selection) { return !selection.is_none() && PySet_GET_SIZE(selection.ptr()) != 0; }

// The entries of a parsed document.
void add_document(gltf::GlbScene& scene, py::handle document, py::handle selection) {
    const bool filter = filtering(selection);
    py::object entries = kt::steal(PyObject_GetIter(document.ptr()));
    while (PyObject* raw = PyIter_Next(entries.ptr())) {
        py::object entry = py::reinterpret_steal<py::object>(raw);
        if (filter && !selected(kt::getitem(entry, kt::interned<"Id">()), selection)) continue;
        py::object records = kt::getitem(entry, kt::interned<"GeometryEntries">());
        py::object it = kt::steal(PyObject_GetIter(records.ptr()));
        while (PyObject* raw_record = PyIter_Next(it.ptr())) add_record(scene, py::reinterpret_steal<py::object>(raw_record));
        if (PyErr_Occurred()) throw py::error_already_set();
    }
    if (PyErr_Occurred()) throw py::error_already_set();
}

// The entries of a plain document, read in place in `text`.
void add_in_place(gltf::GlbScene& scene, std::string_view text, const gltf::GeometryDocument& document,
                  py::handle selection) {
    const bool filter = filtering(selection);
    for (const gltf::GeometryEntry& entry : document.entries) {
        if (filter) {
            if (!entry.has_id) raise_missing(kt::interned<"Id">());
            py::object id = kt::steal(PyUnicode_DecodeUTF8(text.data() + entry.id.offset,
                                                            static_cast<Py_ssize_t>(entry.id.size), nullptr));
            if (!selected(id, selection)) continue;
        }
        if (!entry.has_records) raise_missing(kt::interned<"GeometryEntries">());
        for (std::size_t r = entry.first_record; r < entry.first_record + entry.record_count; ++r) {
            const gltf::GeometryRecord& record = document.records[r];
            add_arrays(scene, [&](gltf::RecordKey key) {
                if (!record.has(key)) raise_missing(key_text(key));
                const gltf::TextSpan value = record.value(key);
                return decode_text(text.substr(value.offset, value.size));
            });
        }
    }
}

// Whether the interpreter's JSON reader, asked to, would read nesting this deep without a recursion
// error, with room for its own frames: only then is the document read in place. The levels are
// taken one by one and all given back on return.
bool nesting_fits(int depth) {
    constexpr int kReaderFrames = 8;
    std::deque<kt::RecursionGuard> levels;  // constructed in place: a guard does not move
    for (int i = 0; i < depth + kReaderFrames; ++i) {
        if (!levels.emplace_back(" while decoding a JSON array from a unicode string", kt::RecursionGuard::no_throw)
                 .entered()) {
            PyErr_Clear();
            return false;
        }
    }
    return true;
}

py::object write_result(gltf::GlbScene& scene) {
    std::size_t size = scene.glb_size();
    if (size > std::numeric_limits<std::uint32_t>::max()) kt::raise_value_error("the geometry is too large for one GLB file");
    py::object glb = kt::steal(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size)));
    scene.move_glb(PyBytes_AS_STRING(glb.ptr()));
    py::object result = core_module().get("File")();
    kt::with_statement(kt::get<"open_binary">(result)(), [&](py::handle stream) { kt::get<"write">(stream)(glb); });
    return result;
}

py::object convert(py::handle file, py::handle filter) {
    gltf::GlbScene scene;
    {
        py::object data = kt::get<"getvalue_binary">(file)();
        gltf::GeometryDocument plain;
        const bool in_place = PyBytes_CheckExact(data.ptr()) &&
                              gltf::scan_geometry_document(
                                  std::string_view(PyBytes_AS_STRING(data.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(data.ptr()))),
                                  plain) &&
                              nesting_fits(plain.depth);
        if (in_place) {
            py::object selection = filter.is_none() ? py::none() : kt::steal(PySet_New(filter.ptr()));
            add_in_place(scene,
                         std::string_view(PyBytes_AS_STRING(data.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(data.ptr()))),
                         plain, selection);
        } else {
            plain = gltf::GeometryDocument();
            py::object document = json_module().get("loads")(data);
            data = py::object();  // the document's bytes go before the geometry is decoded
            py::object selection = filter.is_none() ? py::none() : kt::steal(PySet_New(filter.ptr()));
            add_document(scene, document, selection);
        }
    }  // the document goes before the GLB is made
    return write_result(scene);
}

void set_logging_off(bool off) { kt::set(module_globals().get("trimesh_logger"), "disabled", py::bool_(off)); }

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

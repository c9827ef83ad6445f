// libFuzzer entry point for the GLB assembly and writer: random records (vertex, normal, colour and
// count arrays cut from the input) go through GlbScene; every GLB written is read back and every
// accessor checked against its buffer view, every index against the vertices of its primitive.
#include "kalvos/gltf/glb_scene.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using kalvos::gltf::GeometryError;
using kalvos::gltf::GlbScene;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// The next array of the input: a length byte (in 4-byte elements) and that many elements.
std::string take(const uint8_t*& data, size_t& size) {
    if (size == 0) return {};
    size_t n = std::size_t{data[0]} * 4;
    ++data;
    --size;
    if (n > size) n = size - size % 4;
    std::string out(reinterpret_cast<const char*>(data), n);
    data += n;
    size -= n;
    return out;
}

void check_glb(const std::string& glb) {
    uint32_t json_length;
    std::memcpy(&json_length, glb.data() + 12, 4);
    auto doc = nlohmann::json::parse(glb.begin() + 20, glb.begin() + 20 + json_length);
    std::string_view bin;
    if (glb.size() > 20 + json_length) bin = std::string_view(glb).substr(20 + json_length + 8);
    if (!doc.contains("meshes")) return;
    auto& accessors = doc["accessors"];
    auto& views = doc["bufferViews"];
    auto size_of = [](int type) { return type == 5121 ? 1 : 4; };
    auto width_of = [](const std::string& t) { return t == "SCALAR" ? 1 : t == "VEC2" ? 2 : t == "VEC3" ? 3 : 4; };
    for (auto& a : accessors) {
        auto& v = views[a["bufferView"].get<size_t>()];
        size_t need = a["count"].get<size_t>() * width_of(a["type"]) * size_of(a["componentType"]);
        check(a["count"].get<size_t>() > 0);
        check(v["byteLength"].get<size_t>() == need);
        check(v["byteOffset"].get<size_t>() + need <= bin.size());
    }
    for (auto& mesh : doc["meshes"]) {
        for (auto& p : mesh["primitives"]) {
            size_t vertices = accessors[p["attributes"]["POSITION"].get<size_t>()]["count"];
            for (auto& [name, index] : p["attributes"].items()) check(accessors[index.get<size_t>()]["count"] == vertices);
            if (!p.contains("indices")) continue;
            auto& a = accessors[p["indices"].get<size_t>()];
            size_t offset = views[a["bufferView"].get<size_t>()]["byteOffset"];
            for (size_t i = 0; i < a["count"].get<size_t>(); ++i) {
                uint32_t index;
                std::memcpy(&index, bin.data() + offset + 4 * i, 4);
                check(index < vertices);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GlbScene scene;
    while (size > 0) {
        uint8_t kind = data[0] % 3;
        ++data;
        --size;
        std::string a = take(data, size), b = take(data, size), c = take(data, size);
        try {
            if (kind == 0) scene.add_triangles(a, b, c);
            if (kind == 1) scene.add_line_strips(a, b, c);
            if (kind == 2) scene.add_points(a, b);
        } catch (const GeometryError&) {
            return 0;  // a fault of the data ends the conversion before anything is written
        }
    }
    std::string glb(scene.glb_size(), '\0');
    scene.write_glb(glb.data());
    check_glb(glb);
    return 0;
}

/*
 * Builds a binary glTF scene in memory from packed vertex, normal and colour bytes. The add
 * methods check their input, append binary pieces, and grow comma-separated JSON fragments for
 * views, accessors, materials and meshes, which refer to one another by index. Those indices are
 * running counts, so a view must be added before its accessor, and accessors before their mesh.
 * glb_size() joins the fragments into the final JSON, and the writers call it before emitting the
 * header, the JSON chunk and the pieces in the order they were added.
 */
#include "kalvos/gltf/glb_scene.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace kalvos::gltf {

namespace {

constexpr int kFloat = 5126, kUnsignedByte = 5121, kUnsignedInt = 5125;
constexpr int kArrayBuffer = 34962, kElementArrayBuffer = 34963;

// `index` counts 4-byte words, not bytes, and is not checked here, so callers compare sizes first.
// Copying with memcpy lets `bytes` start at any alignment.
std::uint32_t u32_at(std::string_view bytes, std::size_t index) {
    std::uint32_t v;
    std::memcpy(&v, bytes.data() + index * 4, 4);
    return v;
}

// The shortest text that reads back as the same double (a float widened exactly).
void append_number(std::string& out, double value) {
    // The shortest form of a double takes at most 24 characters, so the buffer cannot run out and
    // the error code is not read.
    char buf[32];
    auto result = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, result.ptr);
}

void append_count(std::string& out, std::size_t value) { out += std::to_string(value); }

// One colour for a face from its three corner colours. Each byte is averaged separately: 10, 10
// and 12 sum to 32, and (32 + 1) / 3 gives 11, while 10, 10 and 11 give 10. The largest sum, 765,
// gives 255, so no channel spills into the next.
std::uint32_t face_color(std::string_view colors, std::size_t face) {
    std::uint32_t c[3] = {u32_at(colors, 3 * face), u32_at(colors, 3 * face + 1), u32_at(colors, 3 * face + 2)};
    if (c[0] == c[1] && c[1] == c[2]) return c[0];
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {  // the per-channel mean, rounded to nearest
        unsigned sum = ((c[0] >> shift) & 0xFF) + ((c[1] >> shift) & 0xFF) + ((c[2] >> shift) & 0xFF);
        out |= static_cast<std::uint32_t>((sum + 1) / 3) << shift;
    }
    return out;
}

[[noreturn]] void index_error() { throw GeometryError(GeometryError::Kind::Index, "list index out of range"); }
[[noreturn]] void value_error(const std::string& message) { throw GeometryError(GeometryError::Kind::Value, message); }

void pad4(std::string& s, char with) {
    while (s.size() % 4) s.push_back(with);
}

}  // namespace

std::size_t GlbScene::add_view(const char* data, std::size_t size, int target) {
    return add_view(std::string(data, size), target);
}

std::size_t GlbScene::add_view(std::string data, int target) {
    const std::size_t size = data.size();
    return add_view_piece(std::move(data), size, target);
}

// Stores only the length; the zeros themselves are first produced when the file is written.
std::size_t GlbScene::add_zero_view(std::size_t size, int target) { return add_view_piece(std::string(), size, target); }

// `data` is the view's bytes, or empty for `size` zero bytes; each view starts on a multiple of 4.
std::size_t GlbScene::add_view_piece(std::string data, std::size_t size, int target) {
    // Zeros cover both the part of the view without data and the padding to a multiple of 4. A
    // zero view of 10 bytes gets 10 + 2 = 12, while its byteLength stays 10. `data` must not be
    // longer than `size`, or the unsigned subtraction wraps. Both values are taken before `data`
    // is moved away.
    const std::size_t offset = bin_size_, zeros = size - data.size() + (4 - size % 4) % 4;
    bin_size_ += data.size() + zeros;
    pieces_.push_back({std::move(data), zeros});
    if (view_count_) views_ += ',';
    views_ += "{\"buffer\":0,\"byteOffset\":";
    append_count(views_, offset);
    views_ += ",\"byteLength\":";
    append_count(views_, size);
    views_ += ",\"target\":" + std::to_string(target) + "}";
    return view_count_++;
}

// `min_max` is either empty or a JSON fragment with its own leading comma, pasted in after the
// type. The result is the index that meshes use to refer to this accessor.
std::size_t GlbScene::add_accessor(Accessor a) {
    if (accessor_count_) accessors_ += ',';
    accessors_ += "{\"bufferView\":";
    append_count(accessors_, a.view);
    accessors_ += ",\"componentType\":" + std::to_string(a.component_type);
    if (a.normalized) accessors_ += ",\"normalized\":true";
    accessors_ += ",\"count\":";
    append_count(accessors_, a.count);
    accessors_ += ",\"type\":\"" + std::string(a.type) + "\"" + a.min_max + "}";
    return accessor_count_++;
}

// Gathers 12-byte positions from `source` in the sequence given by `order`, and records their
// bounds in the accessor. Callers pass a non-empty `order` with indices inside `source`; an empty
// one would leave infinities in the bounds, which JSON cannot hold. `key` serves only the error
// message.
std::size_t GlbScene::add_positions(std::string_view source, const std::vector<std::uint32_t>& order, const char* key) {
    std::string data(order.size() * 12, '\0');
    float lo[3], hi[3];
    for (int k = 0; k < 3; ++k) {
        lo[k] = std::numeric_limits<float>::infinity();
        hi[k] = -std::numeric_limits<float>::infinity();
    }
    char* out = data.data();
    for (std::uint32_t index : order) {
        std::memcpy(out, source.data() + std::size_t{index} * 12, 12);
        for (int k = 0; k < 3; ++k) {
            float v;
            std::memcpy(&v, out + 4 * k, 4);
            // NaN fails both comparisons below and would slip past the bounds unnoticed, so it is
            // caught here, before a view is added for these positions.
            if (!std::isfinite(v))
                value_error(std::string("\"") + key + "\" holds a coordinate that is not finite at vertex " +
                            std::to_string(index));
            if (v < lo[k]) lo[k] = v;
            if (v > hi[k]) hi[k] = v;
        }
        out += 12;
    }
    std::string bounds = ",\"min\":[";
    for (int k = 0; k < 3; ++k) {
        if (k) bounds += ',';
        append_number(bounds, lo[k]);
    }
    bounds += "],\"max\":[";
    for (int k = 0; k < 3; ++k) {
        if (k) bounds += ',';
        append_number(bounds, hi[k]);
    }
    bounds += ']';
    std::size_t view = add_view(std::move(data), kArrayBuffer);
    return add_accessor({view, kFloat, order.size(), "VEC3", false, bounds});
}

// The words go out in memory order, four bytes per colour, and are marked normalized so that 255
// reads as 1.0.
std::size_t GlbScene::add_colors(const std::vector<std::uint32_t>& rgba) {
    std::size_t view = add_view(reinterpret_cast<const char*>(rgba.data()), rgba.size() * 4, kArrayBuffer);
    return add_accessor({view, kUnsignedByte, rgba.size(), "VEC4", true, {}});
}

void GlbScene::add_mesh(std::string primitive) {
    if (mesh_count_) meshes_ += ',';
    meshes_ += "{\"primitives\":[" + primitive + "]}";
    ++mesh_count_;
}

// Turns a triangle soup into one mesh and one material per distinct face colour. With face colours
// A, B, A the groups are 0, 1, 0, and group 0 takes corners 0, 1, 2, 6, 7, 8.
void GlbScene::add_triangles(std::string_view corners, std::string_view normals, std::string_view colors) {
    // Corners beyond the last whole face are dropped: 84 bytes are 7 corners, which give 2 faces.
    std::size_t faces = corners.size() / 12 / 3;
    if (faces == 0) return;
    std::size_t whole = 3 * faces;
    // Must come before face_color(), which reads three colours per face without a bounds check.
    // Surplus colours are ignored.
    if (colors.size() / 4 < whole)
        value_error("\"TriangleVertexColors\" holds " + std::to_string(colors.size() / 4) + " colours for the " +
                    std::to_string(whole) + " corners of whole faces");
    // Faces grouped by colour in one pass, groups in the order their colours first appear.
    std::unordered_map<std::uint32_t, std::uint32_t> group_of_color;
    std::vector<std::uint32_t> group_colors, face_group(faces), group_sizes;
    for (std::size_t f = 0; f < faces; ++f) {
        std::uint32_t color = face_color(colors, f);
        // emplace keeps an existing entry, so a repeated colour yields its earlier group; a new
        // one gets the next free number.
        auto [it, added] = group_of_color.emplace(color, static_cast<std::uint32_t>(group_colors.size()));
        if (added) {
            group_colors.push_back(color);
            group_sizes.push_back(0);
        }
        face_group[f] = it->second;
        ++group_sizes[it->second];
    }
    if (normals.size() / 12 < whole) index_error();  // the first corner without a normal
    std::vector<std::vector<std::uint32_t>> corner_order(group_colors.size());
    for (std::size_t g = 0; g < group_colors.size(); ++g) corner_order[g].reserve(3 * std::size_t{group_sizes[g]});
    for (std::size_t f = 0; f < faces; ++f)
        for (std::uint32_t k = 0; k < 3; ++k) corner_order[face_group[f]].push_back(static_cast<std::uint32_t>(3 * f + k));
    for (std::size_t g = 0; g < group_colors.size(); ++g) {
        const auto& order = corner_order[g];
        std::size_t position = add_positions(corners, order, "TriangleVertices");
        // Normals are gathered with the same `order` as the positions, so entry i of both belongs
        // to the same corner.
        std::string data(order.size() * 12, '\0');
        for (std::size_t i = 0; i < order.size(); ++i)
            std::memcpy(data.data() + 12 * i, normals.data() + std::size_t{order[i]} * 12, 12);
        std::size_t normal = add_accessor({add_view(std::move(data), kArrayBuffer), kFloat, order.size(), "VEC3"});
        // Two zero floats per corner, 8 bytes, as texture coordinates.
        std::size_t uv = add_accessor({add_zero_view(order.size() * 8, kArrayBuffer), kFloat, order.size(), "VEC2"});
        std::uint32_t c = group_colors[g];
        // The lowest byte is the first channel and the highest is alpha, which selects BLEND below
        // whenever it is under 255.
        unsigned channel[4] = {c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF, c >> 24};
        if (material_count_) materials_ += ',';
        materials_ += "{\"pbrMetallicRoughness\":{\"baseColorFactor\":[";
        for (int k = 0; k < 4; ++k) {
            if (k) materials_ += ',';
            append_number(materials_, channel[k] / 255.0);
        }
        materials_ += std::string("]},\"alphaMode\":\"") + (channel[3] < 255 ? "BLEND" : "OPAQUE") +
                      "\",\"doubleSided\":true}";
        // The count is raised only here, so the comma test above still sees the old value and the
        // mesh gets the index of the material just written.
        add_mesh("{\"attributes\":{\"POSITION\":" + std::to_string(position) + ",\"NORMAL\":" + std::to_string(normal) +
                 ",\"TEXCOORD_0\":" + std::to_string(uv) + "},\"material\":" + std::to_string(material_count_++) +
                 ",\"mode\":4}");
    }
}

// Draws all strips as one mesh of line segments. Counts of 3, 0 and 2 give the index pairs 0-1,
// 1-2 and 3-4, so no segment joins two strips.
void GlbScene::add_line_strips(std::string_view vertices, std::string_view colors, std::string_view counts) {
    std::size_t vertex_count = vertices.size() / 12, color_count = colors.size() / 4;
    std::vector<std::uint32_t> vertex_colors, indices;
    std::uint64_t start = 0;
    // Every strip's first colour is looked up before the strips are drawn, so a missing one is found
    // before strips that run past the vertices.
    for (std::size_t s = 0; s < counts.size() / 4; ++s) {
        std::uint64_t count = u32_at(counts, s);
        if (count == 0) continue;
        // This also guards the unchecked colour read in the second loop, which visits the same
        // `start` values.
        if (start >= color_count) index_error();
        start += count;
    }
    start = 0;
    for (std::size_t s = 0; s < counts.size() / 4; ++s) {
        std::uint64_t count = u32_at(counts, s);
        if (count == 0) continue;
        if (start + count > vertex_count)
            value_error("\"LineStripCounts\" sum to " + std::to_string(start + count) + " vertices by strip " +
                        std::to_string(s) + ", more than the " + std::to_string(vertex_count) +
                        " of \"LineStripVertices\"");
        std::uint32_t color = u32_at(colors, start);
        // A strip takes the colour of its first vertex throughout; the colours of its other
        // vertices are not used.
        vertex_colors.insert(vertex_colors.end(), count, color);
        // A strip of one vertex adds no segment, but its vertex and colour are still stored, which
        // keeps later indices aligned.
        for (std::uint64_t i = start; i + 1 < start + count; ++i) {
            indices.push_back(static_cast<std::uint32_t>(i));
            indices.push_back(static_cast<std::uint32_t>(i + 1));
        }
        start += count;
    }
    if (indices.empty()) return;  // nothing to draw
    // `start` is now the sum of the counts, equal to the size of `vertex_colors`; vertices past it
    // are left out.
    std::vector<std::uint32_t> order(start);
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
    std::size_t position = add_positions(vertices, order, "LineStripVertices");
    std::size_t color = add_colors(vertex_colors);
    std::size_t index = add_accessor({add_view(reinterpret_cast<const char*>(indices.data()), indices.size() * 4,
                                               kElementArrayBuffer),
                                      kUnsignedInt, indices.size(), "SCALAR"});
    add_mesh("{\"attributes\":{\"POSITION\":" + std::to_string(position) + ",\"COLOR_0\":" + std::to_string(color) +
             "},\"indices\":" + std::to_string(index) + ",\"mode\":1}");
}

// One mesh of points, each with its own colour. Trailing bytes short of a whole vertex and surplus
// colours are ignored.
void GlbScene::add_points(std::string_view vertices, std::string_view colors) {
    std::size_t count = vertices.size() / 12;
    if (count == 0) return;
    if (colors.size() / 4 < count)
        value_error("\"PointVertexColors\" holds " + std::to_string(colors.size() / 4) + " colours for " +
                    std::to_string(count) + " points");
    std::vector<std::uint32_t> order(count), rgba(count);
    for (std::size_t i = 0; i < count; ++i) {
        order[i] = static_cast<std::uint32_t>(i);
        rgba[i] = u32_at(colors, i);
    }
    std::size_t position = add_positions(vertices, order, "PointVertices");
    std::size_t color = add_colors(rgba);
    add_mesh("{\"attributes\":{\"POSITION\":" + std::to_string(position) + ",\"COLOR_0\":" + std::to_string(color) +
             "},\"mode\":0}");
}

// Rebuilds `json_` from the fragments and returns the exact file size. Padded JSON of 64 bytes
// with 36 binary bytes makes 12 + 8 + 64 + 8 + 36 = 128.
std::size_t GlbScene::glb_size() const {
    json_ = "{\"asset\":{\"version\":\"2.0\",\"generator\":\"kalvos\"},\"scene\":0,\"scenes\":[{";
    // glTF does not allow empty arrays, so a scene without meshes leaves them out, as does one
    // without materials. Otherwise node i draws mesh i.
    if (mesh_count_) {
        json_ += "\"nodes\":[";
        for (std::size_t i = 0; i < mesh_count_; ++i) json_ += (i ? "," : "") + std::to_string(i);
        json_ += "]}],\"nodes\":[";
        for (std::size_t i = 0; i < mesh_count_; ++i) json_ += (i ? ",{\"mesh\":" : "{\"mesh\":") + std::to_string(i) + "}";
        json_ += "],\"meshes\":[" + meshes_ + "]";
        if (material_count_) json_ += ",\"materials\":[" + materials_ + "]";
        json_ += ",\"accessors\":[" + accessors_ + "],\"bufferViews\":[" + views_ + "],\"buffers\":[{\"byteLength\":" +
                 std::to_string(bin_size_) + "}]}";
    } else {
        json_ += "}]}";
    }
    // The chunk length must be a multiple of 4, and spaces keep the text valid JSON. Binary pieces
    // were already padded when added.
    pad4(json_, ' ');
    return 12 + 8 + json_.size() + (bin_size_ == 0 ? 0 : 8 + bin_size_);
}

// `out` must have room for glb_size() bytes. `copy` is called with a piece's index once that piece
// has been written in full.
template <class Copy>
void GlbScene::write_glb_with(char* out, Copy&& copy) const {
    auto put32 = [&out](std::uint32_t v) {
        std::memcpy(out, &v, 4);
        out += 4;
    };
    // This call also refreshes `json_`, which is copied below, so it has to come first.
    std::size_t total = glb_size();
    put32(0x46546C67);  // "glTF"
    put32(2);
    put32(static_cast<std::uint32_t>(total));
    put32(static_cast<std::uint32_t>(json_.size()));
    put32(0x4E4F534A);  // "JSON"
    std::memcpy(out, json_.data(), json_.size());
    out += json_.size();
    if (bin_size_) {
        put32(static_cast<std::uint32_t>(bin_size_));
        put32(0x004E4942);  // "BIN\0"
        for (std::size_t i = 0; i < pieces_.size(); ++i) {
            const Piece& piece = pieces_[i];
            std::memcpy(out, piece.data.data(), piece.data.size());
            std::memset(out + piece.data.size(), 0, piece.zeros);
            out += piece.data.size() + piece.zeros;
            copy(i);
        }
    }
}

void GlbScene::write_glb(char* out) const {
    write_glb_with(out, [](std::size_t) {});
}

// Frees each piece as soon as its bytes are in `out`, so the scene and the finished file need not
// both be held whole.
void GlbScene::move_glb(char* out) {
    write_glb_with(out, [this](std::size_t i) { std::string().swap(pieces_[i].data); });
    clear();
}

// Swapping with empty temporaries gives the memory back, whereas the containers' own clear() may
// keep their capacity.
void GlbScene::clear() {
    std::vector<Piece>().swap(pieces_);
    std::string().swap(json_);
}

}  // namespace kalvos::gltf

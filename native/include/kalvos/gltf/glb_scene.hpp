// A binary glTF 2.0 file (GLB) made from the graph program's geometry records: triangles grouped by
// face colour into meshes with a physically based material, line strips with their colours, points
// with theirs. One BIN chunk and one buffer; one node per mesh, no transform.
//
// The record arrays are handed over as decoded bytes: little-endian float32 triples, uint32 counts,
// RGBA bytes. Faults in the data throw GeometryError before anything is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kalvos::gltf {

class GeometryError : public std::runtime_error {
public:
    enum class Kind { Index, Value };
    GeometryError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

class GlbScene {
public:
    // Corners 3k..3k+2 form face k; one or two corners left over reach no mesh.
    void add_triangles(std::string_view corners, std::string_view normals, std::string_view colors);
    // `counts` splits `vertices` into consecutive strips; a count of 0 is skipped.
    void add_line_strips(std::string_view vertices, std::string_view colors, std::string_view counts);
    void add_points(std::string_view vertices, std::string_view colors);

    // The GLB's size and its bytes, written into `out` (glb_size() bytes).
    std::size_t glb_size() const;
    void write_glb(char* out) const;
    // The same, releasing each of the scene's buffers once it is written, so that the scene and the
    // GLB are not held whole together; the scene is empty afterwards.
    void move_glb(char* out);
    // Releases the scene's buffers (after write_glb).
    void clear();

private:
    struct Accessor {
        std::size_t view;
        int component_type;
        std::size_t count;
        const char* type;
        bool normalized = false;
        std::string min_max;  // ,"min":[...],"max":[...] for positions
    };
    std::size_t add_view(const char* data, std::size_t size, int target);
    std::size_t add_view(std::string data, int target);
    // A view of `size` zero bytes, which the scene writes without holding them.
    std::size_t add_zero_view(std::size_t size, int target);
    std::size_t add_view_piece(std::string data, std::size_t zeros, int target);
    std::size_t add_accessor(Accessor accessor);
    // Positions of `count` vertices taken from `source` vertex indices, with their bounds.
    std::size_t add_positions(std::string_view source, const std::vector<std::uint32_t>& order, const char* key);
    std::size_t add_colors(const std::vector<std::uint32_t>& rgba);
    void add_mesh(std::string primitive);

    // The BIN chunk in pieces, one a view: its bytes, then zeros (its padding, or all of a zero view).
    struct Piece {
        std::string data;
        std::size_t zeros;
    };
    template <class Copy>
    void write_glb_with(char* out, Copy&& copy) const;
    std::vector<Piece> pieces_;
    std::size_t bin_size_ = 0;
    std::string views_, accessors_, meshes_, materials_;
    std::size_t view_count_ = 0, accessor_count_ = 0, mesh_count_ = 0, material_count_ = 0;
    mutable std::string json_;
};

}  // namespace kalvos::gltf

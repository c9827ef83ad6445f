// The graph program's geometry export read in place: the places of its node entries' ids and of their
// geometry records' base64 values in the document's text, so that the values are decoded straight from
// the text instead of being made into strings first.
//
// Only a document of the plain shape is taken: UTF-8 JSON that the interpreter's json module reads as
// it is written (checked here, a little more strictly than that module: no byte order mark, no number
// longer than a thousand characters, nesting at most 64 deep, no surrogate written in UTF-8), whose top
// level is an array of objects, where each entry's last "Id" is a string with no escape, its last
// "GeometryEntries" an array of objects, and each record's last value of each key below a string of ASCII
// characters with no escape. Any other document, valid or not, is left to the general reader, which
// then gives the results and errors that the text gives there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kalvos::gltf {

// The keys of a geometry record that the conversion reads, in this order.
enum class RecordKey : int {
    TriangleVertices,
    TriangleNormals,
    TriangleVertexColors,
    LineStripVertices,
    LineStripColors,
    LineStripCounts,
    PointVertices,
    PointVertexColors,
};
inline constexpr std::array<std::string_view, 8> kRecordKeys = {
    "TriangleVertices", "TriangleNormals", "TriangleVertexColors", "LineStripVertices",
    "LineStripColors",  "LineStripCounts", "PointVertices",        "PointVertexColors"};

// The characters between a string's quotes.
struct TextSpan {
    std::size_t offset = 0;
    std::size_t size = 0;
};

struct GeometryRecord {
    std::array<TextSpan, 8> values;
    std::uint8_t present = 0;  // one bit per RecordKey

    bool has(RecordKey key) const { return present >> static_cast<int>(key) & 1; }
    TextSpan value(RecordKey key) const { return values[static_cast<std::size_t>(key)]; }
};

struct GeometryEntry {
    bool has_id = false;
    bool has_records = false;
    TextSpan id;  // UTF-8
    std::size_t first_record = 0;
    std::size_t record_count = 0;
};

struct GeometryDocument {
    std::vector<GeometryEntry> entries;
    std::vector<GeometryRecord> records;  // each entry's records are consecutive
    int depth = 0;                        // the deepest nesting of arrays and objects
};

// Fills `out` and returns true when `text` is a document of the plain shape; false otherwise.
bool scan_geometry_document(std::string_view text, GeometryDocument& out);

}  // namespace kalvos::gltf

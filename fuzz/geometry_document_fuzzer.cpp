// The in-place read of a graph program's geometry export: whatever the scan takes must be JSON to
// nlohmann's strict parser (see json_reference.hpp), an array of objects, and every entry and record
// it lists must hold what the parser reads there: the last "Id" and "GeometryEntries" of an entry,
// the last value of each record key, as the very characters between the quotes. NaN, Infinity and
// numbers beyond the double range, which Python takes beyond strict JSON, are left unchecked.
#include "json_reference.hpp"

#include "kalvos/gltf/geometry_document.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace gl = kalvos::gltf;
using nlohmann::json;

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "geometry document: %s\n", what);
    std::abort();
}

bool python_extensions(std::string_view doc) {
    return doc.find("NaN") != std::string_view::npos || doc.find("Infinity") != std::string_view::npos;
}

// The deepest nesting of arrays and objects in the text of a valid document: a value that a later
// one of the same key replaces counts too, as it does for the JSON reader's recursion.
int depth_of(std::string_view doc) {
    int depth = 0, deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < doc.size(); ++i) {
        const char c = doc[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

std::string_view text_of(std::string_view doc, gl::TextSpan span) {
    if (span.offset > doc.size() || span.size > doc.size() - span.offset) fail("a span outside the document");
    return doc.substr(span.offset, span.size);
}

// The member must be there exactly when `has` says so, and then be a string of the span's characters.
void check_string(std::string_view doc, const json& object, std::string_view key, bool has, gl::TextSpan span) {
    auto it = object.find(std::string(key));
    if ((it != object.end()) != has) fail(has ? "a member that is not there" : "a member is missed");
    if (!has) return;
    if (!it->is_string()) fail("a value that is no string is read as one");
    if (it->get_ref<const std::string&>() != text_of(doc, span)) fail("a span holds another value");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view doc(reinterpret_cast<const char*>(data), size);
    gl::GeometryDocument out;
    if (!gl::scan_geometry_document(doc, out)) return 0;

    fuzz_json::Parsed parsed = fuzz_json::parse(doc);
    if (parsed.verdict == fuzz_json::Verdict::Overflow) return 0;
    if (parsed.verdict == fuzz_json::Verdict::Invalid) {
        if (python_extensions(doc)) return 0;
        fail("the scan takes what is not JSON");
    }
    const json& ref = parsed.value;
    if (!ref.is_array()) fail("the scan takes a document that is no array");
    if (out.entries.size() != ref.size()) fail("the entries differ in number");
    if (out.depth != depth_of(doc)) fail("the depth differs");

    for (std::size_t i = 0; i < ref.size(); ++i) {
        const json& entry = ref[i];
        const gl::GeometryEntry& e = out.entries[i];
        if (!entry.is_object()) fail("an entry that is no object is taken");
        check_string(doc, entry, "Id", e.has_id, e.id);
        auto records = entry.find("GeometryEntries");
        if ((records != entry.end()) != e.has_records) fail("the records' presence differs");
        if (!e.has_records) continue;
        if (!records->is_array()) fail("records that are no array are taken");
        if (e.record_count != records->size()) fail("the records differ in number");
        if (e.first_record > out.records.size() || e.record_count > out.records.size() - e.first_record)
            fail("records outside the list");
        for (std::size_t j = 0; j < e.record_count; ++j) {
            const json& record = (*records)[j];
            const gl::GeometryRecord& r = out.records[e.first_record + j];
            if (!record.is_object()) fail("a record that is no object is taken");
            for (std::size_t k = 0; k < gl::kRecordKeys.size(); ++k) {
                auto key = static_cast<gl::RecordKey>(k);
                check_string(doc, record, gl::kRecordKeys[k], r.has(key), r.value(key));
                if (r.has(key))
                    for (char c : text_of(doc, r.value(key)))
                        if (static_cast<unsigned char>(c) >= 0x80) fail("a record value beyond ASCII is taken");
            }
        }
    }
    return 0;
}

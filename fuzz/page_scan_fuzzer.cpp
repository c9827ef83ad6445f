// The scan of one page of entities, which keeps members as text for later decoding: whatever the
// scan takes must be a page to nlohmann's strict parser, and every span it records must decode to
// the value the parser has there (the last of duplicate keys), with the kind and the empty and
// objects-only marks that value has. A page in plain ASCII without escapes, a byte-order mark, deep
// nesting or a repeated "results" must be taken.
#include "json_reference.hpp"

#include "kalvos/hubclient/page_scan.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace hc = kalvos::hubclient;
using nlohmann::json;
using Kind = hc::Span::Kind;

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "page scan: %s\n", what);
    std::abort();
}

Kind kind_of(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return Kind::Null;
        case json::value_t::boolean: return v.get<bool>() ? Kind::True : Kind::False;
        case json::value_t::string: return Kind::String;
        case json::value_t::array: return Kind::Array;
        case json::value_t::object: return Kind::Object;
        default: return Kind::Number;
    }
}

void check_span(std::string_view doc, const hc::Span& span, const json* expected, bool marks = true) {
    if (span.kind == Kind::Absent) {
        if (expected) fail("a member is missed");
        return;
    }
    if (!expected) fail("a span for a member that is not there");
    if (span.begin > span.end || span.end > doc.size()) fail("a span outside the document");
    fuzz_json::Parsed value = fuzz_json::parse(span.text(doc));
    if (value.verdict != fuzz_json::Verdict::Valid || value.value != *expected) fail("a span holds another value");
    if (span.kind != kind_of(*expected)) fail("a span of another kind");
    if (!marks) return;
    bool container = expected->is_object() || expected->is_array();
    if (container && span.empty != expected->empty()) fail("the empty mark is wrong");
    if (expected->is_object()) {
        bool objects = true;
        for (const auto& item : expected->items()) objects = objects && item.value().is_object();
        if (span.objects_only != objects) fail("the objects-only mark is wrong");
    }
}

int depth_of(const json& v) {
    int d = 0;
    if (v.is_structured())
        for (const auto& item : v.items()) d = std::max(d, depth_of(item.value()));
    return d + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view doc(reinterpret_cast<const char*>(data), size);
    hc::PageSpans page;
    bool taken = hc::scan_entity_page(doc, page);

    fuzz_json::Parsed parsed = fuzz_json::parse(doc);
    if (parsed.verdict == fuzz_json::Verdict::Overflow) return 0;
    if (parsed.verdict == fuzz_json::Verdict::Invalid) {
        if (taken) fail("the scan takes what is not JSON");
        return 0;
    }
    json& ref = parsed.value;
    bool is_page = ref.is_object() && ref.contains("count") && ref.contains("results") && ref["results"].is_array();
    if (is_page)
        for (const auto& e : ref["results"]) is_page = is_page && e.is_object();
    if (taken && !is_page) fail("the scan takes what is not a page");
    if (!taken) {
        // A repeated "results" may first hold what is no list: the scan leaves that to the decoder.
        bool plain = doc.find('\\') == std::string_view::npos && doc.substr(0, 3) != "\xEF\xBB\xBF" &&
                     doc.find("\"results\"") == doc.rfind("\"results\"");
        for (unsigned char c : doc) plain = plain && c < 0x80;
        if (is_page && plain && depth_of(ref) < 60) fail("a plain page is refused");
        return 0;
    }
    check_span(doc, page.count, &ref["count"]);
    const json& results = ref["results"];
    if (page.results.size() != results.size()) fail("another number of entities");
    static const char* const names[] = {"id", "name", "entity_type", "entity_type_name", "properties", "param_types", "summary"};
    for (std::size_t i = 0; i < results.size(); ++i) {
        const hc::EntitySpans& e = page.results[i];
        const json& entity = results[i];
        check_span(doc, e.whole, &entity, false);  // an entity's own marks are not kept
        const hc::Span* spans[] = {&e.id, &e.name, &e.entity_type, &e.entity_type_name, &e.properties, &e.param_types, &e.summary};
        for (int k = 0; k < 7; ++k) {
            auto it = entity.find(names[k]);
            check_span(doc, *spans[k], it == entity.end() ? nullptr : &*it);
        }
    }
    return 0;
}

// A validating scan of one page of entities as the platform sends it ({"count": ..., "results":
// [{...}, ...]}), recording where each entity's members lie instead of decoding them, so that the
// client decodes only what it needs now and keeps the rest as text for later.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace kalvos::hubclient {

struct Span {
    enum class Kind : char { Absent, Null, False, True, Number, String, Array, Object };
    std::size_t begin = 0;
    std::size_t end = 0;
    Kind kind = Kind::Absent;
    bool empty = false;         // an array or object without members
    bool objects_only = false;  // an object whose member values are all objects

    std::string_view text(std::string_view doc) const { return doc.substr(begin, end - begin); }
    bool absent_or_null() const { return kind == Kind::Absent || kind == Kind::Null; }
};

struct EntitySpans {
    Span whole, id, name, entity_type, entity_type_name, properties, param_types, summary;
};

struct PageSpans {
    Span count;
    std::vector<EntitySpans> results;
};

// Scans `doc` as a strict JSON document in UTF-8 (surrogates encoded in UTF-8 allowed, as the
// decoder allows them). False when it is not such a page or holds what this scan leaves to the full
// decoder: a byte-order mark, keys with escapes (or beyond ASCII, in the page and its entities), NaN
// or infinities, deep nesting, invalid JSON. The last of duplicate keys counts, as in the decoder.
bool scan_entity_page(std::string_view doc, PageSpans& page);

}  // namespace kalvos::hubclient

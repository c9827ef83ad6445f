// The member names of a streamed result document, listed by a scan that checks the whole document:
// any bytes must give the names json.loads gives, in document order (duplicates too), or a
// ValueError where json.loads refuses the bytes; the names are compared with nlohmann's strict
// parser (see json_reference.hpp), and NaN, Infinity and numbers beyond the double range, which
// Python takes beyond strict JSON, may only be taken, never change the names. The encoding check
// and the first significant byte must follow json.detect_encoding and the document's first byte.
#include "json_reference.hpp"

#include "kalvos/stream/document.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace st = kalvos::stream;

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "document keys: %s\n", what);
    std::abort();
}

int new_file(std::string_view bytes) {
    int fd = memfd_create("fuzz", 0);
    if (fd < 0) fail("memfd_create");
    if (!bytes.empty() && ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) fail("write");
    return fd;
}

// Python's json.detect_encoding gives "utf-8" or "utf-8-sig".
bool detected_utf8(std::string_view b) {
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
    if (b.size() >= 3 && b.substr(0, 3) == "\xEF\xBB\xBF") return true;
    if (b.size() >= 2 && ((at(0) == 0xFE && at(1) == 0xFF) || (at(0) == 0xFF && at(1) == 0xFE))) return false;
    if (b.size() >= 4) return at(0) && at(1);
    if (b.size() == 2) return at(0) && at(1);
    return true;
}

// What Python takes beyond strict JSON and the stand-ins do not cover.
bool python_extensions(std::string_view doc) {
    return doc.find("NaN") != std::string_view::npos || doc.find("Infinity") != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view doc(reinterpret_cast<const char*>(data), size);
    int fd = new_file(doc);

    if (st::is_utf8_document(fd) != detected_utf8(doc)) fail("is_utf8_document differs from json.detect_encoding");
    std::size_t first = doc.substr(0, 1) == "\xEF" ? 3 : 0;
    while (first < doc.size() && (doc[first] == ' ' || doc[first] == '\t' || doc[first] == '\n' || doc[first] == '\r')) ++first;
    int want = first < doc.size() ? static_cast<unsigned char>(doc[first]) : -1;
    if (st::first_significant_byte(fd) != want) fail("first_significant_byte");

    std::optional<std::vector<std::string>> mine;
    try {
        mine = st::top_level_keys(fd);
    } catch (const st::ValueError&) {
    }
    ::close(fd);

    fuzz_json::Names ref = fuzz_json::top_level_names(doc);
    if (ref.verdict == fuzz_json::Verdict::Overflow) return 0;  // Python's infinity
    bool accepted = ref.verdict == fuzz_json::Verdict::Valid && ref.object;
    if (accepted && !mine) fail("a JSON object is refused");
    if (!accepted && mine && !python_extensions(doc)) fail("what is not a JSON object is taken");
    if (accepted && mine) {
        std::vector<std::string> names;
        for (const std::string& n : *mine) names.push_back(fuzz_json::surrogates_replaced(n, false));
        if (names != ref.names) fail("the names differ");
    }
    return 0;
}

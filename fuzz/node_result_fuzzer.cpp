// libFuzzer entry point for the node-result scan: any bytes, fed in pieces whose sizes the input
// chooses, must end in one outcome without a crash, a leak or undefined behaviour. The scan for a
// plain id (which checks children itself and hands expat only their layout) must end as the scan
// through a matcher (which hands expat everything): fed in pieces, in the same outcome and value;
// fed at once, with the same error and position too (expat's choice among errors may depend on where
// its input is cut, and the plain scan cuts it elsewhere when pieces are small).
#include "kalvos/analyses/dynamo_result.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using kalvos::analyses::NodeResultScan;

namespace {

bool reject_encodings = false;

bool encodings(const char*, int (&map)[256]) {
    for (int i = 0; i < 256; ++i) map[i] = i < 0x80 ? i : -1;
    return !reject_encodings;
}

NodeResultScan::Outcome run(NodeResultScan& scan, const uint8_t* data, size_t size, size_t piece) {
    auto outcome = NodeResultScan::Outcome::Pending;
    size_t at = 0;
    while (outcome == NodeResultScan::Outcome::Pending) {
        size_t n = at + piece <= size ? piece : size - at;
        outcome = scan.feed(reinterpret_cast<const char*>(data + at), n, n == 0);
        at += n;
    }
    if (outcome == NodeResultScan::Outcome::Malformed && scan.failure().message.empty()) std::abort();
    if (outcome != NodeResultScan::Outcome::Found && !scan.value().empty()) std::abort();
    return outcome;
}

void compare(const uint8_t* data, size_t size, size_t piece, bool exact) {
    NodeResultScan plain(std::string("abc"), encodings);
    NodeResultScan matched([](std::string_view guid) { return guid == "abc"; }, encodings);
    auto a = run(plain, data, size, piece);
    auto b = run(matched, data, size, piece);
    if (a != b || plain.value() != matched.value()) std::abort();
    if (exact && a == NodeResultScan::Outcome::Malformed) {
        const auto& x = plain.failure();
        const auto& y = matched.failure();
        if (x.code != y.code || x.line != y.line || x.column != y.column || x.message != y.message) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t piece = 1 + data[0] % 64;
    reject_encodings = data[1] & 1;
    data += 2;
    size -= 2;
    compare(data, size, piece, false);
    compare(data, size, size + 1, true);
    return 0;
}

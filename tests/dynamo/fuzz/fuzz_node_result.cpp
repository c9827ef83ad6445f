// libFuzzer entry point for the node-result scan: any bytes, fed in pieces whose sizes the input
// chooses, must end in one outcome without a crash, a leak or undefined behaviour.
#include "kalvos/analyses/dynamo_result.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using kalvos::analyses::NodeResultScan;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t piece = 1 + data[0] % 64;
    bool reject_encodings = data[1] & 1;
    data += 2;
    size -= 2;
    NodeResultScan scan([](std::string_view guid) { return guid == "abc"; },
                        [reject_encodings](const char*, int (&map)[256]) {
                            for (int i = 0; i < 256; ++i) map[i] = i < 0x80 ? i : -1;
                            return !reject_encodings;
                        });
    auto outcome = NodeResultScan::Outcome::Pending;
    size_t at = 0;
    while (outcome == NodeResultScan::Outcome::Pending) {
        size_t n = at + piece <= size ? piece : size - at;
        outcome = scan.feed(reinterpret_cast<const char*>(data + at), n, n == 0);
        at += n;
    }
    if (outcome == NodeResultScan::Outcome::Malformed && scan.failure().message.empty()) std::abort();
    if (outcome != NodeResultScan::Outcome::Found && !scan.value().empty()) std::abort();
    return 0;
}

// libFuzzer entry point of the result scanner: any bytes, fed whole and in two pieces, in both
// modes; the scanner must report a failure or build trees, never crash.
#include "kalvos/xsecta/result_tree.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    for (bool sections : {true, false}) {
        kalvos::xsecta::ResultScanner whole(sections);
        whole.feed(text, size, true);
        kalvos::xsecta::ResultScanner split(sections);
        size_t half = size / 2;
        if (split.feed(text, half, false)) split.feed(text + half, size - half, true);
        for (const auto& tree : whole.ready()) {
            for (int32_t i = 0; i < static_cast<int32_t>(tree->nodes.size()); ++i) (void)tree->full_text(i);
        }
    }
    return 0;
}

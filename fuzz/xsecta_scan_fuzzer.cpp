// libFuzzer entry point of the result scanner: any bytes, fed whole and in two pieces, in both
// modes; the scanner must report a failure or build trees, never crash, and the text tests must
// agree with the whole texts. A section scan's trees are sections, each holding any section inside it
// as an empty element only.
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
        // Every node's whole text, and the shared-walk test agreeing with it for one value.
        for (const auto& tree : whole.ready()) {
            auto count = static_cast<int32_t>(tree->nodes.size());
            if (sections) {
                int32_t section = tree->tag_id("SectionConcreteCheckResult");
                if (section != tree->nodes[0].tag) __builtin_trap();
                for (int32_t i = 1; i < count; ++i)
                    if (tree->nodes[i].tag == section && (tree->has_children(i) || tree->has_text(i))) __builtin_trap();
            }
            int32_t candidate = count > 1 ? tree->nodes[1].tag : -1;
            for (const char* value : {"a", "ab"}) {
                kalvos::xsecta::WholeTextTest is_value(*tree, candidate, value);
                for (int32_t i = 0; i < count; ++i)
                    if (is_value(i) != (tree->full_text(i) == value)) __builtin_trap();
            }
        }
    }
    return 0;
}

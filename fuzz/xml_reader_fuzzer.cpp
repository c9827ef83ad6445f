// The shared expat reader, the way the result readers drive it: one document fed whole and fed in
// pieces whose sizes the input chooses must give the same events (texts joined between tags) and
// the same outcome; a handler's stop() ends the events at once, however the pieces fall. The input
// may stretch one of its bytes to a run longer than the pacer's long token, so that pieces are held
// back while expat holds that token. The reader's one policy expands the document's own entities,
// so these hold for documents that declare them too.
#include "kalvos/xml/expat_reader.hpp"
#include "kalvos/xml/feed_pacer.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using kalvos::xml::ExpatReader;

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "xml reader: %s\n", what);
    std::abort();
}

struct Recorder : ExpatReader::Handler {
    std::vector<std::string> events;
    std::string pending;  // text since the last tag
    ExpatReader* reader = nullptr;
    std::size_t stop_after = SIZE_MAX;  // start and end events, then stop()
    std::size_t marks = 0;

    void flush() {
        if (!pending.empty()) events.push_back("T" + pending);
        pending.clear();
    }
    void note(std::string event) {
        flush();
        events.push_back(std::move(event));
        if (++marks == stop_after) reader->stop();
    }
    void start(const char* name, const char** attributes) override {
        std::string e = std::string("S") + name;
        for (const char** a = attributes; *a; a += 2) e += std::string(" ") + a[0] + "=" + a[1];
        note(std::move(e));
    }
    void end(const char* name) override { note(std::string("E") + name); }
    void text(const char* s, int n) override { pending.append(s, static_cast<std::size_t>(n)); }
};

bool latin(const char*, int (&map)[256]) {
    for (int i = 0; i < 256; ++i) map[i] = i;
    return true;
}

struct Outcome {
    ExpatReader::Status status;
    std::vector<std::string> events;
    int code;
};

Outcome parse(std::string_view doc, std::size_t piece, std::size_t stop_after) {
    Recorder r;
    r.stop_after = stop_after;
    ExpatReader reader(r, latin, {.text = true});
    r.reader = &reader;
    auto status = ExpatReader::Status::More;
    std::size_t at = 0;
    do {
        std::size_t n = std::min(piece, doc.size() - at);
        status = reader.feed(doc.data() + at, n, at + n == doc.size());
        at += n;
    } while (status == ExpatReader::Status::More && at < doc.size());
    r.flush();
    if (status == ExpatReader::Status::Failed && reader.failure().message.empty()) fail("a failure without a message");
    // A reader that has ended stays ended.
    if (status != ExpatReader::Status::More && reader.feed("<a/>", 4, true) != status) fail("an ended reader reads on");
    return {status, std::move(r.events), reader.failure().code};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    std::size_t piece = 1 + data[0] % 64;
    std::size_t stretch = data[1];  // the byte at this offset repeats, when it is within the document
    std::size_t stop_after = data[2] % 8;
    std::string doc(reinterpret_cast<const char*>(data + 3), size - 3);
    if (stretch < doc.size() && (data[0] & 0x80)) {
        doc.insert(stretch, kalvos::xml::FeedPacer::kLongToken + 1000, doc[stretch]);
        piece *= 4096;
    }
    Outcome whole = parse(doc, doc.size() + 1, SIZE_MAX);
    Outcome split = parse(doc, piece, SIZE_MAX);
    if ((whole.status == ExpatReader::Status::Failed) != (split.status == ExpatReader::Status::Failed))
        fail("the pieces change whether the document is well-formed");
    if (whole.status != ExpatReader::Status::Failed && whole.events != split.events)
        fail("the pieces change the events");
    auto marks = [](const std::vector<std::string>& events, std::size_t most) {
        std::vector<std::string> out;
        for (const auto& e : events)
            if (e[0] != 'T' && out.size() < most) out.push_back(e);
        return out;
    };
    if (stop_after > 0 && whole.status != ExpatReader::Status::Failed && marks(whole.events, SIZE_MAX).size() >= stop_after) {
        Outcome stopped = parse(doc, piece, stop_after);
        if (stopped.status != ExpatReader::Status::Stopped) fail("stop() does not stop the reader");
        if (marks(stopped.events, SIZE_MAX) != marks(whole.events, stop_after)) fail("events after stop()");
    }
    return 0;
}

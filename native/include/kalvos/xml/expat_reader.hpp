// Expat, set up once for every document from outside the kit, as the standard element tree sets up
// the same expat, so that the kit reads what it reads and refuses what it refuses: namespace
// processing (names arrive as "uri}local"); the entities a document declares in its own DTD expand,
// within expat's amplification limits (a billion laughs is refused as expat refuses it); no external
// entity, DTD or parameter entity is ever read, and a reference to an entity that was not read fails
// as an undefined entity; an encoding expat does not know goes to the UnknownEncoding the reader is
// given (the kit's readers all pass kt::xml_codec_map, which asks the interpreter's codecs).
// Handlers never throw through expat: an exception they raise stops the parse and is rethrown by
// feed().
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace kalvos::xml {

// Expat's report of a malformed document: its error code, position (line from 1, column from 0) and
// the message as the standard element tree words it ("mismatched tag: line 1, column 45").
struct ParseFailure {
    int code = 0;
    unsigned long line = 0;
    unsigned long column = 0;
    std::string message;
};

class ExpatReader {
public:
    class Handler {
    public:
        virtual ~Handler() = default;
        // `attributes` is expat's array of name, value pairs, ended by a null name.
        virtual void start(const char* name, const char** attributes) = 0;
        virtual void end(const char* name) = 0;
        // Character data, in the pieces expat reports; called only when the reader was made with
        // Options::text, so a reader of attributes alone pays nothing for texts.
        virtual void text(const char* data, int length) { (void)data, (void)length; }
    };
    // Fills expat's map of a single-byte encoding that expat does not know (-1: no character); false
    // refuses the encoding (expat's "unknown encoding"). May throw: the exception is rethrown by
    // feed(), as the standard element tree raises the codec's own error. Empty: every such encoding
    // is refused (only the native fuzz targets, which have no interpreter, read without one).
    using UnknownEncoding = std::function<bool(const char* name, int (&map)[256])>;

    struct Options {
        // Overrides the document's declaration when not null, as the element tree's parser does for
        // text it is fed (its declaration says how it was once encoded, not how it is now).
        const char* encoding = nullptr;
        bool text = false;  // report character data to Handler::text
    };

    ExpatReader(Handler& handler, UnknownEncoding unknown_encoding);
    ExpatReader(Handler& handler, UnknownEncoding unknown_encoding, Options options);
    ~ExpatReader();
    ExpatReader(const ExpatReader&) = delete;
    ExpatReader& operator=(const ExpatReader&) = delete;

    enum class Status { More, Stopped, Failed };
    // Parses the next piece (`final` on the last). Stopped once a handler called stop(); Failed for a
    // malformed document (see failure()). Rethrows a handler's exception. While a long token is
    // unfinished, pieces may be held back and parsed with later ones (see feed_pacer.hpp). A call while
    // another runs (from a handler, or on a second thread) throws std::logic_error.
    Status feed(const char* data, std::size_t size, bool final);
    // Ends the parse from inside a handler: nothing after the current event is parsed.
    void stop();
    const ParseFailure& failure() const { return failure_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    ParseFailure failure_;
};

}  // namespace kalvos::xml

// Expat, set up for documents from outside the kit: namespace processing (names arrive as
// "uri}local", as the standard element tree expands them), no DTD or external entity ever loaded,
// entity declarations refused (or, where asked, internal ones expanded), expat's amplification
// limits left on. Handlers never throw through expat: an exception they raise stops the parse and is
// rethrown by feed().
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
    // refuses the encoding. May throw (the exception is rethrown by feed()).
    using UnknownEncoding = std::function<bool(const char* name, int (&map)[256])>;

    struct Options {
        const char* encoding = nullptr;  // overrides the document's declaration when not null
        bool text = false;               // report character data to Handler::text
        // Entities the document declares in its own DTD expand, within expat's amplification limits,
        // as the standard element tree expands them; a reference to an external one fails as an
        // undefined entity, and nothing is ever read for it.
        bool internal_entities = false;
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

#include "kalvos/xml/expat_reader.hpp"

#include "kalvos/xml/feed_pacer.hpp"

#include <expat.h>

#include <atomic>
#include <stdexcept>

namespace kalvos::xml {

struct ExpatReader::Impl {
    XML_Parser parser = nullptr;
    Handler* handler = nullptr;
    UnknownEncoding unknown_encoding;
    std::exception_ptr error;     // raised by a handler
    bool stopped = false;         // by stop()
    std::string skipped_entity;   // a reference to an entity the document does not declare
    unsigned long entity_line = 0, entity_column = 0;  // where that reference stands
    bool failed = false;
    FeedPacer pacer;
    // Set while feed() runs: expat is not reentrant, and a handler or a second thread could call again.
    std::atomic<bool> busy{false};

    void abort() {
        XML_StopParser(parser, XML_FALSE);
    }
    template <class F>
    void guarded(F&& f) {
        if (error || stopped || !skipped_entity.empty()) return;
        try {
            f();
        } catch (...) {
            error = std::current_exception();
            abort();
        }
    }

    static void on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
        auto* self = static_cast<Impl*>(data);
        self->guarded([&] { self->handler->start(name, attributes); });
    }
    static void on_end(void* data, const XML_Char* name) {
        auto* self = static_cast<Impl*>(data);
        self->guarded([&] { self->handler->end(name); });
    }
    static void on_text(void* data, const XML_Char* s, int length) {
        auto* self = static_cast<Impl*>(data);
        self->guarded([&] { self->handler->text(s, length); });
    }
    // An entity that was never read (one of an external DTD) is an error, as the element tree has it.
    static void on_skipped_entity(void* data, const XML_Char* name, int is_parameter_entity) {
        auto* self = static_cast<Impl*>(data);
        if (is_parameter_entity) return;
        self->undefined_entity(std::string("&") + name + ";");
    }
    // A reference expat leaves unexpanded (one to an external entity) arrives here as its text;
    // character data never does, as a character handler is always set.
    static void on_default(void* data, const XML_Char* s, int length) {
        if (length > 1 && s[0] == '&' && s[length - 1] == ';')
            static_cast<Impl*>(data)->undefined_entity(std::string(s, static_cast<std::size_t>(length)));
    }
    static void on_no_text(void*, const XML_Char*, int) {}
    void undefined_entity(std::string reference) {
        if (!skipped_entity.empty()) return;
        // The position of the reference itself, as the element tree gives it; once expat has
        // stopped it stands after it.
        entity_line = XML_GetCurrentLineNumber(parser);
        entity_column = XML_GetCurrentColumnNumber(parser);
        try {
            skipped_entity = std::move(reference);
        } catch (...) {
            error = std::current_exception();
        }
        abort();
    }
    static int on_unknown_encoding(void* data, const XML_Char* name, XML_Encoding* info) {
        auto* self = static_cast<Impl*>(data);
        info->data = nullptr;
        info->convert = nullptr;
        info->release = nullptr;
        if (!self->unknown_encoding) return XML_STATUS_ERROR;
        bool ok = false;
        try {
            ok = self->unknown_encoding(name, info->map);
        } catch (...) {
            self->error = std::current_exception();
        }
        return ok ? XML_STATUS_OK : XML_STATUS_ERROR;
    }
};

ExpatReader::ExpatReader(Handler& handler, UnknownEncoding unknown_encoding)
    : ExpatReader(handler, std::move(unknown_encoding), Options{}) {}

ExpatReader::ExpatReader(Handler& handler, UnknownEncoding unknown_encoding, Options options)
    : impl_(std::make_unique<Impl>()) {
    impl_->parser = XML_ParserCreateNS(options.encoding, '}');
    if (!impl_->parser) throw std::bad_alloc();
    impl_->handler = &handler;
    impl_->unknown_encoding = std::move(unknown_encoding);
    XML_SetUserData(impl_->parser, impl_.get());
    XML_SetElementHandler(impl_->parser, &Impl::on_start, &Impl::on_end);
    // Without a character handler, texts and predefined entities would reach the default handler.
    XML_SetCharacterDataHandler(impl_->parser, options.text ? &Impl::on_text : &Impl::on_no_text);
    // Internal entities expand (expat's own amplification limits stay on); what is left unexpanded
    // reaches the default handler.
    XML_SetDefaultHandlerExpand(impl_->parser, &Impl::on_default);
    XML_SetSkippedEntityHandler(impl_->parser, &Impl::on_skipped_entity);
    XML_SetUnknownEncodingHandler(impl_->parser, &Impl::on_unknown_encoding, impl_.get());
    // No external DTD or parameter entity is read, and no external entity handler is set.
    XML_SetParamEntityParsing(impl_->parser, XML_PARAM_ENTITY_PARSING_NEVER);
}

ExpatReader::~ExpatReader() { XML_ParserFree(impl_->parser); }

void ExpatReader::stop() {
    impl_->stopped = true;
    impl_->abort();
}

ExpatReader::Status ExpatReader::feed(const char* data, std::size_t size, bool final) {
    if (impl_->busy.exchange(true)) throw std::logic_error("the XML reader is already parsing");
    struct Release {
        std::atomic<bool>& busy;
        ~Release() { busy.store(false); }
    } release{impl_->busy};
    if (impl_->stopped) return Status::Stopped;
    if (impl_->failed) return Status::Failed;
    if (!impl_->pacer.admit(data, size, final, XML_GetCurrentByteIndex(impl_->parser))) return Status::More;
    constexpr std::size_t kMostPerCall = 1u << 30;  // XML_Parse takes an int length
    XML_Status status = XML_STATUS_OK;
    std::size_t total = size;
    do {
        std::size_t piece = size < kMostPerCall ? size : kMostPerCall;
        bool last = final && piece == size;
        status = XML_Parse(impl_->parser, data, static_cast<int>(piece), last ? XML_TRUE : XML_FALSE);
        data += piece;
        size -= piece;
    } while (status == XML_STATUS_OK && size > 0);
    impl_->pacer.parsed(total);
    if (impl_->error) std::rethrow_exception(impl_->error);
    if (impl_->stopped) return Status::Stopped;
    if (status == XML_STATUS_OK) return Status::More;
    impl_->failed = true;
    XML_Error code = XML_GetErrorCode(impl_->parser);
    std::string text;
    if (!impl_->skipped_entity.empty()) {
        code = XML_ERROR_UNDEFINED_ENTITY;
        text = "undefined entity " + impl_->skipped_entity;
    } else {
        const char* expat_text = XML_ErrorString(code);
        text = expat_text ? expat_text : "unknown error";
    }
    failure_.code = static_cast<int>(code);
    failure_.line = XML_GetCurrentLineNumber(impl_->parser);
    failure_.column = XML_GetCurrentColumnNumber(impl_->parser);
    if (!impl_->skipped_entity.empty()) {
        failure_.line = impl_->entity_line;
        failure_.column = impl_->entity_column;
    }
    failure_.message = text + ": line " + std::to_string(failure_.line) + ", column " + std::to_string(failure_.column);
    return Status::Failed;
}

}  // namespace kalvos::xml

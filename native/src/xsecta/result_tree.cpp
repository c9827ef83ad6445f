#include "kalvos/xsecta/result_tree.hpp"

#include <expat.h>

#include <cstring>
#include <new>
#include <unordered_map>

namespace kalvos::xsecta {

int32_t Tree::tag_id(std::string_view name) const {
    auto it = tag_index.find(name);
    return it == tag_index.end() ? -1 : it->second;
}

int32_t Tree::first_child(int32_t node, int32_t tag) const {
    if (tag < 0) return -1;
    for (int32_t c = nodes[node].first_child; c >= 0; c = nodes[c].next_sibling)
        if (nodes[c].tag == tag) return c;
    return -1;
}

std::string Tree::full_text(int32_t node) const {
    std::string out = nodes[node].text;
    for (int32_t c = nodes[node].first_child; c >= 0; c = nodes[c].next_sibling) {
        out += full_text(c);
        out += nodes[c].tail;
    }
    return out;
}

struct ResultScanner::Impl {
    XML_Parser parser = nullptr;
    ResultScanner* owner = nullptr;
    bool sections = true;
    bool broken = false;        // out of memory in a handler
    bool entity_declared = false;
    std::string skipped_entity;
    std::shared_ptr<Tree> tree;  // the tree being built
    std::vector<int32_t> open;   // open elements of `tree`
    std::string name;
    UnknownEncoding unknown_encoding;

    void abort() { XML_StopParser(parser, XML_FALSE); }

    std::string_view expanded(const XML_Char* raw) {
        if (!std::strchr(raw, '}')) return raw;
        name.assign("{");
        name.append(raw);
        return name;
    }

    int32_t intern(std::string_view tag) {
        auto it = tree->tag_index.find(tag);
        if (it != tree->tag_index.end()) return it->second;
        auto id = static_cast<int32_t>(tree->tags.size());
        tree->tags.emplace_back(tag);
        tree->tag_index.emplace(std::string(tag), id);
        return id;
    }

    void start(const XML_Char* raw) {
        std::string_view tag = expanded(raw);
        if (!tree) {
            if (sections && tag != "SectionConcreteCheckResult") return;
            tree = std::make_shared<Tree>();
            tree->nodes.reserve(1024);
        }
        Tree::Node node;
        node.tag = intern(tag);
        auto index = static_cast<int32_t>(tree->nodes.size());
        if (!open.empty()) {
            Tree::Node& parent = tree->nodes[open.back()];
            if (parent.last_child >= 0) tree->nodes[parent.last_child].next_sibling = index;
            else parent.first_child = index;
            parent.last_child = index;
        }
        tree->nodes.push_back(std::move(node));
        open.push_back(index);
    }

    void end() {
        if (!tree) return;
        open.pop_back();
        if (open.empty()) {
            owner->ready_.push_back(std::move(tree));
            tree.reset();
        }
    }

    void data(const XML_Char* s, int len) {
        if (!tree || open.empty()) return;
        Tree::Node& current = tree->nodes[open.back()];
        if (current.last_child >= 0) {
            Tree::Node& child = tree->nodes[current.last_child];
            child.tail.append(s, static_cast<size_t>(len));
            child.has_tail = true;
        } else {
            current.text.append(s, static_cast<size_t>(len));
            current.has_text = true;
        }
    }

    template <class F>
    void guarded(F&& f) {
        if (broken || entity_declared || !skipped_entity.empty()) return;
        try {
            f();
        } catch (...) {
            broken = true;
            abort();
        }
    }

    static void on_start(void* d, const XML_Char* name, const XML_Char**) {
        auto* self = static_cast<Impl*>(d);
        self->guarded([&] { self->start(name); });
    }
    static void on_end(void* d, const XML_Char*) {
        auto* self = static_cast<Impl*>(d);
        self->guarded([&] { self->end(); });
    }
    static void on_data(void* d, const XML_Char* s, int len) {
        auto* self = static_cast<Impl*>(d);
        self->guarded([&] { self->data(s, len); });
    }
    // Entity declarations are refused outright: expanding them is how documents blow up.
    static void on_entity_decl(void* d, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                               const XML_Char*, const XML_Char*) {
        auto* self = static_cast<Impl*>(d);
        if (self->entity_declared) return;
        self->entity_declared = true;
        self->abort();
    }
    static int on_unknown_encoding(void* d, const XML_Char* name, XML_Encoding* info) {
        auto* self = static_cast<Impl*>(d);
        info->data = nullptr;
        info->convert = nullptr;
        info->release = nullptr;
        if (!self->unknown_encoding) return XML_STATUS_ERROR;
        return self->unknown_encoding(name, info->map) ? XML_STATUS_OK : XML_STATUS_ERROR;
    }
    static void on_skipped_entity(void* d, const XML_Char* name, int is_parameter_entity) {
        auto* self = static_cast<Impl*>(d);
        if (is_parameter_entity || !self->skipped_entity.empty()) return;
        self->skipped_entity = std::string("&") + name + ";";
        self->abort();
    }
};

ResultScanner::ResultScanner(bool sections, const char* encoding, UnknownEncoding unknown_encoding)
    : impl_(std::make_unique<Impl>()) {
    impl_->parser = XML_ParserCreateNS(encoding, '}');
    if (!impl_->parser) throw std::bad_alloc();
    impl_->owner = this;
    impl_->sections = sections;
    impl_->unknown_encoding = std::move(unknown_encoding);
    XML_SetUnknownEncodingHandler(impl_->parser, &Impl::on_unknown_encoding, impl_.get());
    XML_SetUserData(impl_->parser, impl_.get());
    XML_SetElementHandler(impl_->parser, &Impl::on_start, &Impl::on_end);
    XML_SetCharacterDataHandler(impl_->parser, &Impl::on_data);
    XML_SetEntityDeclHandler(impl_->parser, &Impl::on_entity_decl);
    XML_SetSkippedEntityHandler(impl_->parser, &Impl::on_skipped_entity);
    // No external DTD or parameter entity is read, and no external entity handler is set.
    XML_SetParamEntityParsing(impl_->parser, XML_PARAM_ENTITY_PARSING_NEVER);
}

ResultScanner::~ResultScanner() { XML_ParserFree(impl_->parser); }

bool ResultScanner::feed(const char* data, std::size_t size, bool final) {
    constexpr std::size_t kMostPerCall = 1u << 30;  // XML_Parse takes an int length
    XML_Status status = XML_STATUS_OK;
    do {
        std::size_t piece = size < kMostPerCall ? size : kMostPerCall;
        bool last = final && piece == size;
        status = XML_Parse(impl_->parser, data, static_cast<int>(piece), last ? XML_TRUE : XML_FALSE);
        data += piece;
        size -= piece;
    } while (status == XML_STATUS_OK && size > 0);
    if (impl_->broken) throw std::bad_alloc();
    if (status == XML_STATUS_OK) return true;
    XML_Error code = XML_GetErrorCode(impl_->parser);
    std::string text;
    if (impl_->entity_declared) {
        text = "entity declarations are not accepted";
    } else if (!impl_->skipped_entity.empty()) {
        code = XML_ERROR_UNDEFINED_ENTITY;
        text = "undefined entity " + impl_->skipped_entity;
    } else {
        const char* expat_text = XML_ErrorString(code);
        text = expat_text ? expat_text : "unknown error";
    }
    failure_.code = static_cast<int>(code);
    failure_.line = XML_GetCurrentLineNumber(impl_->parser);
    failure_.column = XML_GetCurrentColumnNumber(impl_->parser);
    failure_.message = text + ": line " + std::to_string(failure_.line) + ", column " + std::to_string(failure_.column);
    return false;
}

}  // namespace kalvos::xsecta

#include "kalvos/analyses/dynamo_result.hpp"

#include <cstring>

namespace kalvos::analyses {

namespace {

// Names arrive namespace-expanded ("uri}local"), so a namespaced Node or output0 never equals these.
bool is(const char* name, const char* tag) { return std::strcmp(name, tag) == 0; }

const char* attribute(const char** attributes, const char* name) {
    for (const char** a = attributes; *a; a += 2)
        if (is(a[0], name)) return a[1];
    return nullptr;
}

}  // namespace

NodeResultScan::NodeResultScan(Matcher matches, xml::ExpatReader::UnknownEncoding unknown_encoding)
    : matches_(std::move(matches)), reader_(*this, std::move(unknown_encoding)) {}

void NodeResultScan::start(const char* name, const char** attributes) {
    if (is(name, "output0") && !open_.empty()) {
        Open& parent = open_.back();
        if (parent.node && parent.output == Output::None) {
            const char* value = attribute(attributes, "value");
            parent.output = value ? Output::Value : Output::NoValue;
            if (value) parent.value = value;
        }
    }
    Open element;
    element.node = is(name, "Node");
    if (element.node) {
        if (const char* guid = attribute(attributes, "guid")) {
            element.has_guid = true;
            for (const char* c = guid; *c; ++c)
                if (*c != '-') element.guid.push_back(*c);
        }
    }
    open_.push_back(std::move(element));
}

void NodeResultScan::end(const char*) {
    Open& element = open_.back();
    if (element.node) {
        if (!element.has_guid) return finish(Outcome::NodeWithoutId);
        if (matches_(element.guid)) {
            if (element.output == Output::None) return finish(Outcome::NoOutput);
            if (element.output == Output::NoValue) return finish(Outcome::NotFound);
            value_ = std::move(element.value);
            return finish(Outcome::Found);
        }
    }
    open_.pop_back();
    // The root is emptied after every element that ends: its attributes and children are gone.
    if (!open_.empty()) {
        Open& root = open_.front();
        root.has_guid = false;
        root.guid.clear();
        root.output = Output::None;
        root.value.clear();
    }
}

void NodeResultScan::finish(Outcome outcome) {
    outcome_ = outcome;
    reader_.stop();
}

NodeResultScan::Outcome NodeResultScan::feed(const char* data, std::size_t size, bool final) {
    if (outcome_ != Outcome::Pending) return outcome_;
    auto status = reader_.feed(data, size, final);
    if (outcome_ != Outcome::Pending) return outcome_;
    if (status == xml::ExpatReader::Status::Failed) return outcome_ = Outcome::Malformed;
    if (final) return outcome_ = Outcome::NotFound;
    return Outcome::Pending;
}

}  // namespace kalvos::analyses

#include "xml_scan.hpp"

#include "kalvos/forsa/namespace.hpp"
#include "kalvos/interruption.hpp"
#include "kalvos/xml/expat_reader.hpp"
#include "kt/app_text.hpp"
#include "kt/xml.hpp"

#include <cstring>
#include <optional>
#include <vector>

namespace kalvos::forsa {

namespace {

constexpr Py_ssize_t kChunk = 65536;
constexpr char kSeparator = '}';  // expat writes "uri}local"; the tag is "{" in front of that

// The error of the element tree the module binds as ET, which app code may have rebound.
[[noreturn]] void raise_parse_error(const xml::ParseFailure& f) {
    kt::raise_xml_parse_error(kt::get<"ParseError">(module_globals().get("ET")), f);
}

std::string_view chunk_view(py::handle chunk) {
    if (!PyBytes_Check(chunk.ptr()))
        kt::raise_type_error("the stream must be binary: read() gave " + kt::type_name(chunk) + ", not bytes");
    if (PyBytes_GET_SIZE(chunk.ptr()) > (1 << 30)) kt::raise_value_error("read() gave more than was asked for");
    return {PyBytes_AS_STRING(chunk.ptr()), static_cast<size_t>(PyBytes_GET_SIZE(chunk.ptr()))};
}

// Reads `stream` chunk by chunk into `reader` until parsing ends; `release` when the handlers need
// no Python, so the parse itself runs without the GIL. A stream of the interpreter's own (BytesIO)
// runs no Python code that would let a signal handler run, so the loop asks between chunks.
xml::ExpatReader::Status pump(py::handle stream, xml::ExpatReader& reader, bool release) {
    py::object read = kt::get<"read">(stream);
    interruption::Pacer pace;
    for (;;) {
        pace();
        py::object chunk = read(kChunk);
        std::string_view data = chunk_view(chunk);
        xml::ExpatReader::Status status;
        if (release) {
            kt::ReleasedGil nogil;
            status = reader.feed(data.data(), data.size(), data.empty());
        } else {
            status = reader.feed(data.data(), data.size(), data.empty());
        }
        if (status != xml::ExpatReader::Status::More || data.empty()) return status;
    }
}

// ---- the def-name finder ------------------------------------------------------------------------

struct DefFinder final : xml::ExpatReader::Handler {
    std::string def_tag;
    std::vector<std::optional<std::string>> open;  // the uri of each def element still open
    bool found = false;
    std::optional<std::string> name;

    void start(const char* tag, const char** atts) override {
        if (def_tag != tag) return;
        std::optional<std::string> uri;
        for (const char** a = atts; *a; a += 2)
            if (std::strcmp(a[0], "uri") == 0) uri = a[1];
        open.push_back(std::move(uri));
    }
    void end(const char* tag) override {
        if (def_tag != tag || open.empty()) return;
        found = true;
        name = std::move(open.back());
        open.pop_back();
    }
};

// ---- the table scan -----------------------------------------------------------------------------

enum : unsigned char { kWanted = 1, kParent = 2, kBuildRoot = 4, kTable = 8 };

py::str tag_of(const char* name) {
    const char* sep = std::strrchr(name, kSeparator);
    if (!sep) return py::str(name);
    return py::str(std::string("{") + name);
}

bool is_table(const char* name) {
    const char* sep = std::strrchr(name, kSeparator);
    return std::strcmp(sep ? sep + 1 : name, "table") == 0;
}

// A Python error raised by a handler ends the parse and leaves feed() as it was raised.
struct TableScan final : xml::ExpatReader::Handler {
    xml::ExpatReader* reader = nullptr;
    std::string table_name, parent;
    bool first_ended = false;  // the first element to end is set aside, never a candidate
    bool parent_found = false;
    bool done = false;
    std::vector<unsigned char> open;  // per open element
    py::object builder;               // the ET.TreeBuilder of the table being built, if any
    std::string pending;              // character data not yet handed to the builder
    py::object result;

    void flush_text() {
        if (pending.empty()) return;
        kt::get<"data">(builder)(py::str(pending));
        pending.clear();
    }

    void text(const char* data, int len) override {
        if (builder) pending.append(data, static_cast<size_t>(len));
    }

    void start(const char* name, const char** atts) override {
        unsigned char flags = 0;
        if (is_table(name)) {
            flags |= kTable;
            for (const char** a = atts; *a; a += 2) {
                if (std::strcmp(a[0], "name") != 0) continue;
                if (table_name == a[1]) flags |= kWanted;
                if (!parent.empty() && parent == a[1]) flags |= kParent;
            }
        }
        if (!builder && (flags & kWanted)) flags |= kBuildRoot;
        open.push_back(flags);
        if (!builder && !(flags & kBuildRoot)) return;
        if (flags & kBuildRoot) builder = kt::get<"TreeBuilder">(module_globals().get("ET"))();
        flush_text();
        py::dict attrib;
        for (const char** a = atts; *a; a += 2) kt::check(PyDict_SetItem(attrib.ptr(), tag_of(a[0]).ptr(), py::str(a[1]).ptr()));
        kt::get<"start">(builder)(tag_of(name), attrib);
    }

    void end(const char* name) override {
        if (open.empty()) return;
        unsigned char flags = open.back();
        open.pop_back();
        py::object element;
        if (builder) {
            flush_text();
            element = kt::get<"end">(builder)(tag_of(name));
        }
        if (!first_ended) {
            // A leaf, as it ended first: nothing inside it was built, and a builder it started ends with it.
            first_ended = true;
            if (flags & kBuildRoot) builder = py::object();
            return;
        }
        if ((flags & kWanted) && (parent.empty() || parent_found)) {
            result = element;
            done = true;
            reader->stop();
            return;
        }
        if (flags & kParent) parent_found = true;
        if (flags & kBuildRoot) {
            builder = py::object();  // not returned: dropped whole
        } else if ((flags & kTable) && element) {
            kt::get<"clear">(element)();  // examined inside the table being built: emptied, as every examined table
        }
    }
};

// A lone surrogate is kept in its surrogatepass bytes, which expat never reports for a name, so such a
// name is simply found nowhere, as comparing it with the document's names finds it nowhere.
std::string text_arg(py::handle value, const char* what) {
    if (!PyUnicode_Check(value.ptr())) kt::raise_type_error(std::string(what) + " must be str, not " + kt::type_name(value));
    return std::string(kt::Utf8Text(value).view());
}

}  // namespace

py::object find_def_name(py::handle stream) {
    DefFinder d;
    d.def_tag = std::string(kForsaNamespace) + kSeparator + "def";
    xml::ExpatReader reader(d, kt::xml_codec_map);
    if (pump(stream, reader, true) == xml::ExpatReader::Status::Failed) raise_parse_error(reader.failure());
    if (!d.found) return py::str("");
    if (!d.name) return py::none();
    return py::str(*d.name);
}

py::object find_table(py::handle stream, py::handle table_name, py::handle parent) {
    TableScan s;
    s.table_name = text_arg(table_name, "table_name");
    if (!parent.is_none()) s.parent = text_arg(parent, "parent");
    xml::ExpatReader reader(s, kt::xml_codec_map, {.text = true});
    s.reader = &reader;
    xml::ExpatReader::Status status = pump(stream, reader, false);
    if (s.done) return s.result;
    if (status == xml::ExpatReader::Status::Failed) raise_parse_error(reader.failure());
    return py::none();
}

}  // namespace kalvos::forsa

#include "xml_scan.hpp"

#include "kalvos/forsa/namespace.hpp"
#include "kalvos/xml/feed_pacer.hpp"

#include <expat.h>

#include <cstring>
#include <optional>
#include <vector>

namespace kalvos::forsa {

namespace {

constexpr Py_ssize_t kChunk = 65536;
constexpr char kSeparator = '}';  // expat writes "uri}local"; the tag is "{" in front of that

struct Failure {
    long code = 0;
    unsigned long line = 0, column = 0;
    std::string message;
};

// One expat parser set up for untrusted documents.
class Parser {
public:
    explicit Parser(void* user) : p_(XML_ParserCreateNS(nullptr, kSeparator)) {
        if (!p_) throw std::bad_alloc();
        XML_SetUserData(p_, user);
        XML_SetParamEntityParsing(p_, XML_PARAM_ENTITY_PARSING_NEVER);
        // External entities are never read; a reference to one reaches the default handler unexpanded
        // and fails as the standard reader fails. Internal ones expand, within expat's limits.
        XML_SetDefaultHandlerExpand(p_, &Parser::on_default);
    }
    ~Parser() { XML_ParserFree(p_); }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    XML_Parser get() const { return p_; }
    std::optional<Failure>& failure() { return failure_; }

    void stop() { XML_StopParser(p_, XML_FALSE); }
    void fail(long code, std::string message) {
        if (failure_) return;
        failure_ = Failure{code, XML_GetCurrentLineNumber(p_), static_cast<unsigned long>(XML_GetCurrentColumnNumber(p_)),
                           std::move(message)};
        stop();
    }

    // Parses one chunk; false once parsing ended (stopped, failed or finished).
    bool feed(const char* data, std::size_t size, bool last) {
        if (!pacer_.admit(data, size, last, XML_GetCurrentByteIndex(p_))) return true;
        constexpr std::size_t kMostPerCall = 1u << 30;  // XML_Parse takes an int length
        XML_Status status = XML_STATUS_OK;
        std::size_t left = size;
        do {
            std::size_t piece = left < kMostPerCall ? left : kMostPerCall;
            status = XML_Parse(p_, data, static_cast<int>(piece), last && piece == left ? 1 : 0);
            data += piece;
            left -= piece;
        } while (status == XML_STATUS_OK && left > 0);
        pacer_.parsed(size);
        if (status == XML_STATUS_ERROR) {
            if (XML_GetErrorCode(p_) != XML_ERROR_ABORTED && !failure_) {
                XML_Error code = XML_GetErrorCode(p_);
                failure_ = Failure{code, XML_GetCurrentLineNumber(p_),
                                   static_cast<unsigned long>(XML_GetCurrentColumnNumber(p_)), XML_ErrorString(code)};
            }
            return false;
        }
        return !last;
    }

private:
    static void XMLCALL on_default(void* user, const XML_Char* s, int len);
    XML_Parser p_;
    std::optional<Failure> failure_;
    xml::FeedPacer pacer_;
};

struct Base {
    Parser* parser = nullptr;
    bool done = false;
};

void XMLCALL Parser::on_default(void* user, const XML_Char* s, int len) {
    if (len > 1 && s[0] == '&' && s[len - 1] == ';') {
        Parser* p = static_cast<Base*>(user)->parser;
        try {
            p->fail(XML_ERROR_UNDEFINED_ENTITY, "undefined entity " + std::string(s, static_cast<size_t>(len)));
        } catch (const std::exception&) {
            p->stop();
        }
    }
}

[[noreturn]] void raise_parse_error(const Failure& f) {
    py::object et = own_globals().get("ET");
    std::string text = f.message + ": line " + std::to_string(f.line) + ", column " + std::to_string(f.column);
    py::object error = kt::get<"ParseError">(et)(text);
    kt::set(error, "code", py::int_(f.code));
    kt::set(error, "position", py::make_tuple(f.line, f.column));
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

std::string_view chunk_view(py::handle chunk) {
    if (!PyBytes_Check(chunk.ptr()))
        kt::raise_type_error("the stream must be binary: read() gave " + kt::type_name(chunk) + ", not bytes");
    if (PyBytes_GET_SIZE(chunk.ptr()) > (1 << 30)) kt::raise_value_error("read() gave more than was asked for");
    return {PyBytes_AS_STRING(chunk.ptr()), static_cast<size_t>(PyBytes_GET_SIZE(chunk.ptr()))};
}

// Reads `stream` chunk by chunk into `parser` until parsing ends; `release` when the handlers need
// no Python, so the parse itself runs without the GIL.
void pump(py::handle stream, Parser& parser, Base& state, bool release) {
    py::object read = kt::get<"read">(stream);
    for (;;) {
        py::object chunk = read(kChunk);
        std::string_view data = chunk_view(chunk);
        bool more;
        if (release) {
            kt::ReleasedGil nogil;
            more = parser.feed(data.data(), data.size(), data.empty());
        } else {
            more = parser.feed(data.data(), data.size(), data.empty());
        }
        if (!more || state.done) break;
    }
}

// ---- the def-name finder ------------------------------------------------------------------------

struct DefFinder : Base {
    std::string def_tag;
    std::vector<std::optional<std::string>> open;  // the uri of each def element still open
    bool found = false;
    std::optional<std::string> name;
};

void XMLCALL def_start(void* user, const XML_Char* name, const XML_Char** atts) {
    auto* d = static_cast<DefFinder*>(user);
    if (d->def_tag != name) return;
    try {
        std::optional<std::string> uri;
        for (const XML_Char** a = atts; *a; a += 2)
            if (std::strcmp(a[0], "uri") == 0) uri = a[1];
        d->open.push_back(std::move(uri));
    } catch (const std::exception& e) {
        d->parser->fail(XML_ERROR_NO_MEMORY, e.what());
    }
}

void XMLCALL def_end(void* user, const XML_Char* name) {
    auto* d = static_cast<DefFinder*>(user);
    if (d->def_tag != name || d->open.empty()) return;
    d->found = true;
    d->name = std::move(d->open.back());
    d->open.pop_back();
}

// ---- the table scan -----------------------------------------------------------------------------

enum : unsigned char { kWanted = 1, kParent = 2, kBuildRoot = 4 };

struct TableScan : Base {
    std::string table_name, parent;
    bool parent_found = false;
    std::vector<unsigned char> open;  // per open element
    py::object builder;               // the ET.TreeBuilder of the table being built, if any
    std::string text;                 // character data not yet handed to the builder
    py::object result;
    std::optional<py::error_already_set> error;
};

py::str tag_of(const XML_Char* name) {
    const char* sep = std::strrchr(name, kSeparator);
    if (!sep) return py::str(name);
    return py::str(std::string("{") + name);
}

bool is_table(const XML_Char* name) {
    const char* sep = std::strrchr(name, kSeparator);
    return std::strcmp(sep ? sep + 1 : name, "table") == 0;
}

void flush_text(TableScan& s) {
    if (s.text.empty()) return;
    kt::get<"data">(s.builder)(py::str(s.text));
    s.text.clear();
}

// A Python error inside a handler ends the parse and is raised once expat has returned.
template <class F>
void guarded(TableScan& s, F&& f) {
    if (s.error) return;
    try {
        f();
    } catch (py::error_already_set& e) {
        s.error.emplace(std::move(e));
        s.parser->stop();
    } catch (const std::exception& e) {  // nothing may unwind through expat's C frames
        PyErr_SetString(PyExc_RuntimeError, e.what());
        s.error.emplace();
        s.parser->stop();
    }
}

void XMLCALL table_text(void* user, const XML_Char* data, int len) {
    auto* s = static_cast<TableScan*>(user);
    if (s->builder) guarded(*s, [&] { s->text.append(data, static_cast<size_t>(len)); });
}

void XMLCALL table_start(void* user, const XML_Char* name, const XML_Char** atts) {
    auto* s = static_cast<TableScan*>(user);
    unsigned char flags = 0;
    if (is_table(name)) {
        for (const XML_Char** a = atts; *a; a += 2) {
            if (std::strcmp(a[0], "name") != 0) continue;
            if (s->table_name == a[1]) flags |= kWanted;
            if (!s->parent.empty() && s->parent == a[1]) flags |= kParent;
        }
    }
    if (!s->builder && (flags & kWanted)) flags |= kBuildRoot;
    s->open.push_back(flags);
    if (!s->builder && !(flags & kBuildRoot)) return;
    guarded(*s, [&] {
        if (flags & kBuildRoot) s->builder = kt::get<"TreeBuilder">(own_globals().get("ET"))();
        flush_text(*s);
        py::dict attrib;
        for (const XML_Char** a = atts; *a; a += 2) kt::check(PyDict_SetItem(attrib.ptr(), tag_of(a[0]).ptr(), py::str(a[1]).ptr()));
        kt::get<"start">(s->builder)(tag_of(name), attrib);
    });
}

void XMLCALL table_end(void* user, const XML_Char* name) {
    auto* s = static_cast<TableScan*>(user);
    if (s->open.empty()) return;
    unsigned char flags = s->open.back();
    s->open.pop_back();
    py::object element;
    if (s->builder) {
        guarded(*s, [&] {
            flush_text(*s);
            element = kt::get<"end">(s->builder)(tag_of(name));
        });
        if (s->error) return;
    }
    if ((flags & kWanted) && (s->parent.empty() || s->parent_found)) {
        s->result = element;
        s->done = true;
        s->parser->stop();
        return;
    }
    if (flags & kParent) s->parent_found = true;
    if (flags & kBuildRoot) s->builder = py::object();  // not returned: dropped whole
}

std::string text_arg(py::handle value, const char* what) {
    if (!PyUnicode_Check(value.ptr())) kt::raise_type_error(std::string(what) + " must be str, not " + kt::type_name(value));
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
    if (!data) throw py::error_already_set();
    return {data, static_cast<size_t>(size)};
}

}  // namespace

py::object find_def_name(py::handle stream) {
    DefFinder d;
    d.def_tag = std::string(kForsaNamespace) + kSeparator + "def";
    Parser parser(&d);
    d.parser = &parser;
    XML_SetElementHandler(parser.get(), def_start, def_end);
    // Text must not reach the default handler: a predefined entity there looks like an unknown one.
    XML_SetCharacterDataHandler(parser.get(), [](void*, const XML_Char*, int) {});
    pump(stream, parser, d, true);
    if (parser.failure()) raise_parse_error(*parser.failure());
    if (!d.found) return py::str("");
    if (!d.name) return py::none();
    return py::str(*d.name);
}

py::object find_table(py::handle stream, py::handle table_name, py::handle parent) {
    TableScan s;
    s.table_name = text_arg(table_name, "table_name");
    if (!parent.is_none()) s.parent = text_arg(parent, "parent");
    Parser parser(&s);
    s.parser = &parser;
    XML_SetElementHandler(parser.get(), table_start, table_end);
    XML_SetCharacterDataHandler(parser.get(), table_text);
    pump(stream, parser, s, false);
    if (s.error) throw std::move(*s.error);
    if (s.done) return s.result;
    if (parser.failure()) raise_parse_error(*parser.failure());
    return py::none();
}

}  // namespace kalvos::forsa

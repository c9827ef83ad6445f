// The result document's parsers: the streaming walk one section tree at a time, the section results
// with their readers, and the whole-document parser.
#include "results.hpp"

#include "kalvos/interruption.hpp"
#include "kt/app_text.hpp"
#include "kt/buffer.hpp"
#include "kt/collected.hpp"
#include "kt/text.hpp"
#include "kt/xml.hpp"

#include <pybind11/stl.h>

#include <optional>

namespace kalvos::xsecta {

namespace {

constexpr Py_ssize_t kReadSize = 256 * 1024;

const char* const kReaders[][2] = {{"capacity", "Capacity"},       {"shear", "Shear"},
                                   {"torsion", "Torsion"},         {"interaction", "Interaction"},
                                   {"crack_width", "CrackWidth"},  {"detailing", "Detailing"},
                                   {"stress_limitation", "StressLimitation"}, {"fatigue", "Fatigue"}};

KT_NAMESPACE(etree_module, "xml.etree.ElementTree")

// A str of the native tree's text, which keeps an app's lone surrogates in the toolkit's UTF-8 form.
py::str tree_str(std::string_view s) { return py::reinterpret_steal<py::str>(kt::str_from_utf8(s).release()); }

// One element of an xml.etree tree (or anything read the same way) added to a native tree under
// `parent`, after its latest child `last_child`; returns its children, to be added after it.
py::object copy_node(py::handle e, Tree& tree, int32_t parent, int32_t& last_child) {
    py::object tag = kt::get<"tag">(e);
    // An app's tree may hold any text, lone surrogates too: they are kept in the toolkit's UTF-8 form.
    auto utf8 = [](py::handle v) { return std::string(kt::Utf8Text(kt::str(v)).view()); };
    std::string name = utf8(tag);
    py::object text = kt::get<"text">(e), tail = kt::get<"tail">(e);
    std::string text_bytes, tail_bytes;
    if (!text.is_none()) text_bytes = utf8(text);
    if (!tail.is_none()) tail_bytes = utf8(tail);
    py::object children = kt::steal(PySequence_List(e.ptr()));
    int32_t index = tree.add(tree.intern(name), parent, last_child);
    if (!text.is_none()) tree.add_text(index, false, text_bytes.data(), text_bytes.size());
    if (!tail.is_none()) tree.add_text(index, true, tail_bytes.data(), tail_bytes.size());
    return children;
}

// The element and all inside it, in document order. The open elements are kept on the heap; the
// depth stays bounded, since an element can hold itself.
void copy_element(py::handle e, Tree& tree) {
    constexpr size_t kDeepest = 10000;
    struct Open {
        py::object children;  // a list of our own, so app code cannot change it under the walk
        Py_ssize_t next = 0;
        int32_t index;
        int32_t last_child = -1;
    };
    std::vector<Open> open;
    int32_t none = -1;
    open.push_back({copy_node(e, tree, -1, none), 0, 0});
    while (!open.empty()) {
        Open& top = open.back();
        if (top.next == PyList_GET_SIZE(top.children.ptr())) {
            open.pop_back();
            continue;
        }
        py::object child = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(top.children.ptr(), top.next++));
        if (open.size() > kDeepest) kt::raise_value_error("the element is nested too deeply");
        py::object children = copy_node(child, tree, top.index, top.last_child);
        int32_t index = top.last_child;  // the new node; read before the push moves `open`
        open.push_back({std::move(children), 0, index});
    }
}

// The raw form: {tag: [child forms]} or {tag: text}. Built going down, each list filled as its
// children come, so the depth costs heap rather than stack; one key object per tag, as the element
// tree shares its tags.
py::object raw_form(const Tree& t, int32_t root) {
    struct Open {
        py::list forms;
        int32_t next;
    };
    std::vector<Open> open;
    std::vector<py::object> keys(t.tags.size());
    std::string scratch;
    auto form = [&](int32_t node) -> py::object {
        py::dict d;
        py::object& key = keys[static_cast<size_t>(t.nodes[node].tag)];
        if (!key) key = tree_str(t.tags[t.nodes[node].tag]);
        if (t.has_children(node)) {
            py::list children;
            kt::check(PyDict_SetItem(d.ptr(), key.ptr(), children.ptr()));
            open.push_back({std::move(children), t.nodes[node].first_child});
        } else {
            py::object text = t.has_text(node) ? py::object(tree_str(t.text(node, scratch))) : py::object(py::none());
            kt::check(PyDict_SetItem(d.ptr(), key.ptr(), text.ptr()));
        }
        return d;
    };
    py::object out = form(root);
    while (!open.empty()) {
        int32_t c = open.back().next;
        if (c < 0) {
            open.pop_back();
            continue;
        }
        open.back().next = t.nodes[c].next_sibling;
        py::list forms = open.back().forms;  // `open` may grow under the reference
        kt::check(PyList_Append(forms.ptr(), form(c).ptr()));
    }
    return out;
}

// A streaming walk: expat fed from the stream into one reused buffer; one section tree at a time.
// A step feeds expat with the GIL released and calls app code (the stream, the section class), so
// a second step, from another thread or from that code, is refused as a running generator refuses it.
class SectionWalk {
public:
    explicit SectionWalk(py::object parser) : parser_(std::move(parser)) {}

    // The parser and its stream may hold the walk (an app keeps it on the parser): a cycle.
    int traverse(visitproc visit, void* arg) const {
        for (const py::object* held : {&parser_, &file_, &readinto_, &buffer_}) Py_VISIT(held->ptr());
        return 0;
    }
    void clear() {
        done_ = true;  // a walk whose objects went ends, as a closed generator does
        for (py::object* held : {&parser_, &file_, &readinto_, &buffer_}) *held = py::object();
    }

    py::object next() {
        if (stepping_) kt::raise_value_error("generator already executing");
        stepping_ = true;
        struct Stepped {
            bool& flag;
            ~Stepped() { flag = false; }
        } stepped{stepping_};
        if (done_) throw py::stop_iteration();
        try {
            return step();
        } catch (...) {
            done_ = true;  // an error ends the walk, as it ends a generator
            throw;
        }
    }

private:
    py::object step() {
        if (!scanner_) start();
        while (scanner_->ready().empty()) {
            if (failed_) raise_parse_error(scanner_->failure());
            if (finished_) {
                done_ = true;
                kt::get<"_reset_file">(parser_)();
                throw py::stop_iteration();
            }
            pace_();  // a stream of the interpreter's own runs no Python code between reads
            read_more();
        }
        std::shared_ptr<const Tree> tree = std::move(scanner_->ready().front());
        scanner_->ready().pop_front();
        ResultElement section{tree, 0};
        py::object id = section_id(section);
        py::object cls = kt::get<"SectionResult">(defining_class("XsectaOutputFileParser"));
        return cls(id, element_object(tree, 0));
    }

    void start() {
        file_ = kt::get<"_file">(parser_);
        kt::get<"seek">(file_)(py::int_(0));
        scanner_ = std::make_unique<ResultScanner>(true, nullptr, kt::xml_codec_map);
        readinto_ = kt::get_optional(file_, "readinto");
        if (readinto_) buffer_ = kt::steal(PyByteArray_FromStringAndSize(nullptr, kReadSize));
    }

    void read_more() {
        if (readinto_) {
            py::object view = kt::steal(PyMemoryView_FromObject(buffer_.ptr()));
            py::object got;
            try {
                got = readinto_(view);
            } catch (...) {
                kt::get<"release">(view)();
                throw;
            }
            kt::get<"release">(view)();
            Py_ssize_t n = got.is_none() ? 0 : PyNumber_AsSsize_t(got.ptr(), PyExc_OverflowError);
            if (n == -1 && PyErr_Occurred()) throw py::error_already_set();
            if (n < 0 || n > PyByteArray_GET_SIZE(buffer_.ptr())) kt::raise_value_error("readinto() returned a bad count");
            if (Py_REFCNT(buffer_.ptr()) > 1) {
                // The stream kept the buffer or a view of it, and could resize or write it while
                // expat reads it without the GIL: expat gets a copy, the stream a new buffer.
                py::object own = kt::steal(PyBytes_FromStringAndSize(PyByteArray_AS_STRING(buffer_.ptr()), n));
                buffer_ = kt::steal(PyByteArray_FromStringAndSize(nullptr, kReadSize));
                feed(PyBytes_AS_STRING(own.ptr()), static_cast<size_t>(n), n == 0);
                return;
            }
            feed(PyByteArray_AS_STRING(buffer_.ptr()), static_cast<size_t>(n), n == 0);
        } else {
            py::object data = kt::get<"read">(file_)(py::int_(kReadSize));
            if (!PyBytes_Check(data.ptr())) kt::raise_type_error("read() should return bytes, not " + kt::type_name(data));
            Py_ssize_t n = PyBytes_GET_SIZE(data.ptr());
            feed(PyBytes_AS_STRING(data.ptr()), static_cast<size_t>(n), n == 0);
        }
    }

    void feed(const char* data, size_t n, bool final) {
        bool ok;
        {
            kt::ReleasedGil nogil;
            ok = scanner_->feed(data, n, final);
        }
        // Sections completed before the fault are delivered first.
        if (!ok) failed_ = true;
        if (final) finished_ = true;
    }

    py::object parser_, file_, readinto_, buffer_;
    std::unique_ptr<ResultScanner> scanner_;
    bool finished_ = false;
    bool failed_ = false;
    bool done_ = false;
    bool stepping_ = false;  // read and set with the GIL held
    interruption::Pacer pace_;
};

// An element tree element handed to a section result is converted once, when the result is made, and
// kept beside it with the element it came from; the readers use it while `_element` is that element.
py::object converted_element(py::handle element) {
    if (py::isinstance<ResultElement>(element)) return py::none();
    if (!kt::isinstance(element, kt::get<"Element">(etree_module().module()))) return py::none();
    ResultElement native = native_element(element);
    return py::make_tuple(element, element_object(std::move(native.tree), native.index));
}

ResultElement element_of(py::handle self) {
    py::object element = kt::get<"_element">(self);
    if (py::isinstance<ResultElement>(element)) return element.cast<ResultElement>();
    if (py::object pair = kt::get_optional(self, "_converted")) {
        if (PyTuple_Check(pair.ptr()) && PyTuple_GET_SIZE(pair.ptr()) == 2 &&
            PyTuple_GET_ITEM(pair.ptr(), 0) == element.ptr()) {
            py::handle native = PyTuple_GET_ITEM(pair.ptr(), 1);
            if (py::isinstance<ResultElement>(native)) return native.cast<ResultElement>();
        }
    }
    return native_element(element);
}

void declare_section_result(kt::ClassBuilder& outer) {
    kt::ClassBuilder b(kModule, "XsectaOutputFileParser.SectionResult");
    b.doc("One check section of the result document: its id and its element.")
        .method("__init__", {kt::arg("self"), kt::arg("id_").ann("int"), kt::arg("element").ann("Any")},
                [](py::handle self, py::handle id, py::handle element) {
                    kt::set(self, "_id", id);
                    kt::set(self, "_element", element);
                    kt::set(self, "_converted", converted_element(element));
                },
                {"None"})
        .property("id_", [](py::handle self) { return kt::get<"_id">(self); }, nullptr, {"int"})
        .method("_iter_extreme_results", {kt::arg("self")},
                [](py::handle self) {
                    ResultElement section = element_of(self);
                    py::list extremes;
                    const Tree& t = *section.tree;
                    int32_t holder = t.first_child(section.index, t.tag_id("ExtremeResults"));
                    if (holder >= 0)
                        for (int32_t c = t.nodes[holder].first_child; c >= 0; c = t.nodes[c].next_sibling)
                            extremes.append(element_object(section.tree, c));
                    return kt::steal(PyObject_GetIter(extremes.ptr()));
                },
                {"Iterator[Any]"});
    for (const auto& reader : kReaders) {
        const std::string check = reader[1];
        b.method(reader[0], {kt::arg("self")},
                 [check](py::handle self) { return read_check(element_of(self), check); }, {"List[Optional[dict]]"});
    }
    b.method("extremes", {kt::arg("self")},
             [](py::handle self) {
                 std::vector<py::object> lists;
                 for (const auto& reader : kReaders) lists.push_back(kt::get(self, reader[0])());
                 Py_ssize_t n = PY_SSIZE_T_MAX;
                 for (auto& l : lists) n = std::min(n, kt::len(l));
                 py::list out;
                 for (Py_ssize_t i = 0; i < n; ++i) {
                     py::dict d;
                     for (size_t k = 0; k < lists.size(); ++k)
                         kt::put(d, kReaders[k][0], kt::steal(PySequence_GetItem(lists[k].ptr(), i)));
                     out.append(d);
                 }
                 return out;
             },
             {"List[dict]", "The eight checks of every extreme of the section, one dictionary per extreme."});
    outer.attr("SectionResult", b.build_plain());
}

void declare_streaming_parser(py::module_& m) {
    kt::ClassBuilder b(kModule, "XsectaOutputFileParser");
    b.doc("Reads the check program's result document one check section at a time, in bounded memory.");
    declare_section_result(b);
    b.method("__init__", {kt::arg("self"), kt::arg("xml_file").ann("BinaryIO")},
             [](py::handle self, py::handle xml_file) {
                 kt::set(self, "_pos", kt::get<"tell">(xml_file)());
                 kt::set(self, "_file", xml_file);
             },
             {"None"})
        .method("section_results", {kt::arg("self")},
                [](py::handle self) {
                    return py::cast(SectionWalk(py::reinterpret_borrow<py::object>(self)));
                },
                {"Iterator[XsectaOutputFileParser.SectionResult]"})
        .method("section_result", {kt::arg("self"), kt::arg("id_").ann("int")},
                [](py::handle self, py::handle id) -> py::object {
                    py::object walk = kt::get<"section_results">(self)();
                    py::object it = kt::steal(PyObject_GetIter(walk.ptr()));
                    while (PyObject* raw = PyIter_Next(it.ptr())) {
                        py::object section = py::reinterpret_steal<py::object>(raw);
                        if (kt::rich_equals(kt::get<"id_">(section), id)) {
                            kt::get<"_reset_file">(self)();
                            return section;
                        }
                    }
                    if (PyErr_Occurred()) throw py::error_already_set();
                    kt::raise(module_globals().get("ParsingError"),
                              "section with id '" + kt::text_of(id) +
                                  "' is not available in the result file.");
                },
                {"XsectaOutputFileParser.SectionResult"})
        .method("_reset_file", {kt::arg("self")},
                [](py::handle self) { kt::get<"seek">(kt::get<"_file">(self))(kt::get<"_pos">(self)); }, {"None"});
    bind(m, "XsectaOutputFileParser", b.build_plain());
}

py::object section_elements(py::handle self) {
    ResultElement root = native_element(kt::get<"_root">(self));
    const Tree& t = *root.tree;
    py::list out;
    int32_t tag = t.tag_id("SectionConcreteCheckResult");
    for (int32_t c = t.nodes[root.index].first_child; c >= 0; c = t.nodes[c].next_sibling)
        if (tag >= 0 && t.nodes[c].tag == tag) out.append(element_object(root.tree, c));
    return out;
}

void declare_document_parser(py::module_& m) {
    kt::ClassBuilder b(kModule, "OutputFileParser");
    b.doc("Reads a result document whole; for very large result files use XsectaOutputFileParser.")
        .method("__init__", {kt::arg("self"), kt::arg("xml_file").ann("Union[BytesIO, StringIO]")},
                [](py::handle self, py::handle xml_file) {
                    py::object data = kt::get<"getvalue">(xml_file)();
                    const char* encoding = nullptr;
                    const char* bytes = nullptr;
                    Py_ssize_t size = 0;
                    std::optional<kt::BufferView> view;
                    if (PyUnicode_Check(data.ptr())) {
                        encoding = "UTF-8";  // text is parsed as text, whatever its declaration says
                        // ASCII text is its own UTF-8; other text is encoded into a copy of our own (the
                        // text's cached UTF-8 would stay with the caller's string).
                        if (!PyUnicode_IS_ASCII(data.ptr())) data = kt::steal(PyUnicode_AsUTF8String(data.ptr()));
                    }
                    if (PyUnicode_Check(data.ptr())) {
                        bytes = PyUnicode_AsUTF8AndSize(data.ptr(), &size);
                        if (!bytes) throw py::error_already_set();
                    } else {
                        view.emplace(data);
                        bytes = view->bytes().data();
                        size = view->size();
                    }
                    ResultScanner scanner(false, encoding, kt::xml_codec_map);
                    bool ok = true;
                    {
                        // In read-sized pieces: expat copies what one call gives it into its own buffer.
                        kt::ReleasedGil nogil;
                        const char* at = bytes;
                        size_t left = static_cast<size_t>(size);
                        interruption::Pacer pace;
                        do {
                            pace();
                            size_t piece = left < static_cast<size_t>(kReadSize) ? left : static_cast<size_t>(kReadSize);
                            ok = scanner.feed(at, piece, piece == left);
                            at += piece;
                            left -= piece;
                        } while (ok && left > 0);
                    }
                    if (!ok || scanner.ready().empty()) {
                        try {
                            raise_parse_error(scanner.failure());
                        } catch (py::error_already_set& e) {
                            py::object cause = kt::exception_object(e);
                            py::object error = module_globals().get("ParsingError");
                            kt::raise_from(error("Provided 'xml_file' is not a valid XML file."), cause);
                        }
                    }
                    kt::set(self, "_root", element_object(std::move(scanner.ready().front()), 0));
                },
                {"None"})
        .property("section_ids",
                  [](py::handle self) {
                      py::list ids;
                      for (py::handle e : section_elements(self)) ids.append(section_id(native_element(e)));
                      return ids;
                  },
                  nullptr, {"List[int]"})
        .method("raw_results", {kt::arg("self")},
                [](py::handle self) { return kt::get<"_element_to_dict">(self)(kt::get<"_root">(self)); }, {"dict"})
        .static_method("_element_to_dict", {kt::arg("e").ann("Any")},
                       [](py::handle e) {
                           ResultElement el = native_element(e);
                           return raw_form(*el.tree, el.index);
                       },
                       {"dict"})
        .method("_section_element", {kt::arg("self"), kt::arg("section_id").ann("int")},
                [](py::handle self, py::handle section_id_) -> py::object {
                    for (py::handle e : section_elements(self)) {
                        py::object id = section_id(native_element(e));
                        if (kt::rich_equals(id, section_id_))
                            return py::reinterpret_borrow<py::object>(e);
                    }
                    kt::raise(module_globals().get("ParsingError"),
                              "section with id '" + kt::text_of(section_id_) +
                                  "' is not available in the result file.");
                },
                {"Any"});
    for (const char* reader : {"capacity", "shear", "crack_width", "detailing", "stress_limitation", "fatigue"}) {
        const std::string name = reader;
        b.method(name + "_results", {kt::arg("self"), kt::arg("section_id").ann("int")},
                 [name](py::handle self, py::handle section_id_) {
                     py::object element = kt::get<"_section_element">(self)(section_id_);
                     py::object cls = kt::get<"SectionResult">(defining_class("XsectaOutputFileParser"));
                     return kt::get(cls(section_id_, element), name.c_str())();
                 },
                 {"List[Optional[dict]]"});
    }
    bind(m, "OutputFileParser", b.build_plain());
}

}  // namespace

py::object element_object(std::shared_ptr<const Tree> tree, int32_t index) {
    return py::cast(ResultElement{std::move(tree), index});
}

ResultElement native_element(py::handle element) {
    if (py::isinstance<ResultElement>(element)) return element.cast<ResultElement>();
    // An element of the standard element tree (or anything read the same way) copied into a native tree.
    auto tree = std::make_shared<Tree>();
    copy_element(element, *tree);
    return ResultElement{std::move(tree), 0};
}

void raise_parse_error(const ScanFailure& failure) {
    kt::raise_xml_parse_error(kt::get<"ParseError">(etree_module().module()), failure);
}

// A kit function on a pybind11 class, so a call with a foreign `self` is refused, never dereferenced.
void front(py::handle cls, const char* qualname, const char* name, kt::Body body, const char* returns) {
    kt::FunctionDecl decl;
    decl.module = kModule;
    decl.qualname = std::string(qualname) + "." + name;
    decl.params = {kt::arg("self")};
    decl.body = std::move(body);
    decl.returns = returns;
    kt::set(cls, name, kt::make_function(std::move(decl)));
}

void declare_result_element(py::module_& m) {
    py::object element = py::class_<ResultElement>(m, "_ResultElement", "An element of a result document's native tree.");
    py::object tag = kt::make_function(kt::FunctionDecl{
        kModule, "_ResultElement.tag", {kt::arg("self")},
        [](py::handle self) {
            const ResultElement& e = kt::native_self<ResultElement>(self, "_ResultElement");
            return tree_str(e.tree->tags[e.tree->nodes[e.index].tag]);
        },
        "str"});
    kt::set(element, "tag", kt::steal(PyObject_CallOneArg(reinterpret_cast<PyObject*>(&PyProperty_Type), tag.ptr())));
    py::object walk = py::class_<SectionWalk>(m, "_SectionWalk", "A walk over the sections of a result document.",
                                               kt::collected<SectionWalk>());
    front(walk, "_SectionWalk", "__iter__",
          [](py::handle self) {
              kt::native_self<SectionWalk>(self, "_SectionWalk");
              return py::reinterpret_borrow<py::object>(self);
          },
          "_SectionWalk");
    front(walk, "_SectionWalk", "__next__",
          [](py::handle self) { return kt::native_self<SectionWalk>(self, "_SectionWalk").next(); },
          "XsectaOutputFileParser.SectionResult");
}

void declare_parsers(py::module_& m) {
    declare_streaming_parser(m);
    declare_document_parser(m);
}

}  // namespace kalvos::xsecta

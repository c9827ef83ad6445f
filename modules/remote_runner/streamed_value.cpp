// Streaming one value out of a _StreamedDict's document: the chunked word search, the lazy chunk
// iterators, and get_value_as_file, whose scanning and decoding is native (kalvos/stream).
#include "remote_runner_module.hpp"

#include "kalvos/interruption.hpp"
#include "kalvos/stream/document.hpp"

#include "kt/app_text.hpp"
#include "kt/collected.hpp"

#include <functional>
#include <system_error>
#include <unistd.h>

namespace kalvos::remote_runner {

namespace {

KT_NAMESPACE(zlib_module, "zlib")

// A lazy iterator: `next` runs at each request and returns an empty object at the end; `close`
// releases what the iteration holds, once, when it ends, fails or is dropped early.
// A step runs app code (a subclass's search, a stream's read) and may let other threads run, so the
// state a step uses stays until the step is over: another request meanwhile, from any thread, is
// refused as a running generator refuses it, and a close() meanwhile takes effect once the step ends.
struct ChunkIterator {
    std::function<py::object()> next;
    std::function<void()> close;
    // Visits the Python objects the steps share. The stream and the app's objects may hold the
    // iterator (a file kept beside its chunks): a cycle the collector must see.
    std::function<int(visitproc, void*)> visit;
    bool done = false;
    bool running = false;        // a step is under way
    bool close_pending = false;  // close() was asked for during that step

    int traverse(visitproc visitor, void* arg) const { return visit && !done ? visit(visitor, arg) : 0; }
    // Garbage: what the steps hold goes without closing the stream, whose own finaliser closes it.
    void clear() {
        done = true;
        next = nullptr;
        close = nullptr;
        visit = nullptr;
    }

    void finish() {
        if (done) return;
        done = true;
        next = nullptr;
        visit = nullptr;
        // Moved out first: what it runs may ask this iterator again, which then finds it finished.
        std::function<void()> release = std::move(close);
        close = nullptr;
        if (release) release();
    }
    ~ChunkIterator() {
        try {
            finish();
        } catch (py::error_already_set& e) {
            e.discard_as_unraisable("closing a _StreamedDict chunk iterator");
        }
    }
};

long long as_long(py::handle value) {
    long long v = PyLong_AsLongLong(value.ptr());
    if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
    return v;
}

// Up to `want` bytes from the stream's read(), whose first call is `read(first_arg)`. A raw stream may
// return fewer bytes than asked without being at its end, so reads go on until `want` bytes came or
// one came back empty; `at_end` tells whether that happened. The pieces are joined once.
struct Filled {
    py::object data;
    Py_ssize_t size = 0;
    bool at_end = false;
};

Filled read_up_to(py::handle read, py::handle first_arg, long long want) {
    Filled out;
    out.data = read(first_arg);
    out.size = kt::len(out.data);
    if (out.size >= want) return out;
    if (out.size == 0) {
        out.at_end = true;
        return out;
    }
    py::list parts;
    kt::check(PyList_Append(parts.ptr(), out.data.ptr()));
    Py_ssize_t total = out.size;
    while (total < want) {
        py::object more = read(py::int_(want - total));
        Py_ssize_t got = kt::len(more);
        if (got == 0) {
            out.at_end = true;
            break;
        }
        kt::check(PyList_Append(parts.ptr(), more.ptr()));
        total += got;
    }
    if (PyList_GET_SIZE(parts.ptr()) > 1) {
        py::object empty = kt::steal(PySequence_GetSlice(out.data.ptr(), 0, 0));  // b"" or "", as read gives
        out.data = kt::get(empty, "join")(parts);
        out.size = kt::len(out.data);
    }
    return out;
}

py::object find_word_position(py::handle file, py::handle word, py::handle start, py::handle buffer_size) {
    Py_ssize_t length = kt::len(word);
    long long size = as_long(buffer_size);
    if (size < length) kt::raise(PyExc_ValueError, "The buffer size must be equal or larger than the string being searched for.");
    py::object seek = kt::get(file, "seek"), tell = kt::get(file, "tell"), read = kt::get(file, "read");
    seek(0, 2);
    long long file_size = as_long(tell());
    seek(start);
    long long overlap = length - 1;
    // The reads of a file of the interpreter's own run no Python code: a long search asks whether to
    // stop (Ctrl-C) as it goes.
    interruption::Pacer pace;
    for (;;) {
        pace();
        // Each read after the first starts `overlap` bytes back, so a word across two reads is whole.
        // A chunk is filled whole before it is searched: a short read stepped back again would never
        // get past its own bytes.
        long long at = as_long(tell());
        if (overlap <= at && at < file_size) seek(at - overlap);
        Filled buffer = read_up_to(read, buffer_size, size);
        if (buffer.size == 0) return py::int_(-1);
        long long pos = as_long(kt::get(buffer.data, "find")(word));
        if (pos >= 0) return py::int_(as_long(tell()) - (buffer.size - pos));
        // The stream ended before the size it had at the start: the next step back would read the
        // same last bytes again.
        if (buffer.at_end) return py::int_(-1);
    }
}

[[noreturn]] void not_found(py::handle marker) {
    kt::raise(PyExc_ValueError, "Could not find " + kt::text_of(marker) + " in file.");
}

py::object stream_between_strings(py::handle cls, py::handle file, py::handle string_from, py::handle string_to,
                                  py::handle start, py::handle buffer_size) {
    struct Between {
        py::object c, f, from, to, st, size;
        bool started = false;
        long long pos_end = 0;
    };
    auto it = std::make_unique<ChunkIterator>();
    auto state = std::make_shared<Between>(Between{
        py::reinterpret_borrow<py::object>(cls), py::reinterpret_borrow<py::object>(file),
        py::reinterpret_borrow<py::object>(string_from), py::reinterpret_borrow<py::object>(string_to),
        py::reinterpret_borrow<py::object>(start), py::reinterpret_borrow<py::object>(buffer_size)});
    it->visit = [state](visitproc visit, void* arg) {
        for (const py::object* held : {&state->c, &state->f, &state->from, &state->to, &state->st, &state->size})
            Py_VISIT(held->ptr());
        return 0;
    };
    it->next = [state]() -> py::object {
        const py::object &c = state->c, &f = state->f, &from = state->from, &to = state->to, &st = state->st,
                         &size = state->size;
        bool* started = &state->started;
        long long* pos_end = &state->pos_end;
        if (!*started) {
            *started = true;
            py::object find = kt::get(c, "_find_word_position");
            long long pos_start = as_long(find(f, from, py::arg("start") = st, py::arg("buffer_size") = size));
            if (pos_start == -1) not_found(from);
            pos_start += kt::len(from);
            if (kt::truthy(to)) {
                *pos_end = as_long(find(f, to, py::arg("start") = pos_start, py::arg("buffer_size") = size));
                if (*pos_end == -1) not_found(to);
            } else {
                kt::get(f, "seek")(0, 2);
                *pos_end = as_long(kt::get(f, "tell")());
            }
            kt::get(f, "seek")(pos_start);
        }
        long long at = as_long(kt::get(f, "tell")());
        long long n = std::min(as_long(size), *pos_end - at);
        if (n <= 0) return py::object();
        Filled chunk = read_up_to(kt::get(f, "read"), py::int_(n), n);
        // A stream that ends before the end it showed would otherwise hand out empty chunks for ever.
        if (chunk.size < n)
            kt::raise(PyExc_ValueError, "The stream ended at byte " + std::to_string(at + chunk.size) + ", before byte " +
                                            std::to_string(*pos_end) + ".");
        return chunk.data;
    };
    return py::cast(std::move(it));
}

// `text` in `encoding` without the byte-order mark that some encoders put first ("utf-16",
// "utf-32", "utf-8-sig"): the mark belongs to the document's start, not to a text searched in it.
py::object encoded_in_document(py::handle text, py::handle encoding) {
    py::object mark = kt::get(py::str(""), "encode")(encoding);
    py::object bytes = kt::get(text, "encode")(encoding);
    Py_ssize_t skip = kt::len(mark);
    if (skip == 0 || !kt::truthy(kt::get(bytes, "startswith")(mark))) return bytes;
    return kt::steal(PySequence_GetSlice(bytes.ptr(), skip, PY_SSIZE_T_MAX));
}

py::object stream_dict_value(py::handle self, py::handle key, py::handle buffer_size) {
    struct DictValue {
        py::object me, k, size, stream, inner;
    };
    auto it = std::make_unique<ChunkIterator>();
    auto state = std::make_shared<DictValue>(DictValue{py::reinterpret_borrow<py::object>(self),
                                                       py::reinterpret_borrow<py::object>(key),
                                                       py::reinterpret_borrow<py::object>(buffer_size), {}, {}});
    it->visit = [state](visitproc visit, void* arg) {
        for (const py::object* held : {&state->me, &state->k, &state->size, &state->stream, &state->inner})
            Py_VISIT(held->ptr());
        return 0;
    };
    it->next = [state]() -> py::object {
        const py::object &me = state->me, &k = state->k, &size = state->size;
        py::object* stream = &state->stream;
        py::object* inner = &state->inner;
        py::object encoding = kt::get(me, "_encoding");
        if (!*inner) {
            py::str text = kt::str(k);
            py::object key_string = encoded_in_document(kt::steal(PyUnicode_FromFormat("\"%U\":", text.ptr())), encoding);
            py::object quotes = encoded_in_document(py::str("\""), encoding);
            *stream = kt::get(kt::get(me, "_file"), "open_binary")();
            py::handle cls(reinterpret_cast<PyObject*>(Py_TYPE(me.ptr())));
            long long pos = as_long(kt::get(cls, "_find_word_position")(*stream, key_string));
            if (pos == -1) kt::raise(PyExc_ValueError, "Could not find key " + kt::message_text(text) + " in file");
            *inner = kt::get(cls, "_stream_between_strings")(*stream, quotes, quotes,
                                                             py::arg("start") = pos + kt::len(key_string),
                                                             py::arg("buffer_size") = size);
        }
        PyObject* chunk = PyIter_Next(inner->ptr());
        if (!chunk) {
            if (PyErr_Occurred()) throw py::error_already_set();
            return py::object();
        }
        return kt::get(py::reinterpret_steal<py::object>(chunk), "decode")(encoding);
    };
    it->close = [state] {
        state->inner = py::object();
        if (state->stream) kt::get(state->stream, "close")();
        state->stream = py::object();
    };
    return py::cast(std::move(it));
}

enum class Failure { None, Value, Inflate };

py::object get_value_as_file(py::handle self, py::handle key, py::handle base64_decode, py::handle decompress) {
    stream::Decoding how;
    how.gunzip = kt::truthy(decompress);
    how.base64 = kt::truthy(base64_decode) || how.gunzip;
    py::object encoding = kt::get(self, "_encoding");
    bool utf8 = kt::get(codecs_module().get("lookup")(encoding), "name").cast<std::string>() == "utf-8";

    py::object out = core_module().get("File")();
    py::object writer = kt::get(out, "open_binary")();
    int out_fd = stream_fd(writer);
    Failure failure = Failure::None;
    std::string message;
    auto drop_output = [&] {
        // The partial output goes at once, not when the interpreter ends.
        if (::ftruncate(out_fd, 0) != 0) {}
        kt::get(writer, "close")();
    };
    try {
        // The member's name in UTF-8: a name that has none (a lone surrogate) is not found, as its
        // encoding fails inside the guarded steps.
        std::string pattern;
        if (utf8) {
            try {
                pattern = "\"" + kt::utf8_encoded(kt::str(key)) + "\":";
            } catch (py::error_already_set& e) {
                if (!e.matches(PyExc_UnicodeEncodeError)) throw;
                failure = Failure::Value;
            }
        }
        py::object doc;
        std::optional<int> in_fd;
        if (utf8 && failure == Failure::None) {
            doc = kt::get(kt::get(self, "_file"), "open_binary")();
            in_fd = native_fd(doc);
            if (!in_fd) kt::get(doc, "close")();
        }
        if (in_fd) {
            how.utf8_reads = true;
            try {
                kt::ReleasedGil nogil;
                stream::extract_value(*in_fd, pattern, how, out_fd);
            } catch (const stream::ValueError& e) {
                failure = Failure::Value;
            } catch (const stream::InflateError& e) {
                failure = Failure::Inflate;
                message = e.what();
            } catch (const std::system_error& e) {
                kt::get(doc, "close")();
                errno = e.code().value();
                PyErr_SetFromErrno(PyExc_OSError);
                throw py::error_already_set();
            }
            kt::get(doc, "close")();
        } else if (failure == Failure::None) {
            // Other encodings, and an app's own streams, go through the text chunks of stream_dict_value.
            // The sink waits for its writer thread (a pipe read by another thread of the app's), so it
            // runs without the GIL.
            stream::ValueSink sink(out_fd, how);
            try {
                py::object chunks = kt::get(self, "stream_dict_value")(key);
                interruption::Pacer pace;
                for (py::handle chunk : chunks) {
                    pace();
                    py::object piece = kt::get(chunk, "encode")(how.base64 ? py::str("utf-8") : encoding);
                    const std::string_view bytes = bytes_view(piece, "A chunk");
                    kt::ReleasedGil nogil;
                    sink.feed(bytes);
                }
                kt::ReleasedGil nogil;
                sink.finish();
            } catch (py::error_already_set& e) {
                if (!e.matches(PyExc_ValueError)) throw;
                failure = Failure::Value;
            } catch (const stream::ValueError&) {
                failure = Failure::Value;
            } catch (const stream::InflateError& e) {
                failure = Failure::Inflate;
                message = e.what();
            }
        }
    } catch (...) {
        drop_output();
        throw;
    }
    if (failure == Failure::Value) {
        drop_output();
        logger().error(kResultContentNotPresent);
        return py::none();
    }
    if (failure == Failure::Inflate) {
        drop_output();
        kt::raise_instance(zlib_module().get("error")(message));
    }
    kt::get(writer, "close")();
    return out;
}

}  // namespace

void add_streamed_value_ops(py::module_& m, kt::ClassBuilder& b) {
    py::class_<ChunkIterator> iterator(m, "_ChunkIterator", "The chunks of one streamed value, read as they are asked for.",
                                       kt::collected<ChunkIterator>());
    iterator.attr("__iter__") = kt::make_function(kt::FunctionDecl{
        kModule, "_ChunkIterator.__iter__", {kt::arg("self")},
        [](py::handle self) { return py::reinterpret_borrow<py::object>(self); }});
    iterator.attr("__next__") = kt::make_function(kt::FunctionDecl{
        kModule, "_ChunkIterator.__next__", {kt::arg("self")}, [](py::handle self) -> py::object {
            ChunkIterator& it = kt::native_self<ChunkIterator>(self, "_ChunkIterator");
            if (it.done) throw py::stop_iteration();
            if (it.running) kt::raise(PyExc_ValueError, "generator already executing");
            py::object keep = py::reinterpret_borrow<py::object>(self);  // `it` lives as long as the step
            it.running = true;
            py::object chunk;
            try {
                chunk = it.next();
            } catch (...) {
                it.running = false;
                it.finish();
                throw;
            }
            it.running = false;
            if (!chunk || it.close_pending) {
                it.finish();
                if (!chunk) throw py::stop_iteration();
            }
            return chunk;
        }});
    iterator.attr("close") = kt::make_function(kt::FunctionDecl{
        kModule, "_ChunkIterator.close", {kt::arg("self")}, [](py::handle self) {
            ChunkIterator& it = kt::native_self<ChunkIterator>(self, "_ChunkIterator");
            if (it.running) it.close_pending = true;  // the running step still uses the state
            else it.finish();
        }});

    b.method("stream_dict_value", {kt::arg("self"), kt::arg("key").ann("str"), kt::kwonly("buffer_size", py::int_(65536)).ann("int")},
             stream_dict_value,
             {"Iterator[str]",
              "Returns the key's value as an iterator, without loading the content in memory.\n\n"
              "Key and value are assumed to be in double quotes, as in the JSON standard, so this works only for\n"
              "string values that hold no double quote. `buffer_size` is the number of characters returned per step."})
        .method("get_value_as_file",
                {kt::arg("self"), kt::arg("key").ann("str"), kt::kwonly("base64_decode", py::bool_(true)).ann("bool"),
                 kt::kwonly("decompress", py::bool_(false)).ann("bool")},
                get_value_as_file,
                {"Optional[File]",
                 "Returns the key's value as a file, without loading the content in memory.\n\n"
                 ":param base64_decode: decode the value from base64 before returning it.\n"
                 ":param decompress: decompress AND base64-decode the value."})
        .class_method("_stream_between_strings",
                      {kt::arg("cls"), kt::arg("file").ann("IO"), kt::arg("string_from").ann("AnyStr"),
                       kt::arg("string_to", py::none()).ann("AnyStr"), kt::kwonly("start", py::int_(0)).ann("int"),
                       kt::kwonly("buffer_size", py::int_(65536)).ann("int")},
                      stream_between_strings, {"Iterator[AnyStr]"})
        .static_method("_find_word_position",
                       {kt::arg("file").ann("IO"), kt::arg("word").ann("AnyStr"), kt::kwonly("start", py::int_(0)).ann("int"),
                        kt::kwonly("buffer_size", py::int_(65536)).ann("int")},
                       find_word_position,
                       {"int",
                        "Find the position of the (first occurrence of the literal) word within the file. The position is absolute,\n"
                        "meaning the start position is NOT subtracted from the returned position."});
}

}  // namespace kalvos::remote_runner

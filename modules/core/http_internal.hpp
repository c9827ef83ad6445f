// What the HTTP binding files of kalvos.core share.
#pragma once

#include "core_module.hpp"
#include "growing_bytes.hpp"

#include "kalvos/http/client.hpp"
#include "kalvos/http/errors.hpp"
#include "kalvos/http/request.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace kalvos::core {

// bind_http_errors creates _HTTPError(OSError), _TransportError(ConnectionError) and
// _TimeoutError(_TransportError, TimeoutError), kept as created_classes() under those names.
// Sets the Python error for a native transport failure.
void set_transport_error(const kalvos::http::TransportError& e);

// A 2xx body, gathered while the GIL is released, that the response hands Python without holding it
// twice: one of an announced size is written straight into the bytes object handed over; any other
// grows natively and is copied into one bytes object of its final size. Made and dropped with the GIL.
class BytesSink : public kalvos::http::BodySink {
public:
    BytesSink() = default;
    BytesSink(const BytesSink&) = delete;
    BytesSink& operator=(const BytesSink&) = delete;
    ~BytesSink() override { Py_XDECREF(reserved_); }

    void write(const char* data, std::size_t size) override;
    void restart() override;
    void expect(std::uint64_t size) override;
    // The bytes written (GIL held); the sink is empty afterwards.
    py::bytes take();

private:
    void drop_reserved();      // takes the GIL
    std::string small_;        // a small body, until it outgrows kSmall
    GrowingBytes grown_;       // a larger one of no announced size
    PyObject* reserved_ = nullptr;  // owned: a bytes object of the announced size, written in place
    std::size_t written_ = 0;  // into reserved_; while it is there, small_ and grown_ stay empty
};

// A Python response wrapping a native one; a 2xx body is the one `content` collected.
py::object make_response(kalvos::http::Response&& response, BytesSink& content);

// What a mapping's items() gives, or `obj` itself, taken for a sequence of pairs.
py::object items_of(py::handle obj);
// One (name, value) item of a mapping's items() or of a sequence of pairs; anything else raises
// ValueError naming `what` and the item.
py::tuple pair_of(py::handle item, const char* what);

// Multipart bodies.
std::string new_boundary();
// fields (mapping or pairs, list values repeated) and files (name -> content, file object or
// (filename, content[, content_type])) as one multipart/form-data body, of a known length, that goes
// back to its start; bytes contents are held and read in place. Dropped with the GIL held or not.
std::unique_ptr<kalvos::http::BodySource> multipart_form_body(py::handle data, py::handle files,
                                                              const std::string& boundary);
// True when `obj` is a _MultipartEncoder; then `encoder_source` makes a reader over its body from byte 0.
bool is_multipart_encoder(py::handle obj);
std::unique_ptr<kalvos::http::BodySource> encoder_source(py::handle encoder);
std::string encoder_content_type(py::handle encoder);

// A body read from a Python binary file object, from its current position; reads take the GIL.
std::unique_ptr<kalvos::http::BodySource> python_stream_source(py::handle file);

// An int or float as seconds (the caller checked the type); an int too large for a float is an
// infinite time, which the time-out rule (http::valid_timeout) then refuses.
double seconds_value(py::handle number);

// The kit's header sets and endpoint.
py::dict requests_headers(py::handle token);
std::string api_endpoint();  // raises EnvironmentError("Environment is not set") as a Python error

void bind_http_errors(py::module_& m);
void bind_http_response(py::module_& m);
void bind_http_multipart(py::module_& m);
void bind_http_session(py::module_& m);
void bind_http_headers(py::module_& m);

// The session objects that _Context holds.
py::object new_session(py::module_& m, bool with_retries);

}  // namespace kalvos::core

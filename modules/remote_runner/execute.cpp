// RemoteRunner.execute: one job on the analysis's worker queue, from creation to the kept result,
// and the mapping of a failed job's worker message and status to an error.
#include "remote_runner_module.hpp"

#include "kalvos/stream/document.hpp"

#include "kt/json.hpp"

namespace kalvos::remote_runner {

namespace {

// -1 is both a possible value and PyLong_AsLong's error signal, so the error flag decides.
long status_of(py::handle response) {
    py::object status = kt::get(response, "status_code");
    long value = PyLong_AsLong(status.ptr());
    if (value == -1 && PyErr_Occurred()) throw py::error_already_set();
    return value;
}

// Raises the class of the pair that `key` finds in `map`, with its user message.
void raise_mapped(py::handle map, py::handle key) {
    py::object pair = kt::dict_get(map, key);
    // An unknown key is no error: returning lets the caller try its next mapping.
    if (!pair) return;
    // The pair is (message, class): item 1 is called with item 0 to make the exception.
    kt::raise_instance(kt::getitem(pair, py::int_(1))(kt::getitem(pair, py::int_(0))));
}

// Matches the whole message text first and the status second, so a known message wins when both
// are known. If neither is, it returns normally and execute goes on to the integration's own
// mapping.
py::object handle_generic_error(py::handle self, py::handle message, py::handle status) {
    py::object execution_error = errors_module().get("ExecutionError");
    py::dict messages;
    const char* removing = "Error removing files, please check worker permissions";
    messages["Error creating directory"] =
        py::make_tuple("Error creating directory, please check worker permissions", execution_error);
    for (const char* m : {"Remove files error 1", "Remove files error 2", "Remove files error 3"})
        messages[py::str(m)] = py::make_tuple(removing, execution_error);
    py::dict statuses;
    statuses["CONTENT_VERSION_NOT_SUPPORTED_ERROR"] = py::make_tuple(
        "Current worker version does not support the feature you are requesting on '" + kt::type_name(self) +
            "'. Please contact KALVOS to receive the latest worker.",
        execution_error);
    raise_mapped(messages, message);
    raise_mapped(statuses, status);
    return py::none();
}

bool is_streamed_queue(py::handle queue) {
    // The comparison below is defined for str objects only; any other queue value takes the
    // ordinary route.
    if (!PyUnicode_Check(queue.ptr())) return false;
    return PyUnicode_CompareWithASCIIString(queue.ptr(), "forsa") == 0 ||
           PyUnicode_CompareWithASCIIString(queue.ptr(), "xsecta") == 0;
}

[[noreturn]] void no_result() { kt::raise(PyExc_ValueError, "Result can not be obtained"); }

// Fetches the result in one of two ways. For a streamed queue the document stays in its file and
// only its first significant byte is examined here; for the others the whole body is downloaded
// and parsed. Both accept nothing but a JSON object.
py::object fetch_result(py::handle queue, py::handle result_url) {
    if (is_streamed_queue(queue)) {
        py::object result = kt::get(module_globals().get("_StreamedDict"), "from_url")(result_url);
        py::object stream = kt::get(kt::get(result, "_file"), "open_binary")();
        int first;
        {
            // The descriptor is taken from the Python stream while the GIL is still held; only the
            // plain read runs without it. The block's end takes the GIL back, which the close
            // below needs.
            int fd = stream_fd(stream);
            kt::ReleasedGil nogil;
            first = stream::first_significant_byte(fd);
        }
        kt::get(stream, "close")();
        // The stream is already closed when this raises. A document `null` gives 'n' and a list
        // gives '[', so both are refused, like the dict check on the other route.
        if (first != '{') no_result();
        return result;
    }
    py::object response = kt::get(kt::get(core_module().get("_Context"), "session_with_retries"), "get")(
        result_url, py::arg("headers") = core_module().get("_get_requests_user_agent_header")(), py::arg("timeout") = 10);
    if (status_of(response) != 200) no_result();
    py::object content = kt::get(response, "content");
    kt::get(content, "decode")("utf-8");  // a body that is not UTF-8 fails as the decoding does
    py::object parsed = kt::json_loads(bytes_view(content, "The result document"));
    // Only an object is a result the analyses can read (null would look like no result at all).
    if (!PyDict_Check(parsed.ptr())) no_result();
    return parsed;
}

// Creates the job, uploads its content, starts it and polls until it ends or time runs out. The
// steps depend on each other: the creation answer supplies the job's id and upload target, and the
// content must be uploaded before the start. Hooks are looked up on `self`, so a subclass can
// replace them.
py::object execute(py::handle self, py::handle timeout) {
    py::object context = core_module().get("_Context");
    py::object token = kt::get(context, "job_token");
    if (token.is_none()) kt::raise(PyExc_OSError, "Job token is not initialized");
    py::object queue = kt::get(self, "_queue_name");

    // A new dict is filled so that neither of the two returned header sets is altered; on an equal
    // key the user-agent set, applied last, wins.
    py::dict headers;
    kt::check(PyDict_Update(headers.ptr(), core_module().get("_get_requests_authorization_header")(token).ptr()));
    kt::check(PyDict_Update(headers.ptr(), core_module().get("_get_requests_user_agent_header")().ptr()));

    // The addresses stay the app's text: a character the request cannot send is refused where it is sent.
    py::object endpoint = core_module().get("_get_api_endpoint")();
    // The endpoint must end in a slash, as none is added: "E/" and queue "forsa" give
    // "E/jobs/forsa/".
    py::object jobs = kt::steal(PyUnicode_FromFormat("%Sjobs/%S/", endpoint.ptr(), queue.ptr()));
    py::object created = kt::get(kt::get(context, "session"), "post")(
        jobs, py::arg("json") = py::dict(), py::arg("headers") = headers, py::arg("timeout") = 10);
    long status = status_of(created);
    // Exactly 200 counts as created. A 404 carries its own explanation in `detail`, which is
    // passed on; the rest get a general text.
    if (status != 200) {
        if (status == 404)
            kt::raise(PyExc_ConnectionError, kt::text_of(kt::getitem(kt::get(created, "json")(), "detail")));
        kt::raise(PyExc_ConnectionError, "External program is not accessible");
    }
    py::object answer = kt::get(created, "json")();
    // The job's address has no slash at its end: id 7 gives "E/jobs/forsa/7", and the start
    // request below adds "/start/".
    py::object job = kt::steal(PyUnicode_FromFormat("%U%S", jobs.ptr(), kt::getitem(answer, "id").ptr()));

    py::object content = kt::get(self, "_get_job_content")(py::arg("timeout") = timeout);
    kt::get(self, "_upload_job_content")(py::arg("upload_url") = kt::getitem(answer, "upload_url"),
                                         py::arg("upload_data") = kt::getitem(answer, "upload_data"),
                                         py::arg("job_content") = content);
    content = py::object();  // a multipart document's File goes now, not after the polling

    py::object retrying = kt::get(context, "session_with_retries");
    kt::get(retrying, "post")(kt::steal(PyUnicode_FromFormat("%U/start/", job.ptr())), py::arg("headers") = headers, py::arg("timeout") = 10);
    time_module().get("sleep")(0.5);
    py::object waits = core_module().get("_get_wait_times_for_stepwise_polling")(py::arg("minimum_interval") = 1.0);

    // The clock starts here, so building, uploading and starting the job do not count towards the
    // timeout. A monotonic clock is not disturbed by changes to the system time.
    py::object started = time_module().get("monotonic")();
    py::object result;
    for (;;) {
        py::object elapsed = kt::steal(PyNumber_Subtract(time_module().get("monotonic")().ptr(), started.ptr()));
        // Checked before each poll and not during a wait, so the timeout can be overrun. With 25
        // seconds, a 5-second wait begun at 24 ends at 29 and the loop stops without another poll.
        // A timeout of 0 never polls.
        if (!kt::compare(elapsed, timeout, Py_LT)) break;
        py::object poll = kt::get(retrying, "get")(job, py::arg("headers") = headers, py::arg("timeout") = 10);
        long code = status_of(poll);
        if (code == 200) {
            py::object record = kt::get(poll, "json")();
            py::object job_status = kt::getitem(record, "status");
            py::object message = kt::getitem(record, "message");
            py::object result_url = kt::getitem(record, "result_url");
            bool success = PyUnicode_Check(job_status.ptr()) &&
                           PyUnicode_CompareWithASCIIString(job_status.ptr(), "SUCCESS") == 0;
            if (!success) {
                // From general to specific to fallback: each handler either raises or returns, and
                // the last line makes sure a failed job never reaches fetch_result.
                kt::get(self, "_handle_generic_error")(message, job_status);
                kt::get(self, "_handle_execution_error")(message);
                kt::raise_instance(errors_module().get("ExecutionError")("Something went wrong during the execution."));
            }
            result = fetch_result(queue, result_url);
            break;
        }
        // While polling, 404 means that the job is not finished yet; any other code apart from 200
        // ends the run.
        if (code != 404) kt::raise(PyExc_ValueError, "Unexpected error");
        PyObject* next = PyIter_Next(waits.ptr());
        if (!next) {
            // PyIter_Next reports the end without setting an error, but error_already_set needs
            // one, so StopIteration is set by hand, as Python's `next` would raise it.
            if (!PyErr_Occurred()) PyErr_SetNone(PyExc_StopIteration);
            throw py::error_already_set();
        }
        py::object wait = py::reinterpret_steal<py::object>(next);
        logger().info("External analysis not yet finished, waiting " + kt::text_of(wait) +
                      " seconds to retry...");
        time_module().get("sleep")(wait);
    }
    // Still null only if the loop ended on time, because fetch_result returns an object or raises.
    if (!result)
        kt::raise(PyExc_TimeoutError,
                  "Timeout: external analysis has taken longer than " + kt::text_of(timeout) + " seconds");
    logger().info("External analysis completed successfully, returning results");
    // Reached on success only; on a failure or timeout execute does not touch a result kept
    // earlier.
    kt::set(self, "_result_content", result);
    return py::none();
}

}  // namespace

// The two error hooks are bound as methods because execute finds them by name. An integration
// overrides `_handle_execution_error` and may simply return for a message it does not know;
// execute then raises the general ExecutionError.
void add_execute_ops(kt::ClassBuilder& b) {
    b.method("_handle_execution_error", {kt::arg("self"), kt::arg("message").ann("str")},
             [](py::handle, py::handle) { return py::none(); },
             {"None", "Maps the worker messages that the integration knows to errors; the base knows none."})
        .method("_handle_generic_error", {kt::arg("self"), kt::arg("message").ann("str"), kt::arg("status").ann("str")},
                handle_generic_error, {"None", "Error mapping applicable for all workers."})
        .method("execute", {kt::arg("self"), kt::arg("timeout", py::int_(25)).ann("int")}, execute,
                {"None",
                 "Starts an external analysis on a worker.\n\n"
                 ":param timeout: seconds the analysis may take.\n"
                 ":raises TimeoutError: when the time-out has been exceeded.\n"
                 ":raises ConnectionError: if no worker is installed or connected.\n"
                 ":raises ExecutionError: if the external program cannot execute with the provided inputs."});
}

}  // namespace kalvos::remote_runner

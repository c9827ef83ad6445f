# The worker job fixtures (a clock the tests move, the test platform with a job token) are the
# runner suite's own.
from _runner_support import clock, job, multipart_parts, uploaded_document, uploaded_documents  # noqa: F401



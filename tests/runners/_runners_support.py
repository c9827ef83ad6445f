# The worker job fixtures (a clock the tests move, the test platform with a job token) are the
# runner suite's own.
from _runner_support import clock, job, multipart_parts  # noqa: F401


def uploaded_documents(job, paths):
    """The job documents as the storage received them: of each upload, the part that is not its key."""
    documents = []
    for upload in job.requests_to("POST", paths["upload"]):
        [content] = [c for name, (_, c) in multipart_parts(upload.header("content-type"), upload.body).items()
                     if name != "key"]
        documents.append(content)
    return documents


def uploaded_document(job, paths):
    [document] = uploaded_documents(job, paths)
    return document

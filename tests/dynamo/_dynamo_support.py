"""The worker job fixtures of the analysis tests, the node-result reference and the outcome of a call."""
import io

from _node_reference import reference_result  # noqa: F401
from _runner_support import clock, job, uploaded_document as sent_document  # noqa: F401 (fixtures)


def outcome(fn, data, id_):
    """What a call gives: ("value", text) or (exception class, message, code, position)."""
    try:
        return ("value", fn(io.BytesIO(data), id_))
    except Exception as exc:  # noqa: BLE001 (the outcome is compared)
        return (type(exc), str(exc), getattr(exc, "code", None), getattr(exc, "position", None))

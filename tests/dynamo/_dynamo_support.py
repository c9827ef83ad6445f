"""The worker job fixtures of the analysis tests, the node-result reference and the outcome of a call."""
import io
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(__file__)), "analyses"))

from _analysis_support import clock, job, sent_document  # noqa: E402,F401 (fixtures)
from _node_reference import reference_result  # noqa: E402,F401


def outcome(fn, data, id_):
    """What a call gives: ("value", text) or (exception class, message, code, position)."""
    try:
        return ("value", fn(io.BytesIO(data), id_))
    except Exception as exc:  # noqa: BLE001 (the outcome is compared)
        return (type(exc), str(exc), getattr(exc, "code", None), getattr(exc, "position", None))

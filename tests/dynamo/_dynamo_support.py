"""The node-result reference written from the steps with the standard incremental parser, and the
worker job fixtures of the analysis tests."""
import os
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(__file__)), "analyses"))

from _analysis_support import clock, job, sent_document  # noqa: E402,F401 (fixtures)


def reference_result(file, id_):
    position = file.tell()
    file.seek(0)
    context = ET.iterparse(file, events=("start", "end"))
    _, root = next(context)
    result, found = None, False
    for event, element in context:
        if event != "end":
            continue
        if element.tag == "Node":
            if element.get("guid").replace("-", "") == id_:
                result = element.find("output0").get("value")
                element.clear()
                root.clear()
                found = True
                break
            element.clear()
        root.clear()
    if not found or result is None:
        raise ValueError(f"Could not find output Node with id '{id_}'")
    file.seek(position)
    return result


def outcome(fn, data, id_):
    """What a call gives: ("value", text) or (exception class, message, code, position)."""
    import io
    try:
        return ("value", fn(io.BytesIO(data), id_))
    except Exception as exc:  # noqa: BLE001 (the outcome is compared)
        return (type(exc), str(exc), getattr(exc, "code", None), getattr(exc, "position", None))

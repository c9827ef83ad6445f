"""The node-result steps written with the standard incremental parser: the reference of the native scan
(the tests compare with it, the benchmark measures against it)."""
import xml.etree.ElementTree as ET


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

"""The output-table parser and the def-name finder against their plain-Python twins, written with the
standard incremental reader step by step, over generated and mutated documents (_xml_documents.py):
every encoding the standard reader takes or refuses, entities, external references, namespaces,
nesting, CDATA and comments. The outcome compared is the value or the error with its message, code
and position."""
import io
import random
import xml.etree.ElementTree as ET

import pytest

from kalvos.errors import ForsaParsingError
from kalvos.external.forsa.forsa import ForsaAnalysis, OutputFileParser

from _xml_documents import document, mutate, outside_document

NS = "urn:kalvos:forsa:xml"
NSMAP = {"forsa": NS}


def local(elem):
    return elem.tag.split("}")[-1]


def table_element(file, table_name, parent=None):
    context = ET.iterparse(file, events=("end",))
    next(context)  # the first element to end is set aside
    parent_found = False
    for _, elem in context:
        if local(elem) != "table":
            continue
        name = elem.get("name")
        if parent:
            if parent_found and name == table_name:
                return elem
            if name == parent:
                elem.clear()
                parent_found = True
                continue
        elif name == table_name:
            return elem
        elem.clear()
    if parent:
        raise ForsaParsingError(f"Cannot find table '{table_name}' in output XML for parent '{parent}'")
    raise ForsaParsingError(f"Cannot find table '{table_name}' in output XML")


def block_table(element):
    header = element.find("forsa:h", NSMAP)
    if header is None:
        raise ForsaParsingError("No result headers were found in the provided XML table.")
    headers = {local(cell).replace("h", "p"): cell.get("t") for cell in header}
    table = {}
    for cell in header:
        table[cell.get("t")] = []
    for row in element.findall("forsa:row", NSMAP):
        row_dict = dict.fromkeys(headers)
        for cell in row:
            row_dict[local(cell)] = cell.get("v")
        for key, value in row_dict.items():
            table[headers[key]].append(value)
    return table


def get_result(file, table_name, parent=None):
    position = file.tell()
    file.seek(0)
    table = table_element(file, table_name, parent)
    results = table.find("forsa:obj", NSMAP)
    if results is None:
        raise ForsaParsingError(f"No results were found in XML table '{table_name}'.")
    out = {}
    for block in results:
        converted = block_table(block)
        out[block.attrib["h"] if "h" in block.attrib else local(block)] = converted
    if len(results) == 0:
        raise ForsaParsingError(f"No results were found in XML table '{table_name}'.")
    file.seek(position)
    return out


def def_name(file):
    position = file.tell()
    file.seek(0)
    name = ""
    for _, elem in ET.iterparse(file, events=("end",)):
        if elem.tag == "{%s}def" % NS:
            name = elem.get("uri")
    file.seek(position)
    return name


def outcome(call):
    try:
        return ("value", call())
    except Exception as exc:  # noqa: BLE001 (the outcome is compared)
        return (type(exc), str(exc), getattr(exc, "code", None), getattr(exc, "position", None))


NAMES = ["X", "X", "X", "P", "P", "Q", "7", ""]


def body(rng, decor):
    """A project of tables, containers and def elements in the program's namespace (default or
    prefixed), some elements in another one."""
    p = rng.choice(["", "f:"])
    root = f'<{p}project xmlns{":f" if p else ""}="{NS}" xmlns:o="urn:other">'

    def attr(name, value):
        return f' {name}="{value}"' if value is not None else ""

    def maybe(value):
        return value if rng.random() < 0.85 else None

    def tag(name):
        return "o:" + name if rng.random() < 0.05 else p + name

    def wrapped(name, inner, attrs=""):
        return f"<{name}{attrs}>{inner}</{name}>"

    def block():
        name = rng.choice(["b", "res", "table"])
        cells = [rng.choice(["h0", "h1", "h2", "x"]) for _ in range(rng.randrange(4))]
        header = "".join(f"<{p}{c}{attr('t', maybe(decor.value()))}/>" for c in cells)
        keys = [c.replace("h", "p") for c in cells] + (["p9"] if rng.random() < 0.05 else [])
        rows = "".join(
            wrapped(tag("row"), "".join(f"<{p}{k}{attr('v', maybe(decor.value()))}/>{decor.text()}"
                                        for k in rng.sample(keys, rng.randrange(len(keys) + 1))))
            for _ in range(rng.randrange(3)))
        head = wrapped(tag("h"), header) if rng.random() < 0.95 else ""
        return f"<{p}{name}{attr('h', maybe(decor.value()))}>{decor.text()}{head}{rows}</{p}{name}>"

    def table(depth):
        inner = "".join(block() + decor.text() for _ in range(rng.randrange(4) and rng.randrange(1, 3)))
        parts = [decor.text()]
        if rng.random() < 0.85:
            parts.append(wrapped(tag("obj"), inner))
        if depth < 2 and rng.random() < 0.15:
            parts.append(table(depth + 1))
        name = attr("name", decor.name_value(NAMES) if rng.random() < 0.95 else None)
        return f"<{p}table{name} id='{depth}'>{''.join(parts)}</{p}table>"

    def child(depth):
        r = rng.random()
        if r < 0.6:
            return table(depth)
        if r < 0.7 and depth < 2:
            return f"<{p}container t='c'>{''.join(child(depth + 1) for _ in range(rng.randrange(3)))}</{p}container>"
        if r < 0.8:
            return f"<{tag('def')}{attr('uri', maybe(decor.value()))}/>"
        if r < 0.9:
            return f"<{p}leaf>{decor.text()}</{p}leaf>"
        return f"<{p}table name='{rng.choice(NAMES)}'/>"

    children = "".join(child(0) + decor.text() for _ in range(rng.randrange(1, 10)))
    return f"{root}{decor.text()}{children}</{p}project>"


CALLS = [("X", None), ("X", "P"), ("7", None), ("Q", "P"), ("X", "X"), ("P", "")]


def compare(data):
    for table_name, parent in CALLS:
        kwargs = {} if parent is None else {"parent": parent}
        mine = outcome(lambda: OutputFileParser.get_result(io.BytesIO(data), table_name, **kwargs))
        theirs = outcome(lambda: get_result(io.BytesIO(data), table_name, parent))
        assert mine == theirs, (data, table_name, parent)
    assert outcome(lambda: ForsaAnalysis.get_xml_def_name(io.BytesIO(data))) == outcome(lambda: def_name(io.BytesIO(data))), data


@pytest.mark.parametrize("seed", range(4))
def test_generated_and_mutated_documents_read_as_their_twin_reads_them(seed, tmp_path):
    rng = random.Random(20261228 + seed)
    outside = outside_document(str(tmp_path))
    for _ in range(150):
        data = document(rng, "project", lambda decor: body(rng, decor), outside)
        compare(data)
        compare(mutate(rng, data, outside))

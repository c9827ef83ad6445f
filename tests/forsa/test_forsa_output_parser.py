"""OutputFileParser over small output documents: which table is returned, how its blocks become
tables of values, and how malformed or hostile XML fails."""

import io
import subprocess
import sys
import textwrap
import types
import xml.etree.ElementTree as ET

import pytest

from kalvos.errors import ForsaParsingError
from kalvos.external.forsa import forsa
from kalvos.external.forsa.forsa import ForsaAnalysis, OutputFileParser as P

NS = "urn:kalvos:forsa:xml"


def table(name, value="1", extra=""):
    """A table whose one block "B" has one column "T" holding `value`."""
    return (f'<table name="{name}"><obj><b h="B"><h><h0 t="T"/></h><row><p0 v="{value}"/></row></b></obj>'
            f"{extra}</table>")


def doc(*parts):
    return io.BytesIO(f'<?xml version="1.0"?><project xmlns="{NS}">{"".join(parts)}</project>'.encode())


def value(result):
    return result["B"]["T"][0]


# (document parts, table_name, parent, value of the returned table)
CHOICE = [
    ([table("X", "1"), table("X", "2")], "X", None, "1"),
    ([table("Y"), "<container>" + table("X", "2") + "</container>"], "X", None, "2"),
    ([table("X", "1"), table("P"), table("Q"), table("P"), table("X", "2"), table("X", "3")], "X", "P", "2"),
    ([table("X", "1"), table("X", "2"), table("X", "3")], "X", "X", "2"),
    ([table("X", "1"), table("P")], "X", "", "1"),
    # a table inside another completes first; the enclosing one cannot be its parent
    ([table("X", "outer", extra=table("X", "inner"))], "X", None, "inner"),
    ([table("P", extra=table("X", "1")), table("X", "2")], "X", "P", "2"),
    # a parent nested in the wanted table completes first: the enclosing table is then returned
    ([table("X", "outer", extra=table("P"))], "X", "P", "outer"),
    # the first element of the document to end is set aside: never the table, never its parent
    (['<table name="X"/>', table("X", "2")], "X", None, "2"),
    (['<table name="P"/>', table("X", "1"), table("P"), table("X", "2")], "X", "P", "2"),
    (["<first/>", table("X", "1")], "X", None, "1"),
]


@pytest.mark.parametrize("parts, name, parent, expected", CHOICE)
def test_table_choice(parts, name, parent, expected):
    assert value(P.get_result(doc(*parts), name, parent=parent)) == expected


@pytest.mark.parametrize("parts, name, parent, message", [
    ([table("X")], "Z", None, "Cannot find table 'Z' in output XML"),
    ([table("X")], "X", "X", "Cannot find table 'X' in output XML for parent 'X'"),
    ([table("X"), table("P")], "X", "P", "Cannot find table 'X' in output XML for parent 'P'"),
    (["<first/>", '<table name="X"/>'], "X", None, "No results were found in XML table 'X'."),
    (['<table name="X"><obj/></table>'], "X", None, "No results were found in XML table 'X'."),
    (['<table name="X"/>'], "X", None, "Cannot find table 'X' in output XML"),
    (['<table name="P"/>', table("X")], "X", "P", "Cannot find table 'X' in output XML for parent 'P'"),
    (['<table name="X"><obj><b><row/></b></obj></table>'], "X", None, "No result headers were found in the provided XML table."),
    # a name holding a lone surrogate (a stray byte read with surrogateescape) matches none and is named as given
    ([table("X")], "x\udc80", None, "Cannot find table 'x\udc80' in output XML"),
    ([table("X")], "X", "p\udc80", "Cannot find table 'X' in output XML for parent 'p\udc80'"),
])
def test_not_found(parts, name, parent, message):
    with pytest.raises(ForsaParsingError) as e:
        P.get_result(doc(*parts), name, parent=parent)
    assert str(e.value) == message


# An error class the module reads when it raises, rebound by app code to something that makes no
# exception: the raise fails as Python's raise statement does, not as an interpreter fault.
@pytest.mark.parametrize("name, replacement, call", [
    ("ForsaParsingError", lambda message: message, lambda: P.get_result(doc(table("X")), "Z")),
    ("ET", types.SimpleNamespace(ParseError=lambda message: types.SimpleNamespace(), TreeBuilder=ET.TreeBuilder),
     lambda: P.get_result(io.BytesIO(b"<r><a></r>"), "X")),
    ("ExecutionError", lambda message: 42,
     lambda: ForsaAnalysis(1, 2, 3)._handle_execution_error("Forsa execution error: exit status 2")),
])
def test_a_rebound_error_class_that_makes_no_exception(monkeypatch, name, replacement, call):
    monkeypatch.setattr(forsa, name, replacement)
    with pytest.raises(TypeError, match="^exceptions must derive from BaseException$"):
        call()


def test_document_without_the_namespace_finds_the_table_but_no_results():
    plain = io.BytesIO(table("X").encode())
    with pytest.raises(ForsaParsingError, match=r"^No results were found in XML table 'X'\.$"):
        P.get_result(plain, "X")


def test_returned_table_keeps_all_it_holds():
    # The wanted table's first header cell is the first element of the document to end.
    first = io.BytesIO(f'<table xmlns="{NS}" name="X" id="7"><obj><b h="B"><h><h0 t="T"/></h><row><p0 v="v"/></row></b>'
                       f'</obj></table>'.encode())
    assert P.get_result(first, "X") == {"B": {"T": ["v"]}}
    first.seek(0)
    element = P._get_table_element(first, "X", None)
    assert isinstance(element, ET.Element) and element.attrib == {"name": "X", "id": "7"}
    # a table examined inside the returned one is emptied, as every examined table is
    nested = doc(table("X", "outer", extra=table("X", "inner") + table("P")))
    element = P._get_table_element(nested, "X", "P")
    assert element.get("name") == "X" and len(list(element)) == 3
    assert [(t.attrib, len(t)) for t in element.findall(f"{{{NS}}}table")] == [({}, 0), ({}, 0)]
    blocks = doc('<table name="X"><obj><table name="Y" h="B"><h><h0 t="T"/></h></table></obj></table>')
    with pytest.raises(ForsaParsingError, match="^No result headers were found"):
        P.get_result(blocks, "X")


# (block XML, block table)
BLOCKS = [
    ('<b h="R"><h><h0 t="Node"/><h1 t="Rx"/></h><row><p0 v="N1"/><p1 v="1.5"/></row><row><p0 v="N2"/></row></b>',
     {"Node": ["N1", "N2"], "Rx": ["1.5", None]}),
    ('<b><h><h0 t="A"/><h1 t="B"/></h></b>', {"A": [], "B": []}),
    ('<b><h><h0 t="A"/></h><row><p0/></row></b>', {"A": [None]}),
    ('<b><h><h0 t="A"/><h1 t="A"/></h><row><p0 v="1"/><p1 v="2"/></row><row><p1 v="3"/></row></b>',
     {"A": ["1", "2", None, "3"]}),
    ('<b><h><h0 t="First"/><h0 t="Later"/></h><row><p0 v="1"/></row></b>', {"First": [], "Later": ["1"]}),
    ('<b><h/><row/></b>', {}),
    ('<b><h><x t="X"/><h1/></h><row><x v="1"/><p1 v="2"/></row></b>', {"X": ["1"], None: ["2"]}),
]


@pytest.mark.parametrize("block, expected", BLOCKS)
def test_block_tables(block, expected):
    element = ET.fromstring(f'<b xmlns="{NS}">' + block[2:])  # any ET element will do
    assert P._result_element_to_dict(element) == expected


def test_row_cell_that_no_header_names_is_a_key_error():
    element = ET.fromstring(f'<b xmlns="{NS}"><h/><row><p3 v="1"/></row></b>')
    with pytest.raises(KeyError) as e:
        P._result_element_to_dict(element)
    assert e.value.args == ("p3",)


def test_result_names_of_blocks():
    blocks = ('<first><h/></first><b h=""><h/></b><b h="dup"><h><h0 t="old"/></h></b>'
              '<x h="other"><h/></x><c h="dup"><h><h0 t="new"/></h></c>')
    result = P.get_result(doc(f'<table name="X"><obj>{blocks}</obj><obj><ignored><h/></ignored></obj></table>'), "X")
    assert list(result) == ["first", "", "dup", "other"] and result["dup"] == {"new": []}


def test_position_restored_and_calls_repeat():
    stream = doc(table("X", "1"), table("Y", "2"))
    stream.seek(7)
    first = P.get_result(stream, "Y")
    assert stream.tell() == 7 and P.get_result(stream, "Y") == first and value(P.get_result(stream, "X")) == "1"
    with pytest.raises(TypeError):
        P.get_result(stream, "X", "P")


def test_subclass_replacements_are_used():
    class Upper(P):
        _NS = {"forsa": "urn:other"}

    other = io.BytesIO(table("X").replace("<table", '<table xmlns="urn:other"').encode())
    assert value(Upper.get_result(other, "X")) == "1"
    with pytest.raises(ForsaParsingError):
        P.get_result(io.BytesIO(other.getvalue()), "X")
    assert P._tag_without_ns(ET.Element("{a}b}c")) == "c" and P._tag_without_ns(ET.Element("plain")) == "plain"


def reference_error(data):
    try:
        for _ in ET.iterparse(io.BytesIO(data), events=("end",)):
            pass
    except ET.ParseError as e:
        return str(e), e.code, e.position
    return None


LAUGHS = (b'<!DOCTYPE r [<!ENTITY a "aaaaaaaaaa">' + b"".join(
    b'<!ENTITY %c "%s">' % (98 + i, (b"&%c;" % (97 + i)) * 10) for i in range(8)) + b']><r>&i;</r>')


@pytest.mark.parametrize("data", [
    b'<!DOCTYPE r [<!ENTITY e SYSTEM "file:///etc/passwd">]><r>&e;</r>',
    b'<!DOCTYPE r SYSTEM "http://127.0.0.1:9/r.dtd"><r>&e;</r>',
    b'<!DOCTYPE r [<!ENTITY % p SYSTEM "file:///etc/passwd"> %p;]><r>&q;</r>',
    b'<r>&e;</r>',
    b'<r><a></r>',
    b'',
    LAUGHS,
])
def test_malformed_and_hostile_xml_fails_as_the_standard_reader_fails(data):
    with pytest.raises(ET.ParseError) as e:
        P._get_table_element(io.BytesIO(data), "X", None)
    assert (str(e.value), e.value.code, e.value.position) == reference_error(data)
    with pytest.raises(ET.ParseError):
        from kalvos.external.forsa.forsa import ForsaAnalysis
        ForsaAnalysis.get_xml_def_name(io.BytesIO(data))


def test_internal_entities_expand_and_the_rest_is_never_read():
    data = (f'<!DOCTYPE project [<!ENTITY v "42">]><project xmlns="{NS}">' + table("X", "&v;") + "<broken></project>")
    assert value(P.get_result(io.BytesIO(data.encode()), "X")) == "42"



# Encodings the standard reader takes through Python's codecs (expat knows none of them); what it
# refuses is refused with its own error.
@pytest.mark.parametrize("codec, expected", [
    ("windows-1252", "\u20ac\u0160"), ("iso-8859-2", "\u0104\u0141"), ("iso-8859-15", "\u20ac\u0161"),
    ("cp437", "\u00c7\u2591"), ("koi8-r", "\u044e\u0436"),
    ("no-such-codec", LookupError), ("shift_jis", ValueError), ("cp500", ET.ParseError),
])
def test_declared_single_byte_encodings(codec, expected):
    text = f'<?xml version="1.0" encoding="{codec}"?><project xmlns="{NS}">{table("X", "{}")}<def uri="{{}}"/></project>'
    data = text.format(expected, expected).encode(codec) if isinstance(expected, str) else text.encode("ascii")
    if isinstance(expected, str):
        assert value(P.get_result(io.BytesIO(data), "X")) == expected
        assert ForsaAnalysis.get_xml_def_name(io.BytesIO(data)) == expected
        return
    for call in (lambda: P.get_result(io.BytesIO(data), "X"), lambda: ForsaAnalysis.get_xml_def_name(io.BytesIO(data))):
        with pytest.raises(expected) as e:
            call()
        with pytest.raises(expected) as standard:
            ET.parse(io.BytesIO(data))
        assert str(e.value) == str(standard.value)


def run_child(code, timeout=60):
    """Runs `code` in a fresh interpreter, where a crash or a stall stays, and gives its output lines."""
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         timeout=timeout)
    assert run.returncode == 0, run.stderr
    return run.stdout.splitlines()


# Stand-ins for elements whose values and blocks live only in what the parser builds from them, and a
# comparison that changes those containers: gc finds them, as any app code can.
HOSTILE = """
    import gc
    import io
    from kalvos.external.forsa.forsa import OutputFileParser as P

    spare = []

    class Value:
        def __init__(self, text):
            self.text = text

        def __repr__(self):
            return self.text

    class Cell:
        def __init__(self, tag, **attrib):
            self.tag, self.attrib = tag, attrib

        def get(self, name):
            got = self.attrib.get(name)
            return Value(got) if name == "v" else got  # a new value each time

    class Block(list):
        tag = "b"

        def __init__(self, header, *rows, h="b"):
            super().__init__([header, *rows])
            self.attrib = {"h": h}

        def find(self, path, ns):
            return self[0]

        def findall(self, path, ns):
            return self[1:]

    class Key:
        # One hash for every column key, so that each lookup compares keys; comparing empties each
        # row that the parser has filled, and new values then take the room of any value freed.
        def __init__(self, name):
            self.name = name

        def __hash__(self):
            return 0

        def __eq__(self, other):
            for holder in gc.get_referrers(self):
                if type(holder) is dict and holder and all(type(v) is Value for v in holder.values()):
                    holder.clear()
            spare.extend(Value("junk") for _ in range(100))
            return isinstance(other, Key) and other.name == self.name

        def replace(self, old, new):
            return Key(self.name.replace(old, new))
"""

HOSTILE_CASES = {
    "row-emptied-by-key-comparison": """
        class Keyed(P):
            @staticmethod
            def _tag_without_ns(elem):
                return Key(elem.tag)

        block = Block([Cell("h0", t="A"), Cell("h1", t="B")], [Cell("p0", v="1"), Cell("p1", v="2")],
                      [Cell("p1", v="3"), Cell("p0", v="4")])
        print(Keyed._result_element_to_dict(block))
    """,
    "blocks-replaced-by-conversion": """
        class Table(dict):
            def find(self, path, ns):
                return self[path]

        class Swapping(P):
            @classmethod
            def _get_table_element(cls, file, table_name, parent=None):
                # the blocks exist only in the parser's list of them
                return Table({"forsa:obj": iter([Block([], h="first"), Block([], h="second")])})

            @classmethod
            def _result_element_to_dict(cls, element):
                for holder in gc.get_referrers(element):
                    if type(holder) is list:
                        holder[:] = [Block([], h="swapped") for _ in holder]
                spare.extend(Block([], h="junk") for _ in range(100))
                return element.attrib["h"].upper()

        print(Swapping.get_result(io.BytesIO(b""), "X"))
    """,
}


@pytest.mark.parametrize("case, expected", [
    ("row-emptied-by-key-comparison", "{'A': [1, 4], 'B': [2, 3]}"),
    ("blocks-replaced-by-conversion", "{'first': 'FIRST', 'swapped': 'SWAPPED'}"),
])
def test_app_code_that_changes_what_is_being_walked(case, expected):
    assert run_child(textwrap.dedent(HOSTILE) + textwrap.dedent(HOSTILE_CASES[case])) == [expected]


def test_a_very_long_token_is_read_in_linear_time():
    # Expat rescans an unfinished token on every feed: fed as it comes, such a document takes minutes.
    lines = run_child(textwrap.dedent(f"""
        import io
        from kalvos.external.forsa.forsa import ForsaAnalysis, OutputFileParser as P

        big = "x" * (48 << 20)
        table = '<table name="X"{{}}><obj><b h="B"><h><h0 t="T"/></h><row><p0 v="{{}}"/></row></b></obj></table>'
        for body in (f'<a v="{{big}}"/>' + table.format("", 1), f"<!--{{big}}-->" + table.format("", 2),
                     table.format(f' big="{{big}}"', 3), table.format("", big)):
            data = f'<project xmlns="{NS}">{{body}}</project>'.encode()
            print(len(P.get_result(io.BytesIO(data), "X")["B"]["T"][0]))
        print(ForsaAnalysis.get_xml_def_name(io.BytesIO(f'<project xmlns="{NS}" a="{{big}}"><def uri="d"/></project>'.encode())))
    """), timeout=120)
    assert lines == ["1", "1", "1", str(48 << 20), "d"]

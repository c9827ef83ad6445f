"""get_dynamo_result against the reference steps, over hand-written and generated output documents."""
import io
import random
import subprocess
import sys
import xml.etree.ElementTree as ET

import pytest

from kalvos.core import File
from kalvos.external.dynamo import get_dynamo_result

from _dynamo_support import outcome, reference_result

ID = "3f2a9c1e5b7d4e8f9a0b1c2d3e4f5a6b"
DASHED = "3f2a9c1e-5b7d-4e8f-9a0b-1c2d3e4f5a6b"


def doc(*nodes, root="Dynamo"):
    return f"<{root}>{''.join(nodes)}</{root}>".encode()


def node(guid, *children, extra=""):
    attr = "" if guid is None else f' guid="{guid}"'
    return f"<Node{attr}{extra}>{''.join(children)}</Node>"


def out(value=None, tag="output0"):
    return f"<{tag}/>" if value is None else f'<{tag} value="{value}"/>'


HAND_WRITTEN = [
    ("dashes-ignored", doc(node(DASHED, out("12.5"))), ID),
    ("dashed-id-never-matches", doc(node(DASHED, out("1"))), DASHED),
    ("case-counts", doc(node(ID.upper(), out("1"))), ID),
    ("first-of-duplicates", doc(node(ID, out("first")), node(ID, out("second"))), ID),
    ("first-output0-only", doc(node(ID, out(None), out("later"))), ID),
    ("output0-without-value", doc(node(ID, out(None))), ID),
    ("no-output0", doc(node(ID, "<output1 value='x'/>")), ID),
    ("output0-not-direct", doc(node(ID, f"<Outputs>{out('deep')}</Outputs>")), ID),
    ("output0-of-inner-node", doc(node(ID, node("inner", out("inner")), out("outer"))), ID),
    ("inner-node-sought", doc(node("outer", node(ID, out("inner")), out("outer"))), ID),
    ("node-without-guid-before", doc(node(None, out("1")), node(ID, out("2"))), ID),
    ("node-without-guid-after", doc(node(ID, out("2")), node(None, out("1"))), ID),
    ("not-found", doc(node("other", out("1"))), ID),
    ("only-element-not-a-node", b"<Dynamo/>", ID),
    ("root-node-childless-match", f'<Node guid="{ID}"/>'.encode(), ID),
    ("root-node-childless-other", b'<Node guid="x"/>', ID),
    ("root-node-with-children", f'<Node guid="{ID}">{out("1")}</Node>'.encode(), ID),
    ("output0-ends-first", doc(node(ID, out("v"), "<a/><b><c/></b>")), ID),
    ("namespaced-node", doc(f'<d:Node xmlns:d="urn:d" guid="{ID}">{out("1")}</d:Node>'), ID),
    ("default-namespace-node", f'<Dynamo xmlns="urn:d">{node(ID, out("1"))}</Dynamo>'.encode(), ID),
    ("namespaced-output0", doc(f'<Node guid="{ID}" xmlns:d="urn:d"><d:output0 value="1"/></Node>'), ID),
    ("prefixed-guid", doc(f'<Node xmlns:d="urn:d" d:guid="{ID}">{out("1")}</Node>'), ID),
    ("mismatched-tag", doc(node(ID, out("1"))).replace(b"</Dynamo>", b"</Dyn>"), "nothing"),
    ("fault-before-match", b"<Dynamo><Node guid='a'><x></Node>" + doc(node(ID, out("1"))), ID),
    ("empty", b"", ID),
    ("no-element", b"<?xml version='1.0'?>  ", ID),
    ("junk-after-root", doc(node("a", out("1"))) + b"<more/>", ID),
    ("text-and-comments", b"<!-- c --><Dynamo>t<Node guid='" + ID.encode() + b"'>x<output0 value='&lt;&amp;'/>y</Node></Dynamo>", ID),
    ("non-ascii", doc(node(ID, out("\u00e9\u20ac\U0001f600"))).decode().encode("utf-8"), ID),
    ("utf-16", '<?xml version="1.0" encoding="utf-16"?>'.encode("utf-16") + doc(node(ID, out("\u00e9"))).decode().encode("utf-16")[2:], ID),
    ("latin-1", b'<?xml version="1.0" encoding="iso-8859-1"?>' + doc(node(ID, out("\xe9"))).decode().encode("latin-1"), ID),
    ("cp1252-through-codecs", b'<?xml version="1.0" encoding="cp1252"?>' + doc(node(ID, out("\u20ac"))).decode().encode("cp1252"), ID),
    ("unknown-encoding", b'<?xml version="1.0" encoding="no-such-codec"?><a/>', ID),
    ("multi-byte-encoding", b'<?xml version="1.0" encoding="shift_jis"?><a/>', ID),
]


@pytest.mark.parametrize("data, id_", [c[1:] for c in HAND_WRITTEN], ids=[c[0] for c in HAND_WRITTEN])
def test_hand_written_documents_match_the_reference(data, id_):
    assert outcome(get_dynamo_result, data, id_) == outcome(reference_result, data, id_)


@pytest.mark.parametrize("name, expected", [
    ("dashes-ignored", ("value", "12.5")), ("first-of-duplicates", ("value", "first")),
    ("output0-of-inner-node", ("value", "outer")), ("inner-node-sought", ("value", "inner")),
    ("output0-ends-first", ("value", "v")), ("text-and-comments", ("value", "<&")),
    ("cp1252-through-codecs", ("value", "\u20ac")),
    ("root-node-with-children", (AttributeError,)), ("root-node-childless-match", (AttributeError,)),
    ("node-without-guid-before", (AttributeError,)), ("no-output0", (AttributeError,)),
    ("node-without-guid-after", ("value", "2")), ("output0-without-value", (ValueError,)),
    ("namespaced-node", (ValueError,)), ("prefixed-guid", (AttributeError,)),
    ("mismatched-tag", (ET.ParseError,)), ("empty", (ET.ParseError,)), ("unknown-encoding", (LookupError,)),
])
def test_the_outcomes_themselves(name, expected):
    [case] = [c for c in HAND_WRITTEN if c[0] == name]
    got = outcome(get_dynamo_result, case[1], case[2])
    assert got[:len(expected)] == expected if expected[0] == "value" else issubclass(got[0], expected[0])


def test_messages_and_parse_error_details():
    with pytest.raises(ValueError) as caught:
        get_dynamo_result(io.BytesIO(doc(node("a", out("1")))), 42)
    assert str(caught.value) == "Could not find output Node with id '42'"
    with pytest.raises(ValueError) as caught:
        get_dynamo_result(io.BytesIO(doc(node("a", out("1")))), "\udc80")  # a stray byte read with surrogateescape
    assert str(caught.value) == "Could not find output Node with id '\udc80'"
    with pytest.raises(ET.ParseError) as caught:
        get_dynamo_result(io.BytesIO(b'<Dynamo><Node guid="a"><output0 value="1"></Node></Dynamo>'), "a")
    assert str(caught.value) == "mismatched tag: line 1, column 44" and caught.value.position == (1, 44)
    assert caught.value.code == 7


def random_document(rng, ids):
    def element(depth):
        kind = rng.random()
        if depth > 4 or kind < 0.25:
            return out(rng.choice([None, "v%d" % rng.randrange(100)]), tag=rng.choice(["output0", "output1", "x"]))
        guid = rng.choice(ids)
        if rng.random() < 0.5:
            guid = "-".join(guid[i:i + 4] for i in range(0, len(guid), 4))
        children = [element(depth + 1) for _ in range(rng.randrange(4))]
        if kind < 0.8:
            return node(guid, *children)
        return f"<Group n='{depth}'>{''.join(children)}</Group>"

    return doc(*[element(0) for _ in range(rng.randrange(1, 6))])


def test_generated_documents_match_the_reference():
    rng = random.Random(20261219)
    ids = ["aaaa1111", "bbbb2222", "cccc3333"]
    for _ in range(400):
        data = random_document(rng, ids)
        for id_ in ids + ["dddd4444"]:
            assert outcome(get_dynamo_result, data, id_) == outcome(reference_result, data, id_), data


class Reads(io.BytesIO):
    def __init__(self, data):
        super().__init__(data)
        self.calls = []

    def read(self, size=-1):
        self.calls.append(size)
        return super().read(size)


def test_the_scan_stops_at_the_match_and_restores_the_position():
    garbage = b"<unclosed>" + b"\x00" * 300000
    stream = Reads(b"<Dynamo>" + node(ID, out("7")).encode() + garbage)
    stream.seek(0, io.SEEK_END)
    assert get_dynamo_result(stream, ID) == "7"
    assert stream.tell() == len(stream.getvalue())
    assert len(stream.calls) == 1 and all(size > 0 for size in stream.calls)


def test_after_a_failure_the_stream_stays_where_the_scan_stopped():
    data = doc(*[node("n%d" % i, out("1")) for i in range(5000)])
    stream = io.BytesIO(data)
    stream.seek(10)
    with pytest.raises(ValueError):
        get_dynamo_result(stream, ID)
    assert stream.tell() == len(data)
    stream.seek(10)
    broken = io.BytesIO(b"<a>" + b"<b/>" * 50000 + b"</c>" + b"<b/>" * 50000)
    with pytest.raises(ET.ParseError):
        get_dynamo_result(broken, ID)
    assert 0 < broken.tell() < len(broken.getvalue())


def test_a_file_stream_and_an_id_of_another_kind():
    f = File.from_data(doc(node(DASHED, out("ok"))))
    with f.open_binary() as stream:
        assert get_dynamo_result(stream, ID) == "ok"

    class Loose(str):
        def __eq__(self, other):
            return isinstance(other, str) and other.lower() == self.lower()

        __hash__ = str.__hash__

    assert get_dynamo_result(io.BytesIO(doc(node(ID.upper(), out("loose")))), Loose(ID)) == "loose"


LAUGHS = (b'<!DOCTYPE a [<!ENTITY a "aaaaaaaaaa">' + b"".join(
    b'<!ENTITY %c "%s">' % (98 + i, (b"&%c;" % (97 + i)) * 10) for i in range(8)) + b']><a>&i;</a>')


# The document's own entities expand as the standard reader expands them, within expat's limits;
# nothing outside the document is ever read.
@pytest.mark.parametrize("data, expected", [
    (b'<!DOCTYPE D [<!ENTITY v "7">]><D><Node guid="' + ID.encode() + b'"><output0 value="&v;"/></Node></D>',
     ("value", "7")),
    (b'<!DOCTYPE D [<!ENTITY g "' + ID.encode() + b'">]><D><Node guid="&g;"><output0 value="x"/></Node></D>',
     ("value", "x")),
    (b'<!DOCTYPE D [<!ENTITY n \'<Node guid="' + ID.encode() + b'"><output0 value="in"/></Node>\'>]><D>&n;</D>',
     ("value", "in")),
    (b'<!DOCTYPE D [<!ATTLIST output0 value CDATA "defaulted">]><D><Node guid="' + ID.encode() + b'"><output0/></Node></D>',
     ("value", "defaulted")),
    (b'<!DOCTYPE a [<!ENTITY x SYSTEM "file:///etc/passwd">]><a>&x;</a>', (ET.ParseError, "undefined entity &x;")),
    (b'<!DOCTYPE a SYSTEM "file:///etc/passwd"><a>&x;</a>', (ET.ParseError, "undefined entity &x;")),
    (b'<!DOCTYPE a [<!ENTITY % p SYSTEM "file:///etc/passwd"> %p;]><a/>', (ValueError, "Could not find")),
    (b'<!DOCTYPE a [<!ENTITY x SYSTEM "file:///etc/passwd">]><a b="&x;"/>', (ET.ParseError, "reference to external")),
    (LAUGHS, (ET.ParseError, "limit on input amplification factor")),
])
def test_entities_expand_as_the_standard_reader_expands_them(data, expected):
    got = outcome(get_dynamo_result, data, ID)
    assert got == outcome(reference_result, data, ID)
    assert got[0] == expected[0] and got[1].startswith(expected[1])


def test_an_undefined_entity_is_placed_where_the_standard_reader_places_it():
    data = b'<!DOCTYPE a SYSTEM "file:///etc/passwd">\n<a>\n  xx&x;</a>'
    with pytest.raises(ET.ParseError) as mine:
        get_dynamo_result(io.BytesIO(data), ID)
    with pytest.raises(ET.ParseError) as standard:
        ET.parse(io.BytesIO(data))
    assert (str(mine.value), mine.value.code, mine.value.position) == (
        str(standard.value), standard.value.code, standard.value.position)


@pytest.mark.parametrize("stream, error", [(io.StringIO("<a/>"), TypeError), (object(), AttributeError)])
def test_streams_that_cannot_serve(stream, error):
    with pytest.raises(error):
        get_dynamo_result(stream, ID)


def filler(count, sep="\n  "):
    """Children the scan can pass over whole: Nodes of other ids, with and without children."""
    parts = []
    for i in range(count):
        guid = f"{i:08x}-0000-1111-2222-{i:012x}"
        parts.append(f'<Node guid="{guid}" type="n"><output0 value="{i}"/></Node>' if i % 3 else
                     f"<Group n='&quot;{i}&apos;'><Node guid='{guid}'/><x>t &gt; &amp;&lt;></x></Group>" if i % 2 else f'<Node guid="{guid}"/>')
    return sep + sep.join(parts) + sep


# Documents of several reads: a long run of children that need no expat, then what ends the scan.
# Documents of several reads: a long run of children that need no expat, then what ends the scan
# (and the kind of outcome it gives, so that no case passes by failing alike in both).
LONG = 3000
SPACED = ID[:8] + " " + ID[8:]  # expat turns a tab or line break of a value into a space
PASSED_OVER = [
    ("found-after-many", filler(LONG) + node(DASHED, out("far")), "Dynamo", ID, "value"),
    ("found-on-one-line", filler(LONG, sep="") + node(ID, out("far")), "Dynamo", ID, "value"),
    ("mismatched-after-many", filler(LONG) + "<a></b>", "Dynamo", ID, ET.ParseError),
    ("mismatched-on-one-line", filler(LONG, sep=" ") + "<a></b>", "Dynamo", ID, ET.ParseError),
    ("bad-character-after-many", filler(LONG) + "<a>\x01</a>", "Dynamo", ID, ET.ParseError),
    ("unclosed-at-the-end", filler(LONG) + "<Node guid='x'>", "Dynamo", ID, ET.ParseError),
    ("no-guid-after-many", filler(LONG) + node(None, out("1")) + node(ID, out("2")), "Dynamo", ID, AttributeError),
    ("no-guid-nested", filler(LONG) + f"<G><H>{node(None)}</H></G>" + node(ID, out("2")), "Dynamo", ID, AttributeError),
    ("sought-nested-in-other", filler(LONG) + f"<G>{node(ID, out('deep'))}</G>", "Dynamo", ID, "value"),
    ("sought-inside-other-node", filler(LONG) + node("o", node(ID, out("inner"))), "Dynamo", ID, "value"),
    ("default-namespace-child", filler(LONG) + f'<G xmlns="urn:g">{node(ID, out("1"))}</G>' + node(ID, out("2")), "Dynamo", ID, "value"),
    ("prefixed-child", filler(LONG) + f'<g:Node xmlns:g="urn:g" guid="{ID}"/>' + node(ID, out("2")), "Dynamo", ID, "value"),
    ("comment-then-found", filler(LONG) + "<!-- c -->" + filler(10) + node(ID, out("1")), "Dynamo", ID, "value"),
    ("cdata-and-pi", filler(LONG) + "<![CDATA[<x>]]><?p q?>" + node(ID, out("1")), "Dynamo", ID, "value"),
    ("references", filler(LONG) + "<a v='&amp;&#65;'>&lt;</a>" + node(ID, out("&#x41;")), "Dynamo", ID, "value"),
    ("undefined-entity", filler(LONG) + "<a>&nope;</a>", "Dynamo", ID, ET.ParseError),
    ("crlf-lines", filler(LONG, sep="\r\n ") + "<a></b>", "Dynamo", ID, ET.ParseError),
    ("cr-lines", filler(LONG, sep="\r") + "\r\n\r<a></b>", "Dynamo", ID, ET.ParseError),
    ("crlf-found", filler(LONG, sep="\r\n") + node(ID, out("1")), "Dynamo", ID, "value"),
    ("crlf-in-tags", filler(LONG) + "<a\r\nb='1\r\n2'\r\n></a\r\n>\r\n<a></b>", "Dynamo", ID, ET.ParseError),
    ("guid-with-reference", filler(LONG) + f'<Node guid="{ID}&amp;">{out("1")}</Node>', "Dynamo", ID + "&", "value"),
    ("guid-with-cr-lf", filler(LONG) + f'<Node guid="{ID[:8]}\r\n{ID[8:]}">{out("1")}</Node>', "Dynamo", SPACED, "value"),
    ("non-ascii", filler(LONG) + "<a v='\u00e9'>\u20ac</a>\n<a></b>", "Dynamo", ID, ET.ParseError),
    ("non-ascii-on-one-line", filler(LONG, sep="") + "<a v='\u00e9\U0001f600'>\u20ac\u00e9</a>\u00e9<a></b>", "Dynamo", ID,
     ET.ParseError),
    ("non-ascii-guid", filler(LONG) + node("\u00e9-" + ID, out("1")), "Dynamo", "\u00e9" + ID, "value"),
    ("guid-with-line-break", filler(LONG) + f'<Node guid="{ID[:8]}\n{ID[8:]}">{out("1")}</Node>', "Dynamo", SPACED, "value"),
    ("guid-of-spaces", filler(LONG) + f'<Node guid="{ID[:8]}\t{ID[8:]}">{out("1")}</Node>', "Dynamo", SPACED, "value"),
    ("duplicate-attribute", filler(LONG) + "<a b='1' b='2'/>", "Dynamo", ID, ET.ParseError),
    ("attributes-not-parted", filler(LONG) + "<a b='1'c='2'/>", "Dynamo", ID, ET.ParseError),
    ("cdata-end-in-text", filler(LONG) + "<a>]]></a>", "Dynamo", ID, ET.ParseError),
    ("lone-less-than-in-value", filler(LONG) + "<a b='<'/>", "Dynamo", ID, ET.ParseError),
    ("root-end-then-junk", filler(LONG) + "</Dynamo><x/>", None, ID, ET.ParseError),
    ("root-end-then-found", filler(LONG) + f"</Dynamo>{node(ID, out('1'))}", None, ID, ET.ParseError),
    ("root-node-with-many", filler(LONG), "Node", ID, AttributeError),
]


def long_document(body, root, prolog=""):
    if root is None:
        return (prolog + "<Dynamo>" + body).encode("utf-8")
    attrs = f' guid="{ID}"' if root == "Node" else ' a="1"'
    tail = f"</{root}>" if not body.endswith("</Dynamo><x/>") else ""
    return (prolog + f"<{root}{attrs}>" + body + tail).encode("utf-8")


@pytest.mark.parametrize("body, root, id_, kind", [c[1:] for c in PASSED_OVER], ids=[c[0] for c in PASSED_OVER])
def test_long_documents_match_the_reference(body, root, id_, kind):
    data = long_document(body, root)
    assert len(data) > 3 * 65536
    got = outcome(get_dynamo_result, data, id_)
    assert got == outcome(reference_result, data, id_)
    assert got[0] == kind


@pytest.mark.parametrize("prolog", [
    "", "\ufeff", '<?xml version="1.0"?>\n', "<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\n\n",
    '\ufeff<?xml version="1.0" encoding="utf-8"?>', '<?xml version="1.0" encoding="iso-8859-1"?>',
    '<?xml version="1.0" encoding="us-ascii"?>\n<!-- made - by a worker -->\n', "<!---->\t",
    '<?xml version="1.0" encoding="cp1252"?>', '<?xml version="1.0" encoding="latin-1"?>',
    "<!DOCTYPE Dynamo>\n", '<!DOCTYPE Dynamo [<!ATTLIST Node guid CDATA "x">]>', "<?style x?>",
    '<?xml version="1.0" ?>\r\n', '<?xml version="1.0"?><!-- a -- b -->',
])
@pytest.mark.parametrize("ending", ["\n<a></b>", node(None), node(ID, out("v")), "<a v='\u00e9'>\u00e9</a><a></b>"],
                         ids=["fault", "no-guid", "found", "non-ascii"])
def test_prologs_before_a_long_run_of_children(prolog, ending):
    data = long_document(filler(LONG) + ending, "Dynamo", prolog)
    if "iso" in prolog or "cp1252" in prolog or "latin" in prolog:
        data = data.decode("utf-8").encode("latin-1")
    assert outcome(get_dynamo_result, data, ID) == outcome(reference_result, data, ID)


@pytest.mark.parametrize("text", [
    b"\xc3\xa9", b"\xe2\x82\xac", b"\xf0\x9f\x98\x80", b"\xf4\x8f\xbf\xbf", b"\xef\xbf\xbd",  # taken
    b"\xc0\xaf", b"\xc1\xbf", b"\xe0\x9f\xbf", b"\xed\xa0\x80", b"\xef\xbf\xbe", b"\xef\xbf\xbf",  # refused
    b"\xf0\x8f\xbf\xbf", b"\xf4\x90\x80\x80", b"\xf5\x80\x80\x80", b"\x80", b"\xe2\x82", b"\xe2\x82x", b"\xff",
])
@pytest.mark.parametrize("where", ["text", "value"])
def test_utf8_characters_as_expat_takes_them(text, where):
    child = b"<a>" + text + b"</a>" if where == "text" else b"<a v='" + text + b"'/>"
    data = long_document(filler(LONG, sep=""), "Dynamo").replace(b"</Dynamo>", child + b"<b></c>")
    assert outcome(get_dynamo_result, data, ID) == outcome(reference_result, data, ID)


class Pieces(io.BytesIO):
    """A stream whose reads give at most `most` bytes, as a raw stream may."""

    def __init__(self, data, most):
        super().__init__(data)
        self.most = most

    def read(self, size=-1):
        return super().read(min(size, self.most))


@pytest.mark.parametrize("split", [
    b"\r|\n", b"|\r\n", b"\r\n|", b"\r|<", b"\r|\r", b"&am|p;", b"&|lt;", b"&lt|;", b"&l|x;",
    b"\xe2\x82\xac|", b"\xe2|\x82\xac", b"\xe2\x82|\xac", b"\xf0\x9f\x98|\x80", b"\xe2\x82|x",
])
def test_cuts_between_reads(split):
    head, tail = split.split(b"|")
    data = b"<Dynamo>\n" + b'<Node guid="0-1"/>\r\n' * 200 + head
    cut = len(data)
    data += tail + (b"" if tail == b"<" else b"<") + b"a>\r\n \r</b>"
    in_pieces = lambda f, id_: get_dynamo_result(Pieces(f.getvalue(), cut), id_)  # noqa: E731
    assert outcome(in_pieces, data, ID) == outcome(reference_result, data, ID)


def test_a_child_larger_than_what_is_held_back():
    big = "<Big>" + "<Node guid='other'/>\n" * 60000 + "</Big>"
    for ending in ("<a></b>", node(ID, out("after"))):
        data = long_document(filler(100) + big + filler(100) + ending, "Dynamo")
        assert outcome(get_dynamo_result, data, ID) == outcome(reference_result, data, ID)


LONG_TOKENS = """
import io
import xml.etree.ElementTree as ET
from kalvos.external.dynamo import get_dynamo_result

class Pieces(io.BytesIO):
    def read(self, size=-1):
        return super().read(min(size, 65536))

class Loose(str):
    __eq__ = str.__eq__
    __hash__ = str.__hash__

big = "x" * (48 << 20)
node = '<Node guid="{}"{}><output0 value="{}"/></Node>'
for data, id_ in [
    (f'<Dynamo>{node.format("a", f" big={big!r}", 1)}{node.format("b", "", 2)}</Dynamo>', "b"),
    (f'<Dynamo>{node.format("a", "", big)}</Dynamo>', "a"),
    (f'<!--{big}--><Dynamo a="{big}">{node.format("a", "", 3)}</Dynamo>', "a"),
    (f'<Dynamo>{node.format("a", f" big={big!r}", 4)}</Dynamo>', Loose("a")),
    (f'<Dynamo><x big="{big}"/><a></b></Dynamo>', "a"),
]:
    try:
        print(len(get_dynamo_result(Pieces(data.encode()), id_)))
    except ET.ParseError as e:
        print(e)
"""


def test_a_very_long_token_is_read_in_linear_time():
    # Expat rescans an unfinished token on every feed: fed as it comes, such a document takes minutes.
    run = subprocess.run([sys.executable, "-c", LONG_TOKENS], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == ["1", str(48 << 20), "1", "1", f"mismatched tag: line 1, column {(48 << 20) + 24}"]

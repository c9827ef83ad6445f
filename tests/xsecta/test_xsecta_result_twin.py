"""The result parsers against their plain twins on the standard element tree (_result_reference) over
generated documents and mutations of them, with a fixed seed: sections nested in sections and in other
elements, namespaced names, CDATA, comments, processing instructions, character references, the
document's own entities, encodings with and without a declaration or byte-order mark. Each side gives
what an app reads: the sections of a walk with their ids, trees and shear results, searches, and the
whole-document parser's ids, dict form and shear results; or the same error, at the same place."""
import io
import random
import xml.etree.ElementTree as ET

import pytest

from kalvos.external.xsecta.xsecta import OutputFileParser, XsectaOutputFileParser

import _result_reference as ref
from _xml_documents import document, mutate, outside_document

SectionResult = XsectaOutputFileParser.SectionResult
ABSENT = 10**6


def error(e):
    """A parse error with its text and place; any other error by its type (the kinds of a bad
    section id are the parser's own choice, their texts too)."""
    if isinstance(e, ET.ParseError):
        return "ParseError", str(e), e.code, e.position
    return (type(e).__name__,)


def outcome(fn):
    try:
        return fn()
    except Exception as e:  # noqa: BLE001 - the error is the outcome compared
        return error(e)


# -- the two sides -----------------------------------------------------------------------------------

def kit_section(s):
    return (s.id_, OutputFileParser._element_to_dict(s._element), len(list(s._iter_extreme_results())),
            outcome(s.shear))


def ref_section(id_, element):
    return id_, ref.dict_form(element), len(ref.extremes(element)), outcome(lambda: ref.shear(element))


def kit_walk(data):
    seen = []
    try:
        for s in XsectaOutputFileParser(io.BytesIO(data)).section_results():
            seen.append(kit_section(s))
    except Exception as e:  # noqa: BLE001
        seen.append(error(e))
    return seen


def ref_walk(data, also_kit_reading=None):
    seen = []
    try:
        for id_, element in ref.walk(io.BytesIO(data)):
            seen.append(ref_section(id_, element))
            if also_kit_reading is not None:
                # A section result made on the element tree's element reads it as the twin does.
                also_kit_reading.append((outcome(lambda: SectionResult(id_, element).shear()), seen[-1][3]))
    except Exception as e:  # noqa: BLE001
        seen.append(error(e))
    return seen


def kit_search(data, id_):
    parser = XsectaOutputFileParser(io.BytesIO(data))
    try:
        return kit_section(parser.section_result(id_))
    except Exception as e:  # noqa: BLE001
        return error(e)


def ref_search(data, id_):
    try:
        element = ref.search(io.BytesIO(data), id_)
    except Exception as e:  # noqa: BLE001
        return error(e)
    return ("ParsingError",) if element is None else ref_section(id_, element)


def whole(parser, ids_of, raw, shear_of, ask):
    ids = outcome(lambda: ids_of(parser))
    return ids, raw(parser), [outcome(lambda: shear_of(parser, i)) for i in ask]


def kit_whole(given, ask):
    try:
        parser = OutputFileParser(io.BytesIO(given) if isinstance(given, bytes) else io.StringIO(given))
    except Exception as e:  # noqa: BLE001
        if type(e).__name__ == "ParsingError" and isinstance(e.__cause__, ET.ParseError):
            return "not XML", error(e.__cause__)
        return error(e)
    return whole(parser, lambda p: p.section_ids, lambda p: p.raw_results(), lambda p, i: p.shear_results(i), ask)


def ref_whole(given, ask):
    def shear_of(root, id_):
        for s in ref.whole_sections(root):
            if ref.section_id(s) == id_:
                return ref.shear(s)
        return ("ParsingError",)
    try:
        root = ET.fromstring(given)
    except ET.ParseError as e:
        return "not XML", error(e)  # the parser's ParsingError, with this error as its cause
    except Exception as e:  # noqa: BLE001
        return error(e)
    return whole(root, lambda r: [ref.section_id(s) for s in ref.whole_sections(r)], ref.dict_form, shear_of, ask)


def assert_alike(data):
    """Both sides read the document alike: the walk, searches and the whole-document parser, this one
    also given the document as text (whose declaration then says nothing)."""
    kit_reading = []
    walked = ref_walk(data, kit_reading)
    assert kit_walk(data) == walked
    for kit, twin in kit_reading:
        assert kit == twin
    ids = [s[0] for s in walked if len(s) == 4 and isinstance(s[0], int)]
    ask = list(dict.fromkeys(ids))[:3] + [ABSENT]
    for id_ in ask:
        assert kit_search(data, id_) == ref_search(data, id_)
    assert kit_whole(data, ask) == ref_whole(data, ask)
    text = data.decode("utf-8", errors="replace")
    assert kit_whole(text, ask) == ref_whole(text, ask)


# -- generated documents -------------------------------------------------------------------------------

SHEAR = "".join(f"<{k}>{v}</{k}>" for k, v in
                [("Vrds", 6), ("Ved", "1"), ("Vrd", " 2 "), ("Vrdc", "3e0"), ("Vrdmax", 4), ("Vrdr", "-5"),
                 ("Other", "x"), ("CheckValue", "0.5"), ("Result", "OK")])
# The shear check's name as it may stand in ResultType: the whole text counts, markup and all.
SHEAR_NAMES = ["Shear", "Shear", "Sh<!-- c -->ear", "<![CDATA[Shear]]>", "Sh<a>ea</a>r", "Sh<a/>ear",
               " Shear", "shear", "Sh<?p?>ear"]


class Sections:
    """The body of a result document: sections at the root, in wrappers, and inside sections (as an
    extreme, beside the extremes, within a check), some names in another namespace."""

    def __init__(self, rng, decor):
        self.rng, self.decor = rng, decor
        self.next_id = 0

    def text(self):
        return self.decor.text()

    def check(self, depth):
        r = self.rng
        body = SHEAR if r.random() < 0.8 else r.choice(["", "<Ved>1</Ved>", "text"])
        if r.random() < 0.5:
            body = f"<ConcreteCheckResultBase>{body}</ConcreteCheckResultBase>"
        kind = self.decor.name_value(SHEAR_NAMES) if r.random() < 0.8 else r.choice(["Capacity", "Fatigue"])
        holder = r.choice(["C", "Result", "p:C"])
        inner = self.maybe_section(depth, 0.1)
        return (f"<{holder}>{self.text()}<ResultType>{kind}</ResultType>{inner}<CheckResults>{body}"
                f"</CheckResults></{holder}>")

    def extreme(self, depth):
        r = self.rng
        parts = [self.check(depth) for _ in range(r.randint(0, 2))]
        if r.random() < 0.3:
            parts.insert(0, f"<D>{self.check(depth)}</D>")  # at any depth below the extreme
        attributes = r.choice(["", f' a="{self.decor.value()}"', ' p:a="2"'])
        return f"<E{attributes}>{self.text()}" + "".join(parts) + "</E>"

    def maybe_section(self, depth, chance):
        return self.section(depth + 1) if depth < 3 and self.rng.random() < chance else ""

    def section_id(self):
        r = self.rng
        self.next_id += 1
        n = r.choice([self.next_id, self.next_id, r.randint(-3, 3), 7])  # some ids repeat
        if r.random() < 0.96:
            sign = "+" if n >= 0 and r.random() < 0.2 else ""
            digits = self.decor.name_value([str(n)])
            return f"<SectionId>{r.choice(['', ' ', chr(10)])}{sign}{digits}{r.choice(['', ' '])}</SectionId>"
        return r.choice(["<SectionId/>", "<SectionId>x1</SectionId>", "", "<SectionId>1<a/></SectionId>",
                         "<p:SectionId>1</p:SectionId>"])

    def section(self, depth=0):
        r = self.rng
        name = "SectionConcreteCheckResult" if r.random() < 0.92 else "p:SectionConcreteCheckResult"
        parts = [self.section_id()]
        if r.random() < 0.3:
            parts.insert(0, f"<Before>{self.maybe_section(depth, 0.5)}</Before>")
        extremes = [self.extreme(depth) for _ in range(r.randint(0, 3))]
        if r.random() < 0.2:
            extremes.insert(r.randint(0, len(extremes)), self.maybe_section(depth, 1.0))  # a section as an extreme
        parts.append("<ExtremeResults>" + "".join(e + self.text() for e in extremes) + "</ExtremeResults>")
        if r.random() < 0.2:
            parts.append(f"<After>{self.text()}{self.maybe_section(depth, 0.7)}{self.text()}</After>")
        if r.random() < 0.1:
            parts.append("<ExtremeResults><E>" + self.check(depth) + "</E></ExtremeResults>")  # not the first
        if r.random() < 0.1:
            r.shuffle(parts)
        return f"<{name}>{self.text()}" + "".join(p + self.text() for p in parts) + f"</{name}>"

    def document(self, root):
        r = self.rng
        items = []
        for _ in range(r.randint(1, 4)):
            kind = r.random()
            if kind < 0.6:
                items.append(self.section())
            elif kind < 0.8:
                items.append(f"<W>{self.text()}{self.section()}</W>")
            else:
                items.append(r.choice(["<Header>h</Header>", self.text()]))
        spaces = ' xmlns:p="urn:p"' + (' xmlns="urn:d"' if r.random() < 0.05 else "")
        return f"<{root}{spaces}>" + "".join(items) + f"</{root}>"


def generated(rng, count, outside):
    for _ in range(count):
        root = rng.choice(["Results", "CheckResults"])
        yield document(rng, root, lambda decor: Sections(rng, decor).document(root), outside)


@pytest.mark.parametrize("seed", range(3))
def test_generated_and_mutated_documents_read_as_the_twin_reads_them(seed, tmp_path):
    rng = random.Random(20261228 + seed)
    outside = outside_document(str(tmp_path))
    for data in generated(rng, 150, outside):
        assert_alike(data)
        assert_alike(mutate(rng, data, outside))


# What a document may declare or refer to that is never read; or how it may be written so that the
# element tree refuses it: each side fails alike.
@pytest.mark.parametrize("data", [
    b'<!DOCTYPE r SYSTEM "http://127.0.0.1:1/r.dtd"><r>&ext;</r>',
    b'<!DOCTYPE r [<!ENTITY ext SYSTEM "http://127.0.0.1:1/e">]><r><SectionConcreteCheckResult>&ext;'
    b'</SectionConcreteCheckResult></r>',
    b'<!DOCTYPE r [<!ENTITY % p SYSTEM "http://127.0.0.1:1/p">%p;]><r/>',
    b'<!DOCTYPE r [<!ENTITY a "&b;"><!ENTITY b "&a;">]><r>&a;</r>',
    b'<!DOCTYPE r [<!ENTITY a "x"><!ENTITY a "y">]><r>&a;</r>',
    b"<r>&undefined;</r>",
    '<?xml version="1.0" encoding="koi8-r"?><r>\u0436</r>'.encode("koi8-r"),
    '<?xml version="1.0" encoding="cp1252"?><r>\u20ac</r>'.encode("cp1252"),
    b"<r>\xe9</r>",
    b'\xef\xbb\xbf<?xml version="1.0" encoding="utf-16"?><r/>',
    b'<?xml version="1.0" encoding="shift_jis"?><r/>',
    b'<?xml version="1.0" encoding="no-such-codec"?><r/>',
    b'<?xml version="1.0" encoding="cp037"?><r/>',
    b'<!DOCTYPE r [<!ENTITY a "&#60;SectionConcreteCheckResult>"><!ENTITY b "</SectionConcreteCheckResult>">]><r>&a;</r>',
], ids=["external-dtd", "external-entity", "parameter-entity", "entity-loop", "declared-twice",
        "undefined", "koi8-r", "cp1252-alias", "latin-1-undeclared", "utf-8-bom-declaring-utf-16",
        "multi-byte", "no-codec", "not-ascii-based", "entity-opening-an-element"])
def test_documents_the_element_tree_reads_or_refuses(data):
    assert_alike(data)

"""The result document's parsers: the streaming walk, the check readers, extremes and the
whole-document parser, on small hand-written documents."""
import io
import math
import xml.etree.ElementTree as ET

import pytest

from kalvos.errors import ParsingError
from kalvos.external.xsecta.xsecta import OutputFileParser, XsectaOutputFileParser

SectionResult = XsectaOutputFileParser.SectionResult


def check(kind, body, base=True):
    inner = f"<ConcreteCheckResultBase>{body}</ConcreteCheckResultBase>" if base else body
    return f"<C><ResultType>{kind}</ResultType><CheckResults>{inner}</CheckResults></C>"


def section(id_, *extremes, extra=""):
    return (f"<SectionConcreteCheckResult><SectionId>{id_}</SectionId>{extra}<ExtremeResults>"
            + "".join(f"<E>{e}</E>" for e in extremes) + "</ExtremeResults></SectionConcreteCheckResult>")


def document(*sections):
    return "<Results><Header>h</Header>" + "".join(sections) + "</Results>"


def leaves(**values):
    return "".join(f"<{k}>{v}</{k}>" for k, v in values.items())


SHEAR = leaves(Vrds=6, Ved=1, Vrd=2, Vrdc=3, Vrdmax=4, Vrdr=5, Other=9, CheckValue=" 5e-1 ", Result="OK")
SHEAR_DICT = {"Ved": 1.0, "Vrd": 2.0, "Vrdc": 3.0, "Vrdmax": 4.0, "Vrdr": 5.0, "Vrds": 6.0, "CheckValue": 0.5,
              "Result": "OK"}


def one(*extremes):
    """The section result of a one-section document, read through the streaming walk."""
    return XsectaOutputFileParser(io.BytesIO(document(section(1, *extremes)).encode("utf-16"))).section_result(1)


# -- the walk ----------------------------------------------------------------------------------------

def test_walk_order_positions_and_search():
    text = document(section(3), "<Wrap>" + section(" -4 ") + "</Wrap>", section(3, check("Shear", SHEAR)))
    stream = io.BytesIO(text.encode("utf-16"))
    stream.seek(5)
    parser = XsectaOutputFileParser(stream)
    walk = parser.section_results()
    assert stream.tell() == 5  # making the iterator reads nothing
    assert [s.id_ for s in walk] == [3, -4, 3] and stream.tell() == 5
    assert parser.section_result(3).shear() == []  # the first of two equal ids
    assert stream.tell() == 5
    with pytest.raises(ParsingError, match=r"^section with id '12' is not available in the result file\.$"):
        parser.section_result(12)
    assert stream.tell() == 5
    broken = parser.section_results()
    next(broken)
    assert stream.tell() != 5  # an abandoned walk leaves the stream where it stopped
    assert [s.id_ for s in parser.section_results()] == [3, -4, 3]


def test_kept_section_results_still_answer():
    text = document(section(1, check("Shear", SHEAR)), section(2, "", check("Shear", SHEAR)))
    kept = list(XsectaOutputFileParser(io.BytesIO(text.encode())).section_results())
    assert [s.shear() for s in kept] == [[SHEAR_DICT], [None, SHEAR_DICT]]
    assert len(kept[1].extremes()) == 2


INNER = section(2, check("Shear", SHEAR))


# A section inside a section: each is delivered when its end tag is read, the inner one first. The
# outer one sees the inner as the walk leaves it once it moved on (emptied); the inner one, kept,
# still answers with its own results.
@pytest.mark.parametrize("text, ids, outer_shear", [
    (document(section(1, INNER)), [2, 1], [None]),
    (document(section(1, check("Shear", SHEAR), extra="<W>" + INNER + "</W>")), [2, 1], [SHEAR_DICT]),
    (document(section(1, INNER.replace("<SectionId>2", "<X>" + section(3) + "</X><SectionId>2"))), [3, 2, 1],
     [None]),
], ids=["as-an-extreme", "beside-the-extremes", "three-deep"])
def test_nested_sections_in_end_tag_order(text, ids, outer_shear):
    parser = XsectaOutputFileParser(io.BytesIO(text.encode("utf-16")))
    kept = list(parser.section_results())
    assert [s.id_ for s in kept] == ids
    inner = next(s for s in kept if s.id_ == 2)
    assert inner.shear() == [SHEAR_DICT] and kept[-1].shear() == outer_shear
    assert parser.section_result(2).shear() == [SHEAR_DICT]
    assert parser.section_result(1).shear() == outer_shear


def test_an_outer_section_without_an_id_fails_after_the_inner_one():
    text = document("<SectionConcreteCheckResult>" + INNER + "</SectionConcreteCheckResult>")
    walk = XsectaOutputFileParser(io.BytesIO(text.encode())).section_results()
    assert next(walk).shear() == [SHEAR_DICT]
    with pytest.raises(ValueError):
        next(walk)


def test_a_stream_without_readinto_is_read():
    class Reader:
        def __init__(self, data):
            self.inner = io.BytesIO(data)
            self.seek, self.tell, self.read = self.inner.seek, self.inner.tell, self.inner.read

    parser = XsectaOutputFileParser(Reader(document(section(9)).encode()))
    assert [s.id_ for s in parser.section_results()] == [9]


def test_malformed_xml_after_delivered_sections():
    text = document(section(1), section(2)).replace("</Results>", "</Wrong>").encode()
    walk = XsectaOutputFileParser(io.BytesIO(text)).section_results()
    assert [next(walk).id_, next(walk).id_] == [1, 2]
    with pytest.raises(ET.ParseError) as caught:
        next(walk)
    assert caught.value.code == 7 and str(caught.value).startswith("mismatched tag: line 1, column")
    assert caught.value.position[0] == 1


def test_own_entities_expand_and_nothing_outside_is_read():
    own = (b'<!DOCTYPE r [<!ENTITY id " 7 "><!ENTITY s "<SectionConcreteCheckResult><SectionId>&id;</SectionId>'
           b'</SectionConcreteCheckResult>">]><r>&s;</r>')
    assert [s.id_ for s in XsectaOutputFileParser(io.BytesIO(own)).section_results()] == [7]
    assert OutputFileParser(io.BytesIO(own)).section_ids == [7]
    outside = b'<!DOCTYPE r SYSTEM "http://127.0.0.1:1/r.dtd"><r>&ext;</r>'
    with pytest.raises(ET.ParseError, match="^undefined entity &ext;: line 1, column 49$"):
        list(XsectaOutputFileParser(io.BytesIO(outside)).section_results())
    with pytest.raises(ParsingError) as caught:
        OutputFileParser(io.BytesIO(outside))
    assert str(caught.value.__cause__).startswith("undefined entity &ext;")


# Encodings the element tree does not read fail with its errors, and end the walk.
@pytest.mark.parametrize("declared, error", [("no-such-codec", LookupError), ("shift_jis", ValueError)])
def test_encodings_read_by_no_codec_fail_as_the_element_tree_fails(declared, error):
    data = f'<?xml version="1.0" encoding="{declared}"?>'.encode() + document(section(1)).encode()
    with pytest.raises(error):
        ET.fromstring(data)
    walk = XsectaOutputFileParser(io.BytesIO(data)).section_results()
    with pytest.raises(error):
        next(walk)
    assert list(walk) == []
    with pytest.raises(error):
        OutputFileParser(io.BytesIO(data))


@pytest.mark.parametrize("id_text, error", [("", ValueError), ("x1", ValueError)])
def test_bad_section_ids_stop_the_walk(id_text, error):
    walk = XsectaOutputFileParser(io.BytesIO(document(section(1), section(id_text)).encode())).section_results()
    assert next(walk).id_ == 1
    with pytest.raises(error):
        next(walk)
    assert list(walk) == []  # the walk ends there


def test_namespaced_names_never_match_plain_ones():
    text = ('<Results xmlns="urn:x">' + section(1) + "</Results>").encode()
    assert list(XsectaOutputFileParser(io.BytesIO(text)).section_results()) == []
    prefixed = ('<Results xmlns:p="urn:x"><p:SectionConcreteCheckResult><SectionId>1</SectionId>'
                "</p:SectionConcreteCheckResult></Results>").encode()
    assert list(XsectaOutputFileParser(io.BytesIO(prefixed)).section_results()) == []
    assert OutputFileParser(io.BytesIO(text)).raw_results() == {
        "{urn:x}Results": [{"{urn:x}SectionConcreteCheckResult": [{"{urn:x}SectionId": "1"},
                                                                  {"{urn:x}ExtremeResults": None}]}]}


# -- the readers -------------------------------------------------------------------------------------

def test_shear_presence_rule_and_matching():
    wrong_case = check("shear", SHEAR)
    padded = check(" Shear", SHEAR)
    empty = check("Shear", "")
    no_base = "<C><ResultType>Shear</ResultType><CheckResults/></C>"
    result = one(check("Shear", SHEAR), wrong_case + padded, empty, no_base + check("Shear", SHEAR),
                 "<C><ResultType>Sh<!-- c -->ear</ResultType><CheckResults><ConcreteCheckResultBase>" + SHEAR
                 + "</ConcreteCheckResultBase></CheckResults></C>")
    assert result.shear() == [SHEAR_DICT, None, None, SHEAR_DICT, SHEAR_DICT]
    assert [list(d) if d else d for d in result.shear()][0] == list(SHEAR_DICT)


def test_capacity_torsion_interaction():
    capacity = check("Capacity", "<Fu><My>1</My><N>2</N><My>3</My></Fu><Fu1/><CheckValue>inf</CheckValue>"
                                 "<Result/>")
    torsion = check("Torsion", leaves(Ted=1, Trdc=2, Trdmax=3, Trds=4, Trd=5, CheckValue="NaN", Result="NOT OK"))
    interaction = check("Interaction", leaves(Ned=1, Medy=2, Medz=3, Ved=4, Ted=5, CheckValue=6,
                                              CheckValueShearAndTorsion=7, CheckValueShearTorsionAndBending=8,
                                              Result="OK"))
    result = one(capacity + torsion + interaction, "")
    [cap, none] = result.capacity()
    assert none is None and cap == {"Fu": {"My": 3.0, "N": 2.0}, "Fu1": None, "Fu2": None,
                                    "CheckValue": math.inf, "Result": None}
    assert list(cap["Fu"]) == ["My", "N"]
    [tors, _] = result.torsion()
    assert list(tors) == ["Ted", "Trdc", "Trdmax", "Trds", "Trd", "CheckValue", "Result"] and math.isnan(
        tors["CheckValue"])
    assert list(result.interaction()[0].values()) == [1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, "OK"]


@pytest.mark.parametrize("body, error", [
    (leaves(Ved=1, Vrd=2, Vrdc=3, Vrdmax=4, Vrdr=5, Vrds=6, CheckValue=1), ValueError),  # no Result
    (leaves(Ved="x", Vrd=2, Vrdc=3, Vrdmax=4, Vrdr=5, Vrds=6, CheckValue=1, Result="OK"), ValueError),
    ("<Ved/>" + leaves(Vrd=2, Vrdc=3, Vrdmax=4, Vrdr=5, Vrds=6, CheckValue=1, Result="OK"), TypeError),
])
def test_a_needed_value_missing_fails_the_call(body, error):
    with pytest.raises(error):
        one(check("Shear", body)).shear()


def crack_term(term, w):
    return "<ConcreteCheckResultBase>" + leaves(Check=term, Result="OK", N=1, My=2, Mz=3, W=w, Wlim=0.3,
                                                 CheckValue=0.5) + "</ConcreteCheckResultBase>"


def test_crack_width_and_detailing():
    crack = check("CrackWidth", crack_term("CrackWidthLong", 0.2) + crack_term("CrackWidthLong", 0.9)
                  + crack_term("crackwidthshort", 0.1), base=False)
    detailing = check("Detailing", leaves(CheckValueLongReinf=0.4, CheckValue=0.4, Result="OK"))
    result = one(crack + detailing, check("CrackWidth", "<Other>1</Other>", base=False),
                 check("CrackWidth", "", base=False))
    first = result.crack_width()[0]
    assert first["short"] is None and first["long"] == {"N": 1.0, "My": 2.0, "Mz": 3.0, "W": 0.2, "Wlim": 0.3,
                                                         "CheckValue": 0.5, "Result": "OK"}
    assert result.crack_width()[1:] == [{"short": None, "long": None}, None]
    assert result.detailing() == [{"longitudinal": 0.4, "shear": None, "CheckValue": 0.4, "CheckValueLongReinf": 0.4,
                                   "CheckValueShearReinf": None, "Result": "OK"}, None, None]


def stress(term, type_, value, check_value=1):
    return "<ConcreteCheckResultBase>" + leaves(Check=term, TypeCheck=type_, Stress=value, CheckValue=check_value,
                                                 Result="OK") + "</ConcreteCheckResultBase>"


def test_stress_limitation():
    body = (stress("StressLimitationLong", "Check_7_2_5_Tendons_fpk", "NaN")
            + stress("StressLimitationShort", "Own", "-nan")
            + stress("StressLimitationShort", "Check_7_2_2_Concrete_fck", "1.5")
            + stress("StressLimitationShort", "Check_7_2_2_Concrete_fck", "2.5", 3)
            + "<ConcreteCheckResultBase><Check>StressLimitationShort</Check><Stress>1</Stress>"
              "</ConcreteCheckResultBase>"
            + "<ConcreteCheckResultBase><Check>StressLimitationShort</Check><TypeCheck>Empty</TypeCheck><Stress/>"
              "</ConcreteCheckResultBase>")
    [entry, missing, no_types] = one(check("StressLimitation", body, base=False),
                                     check("StressLimitation", "", base=False),
                                     check("StressLimitation", "<ConcreteCheckResultBase><Check>x</Check>"
                                                               "</ConcreteCheckResultBase>", base=False)
                                     ).stress_limitation()
    assert list(entry) == ["short", "long", "Check_7_2_2_Concrete_fck", "Check_7_2_3_Concrete_fck",
                           "Check_7_2_5_Tendons_fpk", "Check_7_2_5_ReinforcementBars_fyk", "Check_5_10_3_2_Tendons",
                           "Check_5_10_2_1_1_Tendons"]
    assert entry["short"] == {"Own": None, "Check_7_2_2_Concrete_fck": 2.5, "Empty": None}
    assert entry["long"] == {"Check_7_2_5_Tendons_fpk": None}
    assert entry["Check_7_2_2_Concrete_fck"] == {"short": {"Stress": 2.5, "CheckValue": 3.0, "Result": "OK"}}
    assert entry["Check_7_2_5_Tendons_fpk"] == {"long": {"Stress": None, "CheckValue": 1.0, "Result": "OK"}}
    assert entry["Check_7_2_3_Concrete_fck"] is None and missing is None
    assert list(no_types.values()) == [None] * 8
    with pytest.raises(NotImplementedError) as caught:
        one(check("StressLimitation", stress("Other", "Check_7_2_2_Concrete_fck", "1"), base=False)).stress_limitation()
    assert caught.value.args == ()


def forces(tag, **values):
    return f"<{tag}>" + leaves(**values) + f"</{tag}>"


SIX = dict(N=1, Qy=0, Qz=0, Mx=0, My=5, Mz=0)


def shear_result(forces_xml, ved):
    return ("<ConcreteCheckResultBase><Check>Shear</Check>" + forces_xml
            + leaves(Ved=ved, Vrd=2, Vrdc=3, Vrdmax=4, Vrdr=5, Vrds=6, CheckValue=0.1, Result="OK")
            + "</ConcreteCheckResultBase>")


def test_fatigue():
    fatigue = ("<ConcreteCheckResultBase><Check>Fatigue</Check>" + forces("InternalForceMax", **SIX)
               + forces("InternalForceMin", **{**SIX, "My": 1}) + leaves(CheckValue=0.7, DecissionMethod="M",
                                                                          Result="OK")
               + "</ConcreteCheckResultBase>")
    min_forces = forces("Forces", **{**SIX, "My": 1})
    body = (fatigue + shear_result(min_forces, 10) + shear_result(forces("F", **SIX), 20)
            + shear_result(forces("F", **{**SIX, "My": "5.0"}), 30) + shear_result(forces("F", **SIX), 40))
    [entry, none] = one(check("Fatigue", body, base=False), check("Fatigue", "", base=False)).fatigue()
    assert none is None and entry["fatigue"] == {"CheckValue": 0.7, "DecisionMethod": "M", "Result": "OK"}
    assert list(entry["shear"]) == ["min", "max"]
    assert entry["shear"]["max"]["Ved"] == 40.0 and entry["shear"]["min"]["Ved"] == 10.0
    alone = one(check("Fatigue", fatigue, base=False)).fatigue()[0]
    assert alone["shear"] == {}
    misnamed = fatigue.replace("DecissionMethod", "DecisionMethod")
    with pytest.raises(ValueError):
        one(check("Fatigue", misnamed, base=False)).fatigue()


def test_extremes_combine_the_eight_readers():
    result = one(check("Shear", SHEAR), "")
    assert [list(e) for e in result.extremes()] == [["capacity", "shear", "torsion", "interaction", "crack_width",
                                                     "detailing", "stress_limitation", "fatigue"]] * 2
    assert result.extremes()[0]["shear"] == SHEAR_DICT and result.extremes()[1] == dict.fromkeys(
        result.extremes()[1], None)
    assert SectionResult(5, one()._element).extremes() == []


def test_an_element_tree_element_reads_alike():
    text = document(section(1, check("Shear", SHEAR), ""))
    element = ET.fromstring(text).find("SectionConcreteCheckResult")
    assert SectionResult(1, element).shear() == one(check("Shear", SHEAR), "").shear()
    assert len(list(SectionResult(1, element)._iter_extreme_results())) == 2


def test_an_element_tree_element_is_read_as_it_was_handed_in():
    element = ET.fromstring(section(1, check("Shear", SHEAR), ""))
    result = SectionResult(1, element)
    before = result.extremes()
    element.find("ExtremeResults").clear()
    assert result.extremes() == before and result.shear() == [SHEAR_DICT, None]
    assert result._element is element
    # Another element set in its place later is the one read.
    result._element = ET.fromstring(section(2, ""))
    assert result.shear() == [None]


def dict_form(e):
    """The raw form as the element tree gives it."""
    return {e.tag: [dict_form(c) for c in e] if len(e) else e.text}


# Texts and tails of many lengths: more than one block of a tree's storage holds, so that some are
# kept across two blocks, and one text longer than a block.
def test_texts_across_the_storage_of_a_large_tree():
    pads = ["é" * (i % 7) + "p" * (i % 53) for i in range(3000)]
    extremes = [f"<P>{pad}</P>{pad[:i % 5]}" + check("Shear", SHEAR.replace("OK", "OK" + pad))
                for i, pad in enumerate(pads)]
    extremes.append(check("Shear", SHEAR.replace("OK", "L" * 300_000)))
    expected = [{**SHEAR_DICT, "Result": "OK" + pad} for pad in pads] + [{**SHEAR_DICT, "Result": "L" * 300_000}]
    assert one(*extremes).shear() == expected
    text = document(section(1, *extremes))
    whole = OutputFileParser(io.BytesIO(text.encode()))
    assert whole.shear_results(1) == expected
    assert whole.raw_results() == dict_form(ET.fromstring(text))


# -- the whole-document parser -------------------------------------------------------------------------

def test_whole_document_ids_lookup_and_readers():
    text = document(section(4, check("Shear", SHEAR)), "<W>" + section(5) + "</W>", section(4))
    for given in (io.BytesIO(text.encode("utf-16")), io.StringIO('<?xml version="1.0" encoding="latin-1"?>' + text)):
        parser = OutputFileParser(given)
        assert parser.section_ids == [4, 4]
        assert parser.shear_results(4) == [SHEAR_DICT] and parser.capacity_results(4) == [None]
        for bad in (5, "4"):
            with pytest.raises(ParsingError, match=f"^section with id '{bad}' is not available"):
                parser.fatigue_results(bad)


def test_raw_form():
    parser = OutputFileParser(io.BytesIO(b'<R a="1">t<X>1</X>x<X>2</X><Y/><Z>  </Z></R>'))
    assert parser.raw_results() == {"R": [{"X": "1"}, {"X": "2"}, {"Y": None}, {"Z": "  "}]}
    assert parser.raw_results() is not parser.raw_results()
    assert OutputFileParser._element_to_dict(ET.fromstring("<A><B>b</B></A>")) == {"A": [{"B": "b"}]}


@pytest.mark.parametrize("data", [b"", b"<a>", b"<a></b>", "<a>"])
def test_not_xml(data):
    stream = io.StringIO(data) if isinstance(data, str) else io.BytesIO(data)
    with pytest.raises(ParsingError, match=r"^Provided 'xml_file' is not a valid XML file\.$") as caught:
        OutputFileParser(stream)
    assert isinstance(caught.value.__cause__, ET.ParseError)


@pytest.mark.parametrize("declared, codec", [("utf-8", "utf-8"), ("latin-1", "latin-1"), ("cp1252", "cp1252"),
                                             ("utf-16", "utf-16")])
def test_declared_encodings(declared, codec):
    text = f'<?xml version="1.0" encoding="{declared}"?>' + document(section(1)).replace("<Header>h", "<Header>é€"
                                                                                          if codec != "latin-1"
                                                                                          else "<Header>é")
    data = text.encode(codec)
    assert [s.id_ for s in XsectaOutputFileParser(io.BytesIO(data)).section_results()] == [1]
    header = OutputFileParser(io.BytesIO(data)).raw_results()["Results"][0]["Header"]
    assert header == ("é" if codec == "latin-1" else "é€")
    # Text is read as text, whatever it declares.
    assert OutputFileParser(io.StringIO(text)).raw_results()["Results"][0]["Header"] == header

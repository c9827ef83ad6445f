"""The output-file parser: dispatch, dump section, parameter readers and result tables."""

import io

import pytest

from kalvos.errors import ParsingError
from kalvos.external import pilecap as p

B = "\\[", "\\]"
LF, CRLF, CR = "\n", "\r\n", "\r"


def headers(version="19.1.2", model="1", name="Tension Piles", main="0", b=LF, label=" = "):
    return (f"[VERSION EXTERNALS]{b}PilecapCalc.dll={version}{b}[END OF VERSION EXTERNALS]{b}"
            f"[MODEL]{b}{model} : Model = {name}{b}[END OF MODEL]{b}"
            f"[CALCULATIONTYPE]{b}  {main} : Main calculationtype{label}{b}  0 : Sub calculationtype{b}"
            f"[END OF CALCULATIONTYPE]{b}")


def dump(body, b=LF, opening="[DUMPFILE OUTPUT]", closing="[END OF DUMPFILE OUTPUT]"):
    return f"[END OF INPUT DATA]{b}{opening}{b}{body}{b}{closing}{b}"


def parse(text):
    return p.OutputFileParser(io.StringIO(text))


def test_pattern_texts_and_flags():
    import re
    brk = "(?:\\r\\n|\\n|\\r)"
    assert p.OutputFileParser._VERSION_PATTERN.pattern == (
        f"\\[VERSION EXTERNALS\\]{brk}PilecapCalc.dll=(?P<version>.*){brk}\\[END OF VERSION EXTERNALS\\]")
    assert p.OutputFileParser._OUTPUT_PATTERN.flags & re.DOTALL
    assert p._PreliminaryTensionParserV17._DATA_PATTERN.flags & re.MULTILINE
    results = p._PreliminaryTensionParserV17._RESULTS_PATTERN.pattern
    assert results == ("^\\[(?P<name>.+)\\]" + brk + "(?P<data>(" + p._PreliminaryTensionParserV17._DATA_PATTERN.pattern
                       + ")+)^\\[END OF (?P=name)\\]")
    assert len(p._VerificationParserV19._CALCULATION_PARAMETERS_PATTERN.pattern) == 138
    assert "EC 7 \\]" in p._PreliminaryBearingParserV17._CALCULATION_PARAMETERS_PATTERN.pattern


def test_class_tree():
    assert p._PreliminaryTensionParserV19.__mro__[1:] == (
        p._PreliminaryTensionParserV17, p.OutputFileParser, p._ParserV19, object)
    assert p._VerificationParserV19.__bases__ == (p.OutputFileParser, p._ParserV19)
    assert p.OutputFileParser.calculation_parameters.__isabstractmethod__
    assert p._ParserV19.__doc__ == " Automatic parsing of pandas data frames for v19. "


@pytest.mark.parametrize("version, model, main, cls", [
    ("19.1.2.3", "1", "0", p._PreliminaryTensionParserV19),
    ("19.1", "1", "1", p._VerificationParserV19),
    ("19", "0", "1", p._VerificationParserV19),
    ("17.3", "0", "0", p._PreliminaryBearingParserV17),
    ("17", "1", "2", p._PreliminaryTensionParserV17),
])
@pytest.mark.parametrize("b", [LF, CRLF, CR], ids=["LF", "CRLF", "CR"])
def test_dispatch(version, model, main, cls, b):
    parser = parse(headers(version, model, main=main, b=b) + dump("body", b))
    assert type(parser) is cls and parser.raw_results == "body"


@pytest.mark.parametrize("text, message", [
    ("", "Could not extract version number ([VERSION EXTERNALS]) from the output file."),
    (headers().replace("PilecapCalc.dll", "OtherCalc.dll"),
     "Could not extract version number ([VERSION EXTERNALS]) from the output file."),
    (headers().replace("[MODEL]", "[MODELS]"), "Could not extract model-type ([MODEL]) from the output file."),
    (headers().replace("Sub calculationtype", "Sub"),
     "Could not extract calculation-type ([CALCULATIONTYPE]) from the output file."),
    (headers("18.0.1", "0", "Bearing Piles"),
     "Parser for model type '0: Bearing Piles' is not (yet) implemented for version 18."),
    (headers("17.3", "2", "Other"), "Parser for model type '2: Other' is not (yet) implemented for version 17."),
    # a CR LF file names its model without the carriage return
    (headers("18", "0", "Bearing Piles", b=CRLF),
     "Parser for model type '0: Bearing Piles' is not (yet) implemented for version 18."),
    (headers("17", "0", main="1"), "Parser for calculation type 'Verification' is not (yet) implemented for version v17."),
    (headers("19", "0", main="0"),
     "Parser for model type 'Bearing Piles', calculation type 'Preliminary Design' is not (yet)implemented for "
     "version v19."),
    (headers(), "Could not extract output ([DUMPFILE OUTPUT]) from the output file."),
])
def test_refusals(text, message):
    with pytest.raises(ParsingError) as e:
        parse(text)
    assert str(e.value) == message and e.value.__cause__ is None


@pytest.mark.parametrize("opening, closing", [("[DUMPFILE]", "[END OF DUMPFILE]"),
                                              ("[DUMPFILE OUTPUT]", "[END OF DUMPFILE]"),
                                              ("[DUMPFILE]", "[END OF DUMPFILE OUTPUT]")])
@pytest.mark.parametrize("b", [LF, CRLF, CR], ids=["LF", "CRLF", "CR"])
def test_dump_bodies(opening, closing, b):
    body = f"line 1{b}line 2"
    assert parse(headers(b=b) + dump(body, b, opening, closing)).raw_results == body
    direct = p._VerificationParserV19(io.StringIO(dump(body, b, opening, closing)))
    assert direct.raw_results == body
    with pytest.raises(ParsingError):
        p._VerificationParserV19(io.StringIO(f"[DUMPFILE OUTPUT]{b}x{b}[END OF DUMPFILE OUTPUT]"))


def bearing17(section):
    return parse(headers("17", "0", main="0") + dump(section))


def test_bearing_v17_parameters():
    section = "[CALCULATION PARAMETERS BEARING PILES EC 7 ]\n1.25\n 1.4 \n1.2\n1e0\n0\n[END OF CALCULATION PARAMETERS BEARING PILES EC 7]"
    parser = bearing17(section)
    first = parser.calculation_parameters
    assert list(first.items()) == [("Ksi3Used", 1.25), ("Ksi4Used", 1.4), ("GammaBUsed", 1.2), ("GammaSUsed", 1.0),
                                   ("IsKsi3Used", False)]
    assert parser.calculation_parameters is not first
    assert bearing17(section.replace("\n0\n", "\n1\n")).calculation_parameters["IsKsi3Used"] is True
    with pytest.raises(ParsingError, match=r"\(\[CALCULATION PARAMETERS BEARING PILES EC 7 \]\)"):
        bearing17(section.replace("EC 7 ]", "EC 7]", 1)).calculation_parameters
    with pytest.raises(ValueError):
        bearing17(section.replace("1.2\n", "")).calculation_parameters
    for call in (lambda: parser.results(), lambda: parser.results(False)):
        with pytest.raises(ParsingError, match="Design'is not \\(yet\\) implemented for version v17.$"):
            call()


def verification19(section, b=LF):
    return parse(headers("19", "0", main="1", b=b) + dump(section, b))


@pytest.mark.parametrize("b", [LF, CRLF, CR], ids=["LF", "CRLF", "CR"])
def test_verification_parameters(b):
    lines = ["[CALCULATION PARAMETERS BEARING PILES EC 7]", "A = 1.25", "B = 1.1", "  C = 1.2", "D =  1.3 ", "E = 1",
             "[END OF CALCULATION PARAMETERS BEARING PILES EC 7]"]
    parameters = verification19(b.join(lines), b).calculation_parameters
    assert list(parameters.items()) == [("A", 1.25), ("B", 1.1), ("  C", 1.2), ("D", 1.3), ("E", True)]
    repeated = verification19(b.join(lines).replace("B = 1.1", "A = 9"), b).calculation_parameters
    assert list(repeated.items()) == [("A", 9.0), ("  C", 1.2), ("D", 1.3), ("E", True)]
    for broken in ("A=1.25", "A = 1 = 2"):
        with pytest.raises(ValueError):
            verification19(b.join(lines).replace("A = 1.25", broken), b).calculation_parameters


def tension17(body, b=LF):
    return parse(headers("17", "1", main="0", b=b) + dump(body, b))


TENSION_TABLE = """[RESULTS]
CPT 1
Type A
   PILE GROUP 2
   2 : Number of piles in group
   1
   3
   3 : Number of data rows
level force name
-1.0 10 a
-2.0 20 b

Type B
   PILE GROUP 1
   0 : Number of piles in group
   1 : Number of data rows
level force
-1.5 15

extra line

[END OF RESULTS]"""


@pytest.mark.parametrize("b", [LF, CRLF, CR], ids=["LF", "CRLF", "CR"])
def test_tension_v17_results_for_every_line_end(b):
    parameters = "[CALCULATION PARAMETERS TENSION PILES]\n1.5 : Gamma\n2 : Xi\n[END OF CALCULATION PARAMETERS TENSION PILES]\n"
    body = (parameters + TENSION_TABLE).replace("\n", b)
    parser = tension17(body, b)
    assert parser.raw_results == body  # the file's own line ends
    results = parser.results(False)
    # group 2 comes first and is appended at position 0; group 1 then replaces it
    assert results["pile_groups"] == [[]]
    table = results["data"]["RESULTS"]
    assert list(table) == ["CPT 1", "Type B"]
    assert table["CPT 1"]["Type A"] == [{"level": {0: -1.0, 1: -2.0}, "force": {0: 10, 1: 20},
                                         "name": {0: "a", 1: "b"}}]
    assert table["Type B"] == [{"level": {0: -1.5}, "force": {0: 15}}]
    assert list(parser.calculation_parameters.items()) == [("Gamma", 1.5), ("Xi", 2.0)]
    frames = parser.results()["data"]["RESULTS"]["Type B"]
    assert frames[0]["force"].tolist() == [15]


def test_tension_v17_without_tables_and_parameters():
    parser = tension17("nothing here")
    assert parser.results() == {"pile_groups": [], "data": {}}
    with pytest.raises(ParsingError, match=r"^Could not extract calculation parameters \(\[CALCULATION PARAMETERS "
                                           r"TENSION PILES\]\) from the output file\.$"):
        parser.calculation_parameters


def tension_block(head):
    return f"{head}\n   PILE GROUP 1\n   0 : Number of piles in group\n   1 : Number of data rows\na b\n1 x\n\n"


# A CPT named as a pile type of the same table: the results hold a list where a CPT's dict would go,
# or the other way round, and the setdefault or append that follows fails as on those objects.
@pytest.mark.parametrize("first, second, message", [
    ("X", "X\nT", "'list' object has no attribute 'setdefault'"),
    ("C\nT", "C", "'dict' object has no attribute 'append'"),
], ids=["pile type, then CPT", "CPT, then pile type"])
def test_tension_v17_cpt_and_pile_type_of_one_name(first, second, message):
    body = "[R]\n" + tension_block(first) + tension_block(second) + "[END OF R]"
    with pytest.raises(AttributeError, match=f"^{message}$"):
        tension17(body).results()


def test_version_19_results_through_the_table_reader():
    table = ("[T]\r\n[TABLE]\r\n[COLUMN INDICATION]\r\na\r\nb\r\n[END OF COLUMN INDICATION]\r\n[DATA]\r\n1 2\r\n"
             "[END OF DATA]\r\n[END OF TABLE]\r\n[END OF T]")  # the closing line ends the dump
    parser = verification19(table, CRLF)
    assert parser.results(as_pandas=False) == {"T": {"a": {0: 1}, "b": {0: 2}}}
    tension = parse(headers("19", "1", main="0", b=CRLF) + dump(table, CRLF))
    assert type(tension) is p._PreliminaryTensionParserV19 and list(tension.results()["T"].columns) == ["a", "b"]

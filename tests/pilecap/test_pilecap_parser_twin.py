"""The pile output parsers against their plain twin (_pile_twin: the steps as written, over re, shlex
and pandas) where an app changes what they read: subclasses that put other patterns in place, globals
replaced by app code that runs inside a parse, and texts holding lone surrogates."""
import io
import random

import pytest

from kalvos.errors import ModelError, ParsingError
from kalvos.external import pilecap as p

from _app_patterns import VARIANTS, FindsNothing
import _pile_twin as twin
from _pile_support import bearing_model
from test_output_patterns import dump, headed, sectioned, tension_text
from test_pilecap_output_parser import headers
from test_table_blocks import generated as table_text

pytestmark = pytest.mark.filterwarnings("ignore:DataFrame columns are not unique")
FRAME = twin.pd.DataFrame


def describe(value):
    """Values with their types, frames with their labels, dtypes and cells (NaN shown as 'nan')."""
    if isinstance(value, FRAME):
        return ("DataFrame", describe(list(value.columns)), [str(d) for d in value.dtypes], list(value.index),
                [describe(value.iloc[:, j].tolist()) for j in range(value.shape[1])])
    if isinstance(value, dict):
        return "dict", [(describe(k), describe(v)) for k, v in value.items()]
    if isinstance(value, list):
        return "list", [describe(v) for v in value]
    return type(value).__name__, repr(value)


def outcome(fn):
    try:
        return describe(fn())
    except Exception as e:  # noqa: BLE001 - the error itself is the outcome compared
        return type(e).__name__, str(e)


def read(cls, text):
    """What an app reads of a parser made from the text: its class, dump text, parameters and tables."""
    def made():
        parser = cls(io.StringIO(text))
        return (type(parser).__name__, parser.raw_results, outcome(lambda: parser.calculation_parameters),
                outcome(lambda: parser.results(False)), outcome(lambda: parser.results()))
    return outcome(made)


def same_reading(kit_cls, plain_cls, text):
    assert read(kit_cls, text) == read(plain_cls, text), repr(text)


def mutated(rng, text):
    """The text with a few characters put in: lone surrogates, blanks and breaks, text beyond ASCII."""
    for _ in range(rng.choice([0, 0, 1, 2])):
        i = rng.randrange(len(text) + 1)
        text = text[:i] + rng.choice(["\udc80", "\ud800", " ", "\r", "\n", "\u00e9", "\U0001f600", "]", '"']) + text[i:]
    return text


def whole_file(rng):
    version, model, main = rng.choice([("19.1", "1", "1"), ("19.2", "1", "0"), ("17.3", "0", "0"), ("17", "1", "0"),
                                       ("19", "0", "0"), ("18.0", "2", "0"), ("17\udc80", "1", "0")])
    seed = rng.randrange(10**6)
    body = rng.choice([table_text, tension_text, lambda s: sectioned(s)[40:-30]])(seed)
    return headers(version, model, main=main, b=rng.choice(["\n", "\r\n", "\r"])) + dump(body)


def test_generated_files_are_read_as_the_twin_reads_them():
    rng = random.Random(17)
    for seed in range(300):
        same_reading(p.OutputFileParser, twin.OutputFileParser, mutated(rng, headed(seed)))
    for _ in range(500):
        same_reading(p.OutputFileParser, twin.OutputFileParser, mutated(rng, whole_file(rng)))


# Lone surrogates where a stray byte of a file read with surrogateescape puts them.
SURROGATE_FILES = {
    "in-the-model-name": headers("18", "0", "Bearing\udc80Piles", b="\r\n") + dump("x"),
    "in-the-version": headers("1\udc809.1", "1") + dump("x"),
    "in-a-table-field": headers("19.1", "1", main="1") + dump(
        "[T]\n[TABLE]\n[COLUMN INDICATION]\na\nb\n[END OF COLUMN INDICATION]\n[DATA]\n1 x\udc80\n2 y\n"
        "[END OF DATA]\n[END OF TABLE]\n[END OF T]\n"),
    "in-a-table-name": headers("19.1", "1", main="1") + dump(
        "[T\udcff]\n[TABLE]\n[COLUMN INDICATION]\na\n[END OF COLUMN INDICATION]\n[DATA]\n1\n"
        "[END OF DATA]\n[END OF TABLE]\n[END OF T\udcff]\n"),
    "in-a-parameter-key": headers("19.1", "1", main="1") + dump(
        "[CALCULATION PARAMETERS BEARING PILES EC 7]\nA\udc80 = 1\nB = 2\nC = 3\nD = 4\nE = 1\n"
        "[END OF CALCULATION PARAMETERS BEARING PILES EC 7]"),
    "in-a-pile-type": headers("17", "1") + dump(
        "[R]\nType \udc80\n  PILE GROUP 1\n  1 : Number of piles in group\n  4\n  1 : Number of data rows\n"
        "a b\n1 2\udc80\n\n[END OF R]"),
}


@pytest.mark.parametrize("text", SURROGATE_FILES.values(), ids=SURROGATE_FILES.keys())
def test_lone_surrogates_are_characters_like_any_other(text):
    same_reading(p.OutputFileParser, twin.OutputFileParser, text)


def test_a_model_name_with_a_lone_surrogate_is_named_in_the_refusals():
    with pytest.raises(ParsingError) as e:
        p.OutputFileParser(io.StringIO(SURROGATE_FILES["in-the-model-name"]))
    assert str(e.value) == "Parser for model type '0: Bearing\udc80Piles' is not (yet) implemented for version 18."
    model = bearing_model(create_default_materials=False)
    model.create_material("M\udc80", p.SoilType.SAND, 18, 20, 30)
    with pytest.raises(ModelError) as e:
        model.create_material("M\udc80", p.SoilType.SAND, 18, 20, 30)
    assert str(e.value) == "Material with name 'M\udc80' already exists"



V19_TABLES = ("[A]\n[TABLE]\n[COLUMN INDICATION]\nx\ny\n[END OF COLUMN INDICATION]\n[DATA]\n1 \"a b\"\n2.5 c\n"
              "[END OF DATA]\n[END OF TABLE]\n[END OF A]\n[b]\r\n[TABLE]\r\n[COLUMN INDICATION]\r\nz\r\n"
              "[END OF COLUMN INDICATION]\r\n[DATA]\r\n7\r\n[END OF DATA]\r\n[END OF TABLE]\r\n[END OF b]")
PARAMETERS = ("[CALCULATION PARAMETERS BEARING PILES EC 7]\nA = 1.25\nB = 1.1\nC = 1.2\nD = 1.3\nE = 1\n"
              "[END OF CALCULATION PARAMETERS BEARING PILES EC 7]\n[CALCULATION PARAMETERS BEARING PILES EC 7 ]\r\n"
              "1.25\r\n1.4\r\n1.2\r\n1e0\r\n0\r\n[END OF CALCULATION PARAMETERS BEARING PILES EC 7]\n"
              "[CALCULATION PARAMETERS TENSION PILES]\n1.5 : G\n2 : H\n[END OF CALCULATION PARAMETERS TENSION PILES]\n")
BODIES = [V19_TABLES, PARAMETERS + V19_TABLES, PARAMETERS + tension_text(3), tension_text(8), tension_text(21),
          PARAMETERS.replace("\n", "\r") + table_text(4)]
OWN_PATTERNS = [("_VerificationParserV19", "_OUTPUT_PATTERN"),
                ("_VerificationParserV19", "_CALCULATION_PARAMETERS_PATTERN"),
                ("_VerificationParserV19", "_DATAFRAME_PATTERN"),
                ("_PreliminaryTensionParserV19", "_DATAFRAME_PATTERN"),
                ("_PreliminaryBearingParserV17", "_CALCULATION_PARAMETERS_PATTERN"),
                ("_PreliminaryTensionParserV17", "_CALCULATION_PARAMETERS_PATTERN"),
                ("_PreliminaryTensionParserV17", "_DATA_PATTERN"),
                ("_PreliminaryTensionParserV17", "_RESULTS_PATTERN")]


def twins(name, attributes):
    return (type("AppParser", (getattr(p, name),), dict(attributes)),
            type("AppParser", (getattr(twin, name),), dict(attributes)))


@pytest.mark.parametrize("variant", VARIANTS)
@pytest.mark.parametrize("cls, name", OWN_PATTERNS, ids=[".".join(c) for c in OWN_PATTERNS])
def test_each_pattern_an_app_puts_in_place_is_the_one_read(cls, name, variant):
    kit, plain = twins(cls, {name: VARIANTS[variant](getattr(getattr(p, cls), name))})
    for body in BODIES:
        for b in ("\n", "\r\n"):
            same_reading(kit, plain, dump(body.replace("\n", b), b))
    if name == "_DATAFRAME_PATTERN":
        for text in (V19_TABLES, V19_TABLES + "\n", b"[A]"):
            assert outcome(lambda: kit._parse_tables(text, False)) == outcome(lambda: plain._parse_tables(text, False))


@pytest.mark.parametrize("variant", VARIANTS)
@pytest.mark.parametrize("name", ["_VERSION_PATTERN", "_MODEL_PATTERN", "_CALCULATION_TYPE_PATTERN", "_OUTPUT_PATTERN"])
def test_a_header_pattern_put_in_place_on_the_base_is_the_one_the_dispatch_reads(monkeypatch, name, variant):
    monkeypatch.setattr(p.OutputFileParser, name, VARIANTS[variant](getattr(p.OutputFileParser, name)))
    monkeypatch.setattr(twin.OutputFileParser, name, getattr(p.OutputFileParser, name))
    for seed in range(60):
        same_reading(p.OutputFileParser, twin.OutputFileParser, headed(seed))


READ_BY = {"_VerificationParserV19": ["_OUTPUT_PATTERN", "_CALCULATION_PARAMETERS_PATTERN", "_DATAFRAME_PATTERN"],
           "_PreliminaryTensionParserV19": ["_OUTPUT_PATTERN", "_CALCULATION_PARAMETERS_PATTERN", "_DATAFRAME_PATTERN"],
           "_PreliminaryTensionParserV17": ["_OUTPUT_PATTERN", "_CALCULATION_PARAMETERS_PATTERN", "_DATA_PATTERN",
                                            "_RESULTS_PATTERN"],
           "_PreliminaryBearingParserV17": ["_OUTPUT_PATTERN", "_CALCULATION_PARAMETERS_PATTERN"]}


def test_generated_outputs_with_patterns_put_in_place_match_the_twin():
    rng = random.Random(29)
    kinds = [v for v in VARIANTS if v != "recompiled"]
    for _ in range(300):
        cls = rng.choice(sorted(READ_BY))
        chosen = {n: VARIANTS[rng.choice(kinds)](getattr(getattr(p, cls), n))
                  for n in rng.sample(READ_BY[cls], rng.randint(1, len(READ_BY[cls])))}
        kit, plain = twins(cls, chosen)
        body = rng.choice([table_text, tension_text, sectioned])(rng.randrange(10**6))
        same_reading(kit, plain, mutated(rng, body if body.startswith("[END OF INPUT DATA]") else dump(body)))


# App code inside a parse: a replaced conversion (a module global the steps read) that, on its first
# call, changes what the later steps read; each later step reads what is there when it runs.
CONVERT, PANDAS, SHLEX = twin._to_numeric, twin.pd, twin.shlex  # as imported, for the stand-ins


def first_call(change):
    done = []

    def convert(x):
        if not done:
            done.append(True)
            change()
        return CONVERT(x)
    return convert


TWO_TENSION_TABLES = ("[R]\nType A\n  PILE GROUP 1\n  1 : Number of piles in group\n  4\n  1 : Number of data rows\n"
                      "a b\n1 2\n\n[END OF R]\n[S]\nType B\n  PILE GROUP 2\n  0 : Number of piles in group\n"
                      "  1 : Number of data rows\nc\n3\n\n[END OF S]")
TWO_V19_TABLES = "\n".join(
    f"[{name}]\n[TABLE]\n[COLUMN INDICATION]\nx\ny\n[END OF COLUMN INDICATION]\n[DATA]\n1 {field}\n2.5 c\n"
    f"[END OF DATA]\n[END OF TABLE]\n[END OF {name}]" for name, field in [("A", "a"), ("B", "b")]) + "\n"
CHANGES = {
    "the-block-pattern-between-tables": ("_PreliminaryTensionParserV17", TWO_TENSION_TABLES,
                                         lambda module, cls: setattr(cls, "_DATA_PATTERN", FindsNothing())),
    "the-field-splitter-between-tables": (
        "_VerificationParserV19", TWO_V19_TABLES,
        lambda module, cls: setattr(module, "shlex", type("Upper", (), {
            "split": staticmethod(lambda line, posix=True: [f.upper() for f in SHLEX.split(line, posix=posix)])}))),
    "pandas-frame-between-tables": (
        "_VerificationParserV19", TWO_V19_TABLES,
        lambda module, cls: setattr(module, "pd", type("Pandas", (), {
            "DataFrame": staticmethod(lambda rows, columns: PANDAS.DataFrame([list(r)[::-1] for r in rows],
                                                                              columns=columns)),
            "to_numeric": staticmethod(PANDAS.to_numeric)}))),
}


@pytest.mark.parametrize("cls, body, change", CHANGES.values(), ids=CHANGES.keys())
def test_globals_changed_by_app_code_during_a_parse_are_read_by_the_later_steps(monkeypatch, cls, body, change):
    outcomes = []
    for module in (p, twin):
        with monkeypatch.context() as m:
            app = type("AppParser", (getattr(module, cls),), {})
            m.setattr(module, "_to_numeric", first_call(lambda: change(module, app)))
            m.setattr(module, "pd", module.pd)
            m.setattr(module, "shlex", module.shlex)
            parser = app(io.StringIO(dump(body)))
            outcomes.append(outcome(lambda: parser.results(False)))
    assert outcomes[0] == outcomes[1]

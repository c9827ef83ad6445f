"""The result parsers against documents and callers that push them: nesting as deep as a document
sets it, one walk stepped from several threads or from the code it calls, a stream that keeps its
read buffer, and tokens longer than a read. A case that could crash or stall runs in a child
interpreter, with a time bound far above what it needs."""
import codecs
import io
import subprocess
import sys
import textwrap
import xml.etree.ElementTree as ET

import pytest

from kalvos.external.xsecta.xsecta import OutputFileParser, XsectaOutputFileParser

SectionResult = XsectaOutputFileParser.SectionResult

# The pieces of a result document, for this file and for the children.
PIECES = r'''
import io
import threading
from kalvos.external.xsecta.xsecta import OutputFileParser, XsectaOutputFileParser

def leaves(**values):
    return "".join(f"<{k}>{v}</{k}>" for k, v in values.items())

def nested(depth, inner, tag="D"):
    return f"<{tag}>" * depth + inner + f"</{tag}>" * depth

def check(kind_xml, body, base=True):
    inner = f"<ConcreteCheckResultBase>{body}</ConcreteCheckResultBase>" if base else body
    return f"<C><ResultType>{kind_xml}</ResultType><CheckResults>{inner}</CheckResults></C>"

def section(id_, *extremes, extra=""):
    return (f"<SectionConcreteCheckResult><SectionId>{id_}</SectionId>{extra}<ExtremeResults>"
            + "".join(f"<E>{e}</E>" for e in extremes) + "</ExtremeResults></SectionConcreteCheckResult>")

def document(*sections):
    return "<Results><Header>h</Header>" + "".join(sections) + "</Results>"

SHEAR = leaves(Ved=1, Vrd=2, Vrdc=3, Vrdmax=4, Vrdr=5, Vrds=6, CheckValue=0.5, Result="OK")
SHEAR_DICT = {"Ved": 1.0, "Vrd": 2.0, "Vrdc": 3.0, "Vrdmax": 4.0, "Vrdr": 5.0, "Vrds": 6.0, "CheckValue": 0.5,
              "Result": "OK"}
SIX = leaves(N=1, Qy=0, Qz=0, Mx=0, My=5, Mz=0)
FATIGUE = ("<ConcreteCheckResultBase><Check>Fatigue</Check><InternalForceMax>" + SIX + "</InternalForceMax>"
           "<InternalForceMin>" + SIX.replace("<My>5", "<My>1") + "</InternalForceMin>"
           + leaves(CheckValue=0.7, DecissionMethod="M", Result="OK") + "</ConcreteCheckResultBase>")

def both(text):
    """The first section as both parsers read it: the streaming walk's and the whole document's."""
    return (XsectaOutputFileParser(io.BytesIO(text.encode("utf-16"))).section_result(1),
            OutputFileParser(io.BytesIO(text.encode())))
'''
exec(PIECES)


def run_child(code, timeout=120):
    """Runs the pieces and `code` in a fresh interpreter and gives its output lines."""
    run = subprocess.run([sys.executable, "-c", PIECES + textwrap.dedent(code)], capture_output=True, text=True,
                         timeout=timeout)
    assert run.returncode == 0, run.stderr[-3000:]
    return run.stdout.splitlines()


DEEP = 100_000

# What each reader finds through 100,000 nested elements, and what the dict form holds.
DEEP_CASES = {
    "dict form": f"""
        text = document(section(1, nested({DEEP}, "<L>x</L>")))
        form, depth = OutputFileParser(io.BytesIO(text.encode())).raw_results(), 0
        while isinstance(form, dict):
            (form,) = form.values()
            form, depth = (form[-1] if isinstance(form, list) else form), depth + 1
        print(depth, form)
    """,
    "whole text of ResultType": f"""
        streamed, whole = both(document(section(1, check(nested({DEEP}, "Sh") + "ear", SHEAR))))
        assert streamed.shear() == whole.shear_results(1) == [SHEAR_DICT]
        print("found")
    """,
    "ResultType inside ResultType": f"""
        chain = nested({DEEP}, "", tag="ResultType")
        streamed, whole = both(document(section(1, "<X>" + chain + "</X>" + check("Shear", SHEAR))))
        assert streamed.shear() == whole.shear_results(1) == [SHEAR_DICT]
        assert [e["shear"] for e in streamed.extremes()] == [SHEAR_DICT]
        print("found")
    """,
    "internal forces of a shear result": f"""
        shear = "<ConcreteCheckResultBase><Check>Shear</Check>" + nested({DEEP}, SIX) + SHEAR + "</ConcreteCheckResultBase>"
        streamed, whole = both(document(section(1, check("Fatigue", FATIGUE + shear, base=False))))
        [entry] = streamed.fatigue()
        assert whole.fatigue_results(1) == [entry] and entry["shear"] == {{"max": SHEAR_DICT}}
        print("found")
    """,
    "element tree element on a small stack": """
        import xml.etree.ElementTree as ET
        text = document(section(1, nested(9_990, "<L>x</L>")))
        root = ET.fromstring(text)
        threading.stack_size(512 * 1024)
        out = []
        worker = threading.Thread(target=lambda: out.append(OutputFileParser._element_to_dict(root)))
        worker.start()
        worker.join()
        form, depth = out[0], 0
        while isinstance(form, dict):
            (form,) = form.values()
            form, depth = (form[-1] if isinstance(form, list) else form), depth + 1
        print(depth, form)
    """,
}


@pytest.mark.forks
@pytest.mark.parametrize("case", DEEP_CASES)
def test_deep_nesting_is_walked_without_the_stack(case):
    expected = {"dict form": [f"{DEEP + 5} x"], "element tree element on a small stack": ["9995 x"]}
    assert run_child(DEEP_CASES[case]) == expected.get(case, ["found"])


def test_element_tree_elements_stay_bounded():
    looped = ET.Element("A")
    looped.append(looped)
    deep = ET.fromstring("<D>" * 10_002 + "</D>" * 10_002)
    for element in (looped, deep):
        with pytest.raises(ValueError, match="^the element is nested too deeply$"):
            OutputFileParser._element_to_dict(element)
        with pytest.raises(ValueError, match="^the element is nested too deeply$"):
            SectionResult(1, element)
    edge = ET.fromstring("<D>" * 10_001 + "t" + "</D>" * 10_001)
    assert SectionResult(1, edge).extremes() == []


# Texts and tails at every level count, for an outer ResultType and for each one inside it; the
# standard element tree's path predicate, which compares the same whole texts, is the reference.
NESTED_CANDIDATES = [
    "<C><ResultType>Sh<ResultType>Shear</ResultType></ResultType>{R}</C>",
    "<C><ResultType>S<a>h<b/>e</a>ar</ResultType>{R}</C>",
    "<C><ResultType>S<a>h</a>e<a/>ar</ResultType>{R}</C>",
    "<C><ResultType>Shear<a/></ResultType>{R}</C>",
    "<C><ResultType>Shear<a>s</a></ResultType>{R}</C>",
    "<C><ResultType><a>She</a>ar!</ResultType>{R}</C>",
    "<C><ResultType>x<Y><ResultType>Sh<a>ea</a>r</ResultType>{R}</Y></ResultType></C>",
    "<C><ResultType><Y><ResultType>Sh</ResultType>{R}</Y>ear</ResultType>{R}</C>",
    "<C><ResultType><Y><ResultType>Shear</ResultType>{R}</Y>x</ResultType>{R}</C>",
    "<C><ResultType><ResultType><ResultType/></ResultType>Shear</ResultType>{R}</C>",
]


@pytest.mark.parametrize("extreme", NESTED_CANDIDATES)
def test_whole_texts_of_nested_candidates(extreme):
    extreme = extreme.replace("{R}", f"<CheckResults><ConcreteCheckResultBase>{SHEAR}</ConcreteCheckResultBase>"
                                     "</CheckResults>")
    found = ET.fromstring(f"<E>{extreme}</E>").find('.//*[ResultType="Shear"]/CheckResults/ConcreteCheckResultBase')
    expected = [SHEAR_DICT if found is not None else None]
    text = document(section(1, extreme))
    assert XsectaOutputFileParser(io.BytesIO(text.encode())).section_result(1).shear() == expected
    assert OutputFileParser(io.BytesIO(text.encode())).shear_results(1) == expected
    assert SectionResult(1, ET.fromstring(section(1, extreme))).shear() == expected


# -- memory ----------------------------------------------------------------------------------------------

# One section of about 8 MB: extremes as the fixtures write them, or nothing but empty elements, the
# shape that costs most per byte of text; the bound is on what holding it adds to the peak.
SECTION_SHAPES = {
    "checks": ('check("Shear", SHEAR) + check("Fatigue", FATIGUE, base=False)', 4),
    "empty elements": ('"<a/>" * 1000', 8),
}


@pytest.mark.forks
@pytest.mark.parametrize("parser", ["walk", "whole"])
@pytest.mark.parametrize("shape", SECTION_SHAPES)
def test_a_large_section_is_held_in_a_few_times_its_text(shape, parser):
    extreme, bound = SECTION_SHAPES[shape]
    [ratio] = run_child(f"""
        def peak():
            with open("/proc/self/status") as f:
                return next(int(line.split()[1]) for line in f if line.startswith("VmHWM:")) * 1024
        extreme = {extreme}
        data = document(section(1, *[extreme] * (8_000_000 // len(extreme)))).encode()
        stream = io.BytesIO(data)
        with open("/proc/self/clear_refs", "w") as marks:  # the peak from here on
            marks.write("5")
        before = peak()
        if {parser!r} == "walk":
            [kept] = XsectaOutputFileParser(stream).section_results()
        else:
            kept = OutputFileParser(stream)
        print((peak() - before) / len(data))
    """)
    assert float(ratio) <= bound


# -- one walk, several callers -------------------------------------------------------------------------

@pytest.mark.forks
def test_a_walk_stepped_from_several_threads():
    lines = run_child("""
        import sys
        sys.setswitchinterval(1e-5)
        payload = "<P>" + "p" * 60_000 + "</P>"
        text = document(*(section(i, extra=payload) for i in range(150)))
        walk = XsectaOutputFileParser(io.BytesIO(text.encode("utf-16"))).section_results()
        ids, refused, others = [], [], []
        def step():
            while True:
                try:
                    ids.append(next(walk).id_)
                except StopIteration:
                    return
                except ValueError as e:
                    refused.append(str(e))
                except Exception as e:
                    others.append(repr(e))
                    return
        threads = [threading.Thread(target=step) for _ in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        assert others == [] and sorted(ids) == list(range(150)), (others, ids)
        assert set(refused) <= {"generator already executing"}
        print("ok")
    """)
    assert lines == ["ok"]


@pytest.mark.forks
def test_a_walk_stepped_from_the_code_it_runs():
    # The stream's readinto and a codec lookup made while expat parses both step the walk again.
    lines = run_child("""
        import codecs
        text = document(section(1), section(2), section(3))
        def step_again(where):
            if where == place and not caught:
                try:
                    next(walk)
                except ValueError as e:
                    caught.append(str(e))
        class Stream(io.BytesIO):
            def readinto(self, b):
                step_again("readinto")
                return super().readinto(b)
        def search(name):
            if name == "xreentry":
                step_again("codec")
                return codecs.lookup("latin-1")
        codecs.register(search)
        for place in ("readinto", "codec"):
            data = (('<?xml version="1.0" encoding="xreentry"?>' if place == "codec" else "") + text).encode("latin-1")
            caught = []
            walk = XsectaOutputFileParser(Stream(data)).section_results()
            print([s.id_ for s in walk], caught)
    """)
    assert lines == ["[1, 2, 3] ['generator already executing']"] * 2


@pytest.mark.forks
def test_a_stream_that_keeps_its_read_buffer():
    # Another thread resizes the buffer the stream kept while the walk parses what was read into it.
    lines = run_child("""
        import sys
        sys.setswitchinterval(1e-5)
        payload = "<P>" + "p" * 60_000 + "</P>"
        text = document(*(section(i, extra=payload) for i in range(200)))
        kept = []
        class Stream(io.BytesIO):
            def readinto(self, b):
                n = super().readinto(b)
                kept.append(b.obj)
                return n
        stop = False
        def scribble():
            while not stop:
                for buffer in kept[-2:]:
                    try:
                        buffer.clear()
                        buffer.extend(b"<" * 300_000)
                    except BufferError:  # being read into just now
                        pass
        other = threading.Thread(target=scribble)
        other.start()
        try:
            ids = [s.id_ for s in XsectaOutputFileParser(Stream(text.encode())).section_results()]
        finally:
            stop = True
            other.join()
        print(ids == list(range(200)))
    """)
    assert lines == ["True"]


# -- tokens longer than a read -------------------------------------------------------------------------

@pytest.mark.parametrize("encoding", ["utf-8", "utf-16"])
@pytest.mark.parametrize("stream", ["readinto", "read"])
def test_tokens_longer_than_a_read(encoding, stream):
    long = "v" * (3 << 20)
    text = document(section(1), f'<SectionConcreteCheckResult a="{long}"><SectionId>2</SectionId>'
                                f"</SectionConcreteCheckResult>", f"<!--{long}-->", section(3))
    data = text.encode(encoding)

    class Reader:
        def __init__(self):
            self.inner = io.BytesIO(data)
            self.seek, self.tell, self.read = self.inner.seek, self.inner.tell, self.inner.read

    given = io.BytesIO(data) if stream == "readinto" else Reader()
    parser = XsectaOutputFileParser(given)
    assert [s.id_ for s in parser.section_results()] == [1, 2, 3] and given.tell() == 0
    assert OutputFileParser(io.BytesIO(data)).section_ids == [1, 2, 3]


# -- app trees holding lone surrogates ---------------------------------------------------------------------

# An app's tree may hold any text: a stray byte read with errors="surrogateescape" leaves a lone surrogate,
# which the reader takes as the character it is, as the element tree's own find and text reads do.
@pytest.mark.parametrize("path, text, expected", [
    (".//Result", "OK\udc80", [dict(SHEAR_DICT, Result="OK\udc80")]),
    (".//Vrd", "2\udc80", ValueError("could not convert string to float: '2\\udc80'")),
    (".//ResultType", "Shear\udc80", [None]),
], ids=["kept-in-a-text", "refused-as-float-refuses-it", "a-name-matching-none"])
def test_texts_with_lone_surrogates_in_an_app_tree(path, text, expected):
    root = ET.fromstring(section(1, check("Shear", SHEAR)))
    root.find(path).text = text
    if isinstance(expected, Exception):
        with pytest.raises(type(expected)) as caught:
            SectionResult(1, root).shear()
        assert str(caught.value) == str(expected)
    else:
        assert SectionResult(1, root).shear() == expected

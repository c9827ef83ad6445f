"""ForsaAnalysis: whole jobs over the test platform's worker job service, the uploaded job document
compared byte for byte with the json module's text of the same members."""

import base64
import io
import json

import pytest
from xml.sax.saxutils import quoteattr

from _runner_support import clock, job, multipart_parts  # noqa: F401 (fixtures)

from kalvos.core import File
from kalvos.errors import ExecutionError
from kalvos.external.forsa.forsa import CalcSetting, ForsaAnalysis, ResultType
from kalvos.external.remote_runner import RemoteRunner

NS = "urn:kalvos:forsa:xml"


def input_xml(*defs, other=""):
    body = "".join(f"<def{'' if uri is None else ' uri=' + quoteattr(uri)}/>" for uri in defs)
    return f'<project xmlns="{NS}">{body}{other}</project>'.encode()


def expected(xml, def_name, definition=b"DEF", esa=b"ESA", calc="LIN", doc="output", rt="MODEL", ext="esa", out="",
             timeout=25):
    b64 = lambda data: base64.b64encode(data).decode()  # noqa: E731
    members = {"files": [{"filename": "forsa_input.xml", "type": "xml", "body": b64(xml)},
                         {"filename": def_name, "type": "def", "body": b64(definition)},
                         {"filename": "forsa_model.esa", "type": "esa", "body": b64(esa)}],
               "calculation_setting": calc, "xml_doc_name": doc, "result_type": rt, "result_extension": ext,
               "output_document": out, "version": 2, "execution_timeout": timeout}
    return json.dumps(members).encode()


def uploaded(platform, paths):
    [upload] = platform.requests_to("POST", paths["upload"])
    parts = multipart_parts(upload.header("content-type"), upload.body)
    return [content for name, (_, content) in parts.items() if name != "key"][0]


WEIRD = 'q"b\\s/\b\f\n\r\t\x01\x7f\u00e9\u20ac\U0001F600\ud800'
XML_WEIRD = 'q"b\\s<&\x7f\u00e9\u20ac\U0001F600'  # what an attribute of the input XML can hold

# (inputs: xml, constructor keywords, execute timeout) -> expected keywords
CASES = {
    "defaults": (input_xml("model.def"), {}, 25, dict(def_name="model.def")),
    "settings": (input_xml("m.def"), dict(calculation_setting=CalcSetting.NEL, xml_doc_name="io", result_type=ResultType.NONE),
                 2.5, dict(def_name="m.def", calc="NEL", doc="io", rt="XML", ext="xml", timeout=2.5)),
    "report": (input_xml("m.def"), dict(result_type=ResultType.ENGINEERING_REPORT, output_document="report1"), 600,
               dict(def_name="m.def", rt="ENGINEERING_REPORT", ext="pdf", out="report1", timeout=600)),
    "escapes": (input_xml(XML_WEIRD), dict(xml_doc_name=WEIRD, output_document=WEIRD), 25,
                dict(def_name=XML_WEIRD, doc=WEIRD, out=WEIRD)),
    "no def element": (input_xml(), {}, 25, dict(def_name="")),
    "def without uri": (input_xml(None), {}, 25, dict(def_name="None")),
    "last def to end": (input_xml("a.def", "b.def"), {}, 25, dict(def_name="b.def")),
    "foreign namespaces": (input_xml("mine.def", other='<def xmlns="" uri="bare.def"/><x:def xmlns:x="urn:other" uri="o.def"/>'),
                           {}, 25, dict(def_name="mine.def")),
    "relative path": (input_xml("sub/m.def"), {}, 25, dict(def_name="sub/m.def")),
    "parent component": (input_xml("../../m.def"), {}, 25, dict(def_name="m.def")),
    "absolute path": (input_xml("/etc/passwd"), {}, 25, dict(def_name="passwd")),
    "drive and backslashes": (input_xml("C:\\work\\m.def"), {}, 25, dict(def_name="m.def")),
    "dots inside": (input_xml("a/..\\b.def"), {}, 25, dict(def_name="b.def")),
    "plain dots": (input_xml("x..def"), {}, 25, dict(def_name="x..def")),
}


@pytest.mark.parametrize("xml, kwargs, timeout, want", CASES.values(), ids=CASES.keys())
def test_job_document_byte_for_byte(job, xml, kwargs, timeout, want):
    paths = job.worker_job("forsa")
    ForsaAnalysis(io.BytesIO(xml), io.BytesIO(b"DEF"), io.BytesIO(b"ESA"), **kwargs).execute(timeout=timeout)
    assert uploaded(job, paths) == expected(xml, **want)


def test_streams_are_sent_whole_and_left_as_they_were(job):
    paths = job.worker_job("forsa")
    xml = io.BytesIO(input_xml("m.def"))
    xml.seek(0, io.SEEK_END)
    definition = File.from_data(b"DEF")
    esa = io.BytesIO(b"")
    analysis = ForsaAnalysis(xml, definition, esa)
    analysis.execute()
    assert uploaded(job, paths) == expected(input_xml("m.def"), "m.def", esa=b"")
    assert xml.tell() == len(input_xml("m.def")) and not xml.closed and not esa.closed
    first = uploaded(job, paths)
    job.requests.clear()
    analysis.execute()  # the same analysis runs again from the same inputs
    assert uploaded(job, paths) == first


@pytest.mark.parametrize("make, error", [
    (lambda: dict(input_file=b"<x/>"), NotImplementedError),
    (lambda: dict(forsa_model="text"), NotImplementedError),
    (lambda: dict(input_file=io.BytesIO(b"<project><unclosed></project>")), SyntaxError),
    (lambda: dict(input_file=io.BytesIO(input_xml("../"))), ValueError),
    (lambda: dict(input_file=io.BytesIO(input_xml("C:.."))), ValueError),
])
def test_failures_before_the_job_starts(job, make, error):
    paths = job.worker_job("forsa")
    files = dict(input_file=io.BytesIO(input_xml("m.def")), xml_def_file=io.BytesIO(b"D"), forsa_model=File.from_data(b"E"))
    files.update(make())
    with pytest.raises(error) as e:
        ForsaAnalysis(**files).execute()
    if error is ValueError:
        assert "'" in str(e.value) and "working directory" in str(e.value)
    if error is NotImplementedError:
        assert e.value.args == ()
    assert job.requests_to("POST", paths["upload"]) == [] and job.requests_to("POST", paths["start"]) == []


def test_construction():
    analysis = ForsaAnalysis(io.BytesIO(), io.BytesIO(), io.BytesIO())
    assert (analysis.calculation_setting, analysis.xml_doc_name, analysis._result_type, analysis._output_document) == (
        CalcSetting.LIN, "output", ResultType.MODEL, "")
    assert (analysis._queue_name, analysis._version, analysis._result_content) == ("forsa", 2, None)
    assert ForsaAnalysis._multipart_job_content is True and RemoteRunner._multipart_job_content is False
    with pytest.raises(TypeError):
        ForsaAnalysis(1, 2, 3, CalcSetting.LIN, "o", ResultType.NONE)
    for document in ("", None):
        with pytest.raises(ValueError, match=r"^Engineering Report is selected as result type, but no output document "
                                             r"is specified\.$"):
            ForsaAnalysis(1, 2, 3, result_type=ResultType.ENGINEERING_REPORT, output_document=document)


EXIT_STATUSES = [
    (1, "Error running FORSA analysis, unable to initialize MFC"),
    (2, "Error running FORSA analysis"),
    (3, "Error running FORSA analysis"),
    (4, "Error running FORSA analysis, cannot open project file"),
    (5, "Error running FORSA analysis, cannot perform calculation with current settings and input"),
    (7, "Error running FORSA analysis, cannot update the project file with the given input XML file"),
    (8, "Error running FORSA analysis, cannot generate exports"),
    (9, "Error running FORSA analysis, cannot create output XML file"),
]


@pytest.mark.parametrize("status, text", EXIT_STATUSES)
def test_exit_statuses(status, text):
    with pytest.raises(ExecutionError, match=f"^{text}$"):
        ForsaAnalysis(1, 2, 3)._handle_execution_error(f"Forsa execution error: exit status {status}")


@pytest.mark.parametrize("message", ["Forsa execution error: exit status 6", "forsa execution error: exit status 1",
                                     "Forsa execution error:  exit status 1", "", None])
def test_other_messages_are_left_to_the_runner(message):
    assert ForsaAnalysis(1, 2, 3)._handle_execution_error(message) is None


def test_failed_job_maps_its_message(job):
    job.worker_job("forsa", [{"status": "FAILED", "message": "Forsa execution error: exit status 4"}])
    with pytest.raises(ExecutionError, match="cannot open project file"):
        ForsaAnalysis(io.BytesIO(input_xml("m.def")), io.BytesIO(), io.BytesIO()).execute()


def test_getters_in_both_modes(job):
    body = lambda data: base64.b64encode(data).decode()  # noqa: E731
    job.worker_job("forsa", result={"output_xml": body(b"<out/>"), "esa_model": body(b"ESA2")})
    analysis = ForsaAnalysis(io.BytesIO(input_xml("m.def")), io.BytesIO(), io.BytesIO())
    with pytest.raises(ValueError, match="first call .execute()"):
        analysis.get_xml_output_file()
    analysis.execute()
    assert analysis.get_xml_output_file().getvalue() == b"<out/>"
    assert analysis.get_updated_esa_model(True).getvalue_binary() == b"ESA2"
    assert isinstance(analysis.get_xml_output_file(as_file=True), File)
    assert analysis.get_engineering_report(as_file=True) is None
    with pytest.raises(KeyError):
        analysis.get_engineering_report()


def test_def_name_finder_restores_the_position():
    stream = io.BytesIO(input_xml("m.def"))
    stream.seek(5)
    assert ForsaAnalysis.get_xml_def_name(stream) == "m.def" and stream.tell() == 5
    assert ForsaAnalysis.get_xml_def_name(io.BytesIO(input_xml(None))) is None
    text = f'<project xmlns="{NS}">a &amp; b &#65;<def uri="x&amp;y.def"/></project>'.encode()
    assert ForsaAnalysis.get_xml_def_name(io.BytesIO(text)) == "x&y.def"


def test_module_top_level():
    import xml.etree.ElementTree

    import kalvos.external.forsa.forsa as module

    names = {}
    exec("from kalvos.external.forsa.forsa import *", names)
    assert sorted(set(names) - {"__builtins__"}) == sorted(["CalcSetting", "Model", "OutputFileParser", "ResultType", "ForsaAnalysis"])
    assert module.ET is xml.etree.ElementTree and module.OutputFileParser._NS == {"forsa": NS}
    assert ResultType("XML") is ResultType.NONE and [m.value for m in ResultType] == ["XML", "MODEL", "ENGINEERING_REPORT"]
    with pytest.raises(ValueError):
        ResultType("NONE")
    assert [CalcSetting(m.name) for m in CalcSetting] == list(CalcSetting) and len(CalcSetting) == 15
    assert CalcSetting.__annotations__["TID"] == "CalcSetting" and ResultType.__doc__ == "Enumeration of result types:"
    assert list(vars(module)).index("ForsaAnalysis") < list(vars(module)).index("Model") < list(vars(module)).index("OutputFileParser")

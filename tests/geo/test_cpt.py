"""The CPT road: GEF text to the parse service, the CPT record, the methods and the classify request."""
import base64
import json
import pathlib

import pytest

import kalvos.geo as geo
from kalvos.core import _Context
from kalvos.errors import GEFClassificationError, GEFParsingError, InternalError
from kalvos.geo import (GEFData, GEFFile, NormalizedSoilBehaviourTypeIndexMethod, RobertsonMethod, SoilLayout,
                        TableMethod, _ClassificationMethod)

PARSE = "parsecptfile/v2/jobs/"
CLASSIFY = "classifycpt/v2/jobs/"


@pytest.fixture
def job(platform, monkeypatch):
    monkeypatch.setattr(_Context, "job_token", "job-tok")
    return platform


def gef_dict(**headers):
    return {"headers": {"name": "CPT-1", **headers},
            "measurement_data": {"elevation": [-10, -20, -30], "qc": [1.0, 2.0, 3.0], "Rf": [0.01, 0.02, 0.03]}}


def answer_layers(count=2):
    return [{"soil": {"name": f"Robertson zone {i + 1}", "color": [i, i, i]}, "top_of_layer": -100 * i,
             "bottom_of_layer": -100 * (i + 1), "properties": {"qc": i}} for i in range(count)]


# -- GEFFile ---------------------------------------------------------------------------------------

def test_from_file_reads_text_mode_with_the_encoding_and_universal_newlines(tmp_path):
    path = tmp_path / "cpt.gef"
    path.write_bytes(b"#GEFID= 1\r\n#TEXT= \xe9\rdata\n")
    for given in (str(path), bytes(path), path):
        gef = GEFFile.from_file(given)
        assert type(gef) is GEFFile and gef.file_content == "#GEFID= 1\n#TEXT= \u00e9\ndata\n"
    path.write_bytes("caf\u00e9".encode("utf-8"))
    assert GEFFile.from_file(path, encoding="utf-8").file_content == "caf\u00e9"
    with pytest.raises(UnicodeDecodeError):
        GEFFile.from_file(path, "ascii")
    with pytest.raises(FileNotFoundError):
        GEFFile.from_file(tmp_path / "missing.gef")
    with pytest.raises(TypeError):
        GEFFile.from_file(0)  # a file descriptor is no path: reading it would close the process's stdin

    class Mine(GEFFile):
        pass

    assert type(Mine.from_file(path)) is Mine


def test_parse_sends_the_utf8_base64_and_keeps_requested_columns_in_answer_order(job):
    answer = {"headers": {"name": "CPT-1", "extra": [1]}, "other": 1,
              "measurement_data": {"fs": [9], "Rf": [0.1], "u2": [7], "elevation": [-1], "qc": [2.0], "x": [0]}}
    job.addon(PARSE, answer)
    text = "#TEXT= \u00e9\n"
    result = GEFFile(text).parse(additional_columns=["fs", "fs", "Rf"], return_gef_data_obj=False)
    [request] = job.requests
    assert request.json() == {"file_content": base64.b64encode(text.encode("utf-8")).decode("ascii")}
    assert result == {"headers": answer["headers"],
                      "measurement_data": {"fs": [9], "Rf": [0.1], "elevation": [-1], "qc": [2.0]}}
    assert list(result["measurement_data"]) == ["fs", "Rf", "elevation", "qc"] and list(result) == ["headers",
                                                                                                       "measurement_data"]


# Long texts of each width of str, with multi-byte characters at every offset of the encoder's pieces.
TEXTS = {
    "ascii": "#GEFID= 1\n0.02;1.5;\n" * 4001,
    "latin-1": "#TEXT= \u00e9\n1.0;" * 7001,
    "two-byte": "#TEXT= \u20ac\u00e9x\n" * 6007 + "\u0800",
    "four-byte": "#\U0001f600 \u20ac\u00e9;\n" * 5003 + "\U0010ffff",
    "size-borders": "\x7f\x80\u07ff\u0800\uffff\U00010000;" * 3001,
}


@pytest.mark.parametrize("text", TEXTS.values(), ids=TEXTS.keys())
def test_long_texts_reach_the_service_as_json_of_their_utf8_base64(job, text):
    job.addon(PARSE, {"headers": {"name": "a"}, "measurement_data": {}})
    GEFFile(text).parse(return_gef_data_obj=False)
    [request] = job.requests
    assert request.body == json.dumps({"file_content": base64.b64encode(text.encode("utf-8")).decode()}).encode()


def test_a_text_utf8_cannot_carry_fails_as_encoding_it_does(job):
    text = "#TEXT= \u20ac" * 10 + "\ud800"
    with pytest.raises(UnicodeEncodeError) as caught:
        GEFFile(text).parse()
    with pytest.raises(UnicodeEncodeError) as expected:
        text.encode("utf-8")
    assert str(caught.value) == str(expected.value) and job.requests == []


def test_a_default_encoded_file_reaches_the_service_as_utf8(job, tmp_path):
    path = tmp_path / "cpt.gef"
    path.write_bytes(b"#TEXT= \xe9\r\n")
    job.addon(PARSE, {"headers": {"name": "a"}, "measurement_data": {}})
    GEFFile.from_file(path).parse(return_gef_data_obj=False)
    assert base64.b64decode(job.requests[0].json()["file_content"]) == b"#TEXT= \xc3\xa9\n"


@pytest.mark.parametrize("columns", [None, []])
def test_parse_default_columns_and_empty_text(job, columns):
    job.addon(PARSE, {"headers": {"name": "a"}, "measurement_data": {"fs": [1], "qc": [1], "Rf": [1], "elevation": []}})
    record = GEFFile("").parse(columns)
    assert job.requests[0].json() == {"file_content": ""}
    assert type(record) is GEFData and record.serialize()["measurement_data"] == {"qc": [1], "Rf": [1], "elevation": []}
    assert not hasattr(record, "fs")


@pytest.mark.parametrize("flag, is_record", [(True, True), (False, False), (1, False), ("yes", False)])
def test_only_true_itself_returns_the_record(job, flag, is_record):
    job.addon(PARSE, {"headers": {"name": "a"}, "measurement_data": {"qc": [1], "Rf": [1], "elevation": [0]}})
    assert isinstance(GEFFile("x").parse(return_gef_data_obj=flag), GEFData) is is_record


@pytest.mark.parametrize("answer, missing", [({"measurement_data": {}}, "headers"), ({"headers": {}}, "measurement_data")])
def test_parse_answer_without_a_key(job, answer, missing):
    job.addon(PARSE, answer)
    with pytest.raises(KeyError) as caught:
        GEFFile("x").parse()
    assert caught.value.args == (missing,)


@pytest.mark.parametrize("service_error, raised", [
    ("ParsingError", GEFParsingError), ("NotImplementedError", NotImplementedError), ("Other", InternalError),
])
def test_parse_service_errors(job, service_error, raised):
    job.addon(PARSE, error=service_error, message="bad file")
    with pytest.raises(raised):
        GEFFile("x").parse()


def test_services_are_called_through_the_modules_name(monkeypatch):
    calls = []

    def fake(path, body, *, timeout, error_mapping):
        calls.append((path, body, timeout, error_mapping))
        if path == PARSE:
            return {"headers": {"name": "a"}, "measurement_data": {"qc": [], "Rf": [], "elevation": []}}
        return {"soil_layers": answer_layers(1)}

    monkeypatch.setattr(geo, "_post_on_addon_endpoint", fake)
    record = GEFFile("abc").parse()
    layout = record.classify(TableMethod([], 0.5))
    (p1, b1, t1, m1), (p2, b2, t2, m2) = calls
    assert (p1, b1, t1, m1) == (PARSE, {"file_content": "YWJj"}, 60,
                                {"NotImplementedError": NotImplementedError, "ParsingError": GEFParsingError})
    assert (p2, t2, m2) == (CLASSIFY, 60, {"CPTClassificationError": GEFClassificationError,
                                           "RobertsonProcessingException": GEFClassificationError})
    assert b2["cpt_data"] is record.serialize() and type(layout) is SoilLayout and layout.number_of_layers == 1


# -- GEFData ---------------------------------------------------------------------------------------

def test_record_fields_and_which_step_wins():
    source = gef_dict(height_system="NAP", water_level=-1.5, num_of_measurements=99, qc="header qc")
    source["measurement_data"]["u2"] = [0.1]
    source["extra"] = "kept"
    record = GEFData(source)
    assert record.classification_data is source and record.serialize() is source
    assert (record.name, record.height_system, record.water_level, record.u2) == ("CPT-1", "NAP", -1.5, [0.1])
    assert record.num_of_measurements == 99  # a header of that name replaces the count
    assert record.qc == [1.0, 2.0, 3.0]  # the column wins over the header
    assert record.ground_level_wrt_reference is None and record.max_measurement_depth_wrt_reference is None
    plain = GEFData(gef_dict())
    assert plain.num_of_measurements == 3 and plain.height_system is None and not hasattr(plain, "water_level")
    plain.qc = [0]
    assert plain.serialize()["measurement_data"]["qc"] == [1.0, 2.0, 3.0]


@pytest.mark.parametrize("drop, missing", [
    (lambda d: d.pop("headers"), "headers"), (lambda d: d["headers"].pop("name"), "name"),
    (lambda d: d.pop("measurement_data"), "measurement_data"), (lambda d: d["measurement_data"].pop("Rf"), "Rf"),
    (lambda d: d["measurement_data"].pop("qc"), "qc"), (lambda d: d["measurement_data"].pop("elevation"), "elevation"),
])
def test_record_reports_the_first_missing_key(drop, missing):
    source = gef_dict()
    drop(source)
    with pytest.raises(KeyError) as caught:
        GEFData(source)
    assert caught.value.args == (missing,)
    source = gef_dict()
    source["measurement_data"]["elevation"] = 5
    with pytest.raises(TypeError):
        GEFData(source)


class ItemsAs(dict):
    """A dict subclass, as Munch is, whose items() hands its pairs out in another form."""

    def __init__(self, form, **entries):
        super().__init__(entries)
        self.form = form

    def items(self):
        return self.form(list(dict.items(self)))


@pytest.mark.parametrize("form", [
    lambda pairs: [list(kv) for kv in pairs],
    lambda pairs: (iter(kv) for kv in pairs),
], ids=["lists", "iterators"])
def test_record_reads_the_pairs_of_any_mapping_as_dict_does(form):
    source = gef_dict()
    source["headers"] = ItemsAs(form, name="N", z="9")
    source["measurement_data"] = ItemsAs(form, **source["measurement_data"], u2=[7])
    record = GEFData(source)
    assert (record.name, record.z, record.qc, record.u2) == ("N", "9", [1.0, 2.0, 3.0], [7])


@pytest.mark.parametrize("pairs, error, message", [
    ([("name", "N"), 5], TypeError, "cannot convert dictionary update sequence element #1 to a sequence"),
    ([("name", "N", "extra")], ValueError, "dictionary update sequence element #0 has length 3; 2 is required"),
    ([["name"]], ValueError, "dictionary update sequence element #0 has length 1; 2 is required"),
], ids=["not-iterable", "three", "one"])
def test_record_refuses_a_bad_pair_naming_it_as_dict_does(pairs, error, message):
    with pytest.raises(error) as expected:
        dict(pairs)
    source = gef_dict()
    source["headers"] = ItemsAs(lambda _: pairs, name="N")
    with pytest.raises(error) as caught:
        GEFData(source)
    assert str(caught.value) == str(expected.value) == message


# -- methods and classify --------------------------------------------------------------------------

@pytest.mark.parametrize("records, message", [
    ([], None),
    ([{"name": "Robertson zone unknown"}, {"name": "Robertson zone 9", "gamma": 18}], None),
    ([{"name": "Robertson zone 10"}], 'Error: "name":Robertson zone 10 provided in soil_properties does not match '
                                      'with Robertson zone names'),
    ([{"name": "robertson zone 1"}], 'Error: "name":robertson zone 1 provided'),
    ([{"name": 3}], 'Error: "name":3 provided'),
    ([{"gamma": 1}, {"name": "x"}], 'Error: Missing "name" key in soil_properties dict. Every soil must have at least '
                                    'a "name" key!'),
    ([{"name": "x"}, {"gamma": 1}], 'Error: "name":x provided'),
])
def test_robertson_zone_names(records, message):
    if message is None:
        assert RobertsonMethod(records).soil_properties is records
    else:
        with pytest.raises(GEFParsingError) as caught:
            RobertsonMethod(records)
        assert str(caught.value).startswith(message)


def test_method_kinds_and_parameters():
    table, rows = [{"name": "Clay"}], [{"name": "ic", "ic_min": 1}]
    assert RobertsonMethod([]).get_method_params() == {"soil_properties": []}
    params = TableMethod(table, -1.0).get_method_params()
    assert list(params) == ["qualification_table", "ground_water_level"] and params["qualification_table"] is table
    ic = NormalizedSoilBehaviourTypeIndexMethod(rows, 0, 18).get_method_params()
    assert list(ic) == ["ic_table", "ground_water_level", "specific_weight_soil", "resolution"]
    assert ic["resolution"] is None and ic["ic_table"] is rows
    with pytest.raises(TypeError):
        _ClassificationMethod()

    class Direct(_ClassificationMethod):
        def get_method_params(self):
            return super().get_method_params()

    with pytest.raises(NotImplementedError, match="^fallback to _ClassificationMethod baseclass$"):
        Direct().get_method_params()


@pytest.mark.parametrize("method, kind", [
    (TableMethod([{"name": "Clay"}], -1), "table"),
    (NormalizedSoilBehaviourTypeIndexMethod([], 0, 18), "ic"),
])
def test_classify_request_and_answer(job, method, kind):
    job.addon(CLASSIFY, {"soil_layers": answer_layers(2), "ignored": 1})
    record = GEFData(gef_dict())
    layout = record.classify(method)
    [request] = job.requests
    assert request.json() == {"cpt_data": gef_dict(), "classification_method": kind,
                              "method_params": method.get_method_params()}
    assert list(request.json()) == ["cpt_data", "classification_method", "method_params"]
    assert type(layout) is SoilLayout and [l.soil.name for l in layout.layers] == ["Robertson zone 1",
                                                                                  "Robertson zone 2"]
    job.addon(CLASSIFY, {"soil_layers": []})
    assert record.classify(method, return_soil_layout_obj=1) == {"layers": []}


def test_robertson_needs_both_columns_and_checks_before_any_request(job):
    job.addon(CLASSIFY, {"soil_layers": answer_layers(1)})
    method = RobertsonMethod([{"name": "Robertson zone 1"}])
    record = GEFData(gef_dict())
    with pytest.raises(AttributeError, match="^The corrected_depth is necessary for robertson classification$"):
        record.classify(method)
    record.corrected_depth = None
    with pytest.raises(AttributeError, match="^The attribute fs is necessary for robertson classification$"):
        record.classify(method)
    assert job.requests == []
    record.fs = [1]  # set by hand: passes the check, yet the column is not sent
    assert record.classify(method, False)["layers"][0]["soil"]["name"] == "Robertson zone 1"
    assert job.requests[0].json()["classification_method"] == "robertson"
    assert "fs" not in job.requests[0].json()["cpt_data"]["measurement_data"]


@pytest.mark.parametrize("method", [object(), "table", type("Own", (_ClassificationMethod,), {
    "get_method_params": lambda self: {}})()])
def test_unsupported_method_is_refused_with_both_values(job, method):
    with pytest.raises(IOError) as caught:
        GEFData(gef_dict()).classify(method)
    assert caught.value.args == ("Unsupported classification method of type:", type(method))
    assert job.requests == []


@pytest.mark.parametrize("answer, error", [
    ({"layers": []}, KeyError),
    ({"soil_layers": [{"soil": {"name": "a", "color": [0, 0, 0]}}]}, KeyError),
])
def test_classify_answer_errors_return_nothing(job, answer, error):
    job.addon(CLASSIFY, answer)
    with pytest.raises(error):
        GEFData(gef_dict()).classify(TableMethod([], 0))


@pytest.mark.parametrize("name", ["CPTClassificationError", "RobertsonProcessingException"])
def test_classify_service_errors(job, name):
    job.addon(CLASSIFY, error=name, message="no")
    with pytest.raises(GEFClassificationError):
        GEFData(gef_dict()).classify(TableMethod([], 0))

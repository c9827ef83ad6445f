"""The model document and the input file that the pile template service makes of it, over the test
platform: two temporary files, the service call and the download."""

import io
import json
import pathlib

import pytest

from kalvos.core import File, _Context
from kalvos.errors import InternalError, ModelError
from kalvos.external import pilecap as p

from _pile_support import (GOLDEN_METADATA, bearing_model, bearing_profile, complete_bearing, golden_bearing,  # noqa: F401
                           golden_tension, job, multipart_parts, tension_model)

PATH = "fillpilecaptemplate/v2/jobs/"
HERE = pathlib.Path(__file__).parent
INPUT_FILE = "[VERSION]\r\nPilecap input é\r\n".encode("utf-8")


def serve_input_file(platform, body=INPUT_FILE):
    platform.addon(PATH, {"id": 1})
    platform.route("GET", "/storage/download/", body=body)


@pytest.mark.parametrize("make, golden", [(golden_bearing, "golden_bearing.json"),
                                          (golden_tension, "golden_tension.json")])
def test_the_road_and_the_document_byte_for_byte(job, make, golden):
    serve_input_file(job)
    out = make().generate_input_file(p.Metadata(**GOLDEN_METADATA))
    assert isinstance(out, io.BytesIO) and out.tell() == 0 and out.read() == INPUT_FILE
    assert [(r.method, r.path) for r in job.requests] == [
        ("POST", "/storage/temporary_file/"), ("POST", "/storage/upload/"), ("POST", "/storage/temporary_file/"),
        ("POST", "/" + PATH), ("GET", "/storage/download/")]
    reserve, upload, _, service, _ = job.requests
    assert reserve.json() == {"file_name": ""} and reserve.header("Authorization") == "Bearer job-tok"
    parts = multipart_parts(upload.header("Content-Type"), upload.body)
    document = parts["file"][1]
    assert document == (HERE / golden).read_bytes()
    assert document.isascii()
    body = service.json()
    assert list(body) == ["input_url", "upload_url", "upload_data"]
    assert body == {"input_url": job.url + "storage/download/", "upload_url": job.url + "storage/upload/",
                    "upload_data": {"key": "uploads/"}}


def test_as_file_gives_the_file_of_the_download_address(job):
    serve_input_file(job)
    out = complete_bearing().generate_input_file(as_file=True)
    assert isinstance(out, File) and out.getvalue_binary() == INPUT_FILE


def test_default_header_without_metadata(job):
    serve_input_file(job)
    complete_bearing().generate_input_file()
    upload = job.requests_to("POST", "/storage/upload/")[0]
    document = json.loads(multipart_parts(upload.header("Content-Type"), upload.body)["file"][1])
    assert list(document)[-1] == "metadata" and document["metadata"] == p.Metadata()._serialize()


@pytest.mark.parametrize("step, message", [
    (lambda m: None, "Invalid model: create or import at least 1 profile."),
    (lambda m: bearing_profile(m), "Invalid model: create at least 1 pile type."),
    (lambda m: (bearing_profile(m), m.create_pile_type("T", p.RoundPile(0.4), p.PileType.BORED_DRILLING,
                                                       p.PileSlipLayer.NONE)),
     "Invalid model: create at least 1 pile."),
])
def test_an_incomplete_model_sends_nothing(job, step, message):
    model = bearing_model()
    step(model)
    with pytest.raises(ModelError) as e:
        model.generate_input_file()
    assert str(e.value) == message and job.requests == []


def test_a_service_failure_is_the_plain_error_with_its_cause(job):
    job.addon(PATH, error="TemplateError", message="bad model")
    with pytest.raises(Exception) as e:
        complete_bearing().generate_input_file()
    assert type(e.value) is Exception
    assert str(e.value) == "Input file could not be generated, please check your model"
    assert isinstance(e.value.__cause__, InternalError)
    assert job.requests_to("GET", "/storage/download/") == []


def test_an_upload_failure_is_its_own_and_the_service_is_not_called(job):
    job.route("POST", "/storage/upload/", status=500)
    serve_input_file(job)
    with pytest.raises(Exception) as e:
        complete_bearing().generate_input_file()
    assert "could not be generated" not in str(e.value)
    assert job.requests_to("POST", "/" + PATH) == []


def test_without_a_token_nothing_is_sent(platform, monkeypatch):
    monkeypatch.setattr(_Context, "job_token", None)
    with pytest.raises(EnvironmentError, match="Token is not set"):
        complete_bearing().generate_input_file()
    assert platform.requests == []


def test_platform_names_are_read_from_the_module_when_it_runs(job, monkeypatch):
    serve_input_file(job)
    seen = []

    class Sub(InternalError):
        pass

    def post(path, body, timeout):
        seen.append((path, list(body), timeout))
        raise Sub("sub")

    monkeypatch.setattr(p, "_post_on_addon_endpoint", post)
    with pytest.raises(Exception, match="^Input file could not") as e:
        complete_bearing().generate_input_file()
    assert type(e.value.__cause__) is Sub and seen == [(PATH, ["input_url", "upload_url", "upload_data"], 60)]
    monkeypatch.setattr(p, "_post_on_addon_endpoint", lambda path, body, timeout: 1 / 0)
    with pytest.raises(ZeroDivisionError):
        complete_bearing().generate_input_file()


# -- the document itself ----------------------------------------------------------------------------

@pytest.mark.parametrize("reduction, kind, written", [
    (None, 0, 0), (2.5, 1, 2.5), (3, 1, 3), (True, 1, True), ("manual", 2, "manual"), ([1, 2], 2, [1, 2]),
])
def test_cone_resistance_reduction(reduction, kind, written):
    model = tension_model(reduction=reduction)
    assert model._cone_resistance_reduction_type.value == kind
    document = model._serialize()
    assert (document["cone_resistance_reduction_type"], document["reduction_cone_resistance"]) == (kind, written)
    assert type(document["reduction_cone_resistance"]) is type(written)


def test_document_top_level():
    bearing, tension = bearing_model(create_default_materials=False), tension_model(create_default_materials=False)
    for name in ("b", "a", "C", "É"):
        bearing.create_material(name, p.SoilType.SAND, 18, 20, 30)
    document = bearing._generate_input()
    assert list(document) == ["model_type", "construction_sequence", "calculation_options", "excavation_level",
                              "cone_resistance_reduction_type", "reduction_cone_resistance", "soil_names", "soils",
                              "profiles", "pile_types", "piles", "metadata"]
    assert (document["model_type"], document["soil_names"], list(document["soils"])) == (
        0, ["C", "a", "b", "É"], ["b", "a", "C", "É"])
    assert (document["profiles"], document["piles"]) == ([], [])
    empty = tension._serialize()
    assert (empty["model_type"], empty["soil_names"], empty["soils"]) == (1, [], {})
    assert "metadata" not in empty


def test_views_share_nothing_with_the_model():
    model = complete_bearing()
    model.create_pile("Q", 1.0, 2.0, 0, 0, 0, 0)
    first = model.profiles
    first[0]["cpt"]["measurements"][0][0] = 99.0
    first[0]["cpt"]["measurements"].append([1, 2])
    first[0]["layers"].clear()
    piles = model.piles
    piles.append({})
    assert model.piles == piles[:-1] and model.piles is not model.piles
    assert model.profiles[0]["cpt"]["measurements"] == [[0.5, 1.0], [0.0, 2.5]]
    assert len(model.profiles[0]["layers"]) == 1
    model.materials["Undetermined"]["phi"] = 45
    assert model.materials["Undetermined"]["phi"] == 0.0
    model.pile_types[0]["shape"]["data"].clear()
    assert model.pile_types[0]["shape"]["data"] == [(0.4, "Diameter [m)")]

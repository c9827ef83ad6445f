"""The model document and the input files that the template service (played by the test platform)
makes from it."""

import base64
import gzip
import io
import json
import zlib

import pytest

from kalvos.core import File, _Context
from kalvos.errors import InternalError
from kalvos.external.forsa import forsa as f
from _forsa_support import parts  # noqa: F401

PATH = "fillforsatemplate/v10/jobs/"
KEYS = ["concrete_en1992_1_1", "concrete_en1992_2", "layers", "nonlinear_functions", "subsoils", "orthotropy_objects",
        "selections", "cross_sections", "numerical_cross_sections", "nodes", "beams", "cross_links",
        "arbitrary_profiles", "hinges_on_beam", "sections_on_beam", "planes", "open_slabs", "internal_edges",
        "rigid_arms", "point_supports", "point_supports_line", "line_supports_line", "line_supports_surface",
        "surface_supports", "hinges_on_plane", "load_cases", "load_groups", "load_combinations",
        "nonlinear_load_combinations", "result_classes", "point_loads_node", "point_loads", "point_moments_node",
        "line_loads", "line_moments_on_beam", "line_moments_on_plane", "line_force_surface_list", "surface_loads",
        "thermal_loads", "thermal_surface_loads", "free_surface_loads", "free_line_loads", "free_point_loads",
        "integration_strips", "averaging_strips", "sections_on_plane", "mesh_setup", "solver_setup", "project_data"]


def packed(data: bytes) -> str:
    return base64.b64encode(gzip.compress(data)).decode()


@pytest.fixture
def service(platform, monkeypatch):
    monkeypatch.setattr(_Context, "job_token", "tok")
    return platform


def test_empty_model_document():
    doc = f.Model()._serialize()
    assert list(doc) == KEYS
    assert all(doc[k] == [] for k in KEYS[:46]) and [doc[k] for k in KEYS[46:]] == [{}, {}, {}]


def test_full_model_document(parts):
    m = parts.model
    general = m.update_concrete_material(1, "C1", f.Concrete.ECPart.GENERAL)
    m.update_concrete_material(2, "C2", f.Concrete.ECPart.BRIDGES)
    m.update_concrete_material(3, "C3", f.Concrete.ECPart.GENERAL, fck=3e7)
    m.create_numerical_cross_section("N", parts.material, A=0.1)
    m.create_circular_cross_section("C", parts.material, 0.3)
    m.mesh_setup.average_size_2d = 0.5
    doc = m._serialize()
    assert [c["name"] for c in doc["concrete_en1992_1_1"]] == ["C1", "C3"]
    assert [c["name"] for c in doc["concrete_en1992_2"]] == ["C2"]
    assert [c["name"] for c in doc["cross_sections"]] == ["R", "C"] and [c["name"] for c in doc["numerical_cross_sections"]] == ["N"]
    assert doc["beams"] == [{"object_id": 1, "name": "B1", "begin_node": 1, "end_node": 2, "cross_section": 1,
                             "ez": 0, "lcs_rotation": 0, "layer": None}]
    # referenced parts: numbered objects as their numbers, materials and spans whole, mappings as pairs
    assert doc["planes"][0]["corner_nodes"] == [1, 2, 3] and doc["planes"][0]["material"] == {"object_id": 1, "name": "steel"}
    assert doc["load_combinations"][0]["load_cases"] == [[1, 1]]
    assert doc["mesh_setup"] == {"average_size_2d": 0.5}
    assert json.loads(json.dumps(doc)) == doc
    # the document is new plain data: changing it changes neither the model nor the next document
    doc["nodes"].clear()
    assert len(m._serialize()["nodes"]) == 3 and general._name == "C1"


def test_document_is_the_json_round_trip_of_the_objects(parts):
    class Extra(f.ForsaObject):
        def _serialize(self):
            return {3: (1, 2), 2.5: None, False: "t", None: [float("inf")]}

    parts.model._nodes.append(Extra())
    node = parts.model._serialize()["nodes"][-1]
    assert node == {"3": [1, 2], "2.5": None, "false": "t", "null": [float("inf")]}

    class Broken(f.ForsaObject):
        def _serialize(self):
            return {"bad": object()}

    parts.model._nodes.append(Broken())
    with pytest.raises(AttributeError, match="_serialize"):
        parts.model._serialize()


def test_request_sent_to_the_template_service(parts, service):
    service.addon(PATH, {"input_file": packed(b"<xml/>"), "def_file": packed(b"<def/>")})
    xml, definition = parts.model.generate_xml_input()
    assert (xml.read(), definition.read()) == (b"<xml/>", b"<def/>")
    (request,) = service.requests_to("POST", "/" + PATH)
    body = request.json()
    assert list(body) == ["input"]
    raw = base64.b64decode(body["input"], validate=True)
    assert raw[:4] == b"\x1f\x8b\x08\x00"  # gzip, deflate, no flags: no file name
    assert raw[8] == 2  # best compression
    assert json.loads(gzip.decompress(raw).decode("utf-8")) == parts.model._serialize()



def test_long_document_is_sent_whole(parts, monkeypatch):
    # Texts longer than the pieces in which the document goes to the compressor, with escapes and
    # characters beyond ASCII (surrogate pairs in the text) on both sides of a piece's end.
    for i, text in enumerate(["a" * (3 << 20), 'q"\\\n\u0001' * 300_000, "é€😀" * 400_000]):
        parts.model.create_node(text, i, 0, 0)
    sent = []

    def post(path, body, timeout):
        sent.append(base64.b64decode(body["input"], validate=True))
        return {"input_file": packed(b"a"), "def_file": packed(b"b")}

    monkeypatch.setattr(f, "_post_on_addon_endpoint", post)
    parts.model.generate_xml_input()
    text = json.dumps(parts.model._serialize()).encode()
    assert gzip.decompress(sent[0]) == text
    whole = zlib.compressobj(9, zlib.DEFLATED, 16 + zlib.MAX_WBITS)
    assert sent[0] == whole.compress(text) + whole.flush()  # one stream, as if compressed in one go

def test_file_mode(parts, service):
    service.addon(PATH, {"input_file": packed(b"<xml/>"), "def_file": packed(b"<def/>")})
    xml, definition = parts.model.generate_xml_input(1)
    assert isinstance(xml, File) and isinstance(definition, File)
    assert (xml.getvalue_binary(), definition.getvalue_binary()) == (b"<xml/>", b"<def/>")


@pytest.mark.parametrize("answer, as_file, error, message", [
    ({"input_file": packed(b"x")}, True, ValueError, "Could not generate def-file"),
    ({"def_file": packed(b"x")}, True, ValueError, "Could not generate xml input file"),
    ({}, True, ValueError, "Could not generate xml input file"),
    ({"def_file": packed(b"x")}, False, KeyError, "input_file"),
    ({"input_file": packed(b"x")}, False, KeyError, "def_file"),
])
def test_answers_without_usable_files(parts, service, answer, as_file, error, message):
    service.addon(PATH, answer)
    with pytest.raises(error) as e:
        parts.model.generate_xml_input(as_file=as_file)
    assert (e.value.args[0] if error is KeyError else str(e.value)) == message


def test_service_failure_is_the_plain_error(parts, service):
    service.addon(PATH, error="TemplateError", message="bad model", status=400)
    with pytest.raises(Exception) as e:
        parts.model.generate_xml_input()
    assert type(e.value) is Exception
    assert str(e.value) == "Input file could not be generated, please check your model"
    assert isinstance(e.value.__cause__, InternalError)


def test_post_function_is_looked_up_when_called(parts, monkeypatch):
    seen = []

    def post(path, body, timeout):
        seen.append((path, list(body), timeout))
        return {"input_file": packed(b"a"), "def_file": packed(b"b")}

    monkeypatch.setattr(f, "_post_on_addon_endpoint", post)
    xml, definition = parts.model.generate_xml_input(False)
    assert isinstance(xml, io.BytesIO) and xml.tell() == 0 and definition.getvalue() == b"b"
    assert seen == [(PATH, ["input"], 60)]


class Hollow(list):
    def __iter__(self):
        return iter(())


class Backwards(tuple):
    def __iter__(self):
        return iter(tuple(tuple.__iter__(self))[::-1])


class Unreadable(list):
    def __iter__(self):
        raise TypeError("no items today")


class OtherItems(dict):
    def items(self):
        return [("other", 1), (2, [3])]


class BadItems(dict):
    def items(self):
        return [("a", 1, 2)]


class Lying(int):
    def __int__(self):
        return 99

    def __index__(self):
        return 98

    def __repr__(self):
        return "97"


class Shown(float):
    def __repr__(self):
        return "1e9"


class Texty(str):
    def __str__(self):
        return "other"


class Clearing(f.ForsaObject):
    """Empties the dict that holds it, and adds to it, while the document is written."""

    def __init__(self, holder):
        self.holder = holder

    def _serialize(self):
        self.holder.clear()
        self.holder["late"] = 1
        return "cleared"


def clearing():
    holder = {"first": 0}
    holder["clear"] = Clearing(holder)
    holder["last"] = 2
    return holder


# Values the app puts in a collection: the document holds what json's writer and reader make of them.
@pytest.mark.parametrize("make", [
    pytest.param(lambda: Hollow([1, 2]), id="list-iterating-empty"),
    pytest.param(lambda: Backwards((1, 2, 3)), id="tuple-iterating-backwards"),
    pytest.param(lambda: Unreadable([1]), id="list-refusing-iteration"),
    pytest.param(lambda: OtherItems(a=1), id="dict-with-other-items"),
    pytest.param(lambda: BadItems(a=1), id="dict-items-not-pairs"),
    pytest.param(lambda: {Lying(5): Lying(6)}, id="int-subclass-lying"),
    pytest.param(lambda: [Shown(0.5), {Shown(2.5): Texty("x")}], id="float-and-str-subclasses"),
    pytest.param(lambda: Hollow([OtherItems()]), id="nested-subclasses"),
    pytest.param(lambda: [OtherItems(x=Backwards((1, 2)))], id="dict-subclass-in-list"),
    pytest.param(clearing, id="dict-changed-while-written"),
])
def test_document_values_are_what_json_writes_and_reads_back(make):
    def expected():
        return json.loads(json.dumps([make()], default=lambda o: o._serialize()))

    def got():
        m = f.Model()
        m._subsoils = [make()]
        return m._serialize()["subsoils"]

    def outcome(run):
        try:
            return "value", run()
        except Exception as error:  # noqa: BLE001 - the error is compared
            return "error", type(error), str(error)

    assert outcome(got) == outcome(expected)

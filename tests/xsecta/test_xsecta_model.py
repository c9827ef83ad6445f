"""The check model: document, input file through the template service, creators, both interfaces,
section prototypes and member handles."""
import base64
import gzip
import io
import json
import math
from fractions import Fraction

import pytest

from kalvos.core import File
from kalvos.errors import InternalError
from kalvos.external.xsecta import objects as o
from kalvos.external.xsecta.xsecta import (Beam, CompressionMember, GeneralShape, Model, OneWaySlab, OpenModel,
                                           RectSection, SectionPrototype1D, _EnumEncoder, _Model)

LISTS = ["mat_concrete_list", "mat_reinforcement_list", "cross_section_list", "reinforced_cross_section_list",
         "check_member_list", "check_section_list", "attribute_list"]
TRIANGLE = [(0.0, 0.0), (0.4, 0.0), (0.0, 0.4)]


def small_model():
    model = Model()
    concrete = model.create_concrete_material(o.ConcreteMaterial.C30_37)
    steel = model.create_reinforcement_material(o.ReinforcementMaterial.B_500B)
    beam = model.create_beam(RectSection(0.5, 1.0), concrete)
    return model, concrete, steel, beam


# -- the model document ------------------------------------------------------------------------------

def test_empty_model_document():
    doc = _Model()._serialize()
    assert list(doc) == LISTS + ["project_data", "code_settings"]
    assert all(doc[k] == [] for k in LISTS)
    assert doc["project_data"] == {"fatigue_check": False} and doc["code_settings"] == {}


def test_document_pairs_in_creation_order_with_plain_values():
    model, concrete, steel, beam = small_model()
    model.create_one_way_slab(GeneralShape(TRIANGLE), concrete)
    beam.create_bar((0.1, 0.1), 0.02, steel)  # added after creation: still in the document
    doc = model._serialize()
    assert [name for name, _ in doc["cross_section_list"]] == ["CrossSectionParameter", "CrossSectionComponent"]
    assert [form["id"] for _, form in doc["cross_section_list"]] == [1, 2]
    assert doc["reinforced_cross_section_list"][0][1]["bars"] == [
        {"coordinates": [0.1, 0.1], "diameter": 0.02, "material": {"type_name": "MatReinforcement", "id": 1}}]
    assert [name for name, _ in doc["attribute_list"]] == ["ConcreteMemberDataEc2"] * 2
    assert doc["attribute_list"][1][1]["member_type"] == 4
    assert json.loads(json.dumps(doc)) == doc  # nothing but plain values
    assert model._serialize() == doc and model._serialize() is not doc


def test_project_data_is_held_and_a_broken_form_sends_nothing(service):
    data = o.ProjectData(name="P")
    model = OpenModel(project_data=data)
    assert model.project_data is data
    data.number = "7"
    assert model._serialize()["project_data"] == {"name": "P", "number": "7", "fatigue_check": False}
    model.code_settings.theta = object()
    with pytest.raises(TypeError):
        model.generate_xml_input()
    model.code_settings.theta = None
    model.project_data.author = object()  # neither plain, an enumeration member nor an object form
    with pytest.raises(AttributeError):
        model.generate_xml_input()
    assert service.calls == []


def test_encoder_asks_the_base_first():
    class Loud(_EnumEncoder):
        pass

    assert issubclass(_EnumEncoder, json.JSONEncoder)
    text = json.dumps({"a": o.ReinfClass.C, "b": (1, o._ReferenceElement(2, "X"))}, cls=Loud)
    assert text == '{"a": 2, "b": [1, {"type_name": "X", "id": 2}]}'

    class Mixin(json.JSONEncoder):
        def default(self, value):
            return "mixed" if isinstance(value, complex) else super().default(value)

    class Both(_EnumEncoder, Mixin):
        pass

    assert json.dumps([1j, o.BarSurface.RIBBED], cls=Both) == '["mixed", 1]'


# -- the input file ----------------------------------------------------------------------------------

def test_request_body_and_both_reply_forms(service):
    model, concrete, steel, beam = small_model()
    model._create_check_member1d("Stütze \U0001F600")
    beam.create_extreme(fundamental=o.LoadingULS(o.ResultOfInternalForces(N=math.nan, My=math.inf, Mz=-math.inf)))
    stream = model.generate_xml_input()
    (args, kwargs), = service.calls
    assert args[0] == "fillxsectatemplate/v3/jobs/" and kwargs == {"timeout": 60} and list(args[1]) == ["input"]
    packed = base64.b64decode(args[1]["input"], validate=True)
    assert packed[:3] == b"\x1f\x8b\x08" and packed[8] == 2  # one gzip stream, best compression
    text = gzip.decompress(packed)
    assert text == json.dumps(model._serialize()).encode("ascii")
    assert b'"name": "St\\u00fctze \\ud83d\\ude00"' in text
    assert b'"N": NaN' in text and b'"My": Infinity' in text and b'"Mz": -Infinity' in text
    assert isinstance(stream, io.BytesIO) and stream.tell() == 0 and stream.read() == b"<input/>"
    as_file = model.generate_xml_input(as_file=True)
    assert isinstance(as_file, File) and as_file.getvalue_binary() == b"<input/>"
    with pytest.raises(TypeError):
        model.generate_xml_input(True)


class _PlainForm:
    """An app's object that gives its form as it is."""

    def __init__(self, form):
        self.form = form

    def _serialize(self):
        return self.form


class _Backwards(list):
    def __iter__(self):
        return reversed(list(super().__iter__()))


class _Sorted(dict):
    def items(self):
        return sorted(super().items(), reverse=True)


class _Level(int):
    def __repr__(self):
        return "level"


class _Ratio(float):
    def __repr__(self):
        return "ratio"


class _Name(str):
    pass


class _Twice(dict):
    def items(self):
        return [("a", 1), ("a", 2)]


@pytest.mark.parametrize("form", [
    {1: "a", "1": "b"},  # keys written alike: reading back keeps one
    {"x": [{"k": 1}, {True: 1, "true": 2}]},
    {float("nan"): 1, "NaN": 2},
    {**{str(i): i for i in range(20)}, 3: "three"},
    {'a"': 1, "a": 2, "a\\": 3, "b": {"a": 4}, "c": [{"a": 5}, {"a": 6}]},  # alike in part, or elsewhere
    _Sorted(b=1, a=2, c=_Sorted(y=1, z=2)),  # keys unlike: written as json writes them
    {"twice": _Twice(a=0)},  # items() naming a key twice
    # Values as json writes them.
    {"text": 'tab\t"q" \\ \x00\x1f\x7f é \u20ac \U0001F600 \ud800', "name": _Name("n\n"), "": ""},
    {"n": [0, -1, 10 ** 30, -(10 ** 25), _Level(3), True, None], "f": [0.1, -0.0, 1e16, 1e-7, 2.5e-300, _Ratio(1.5)]},
    {"seq": (1, (2, [3, ()])), "rev": _Backwards([1, 2, 3]), "empty": [{}, [], ()]},
    {1.5: "a", True: "b", None: "c", 10 ** 20: "d", -2: "e", _Level(7): "f"},
    {"own": _PlainForm([_PlainForm({"deep": _PlainForm(o.BarSurface.RIBBED)}), o.ReinfClass.C])},
    [_PlainForm(None)] * 2 + [{"a": _PlainForm([])}],  # one object twice is no cycle
])
@pytest.mark.parametrize("c_encoder", [True, False], ids=["native-writer", "json-written-text"])
def test_sent_text_is_the_document_written_again(service, monkeypatch, form, c_encoder):
    # Without json's C encoder the text json writes is scanned for keys written alike instead.
    if not c_encoder:
        monkeypatch.setattr(json.encoder, "c_make_encoder", None)
    model = OpenModel()
    model._attribute_list.append(_PlainForm(form))
    model.generate_xml_input()
    assert service.sent_document() == json.dumps(model._serialize()).encode("ascii")


class _Changing:
    """An object whose form changes the container it is written in."""

    def __init__(self, change):
        self.change = change

    def _serialize(self):
        self.change()
        return "changed"


def _dict_changed_while_written():
    form = {"first": None, "then": 1}
    form["first"] = _Changing(lambda: form.update(then=2, added=3))
    return form


def _list_grown_while_written():
    form = [None]
    form[0] = _Changing(lambda: form.append(5) if len(form) < 3 else None)
    return form


# App code run while the text is written meets the containers as json's encoder reads them: a dict as
# the items it held when its writing began (in place from 3.12 on), a list at its size item by item.
@pytest.mark.parametrize("make", [_dict_changed_while_written, _list_grown_while_written], ids=["dict", "list"])
def test_forms_changed_while_written(service, make):
    model, fresh = OpenModel(), OpenModel()
    model._attribute_list.append(_PlainForm(make()))
    fresh._attribute_list.append(_PlainForm(make()))
    model.generate_xml_input()
    assert service.sent_document() == json.dumps(fresh._serialize()).encode("ascii")


def _circular():
    loop = []
    loop.append(loop)
    return _PlainForm(loop)


def _in_its_own_form():
    form = _PlainForm(None)
    form.form = {"again": [form]}
    return form


def _deep():
    nested = []
    for _ in range(100_000):
        nested = [nested]
    return _PlainForm(nested)


class _Pairs(dict):
    def items(self):
        return [["k", 1]]


# Objects whose forms json refuses: the error of the document's own writing, and nothing sent.
@pytest.mark.parametrize("item", [
    lambda: _PlainForm({(1, 2): 3}),
    _circular,
    _in_its_own_form,
    _deep,
    lambda: _PlainForm(_Pairs(a=1)),
    lambda: _PlainForm({"x": object()}),
], ids=["tuple-key", "cycle", "own-form", "deep", "pairs", "plain-object"])
def test_forms_json_refuses(service, item):
    model = OpenModel()
    model._attribute_list.append(item())
    with pytest.raises(Exception) as expected:
        model._serialize()
    with pytest.raises(type(expected.value)) as caught:
        model.generate_xml_input()
    assert str(caught.value) == str(expected.value) and service.calls == []


# The bytes sent: gzip.compress's, at the time stamp time.time() gives, for a document of one piece
# of writing and for one of many.
@pytest.mark.parametrize("members", [1, 400])
def test_sent_bytes_are_gzip_compress_of_the_text(service, monkeypatch, members):
    import time

    model = Model()
    concrete = model.create_concrete_material(o.ConcreteMaterial.C30_37)
    steel = model.create_reinforcement_material(o.ReinforcementMaterial.B_500B)
    for i in range(members):
        beam = model.create_beam(RectSection(0.3, 0.6 + i), concrete)
        beam.create_bar_layer(origin=(-0.1, -0.25), diameter=0.02, material=steel, number_of_bars=4, delta_y=0.05)
        for k in range(3):
            beam.create_extreme(fundamental=o.LoadingULS(o.ResultOfInternalForces(N=-k * 1.5, My=i / 7)))
    monkeypatch.setattr(time, "time", lambda: 1_700_000_000.75)
    model.generate_xml_input()
    (_, body), _ = service.calls[-1]
    text = json.dumps(model._serialize()).encode("ascii")
    assert base64.b64decode(body["input"]) == gzip.compress(text, compresslevel=9, mtime=1_700_000_000)
    monkeypatch.setattr(time, "time", lambda: -1.0)  # a time stamp gzip cannot write: its own error
    with pytest.raises(Exception) as caught:
        model.generate_xml_input()
    with pytest.raises(type(caught.value)) as expected:
        gzip.compress(text, compresslevel=9)
    assert str(caught.value) == str(expected.value)


# An object's form forks: before the compression thread starts (the child must not share the
# parent's pieces with a thread of its own), while it runs, or at the end. Both processes send the
# text json.dumps writes. Run in a child interpreter, with a time bound far above its need.
@pytest.mark.forks
@pytest.mark.parametrize("entries, fork_at", [(30_000, 0), (30_000, 15_000), (45_000, 10), (30, 30)],
                         ids=["before-the-thread", "while-it-runs", "many-entries", "at-the-end"])
def test_a_fork_while_the_text_is_compressed(entries, fork_at):
    import subprocess
    import sys
    import textwrap

    code = textwrap.dedent("""
        import base64, gzip, json, os, sys
        from kalvos.external.xsecta import xsecta
        from kalvos.external.xsecta.xsecta import OpenModel
        entries, fork_at = int(sys.argv[1]), int(sys.argv[2])
        sent = []
        xsecta._post_on_addon_endpoint = lambda path, body, timeout=None: (sent.append(body["input"]),
            {"input_file": base64.b64encode(gzip.compress(b"<input/>")).decode()})[1]
        class Form:
            pid = None
            def __init__(self, i):
                self.i = i
            def _serialize(self):
                if self.i == fork_at and Form.pid is None:
                    Form.pid = os.fork()
                return {"i": self.i, "v": [self.i / 3, "\u00e9" * (5000 if entries < 100 else 20)]}
        model = OpenModel()
        model._attribute_list.extend(Form(i) for i in range(entries + 1))
        model.generate_xml_input()
        text = gzip.decompress(base64.b64decode(sent[-1]))
        pid, Form.pid = Form.pid, -1
        expected = json.dumps(model._serialize()).encode()
        if pid == 0:
            os._exit(0 if text == expected else 3)
        _, status = os.waitpid(pid, 0)
        print(os.waitstatus_to_exitcode(status), text == expected)
    """)
    run = subprocess.run([sys.executable, "-c", code, str(entries), str(fork_at)], capture_output=True, text=True,
                         timeout=120)
    assert run.returncode == 0, run.stderr[-3000:]
    assert run.stdout.split() == ["0", "True"]


class _CompactEncoder(_EnumEncoder):
    item_separator = ","


@pytest.mark.parametrize("change, sent", [
    (lambda mp, model: mp.setattr(OpenModel, "_serialize", lambda self: {"own": (1, 2)}), b'{"own": [1, 2]}'),
    (lambda mp, model: mp.setattr(model, "_serialize", lambda: {"mine": None}), b'{"mine": null}'),
    (lambda mp, model: mp.setattr(json, "loads", lambda text: {"read": len(text) > 0}), b'{"read": true}'),
], ids=["subclass", "instance", "json"])
def test_an_apps_document_or_reading_is_what_is_sent(service, monkeypatch, change, sent):
    model = OpenModel()
    change(monkeypatch, model)
    model.generate_xml_input()
    assert service.sent_document() == sent


def test_an_apps_encoder_writes_the_document_read_back(service, monkeypatch):
    from kalvos.external.xsecta import xsecta

    monkeypatch.setattr(xsecta, "_EnumEncoder", _CompactEncoder)
    model = OpenModel()
    model.generate_xml_input()
    assert service.sent_document() == json.dumps(model._serialize()).encode("ascii")


def test_lenient_reply_decoding(service):
    encoded = base64.b64encode(gzip.compress(b"x" * 300)).decode()
    service.reply = {"input_file": "\n".join(encoded[i:i + 10] for i in range(0, len(encoded), 10))}
    assert OpenModel().generate_xml_input().getvalue() == b"x" * 300


@pytest.mark.parametrize("reply, error", [
    ({}, KeyError),
    ({"input_file": base64.b64encode(b"not gzip").decode()}, OSError),
    (ValueError("service down"), ValueError),
])
def test_reply_failures_pass_unchanged(service, reply, error):
    service.reply = reply
    with pytest.raises(error):
        OpenModel().generate_xml_input()


def test_internal_error_becomes_the_plain_error(service):
    service.reply = InternalError("boom")
    with pytest.raises(Exception) as caught:
        OpenModel().generate_xml_input()
    assert type(caught.value) is Exception
    assert str(caught.value) == "Input file could not be generated, please check your model"
    assert caught.value.__cause__ is service.reply


# -- creators ----------------------------------------------------------------------------------------

def test_concrete_creator_defaults_and_conversions():
    model = OpenModel()
    c = model.create_matconcrete_ec2(o.ConcreteMaterial.C30_37)
    assert model._mat_concrete_list == [c]
    expected = {"_id": 1, "_name": "C30/37", "_e_modulus": 3.28e10, "_g_modulus": 1.3667e10, "_poisson": 0.2,
                "_unit_mass": 2500, "_specific_heat": 0.6, "_thermal_expansion": 1e-05, "_thermal_conductivity": 45,
                "_is_default": False, "_order_in_code": 1, "_fck": 3.0e7, "_stone_diameter": 0.016,
                "_cement_class": o.ConcCementClass.R, "_aggregate_type": o.ConcAggregateType.QUARTZITE,
                "_diagram_type": o.ConcDiagramType.PARABOLIC, "_silica_fume": False,
                "_plain_concrete_diagram": False, "_dep_params": None}
    assert {k: c.__dict__[k] for k in expected} == expected
    assert type(c._unit_mass) is int and type(c._e_modulus) is float
    assert c._thermal_state._serialize() == o.ThermalState()._serialize()
    d = model.create_matconcrete_ec2(o.ConcreteMaterial.C30_37, "", fck_28=0)
    assert (d.id, d._name, d._fck) == (2, "C30/37", 3.0e7) and d._thermal_state is not c._thermal_state
    own = model.create_matconcrete_ec2("not a grade", "Own", fck_28=45, poisson=None)  # no table needed
    assert (own._name, own._fck, own._poisson) == ("Own", 4.5e7, None)
    with pytest.raises(TypeError):
        model.create_matconcrete_ec2(o.ConcreteMaterial.C30_37, "x", 30000)
    with pytest.raises(TypeError):
        model.create_matconcrete_ec2(o.ConcreteMaterial.C30_37, e_modulus=None)
    assert len(model._mat_concrete_list) == 3


@pytest.mark.parametrize("kwargs, fields", [
    ({}, {"_name": "B 500B", "_fyk": 5.0e8, "_ftk_by_fyk": 1.08, "_ftk": (500 * 1.08) * 1e6, "_epsuk": 500 * 0.0001,
          "_e_modulus": 2.0e11, "_g_modulus": 8.3333e10, "_unit_mass": 7850, "_bar_surface": o.BarSurface.RIBBED,
          "_class": o.ReinfClass.B, "_type": o.ReinfType.BARS, "_fabrication": o.ReinfFabrication.HOT_ROLLED,
          "_diagram_type": o.ReinfDiagramType.BILINEAR_INCLINED}),
    ({"fyk": 550, "ftk_by_fyk": 1.2}, {"_fyk": 5.5e8, "_ftk_by_fyk": 1.2, "_ftk": (500 * 1.08) * 1e6}),
    ({"epsuk": 750, "ftk": 600}, {"_epsuk": 750 * 0.0001, "_ftk": 6.0e8}),
    ({"epsuk": 0, "fyk": 0, "name": ""}, {"_epsuk": 0.05, "_fyk": 5.0e8, "_name": "B 500B"}),
])
def test_reinforcement_creator(kwargs, fields):
    steel = OpenModel().create_matreinforcement_ec2(o.ReinforcementMaterial.B_500B, **kwargs)
    assert {k: steel.__dict__[k] for k in fields} == fields
    assert all(type(steel.__dict__[k]) is float for k in ("_fyk", "_ftk", "_epsuk", "_e_modulus"))


def test_reinforcement_tensile_default_is_rounded_once():
    steel = OpenModel().create_matreinforcement_ec2(o.ReinforcementMaterial.B_400C)
    assert steel._ftk == (400 * 1.15) * 1000000.0 and steel._ftk < 4.6e8
    assert OpenModel().create_matreinforcement_ec2(o.ReinforcementMaterial.B_400A)._class is o.ReinfClass.B


def test_ids_names_and_references():
    model = OpenModel()
    concrete = model.create_matconcrete_ec2(o.ConcreteMaterial.C20_25)
    component = model.create_cross_section_component()
    parameter = model.create_cross_section_parameter(o.CrossSectionType.RECT, concrete, name="P", Width=2.0,
                                                     Height=2.0, Widht=1)
    assert (component.id, component._name, parameter.id, parameter._name) == (1, "", 2, "P")
    assert parameter._parameters == {"Width": 2.0, "Height": 2.0, "Widht": 1}
    assert parameter._material._serialize() == {"type_name": "MatConcrete", "id": 1}
    rcs = model.create_reinforced_cross_section(parameter)
    assert (rcs.id, rcs._name, rcs._cross_section._serialize()) == (1, "R1", {"type_name": "CrossSection", "id": 2})
    member = model.create_check_member1d()
    first = model.add_check_section(member, rcs, "S2")
    second = model.add_check_section(member, rcs)
    assert (member.name, first._description, second.id, second._description) == ("M 1", "S2", 2, "S2")
    assert first._check_member is not second._check_member
    assert first._check_member._serialize() == second._check_member._serialize()
    assert second._reinf_section._serialize() == {"type_name": "ReinforcedCrossSection", "id": 1}
    assert model.add_member_data_ec2(member, o.MemberType.WALL, o.TwoWaySlabType.SHELL_AS_WALL) is None
    model.add_member_data_ec2(member, o.MemberType.BEAM, o.TwoWaySlabType.SLAB, relative_humidity=80)
    assert [d._serialize()["member_type"] for d in model._attribute_list] == [o.MemberType.WALL, o.MemberType.BEAM]
    with pytest.raises(TypeError):
        model.add_member_data_ec2(member, o.MemberType.BEAM, o.TwoWaySlabType.SLAB, None)
    with pytest.raises(AttributeError):
        model.create_reinforced_cross_section(object())
    assert model.create_reinforced_cross_section(component).id == 2  # the failed call used up no id


class FalseNumber(float):
    """A strength that tests false but is not zero."""

    def __bool__(self):
        return False


class EmptyName(str):
    pass


def name_of(creator, name):
    """The name (for a check section the description) a creator gives on a fresh model."""
    model = OpenModel()
    concrete = model.create_matconcrete_ec2(o.ConcreteMaterial.C30_37, "own")
    cs = model.create_cross_section_component("own")
    rcs = model.create_reinforced_cross_section(cs, "own")
    member = model.create_check_member1d("own")
    made = {
        "concrete": lambda: model.create_matconcrete_ec2(o.ConcreteMaterial.C20_25, name),
        "reinforcement": lambda: model.create_matreinforcement_ec2(o.ReinforcementMaterial.B_500B, name),
        "component": lambda: model.create_cross_section_component(name),
        "parameter": lambda: model.create_cross_section_parameter(o.CrossSectionType.RECT, concrete, name, Width=1),
        "reinforced": lambda: model.create_reinforced_cross_section(cs, name),
        "member": lambda: model.create_check_member1d(name),
        "section": lambda: model.add_check_section(member, rcs, name),
    }[creator]()
    return made._description if creator == "section" else made.name if creator == "member" else made._name


DEFAULT_NAMES = {"concrete": "C20/25", "reinforcement": "B 500B", "component": "", "parameter": "", "reinforced": "R2",
                 "member": "M 2", "section": "S1"}


@pytest.mark.parametrize("creator", list(DEFAULT_NAMES))
@pytest.mark.parametrize("name", [0, False, 0.0, [], "N"], ids=repr)
def test_a_given_name_is_kept_unless_it_is_empty_text(creator, name):
    kept = name_of(creator, name)
    assert kept is name


@pytest.mark.parametrize("creator", list(DEFAULT_NAMES))
@pytest.mark.parametrize("name", [None, "", EmptyName()], ids=["None", "empty", "empty-subclass"])
def test_no_name_or_empty_text_takes_the_default(creator, name):
    assert name_of(creator, name) == DEFAULT_NAMES[creator]


@pytest.mark.parametrize("strength, given", [
    (None, False), (0, False), (0.0, False), (False, False), (Fraction(0), False), (FalseNumber(45), True), (7, True),
], ids=repr)
def test_a_strength_counts_as_given_unless_absent_or_zero(strength, given):
    c = OpenModel().create_matconcrete_ec2(o.ConcreteMaterial.C30_37, fck_28=strength)
    assert c._fck == (strength * 1e6 if given else 3.0e7)
    steel = Model().create_reinforcement_material(o.ReinforcementMaterial.B_500B, fyk=strength, ftk_by_fyk=strength)
    assert (steel._fyk, steel._ftk_by_fyk) == ((strength * 1e6, strength) if given else (5.0e8, 1.08))


def test_a_strength_that_is_no_number_fails_its_multiplication():
    with pytest.raises(TypeError):
        OpenModel().create_matconcrete_ec2(o.ConcreteMaterial.C30_37, fck_28="")
    with pytest.raises(TypeError):
        OpenModel().create_matreinforcement_ec2(o.ReinforcementMaterial.B_500B, epsuk=[])


def test_open_model_settings_are_keyword_only():
    with pytest.raises(TypeError):
        OpenModel(o.ProjectData())
    with pytest.raises(TypeError):
        Model(None, None)
    assert _Model(None, o.CodeSettings(theta=1))._serialize()["code_settings"] == {"theta": math.radians(1)}


# -- prototypes and the simplified model ---------------------------------------------------------------

def test_prototypes():
    rect = RectSection(width=0.5, height=1.0)
    assert rect._type is o.CrossSectionType.RECT and list(rect._parameters.items()) == [("Width", 0.5), ("Height", 1.0)]
    assert rect._parameters is not rect._parameters
    shape = GeneralShape(TRIANGLE[:2])
    assert (shape._type, shape._parameters, shape._openings) == (o.CrossSectionType.GENERAL, {}, None)
    with pytest.raises(TypeError):
        GeneralShape(TRIANGLE, [TRIANGLE])
    with pytest.raises(TypeError):
        SectionPrototype1D()

    class Half(SectionPrototype1D):
        def __init__(self):
            pass

        @property
        def _type(self):
            return super()._type

    with pytest.raises(TypeError):
        Half()  # _parameters left abstract


def test_members_from_rectangles_and_an_apps_prototype():
    model, concrete, steel, beam = small_model()

    class Circle(SectionPrototype1D):
        def __init__(self, d):
            self.d = d

        @property
        def _type(self):
            return o.CrossSectionType.O

        @property
        def _parameters(self):
            return {"D": self.d}

    column = model.create_compression_member(Circle(0.3), concrete, name="Col", design_member_name="")
    slab = model.create_one_way_slab(RectSection(1, 0.2), concrete, rcs_name="Slab", coeff_kx=0.0,
                                     calculation_control=o.CalculationSetup(uls_shear=True))
    assert (type(beam), type(column), type(slab)) == (Beam, CompressionMember, OneWaySlab)
    doc = model._serialize()
    sections = [form for _, form in doc["cross_section_list"]]
    assert [(s["id"], s["name"], s["cross_section_type"], s["parameters"]) for s in sections] == [
        (1, "", 27, {"Width": 0.5, "Height": 1.0}), (2, "", 26, {"D": 0.3}), (3, "", 27, {"Width": 1, "Height": 0.2})]
    assert [f["name"] for _, f in doc["reinforced_cross_section_list"]] == ["R1", "R2", "Slab"]
    assert [f["name"] for _, f in doc["check_member_list"]] == ["M 1", "M 2", "M 3"]
    assert [f["description"] for _, f in doc["check_section_list"]] == ["S1", "Col", "S3"]
    data = [f for _, f in doc["attribute_list"]]
    assert [(d["member_type"], d["two_way_slab_type"]) for d in data] == [(1, 0), (2, 0), (4, 0)]
    assert data[2]["coeff_kx_for_wmax"] == 0.0 and data[2]["calculation_setup"] == {"uls_shear": True}
    assert [len(model.__dict__[f"_{k}"]) for k in LISTS] == [1, 1, 3, 3, 3, 3, 3]


def test_a_failing_general_shape_leaves_its_empty_component():
    model, concrete, _, _ = small_model()
    with pytest.raises(ValueError, match="^'outline' of subcomponent of CrossSectionComponent should have at least"):
        model.create_beam(GeneralShape(TRIANGLE[:2]), concrete)
    assert [len(model.__dict__[f"_{k}"]) for k in LISTS] == [1, 1, 2, 1, 1, 1, 1]
    assert model._cross_section_list[1]._components == []
    with pytest.raises(TypeError):
        model.create_beam(type("Nothing", (RectSection,), {"_parameters": None})(1, 1), concrete)
    assert len(model._cross_section_list) == 2
    outline, openings = list(TRIANGLE), [list(TRIANGLE)]
    model.create_beam(GeneralShape(outline, openings=openings), concrete)
    component = model._cross_section_list[2]._components[0]
    assert component._outline is outline and component._openings is openings


def test_simplified_materials():
    model = Model()
    c = model.create_concrete_material(o.ConcreteMaterial.C30_37, unit_mass=2400, fck=0)
    assert (c._name, c._fck, c._unit_mass, c._e_modulus) == ("C30/37", 3.0e7, 2400, 3.28e10)
    s = model.create_reinforcement_material(o.ReinforcementMaterial.B_500B, fyk=450)
    assert (s._fyk, s._ftk_by_fyk, s._ftk) == (4.5e8, 1.08, (450 * 1.08) * 1e6)
    assert model.create_reinforcement_material(o.ReinforcementMaterial.B_500B)._ftk == 540 * 1e6
    with pytest.raises(KeyError):
        model.create_reinforcement_material(o.ConcreteMaterial.C30_37)
    assert len(model._mat_reinforcement_list) == 2


# -- member handles ----------------------------------------------------------------------------------

def test_handle_forwards_to_the_models_objects():
    model, concrete, steel, beam = small_model()
    beam.create_bar_layer(origin=(0.0, 0.0), diameter=0.02, material=steel, number_of_bars=3, delta_y=0.2)
    beam.create_stirrup([(0, 0), (0.2, 0.0), ((0.2, 0.2), (0.25, 0.1))], 0.01, steel, 0.15)
    beam.create_extreme()
    beam.create_extreme(description="own", frequent=o.LoadingSLS(o.ResultOfInternalForces()))
    assert [b.coordinates for b in beam.bars] == [(0.0, 0.0), (0.1, 0.0), (0.2, 0.0)]
    assert beam.bars is not beam.bars and beam.stirrups[0]._shear_check is None
    assert [e.description for e in beam.extremes] == ["S1 - E 1", "own"]
    assert beam.bars[0] is model._reinforced_cross_section_list[0].bars[0]
    for bad in (lambda: beam.create_bar_layer((0, 0), 0.02, steel, 3),
                lambda: beam.create_extreme("x"),
                lambda: beam.create_bar((0, 0), 0.02)):
        with pytest.raises(TypeError):
            bad()
    with pytest.raises(ValueError, match="^'number_of_bars' should be > 1$"):
        beam.create_bar_layer(origin=(0, 0), diameter=0.02, material=steel, number_of_bars=1)
    assert len(beam.bars) == 3 and beam.create_bar((1, 1), 0.01, steel) is None

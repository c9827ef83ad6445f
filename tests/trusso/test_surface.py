"""The module's top level: its names in order, its class tree, the abstract classes and the enumerations."""
import abc
import base64
import enum
import inspect
import io
import typing

import pytest

import kalvos.core
import kalvos.errors
import kalvos.external.remote_runner as remote_runner
import kalvos.external.trusso as trusso
from kalvos.external.trusso import (CrossSection, Domain, Line, LineSupport, Load, LoadCase, LoadCombination,
                                    Material, Member, Object, Reference, Section)

ALL = ["TrussoAnalysis", "CircleArc", "CrossSection", "CrossSectionInterface", "Domain", "DomainInterface", "Line",
       "LineInterface", "LineSupport", "LineSupportInterface", "Load", "LoadCase", "LoadCaseInterface",
       "LoadCombination", "LoadCombinationInterface", "LoadInterface", "Material", "MaterialInterface", "Member",
       "Model", "Node", "NodeInterface", "NodeSupport", "NodeSupportInterface", "Object", "Reference",
       "ReferenceInterface", "ResultInterface", "Section", "SectionInterface"]

IMPORTS = [("base64", base64), ("ABC", abc.ABC), ("abstractmethod", abc.abstractmethod), ("List", typing.List),
           ("Tuple", typing.Tuple), ("Any", typing.Any), ("Dict", typing.Dict), ("Optional", typing.Optional),
           ("Iterator", typing.Iterator), ("Union", typing.Union), ("Enum", enum.Enum), ("auto", enum.auto),
           ("BytesIO", io.BytesIO), ("RemoteRunner", remote_runner.RemoteRunner),
           ("_JobContent", remote_runner._JobContent), ("_get_file_body", remote_runner._get_file_body),
           ("File", kalvos.core.File), ("ModelError", kalvos.errors.ModelError)]

ENTITY = "Do not use this __init__ directly, but create the object from :class:`Model`"

COLLECTIONS = [("ReferenceInterface", "references"), ("MaterialInterface", "materials"), ("NodeInterface", "nodes"),
               ("CrossSectionInterface", "cross_sections"), ("LineInterface", "lines"), ("DomainInterface", "domains"),
               ("NodeSupportInterface", "node_supports"), ("LineSupportInterface", "line_supports"),
               ("LoadCaseInterface", "load_cases"), ("LoadInterface", "loads"),
               ("LoadCombinationInterface", "load_combinations"), ("SectionInterface", "sections")]

# (class, bases, documentation) in creation order.
CLASSES = (
    [("TrussoAnalysis", ("RemoteRunner",), ...), ("_Point3D", ("object",), None), ("CircleArc", ("object",), None),
     ("_InstructionList", ("object",), None),
     ("Object", ("ABC",), "Abstract base class of all Trusso objects. Do not use this __init__ directly."),
     ("Reference", ("Object", "ABC"), ENTITY)]
    + [(k, ("Reference",), None) for k in ("_ReferencePoint", "_ReferenceVector", "_ReferenceAxis", "_ReferencePlane",
                                           "_ReferenceAngle")]
    + [("_ReferenceData", ("object",), None)]
    + [(e, ("Object",), ENTITY) for e in ("Material", "Node", "CrossSection", "Line", "Member", "Domain", "NodeSupport",
                                          "LineSupport", "LoadCase", "Load", "LoadCombination", "_Calculation",
                                          "Section")]
    + [("_Interface", ("ABC",), None)]
    + [(c, ("_Interface",), f"Do not use this __init__ directly, but use :attr:`Model.{p}`") for c, p in COLLECTIONS]
    + [("ResultInterface", ("object",), None), ("_CalculationInterface", ("object",), None), ("Model", ("object",), None)]
)


def test_names_are_bound_in_order_and_nothing_else():
    names = [n for n in vars(trusso) if not (n.startswith("__") and n.endswith("__"))]
    assert names == [n for n, _ in IMPORTS] + [c for c, _, _ in CLASSES]
    for name, obj in IMPORTS:
        assert getattr(trusso, name) is obj, name
    assert trusso.__all__ == ALL


def test_star_import_binds_exactly_the_export_list():
    ns = {}
    exec("from kalvos.external.trusso import *", ns)
    assert sorted(n for n in ns if n != "__builtins__") == sorted(ALL)
    assert "_Point3D" not in ns and "_Interface" not in ns


@pytest.mark.parametrize("name, bases, doc", CLASSES, ids=[c for c, _, _ in CLASSES])
def test_class_tree(name, bases, doc):
    cls = getattr(trusso, name)
    assert isinstance(cls, type) and cls.__module__ == "kalvos.external.trusso" and cls.__qualname__ == name
    assert tuple(b.__name__ for b in cls.__bases__) == bases
    if doc is not ...:
        assert cls.__doc__ == doc
    abstract_root = Object in cls.__mro__ or trusso._Interface in cls.__mro__ or name == "TrussoAnalysis"
    assert isinstance(cls, abc.ABCMeta) == abstract_root


def test_abstract_classes_refuse_instances_and_object_does_not():
    assert Object(7).id == 7
    with pytest.raises(TypeError, match="abstract"):
        Reference(7)
    with pytest.raises(TypeError, match="abstract"):
        trusso._Interface()
    assert Reference.__abstractmethods__ == {"_type", "_serialize"}

    class Half(Reference):
        def _serialize(self):
            return {}

    with pytest.raises(TypeError, match="abstract"):
        Half(1)
    # The base bodies, reached through super(), raise without a message.
    for body in (lambda r: Reference._type.fget(r), lambda r: Reference._serialize(r)):
        with pytest.raises(NotImplementedError) as err:
            body(trusso._ReferencePoint(1, 0, 0, 0))
        assert err.value.args == ()


@pytest.mark.parametrize("kind, tag", [("_ReferencePoint", "POINT"), ("_ReferenceVector", "VECTOR"),
                                       ("_ReferenceAxis", "AXIS"), ("_ReferencePlane", "PLANE"),
                                       ("_ReferenceAngle", "ANGLE")])
def test_each_reference_kind_carries_its_tag_as_a_class_attribute(kind, tag):
    cls = getattr(trusso, kind)
    assert next(n for n in vars(cls) if not n.startswith("__")) == "_type"  # first in the class body
    assert cls._type is Reference._Type[tag]


def test_entities_are_read_only_and_compare_by_identity():
    node = trusso.Node(1, 1, 2, 3)
    assert (node.id, node.x, node.y, node.z) == (1, 1, 2, 3)
    for obj, attr in [(node, "x"), (node, "id"), (Material(1, "a"), "name"), (LoadCase(1, "a"), "name"),
                      (Line(1, None, node, node), "start_node"), (Line(1, None, node, node), "end_node")]:
        with pytest.raises(AttributeError):
            setattr(obj, attr, 0)
    assert trusso.Node(1, 1, 2, 3) != trusso.Node(1, 1, 2, 3)
    member = Member(Line(3, None, node, node), Member._Type.BEAM)
    assert member.id == 3 and member._type is Member._Type.BEAM


# (enumeration, documentation, [(name, value) in definition order], {second name: first name})
ENUMS = [
    (Reference._Type, None, [("POINT", 1), ("VECTOR", 2), ("AXIS", 3), ("PLANE", 4), ("ANGLE", 5)], {}),
    (Material.DesignCode, "National design code.",
     [("OTHER", 0), ("HUNGARIAN_MSZ", 1), ("EURO_CODE", 2), ("ROMANIAN_STAS", 4), ("DUTCH_NEN", 5),
      ("GERMAN_DIN1045_1", 6), ("SWISS_SIA26X", 7), ("EURO_CODE_GER", 8), ("ITALIAN", 9), ("EURO_CODE_AUSTRIAN", 10),
      ("EURO_CODE_UK", 11), ("EURO_CODE_NL", 12), ("EURO_CODE_FIN", 13), ("EURO_CODE_RO", 14), ("EURO_CODE_HU", 15),
      ("EURO_CODE_CZ", 16), ("EURO_CODE_B", 17), ("EURO_CODE_PL", 18), ("EURO_CODE_DK", 19), ("EURO_CODE_S", 20),
      ("US", 21), ("CA_NBCC", 22), ("CA_ONTARIO", 23), ("CA_BRIDGE", 24), ("EURO_CODE_SK", 25)], {}),
    (CrossSection.Process, "Manufacturing process.", [("OTHER", 0), ("ROLLED", 1), ("WELDED", 2), ("COLD_FORMED", 3)], {}),
    (Line._GeomType, None, [("STRAIGHT_LINE", 0), ("CIRCLE_ARC", 1)], {}),
    (Member._Type, None, [("BEAM", 1), ("RIB", 2)], {}),
    (Domain.SurfaceType, "Finite element type.",
     [("HOLE", 0), ("MEMBRANE_STRESS", 1), ("MEMBRANE_STRAIN", 2), ("PLATE", 3), ("SHELL", 4)], {}),
    (Domain.MeshType, "Contour division method.", [("ADAPTIVE", 0), ("UNIFORM", 1)], {}),
    (Domain.MeshGeometry, "Mesh geometry type.", [("TRIANGLE", 0), ("QUAD", 1), ("MIXED", 2)], {}),
    (Domain.EccentricityType, "Type of eccentricity.",
     [("CONSTANT", 1), ("ONE_WAY", 2), ("TWO_WAY", 3), ("TOP_ALIGNED", 4), ("BOTTOM_ALIGNED", 5)], {}),
    (LineSupport.NonLinearity, "Type of non-linear behavior.",
     [("LINEAR", 0), ("TENSION_ONLY", 1), ("COMPRESSION_ONLY", 2)], {}),
    (LoadCase._Type, None, [("STANDARD", 0)], {}),
    (Load.DistributionType, None, [("GLOBAL", 0), ("LOCAL", 1), ("PROJECTED", 2)], {}),
    (Load.SurfaceDistributionType, None, [("SURFACE", 0), ("PROJECTED", 1)], {}),
    (Load.System, None, [("GLOBAL", 0), ("LOCAL", 1), ("REFERENCE", 2)], {}),
    (Load._LoadDistributionType, None, [("CONSTANT", 0), ("LINEAR", 1)], {}),
    (Load.Axis, None, [("X", 0), ("Y", 1), ("Z", 2), ("XX", 3), ("YY", 4), ("ZZ", 5)], {}),
    (LoadCombination.Type, None,
     [("OTHER", 0), ("SLS_1", 1), ("SLS_2", 2), ("SLS_3", 3), ("ULS_1", 4), ("ULS_2", 5), ("ULS_3", 6), ("ULS_ALL", 7),
      ("ULS_AB", 8), ("ULS_A", 9), ("ULS_B", 10), ("ULS_ALL_AB", 11)] + [(f"ULS_A{i}", 11 + i) for i in range(1, 9)],
     {"SLS_CHAR": "SLS_1", "SLS_FREQ": "SLS_2", "SLS_QUASI": "SLS_3", "ULS": "ULS_1", "ULS_SEISMIC": "ULS_2",
      "ULS_EXCEPTIONAL": "ULS_3"}),
    (trusso._Calculation.UserInteraction, None,
     [("USER_INTERACTION", 0), ("AUTO_CORRECT", 1), ("NO_AUTO_CORRECT", 2), ("AUTO_CORRECT_NO_SHOW", 3),
      ("NO_AUTO_CORRECT_NO_SHOW", 4)], {}),
    (Section._Type, None, [("PLANE", 0), ("SEGMENT", 1)], {}),
]


@pytest.mark.parametrize("enumeration, doc, members, aliases", ENUMS, ids=[e.__qualname__ for e, *_ in ENUMS])
def test_enumerations(enumeration, doc, members, aliases):
    owner, _, name = enumeration.__qualname__.rpartition(".")
    assert getattr(getattr(trusso, owner), name) is enumeration and enumeration.__module__ == "kalvos.external.trusso"
    assert type(enumeration) is enum.EnumMeta and enumeration.__bases__ == (enum.Enum,)
    if doc is not None:
        assert enumeration.__doc__ == doc
    assert [(m.name, m.value) for m in enumeration] == members
    for m in enumeration:
        assert type(m.value) is int and m != m.value and enumeration(m.value) is m and enumeration[m.name] is m
    assert {n: m.name for n, m in enumeration.__members__.items() if n != m.name} == aliases
    missing = max(v for _, v in members) + 1
    with pytest.raises(ValueError):
        enumeration(missing)


def test_enumeration_members_of_one_value_stay_apart():
    with pytest.raises(ValueError):
        Material.DesignCode(3)
    assert Load.DistributionType.GLOBAL is not Load.System.GLOBAL and Load.DistributionType.GLOBAL != Load.System.GLOBAL
    assert LoadCombination.Type(5).name == "ULS_2" and LoadCombination.Type.ULS is LoadCombination.Type.ULS_1


# (operation, positional defaults, keyword-only defaults) where a default names a member, taken at creation.
DEFAULTS = [
    (Domain.generate_mesh, None,
     {"mesh_type": Domain.MeshType.UNIFORM, "fit_to_point_loads": None, "fit_to_line_loads": None,
      "fit_to_surface_loads": None, "quad_mesh_quality": 2}),
    (Domain.set_eccentricity, None, dict.fromkeys(["ecc_1", "p1", "ecc_2", "p2", "ecc_3", "p3"])),
    (Line.define_as_beam, (None,), {"local_z_reference": None}),
    (trusso.CrossSectionInterface.create_rectangular, None, {"process": CrossSection.Process.OTHER, "name": None}),
    (trusso.CrossSectionInterface.create_circular, None, {"name": None}),
    (trusso.DomainInterface.generate_mesh_on_domains, None,
     {"mesh_type": Domain.MeshType.UNIFORM, "fit_to_point_loads": None, "fit_to_line_loads": None,
      "fit_to_surface_loads": None, "quad_mesh_quality": 2}),
]


@pytest.mark.parametrize("op, defaults, kwdefaults", DEFAULTS, ids=[op.__qualname__ for op, *_ in DEFAULTS])
def test_defaults_and_keyword_only_parameters(op, defaults, kwdefaults):
    assert op.__defaults__ == defaults
    assert op.__kwdefaults__ == kwdefaults
    assert [n for n, p in inspect.signature(op).parameters.items() if p.kind is p.KEYWORD_ONLY] == list(kwdefaults)

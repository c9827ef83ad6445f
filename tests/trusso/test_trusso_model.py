"""The model: its collections, its document, serialising without changing it, and freeing a dropped model."""
import gc
import weakref

import pytest

from kalvos.external import trusso
from kalvos.external.trusso import CircleArc, Domain, Material, Model

from _trusso_support import same, wire

KEYS = ["References", "Materials", "Nodes", "CrossSections", "Lines", "Domains", "NodesSupports", "LineSupports",
        "LoadCases", "Loads", "LoadCombinations", "Calculation"]
EMPTY = {"Functions": [], "Properties": []}
LINEAR = ["LinearAnalysis", {"UserInteraction": 1}]

PROPERTIES = [("references", "ReferenceInterface"), ("materials", "MaterialInterface"), ("nodes", "NodeInterface"),
              ("cross_sections", "CrossSectionInterface"), ("lines", "LineInterface"), ("domains", "DomainInterface"),
              ("node_supports", "NodeSupportInterface"), ("line_supports", "LineSupportInterface"),
              ("load_cases", "LoadCaseInterface"), ("loads", "LoadInterface"),
              ("load_combinations", "LoadCombinationInterface"), ("sections", "SectionInterface"),
              ("results", "ResultInterface")]


def filled():
    m = Model()
    a, b, c = (m.nodes.create(x, 0, 0) for x in (0, 1.5, 3))
    mat = m.materials.create_concrete_eurocode(e_x=3e7, nu_x=0.2, rho=2500, f_ck=3e4, gamma_c=1.5, alpha_cc=1)
    css = m.cross_sections.create_circular(0.3)
    vec = m.references.create_vector((0, 0, 0), (0, 0, 1))
    first = m.lines.create(a, b)
    m.lines.create(b, c, CircleArc((2, 0, 0), (0, 0, 1), 1.0))
    first.define_as_beam(mat, css, local_z_reference=vec)
    dom = m.domains.create(list(m.lines), surface_type=Domain.SurfaceType.PLATE, thickness=0.2, material=mat)
    dom.generate_mesh(Domain.MeshGeometry.QUAD, 0.5)
    return m


def test_model_builds_its_collections_in_order_and_exposes_them_read_only():
    m = Model()
    fields = [k for k in vars(m)]
    assert fields == ["_references", "_materials", "_nodes", "_cross_sections", "_lines", "_domains", "_node_supports",
                      "_line_supports", "_load_cases", "_loads", "_load_combinations", "_calculations", "_sections",
                      "_results"]
    for prop, cls in PROPERTIES:
        value = getattr(m, prop)
        assert type(value) is getattr(trusso, cls) and value is getattr(m, "_" + prop)
        with pytest.raises(AttributeError):
            setattr(m, prop, None)
    assert isinstance(Model.results, property) and not hasattr(m, "calculations")
    assert m.node_supports._lines is m.lines and m.lines._members == {}
    res = m.results
    assert (res._nodes, res._node_supports, res._lines, res._sections) == (m.nodes, m.node_supports, m.lines, m.sections)
    assert Model.nodes.__doc__ == "Interface for creating nodes."


def test_empty_model_document():
    doc = wire(Model()._serialize())
    same(doc, {**{k: EMPTY for k in KEYS[:-1]}, "Calculation": {"Functions": [LINEAR], "Properties": []}})


def test_serialising_leaves_the_model_as_it_was():
    m = filled()
    first, second = m._serialize(), m._serialize()
    same(wire(first), wire(second))
    assert m._calculations._serialize() == EMPTY
    assert [name for name, _ in wire(first)["Lines"]["Functions"]] == ["Add", "Add", "DefineAsBeam"]
    assert list(first) == KEYS and "Sections" not in first and "Results" not in first
    m.nodes.create(9, 9, 9)
    assert len(first["Nodes"]["Functions"]) == 3 and len(m._serialize()["Nodes"]["Functions"]) == 4


def test_recorded_linear_analyses_come_before_the_one_serialising_adds():
    m = Model()
    m._calculations.create_linear_analysis()
    same(wire(m._calculations._serialize()), {"Functions": [LINEAR], "Properties": []})
    same(wire(m._serialize())["Calculation"], {"Functions": [LINEAR, LINEAR], "Properties": []})
    same(wire(m._serialize())["Calculation"], {"Functions": [LINEAR, LINEAR], "Properties": []})


def test_filled_document_pairs_are_two_element_arrays():
    doc = filled()._serialize()
    pair = doc["Domains"]["Functions"][1]
    assert type(pair) is tuple and len(pair) == 2 and pair[0] == "GenerateMeshOnSelectedDomains"
    same(wire(doc)["Lines"]["Properties"], [["Reference", {"ReferenceIndex": 1, "LineIndex": 1}]])
    assert wire(doc)["Domains"]["Functions"][0][1]["LineIds"] == [1, 2]


def test_a_dropped_model_is_freed_by_the_collector():
    gc.collect()
    m = filled()
    m.materials.add_from_catalog("S", Material.DesignCode.US)
    refs = [weakref.ref(o) for o in (m, m.lines, m.lines[0], m.domains[0], m.nodes[0], m.results)]
    del m
    gc.collect()
    assert [r() for r in refs] == [None] * len(refs)

"""The geometry collections: each create operation's record, the refusals that record nothing, the ids,
and the calls that lines and domains forward to the collection that made them."""
import pytest

from kalvos.errors import ModelError
from kalvos.external.trusso import CircleArc, CrossSection, Domain, Line, Material, Member, _ReferenceVector

from _trusso_support import INT_ZERO, ZERO, last_call, model, refused, same, unchanged, wire  # noqa: F401 (fixture)

NO_REF = {"Point": {"P": ZERO}, "Vector": {"P1": ZERO, "P2": ZERO}, "Axis": {"P1": ZERO, "P2": ZERO},
          "Plane": {"P1": ZERO, "P2": ZERO, "P3": ZERO}, "Beta": {"Beta": 0.0}}
ZERO_ARC = {"Center": ZERO, "NormalVector": ZERO, "Alfa": 0.0}
ELLIPSE = {"Center": INT_ZERO, "NormalVector": INT_ZERO, "Alfa": 0.0, "Ratio": 0.0, "StartAlfa": 0.0, "EndAlfa": 0.0}
CONCRETE = dict(e_x=3.3e7, nu_x=0.2, rho=2500, f_ck=30000, gamma_c=1.5, alpha_cc=1.0)


def concrete_record(name="1", **changed):
    record = {"NationalDesignName": "", "MaterialDesignName": "", "Name": name, "FillColour": 0, "ContourColour": 0,
              "Ex": 3.3e7, "Ey": 3.3e7, "Ez": 3.3e7, "Nux": 0.2, "Nuy": 0.2, "Nuz": 0.2, "Alfax": 0.0, "Alfay": 0.0,
              "Alfaz": 0.0, "Rho": 2500, "Fck": 30000, "GammaC": 1.5, "Alfacc": 1.0, "Fit": 0.0}
    record.update(changed)
    return record


def ref(**own):
    return {**NO_REF, **own}


def line_add(start=1, end=2, geom=0, arc=ZERO_ARC):
    return ["Add", {"StartNode": start, "EndNode": end, "GeomType": geom,
                    "GeomData": {"CircleArc": arc, "EllipseArc": ELLIPSE}}]


def beam(material=1, start=1, end=1, line=1):
    return ["DefineAsBeam", {"MaterialIndex": material, "StartCrossSectionIndex": start, "EndCrossSectionIndex": end,
                             "StartEccentricity": ZERO, "EndEccentricity": ZERO, "LineIndex": line}]


def mesh(size=0.5, mesh_type=1, fits=(0, 0.0, 0, 0.0, 0, 0.0), geometry=1, quality=2, ids=(1,)):
    keys = ["IsFitToPointLoad", "FitToPointLoadValue", "IsFitToLineLoad", "FitToLineLoadValue", "IsFitToSurfaceLoad",
            "FitToSurfaceLoadValue"]
    return ["GenerateMeshOnSelectedDomains",
            {"MeshParameters": {"MeshSize": size, "MeshType": mesh_type, **dict(zip(keys, fits)),
                                "MeshGeometryType": geometry, "QuadMeshQuality": quality},
             "DomainIds": list(ids)}]


def eccentricity(kind, exc=(0.0, 0.0, 0.0), points=(ZERO, ZERO, ZERO), index=1):
    return ["SetExcentricity", {"Index": index, "DomainExcentricity": {
        "ExcentricityType": kind, "exc1": exc[0], "exc2": exc[1], "exc3": exc[2], "P1": points[0], "P2": points[1],
        "P3": points[2], "GroupID": 0}}]


def two_nodes(m):
    return m.nodes.create(0, 0, 0), m.nodes.create(5, 0, 0)


def a_beam(m):
    line = m.lines.create(*two_nodes(m))
    mat = m.materials.add_from_catalog("C30/37", Material.DesignCode.EURO_CODE)
    return line, mat, m.cross_sections.create_circular(0.3)


def a_domain(m):
    line = m.lines.create(*two_nodes(m))
    mat = m.materials.add_from_catalog("C30/37", Material.DesignCode.EURO_CODE)
    return m.domains.create([line], surface_type=Domain.SurfaceType.PLATE, thickness=0.2, material=mat)


ET = Domain.EccentricityType

# (collection, build on a fresh model returning the entity, its id, the last recorded call)
RECORDS = {
    "node-ints": ("nodes", lambda m: m.nodes.create(0, 0, 0), 1, ["Add", {"x": 0, "y": 0, "z": 0}]),
    "node-by-keyword": ("nodes", lambda m: m.nodes.create(z=3, y=2, x=1), 1, ["Add", {"x": 1, "y": 2, "z": 3}]),
    "concrete-defaults": ("materials", lambda m: m.materials.create_concrete_eurocode(**CONCRETE), 1, [
        "AddConcrete_EuroCode", concrete_record()]),
    "concrete-zeros-kept": ("materials", lambda m: m.materials.create_concrete_eurocode(
        **CONCRETE, e_y=0.0, nu_z=0, alpha_x=1e-5, material_code="C30/37", name="", phi_t=2), 1,
        ["AddConcrete_EuroCode", concrete_record(MaterialDesignName="C30/37", Ey=0.0, Nuz=0, Alfax=1e-5, Alfay=1e-5,
                                                 Alfaz=1e-5, Fit=2)]),
    "catalog": ("materials", lambda m: m.materials.add_from_catalog("S235", Material.DesignCode.DUTCH_NEN), 1,
                ["AddFromCatalog", {"NationalDesignCode": 5, "MaterialName": "S235"}]),
    "rectangular": ("cross_sections", lambda m: m.cross_sections.create_rectangular(0.3, 0.5), 1,
                    ["AddRectangular", {"Name": "1", "b": 0.3, "h": 0.5, "Process": 0}]),
    "rectangular-welded": ("cross_sections", lambda m: m.cross_sections.create_rectangular(
        1, 2, process=CrossSection.Process.WELDED, name="R"), 1,
        ["AddRectangular", {"Name": "R", "b": 1, "h": 2, "Process": 2}]),
    "circular-second": ("cross_sections", lambda m: (m.cross_sections.create_rectangular(0.3, 0.5),
                                                     m.cross_sections.create_circular(0.4))[1], 2,
                        ["AddCircle", {"Name": "2", "d": 0.4}]),
    "ref-point": ("references", lambda m: m.references.create_point(1, 2, 3), 1,
                  ["Add", {"Item": {"ReferenceType": 1, "ReferenceData": ref(Point={"P": {"x": 1, "y": 2, "z": 3}})}}]),
    "ref-vector": ("references", lambda m: m.references.create_vector((0, 0, 0), (0, 0, 1)), 1,
                   ["Add", {"Item": {"ReferenceType": 2, "ReferenceData": ref(
                       Vector={"P1": INT_ZERO, "P2": {"x": 0, "y": 0, "z": 1}})}}]),
    "ref-axis": ("references", lambda m: m.references.create_axis((0, 0, 0), (0, 0, 1)), 1,
                 ["Add", {"Item": {"ReferenceType": 3, "ReferenceData": ref(
                     Axis={"P1": INT_ZERO, "P2": {"x": 0, "y": 0, "z": 1}})}}]),
    "ref-plane-long-point": ("references", lambda m: m.references.create_plane((1, 0, 0), (0, 1, 0), [0, 0, 1, 7]), 1,
                             ["Add", {"Item": {"ReferenceType": 4, "ReferenceData": ref(Plane={
                                 "P1": {"x": 1, "y": 0, "z": 0}, "P2": {"x": 0, "y": 1, "z": 0},
                                 "P3": {"x": 0, "y": 0, "z": 1}})}}]),
    "ref-angle-third": ("references", lambda m: (m.references.create_point(0, 0, 0), m.references.create_vector(
        (0, 0, 0), (1, 0, 0)), m.references.create_angle(0.5))[2], 3,
        ["Add", {"Item": {"ReferenceType": 5, "ReferenceData": ref(Beta={"Beta": 0.5})}}]),
    "line-straight": ("lines", lambda m: m.lines.create(*two_nodes(m)), 1, line_add()),
    "line-arc": ("lines", lambda m: m.lines.create(*two_nodes(m), CircleArc((1, 0, 0), (0, 0, 1), 1.57)), 1,
                 line_add(geom=1, arc={"Center": {"x": 1, "y": 0, "z": 0}, "NormalVector": {"x": 0, "y": 0, "z": 1},
                                       "Alfa": 1.57})),
    "line-closed": ("lines", lambda m: m.lines.create(*[m.nodes.create(0, 0, 0)] * 2), 1, line_add(end=1)),
    "beam-one-section": ("lines", lambda m: (lambda l, mat, css: l.define_as_beam(mat, css))(*a_beam(m)), 1,
                         beam()),
    "beam-end-none": ("lines", lambda m: (lambda l, mat, css: m.lines.define_as_beam(
        l, mat, css, None))(*a_beam(m)), 1, beam()),
    "beam-two-sections": ("lines", lambda m: (lambda l, mat, css: l.define_as_beam(
        mat, css, m.cross_sections.create_circular(0.5)))(*a_beam(m)), 1, beam(end=2)),
    "split": ("lines", lambda m: m.lines.create(*two_nodes(m)).split_by_number(4), None,
              ["SplitByN", {"N": 4, "LineIndex": 1}]),
    "domain": ("domains", a_domain, 1, ["Add", {"LineIds": [1], "SurfaceAttr": {
        "Thickness": 0.2, "SurfaceType": 3, "RefZId": 0, "RefXId": 0, "MaterialId": 1, "ElasticFoundation": ZERO,
        "NonLinearity": INT_ZERO, "Resistance": ZERO, "Characteristics": 0}}]),
    "domain-no-lines": ("domains", lambda m: m.domains.create(
        [], surface_type=Domain.SurfaceType.HOLE, thickness=0, material=a_domain(m)), 2,
        ["Add", {"LineIds": [], "SurfaceAttr": {
            "Thickness": 0, "SurfaceType": 0, "RefZId": 0, "RefXId": 0, "MaterialId": 1, "ElasticFoundation": ZERO,
            "NonLinearity": INT_ZERO, "Resistance": ZERO, "Characteristics": 0}}]),
    "mesh-defaults": ("domains", lambda m: a_domain(m).generate_mesh(Domain.MeshGeometry.QUAD, 0.5), None, mesh()),
    "mesh-fits": ("domains", lambda m: m.domains.generate_mesh_on_domains(
        [a_domain(m)] * 2, Domain.MeshGeometry.MIXED, 1, mesh_type=Domain.MeshType.ADAPTIVE, fit_to_point_loads=0.0,
        fit_to_line_loads=0.5, fit_to_surface_loads=0, quad_mesh_quality=2.5), None,
        mesh(size=1, mesh_type=0, fits=(1, 0.0, 1, 0.5, 1, 0.0), geometry=2, quality=2.5, ids=(1, 1))),
    "mesh-quality-bounds": ("domains", lambda m: [a_domain(m).generate_mesh(Domain.MeshGeometry.TRIANGLE, 2,
                                                                            quad_mesh_quality=q) for q in (1, 6)],
                            None, mesh(size=2, geometry=0, quality=6, ids=(2,))),
    "ecc-top": ("domains", lambda m: a_domain(m).set_eccentricity(ET.TOP_ALIGNED), None, eccentricity(4)),
    "ecc-bottom-extras-kept": ("domains", lambda m: a_domain(m).set_eccentricity(ET.BOTTOM_ALIGNED, ecc_2=0.3, p3=[1, 2, 3]),
                               None, eccentricity(5, exc=(0.0, 0.3, 0.0), points=(ZERO, ZERO, {"x": 1, "y": 2, "z": 3}))),
    "ecc-constant": ("domains", lambda m: a_domain(m).set_eccentricity(ET.CONSTANT, ecc_1=0.1), None,
                     eccentricity(1, exc=(0.1, 0.0, 0.0))),
    "ecc-one-way-zero-and-empty": ("domains", lambda m: m.domains.set_eccentricity(
        a_domain(m), ET.ONE_WAY, ecc_1=0, ecc_2=0.2, p1=(), p2=(1, 2, 3)), None,
        eccentricity(2, exc=(0.0, 0.2, 0.0), points=(ZERO, {"x": 1, "y": 2, "z": 3}, ZERO))),
    "ecc-two-way": ("domains", lambda m: a_domain(m).set_eccentricity(
        ET.TWO_WAY, ecc_1=0.1, ecc_2=0.2, ecc_3=0.3, p1=(0, 0, 0), p2=(1, 0, 0), p3=(0, 1, 0)), None,
        eccentricity(3, exc=(0.1, 0.2, 0.3), points=(INT_ZERO, {"x": 1, "y": 0, "z": 0}, {"x": 0, "y": 1, "z": 0}))),
}


@pytest.mark.parametrize("case", RECORDS)
def test_create_operation_records(model, case):
    collection, build, entity_id, expected = RECORDS[case]
    made = build(model)
    same(last_call(getattr(model, collection)), expected)
    if entity_id is None:
        assert made in (None, [None, None])
    else:
        assert made.id == entity_id
        if not isinstance(made, Member):
            assert list(getattr(model, collection))[-1] is made


def test_beam_member_takes_the_line_id_and_the_map_keeps_the_latest(model):
    nodes = [model.nodes.create(i, 0, 0) for i in range(4)]
    lines = [model.lines.create(a, b) for a, b in zip(nodes, nodes[1:])]
    mat = model.materials.add_from_catalog("C", Material.DesignCode.OTHER)
    css = model.cross_sections.create_circular(0.3)
    first = lines[1].define_as_beam(mat, css)
    lines[0].define_as_beam(mat, css)
    again = lines[1].define_as_beam(mat, css)
    third = lines[2].define_as_beam(mat, css)
    assert (first.id, again.id, third.id) == (2, 2, 3) and first is not again
    assert list(model.lines._members.items()) == [(2, again), (1, model.lines._members[1]), (3, third)]
    assert third._line is lines[2] and third._type is Member._Type.BEAM
    assert len(model.lines) == 3 and list(model.lines) == lines
    assert lines[0].start_node is nodes[0] and lines[0].end_node is nodes[1]


def test_beam_local_z_reference_records_a_property(model):
    nodes = [model.nodes.create(i, 0, 0) for i in range(6)]
    lines = [model.lines.create(a, b) for a, b in zip(nodes, nodes[1:])]
    model.references.create_point(0, 0, 0)
    vector = model.references.create_vector((0, 0, 0), (0, 0, 1))
    mat = model.materials.add_from_catalog("C", Material.DesignCode.OTHER)
    css = model.cross_sections.create_circular(0.3)
    lines[4].define_as_beam(mat, css, local_z_reference=vector)
    lines[0].define_as_beam(mat, css, local_z_reference=None)
    record = wire(model.lines._serialize())
    same(record["Properties"], [["Reference", {"ReferenceIndex": 2, "LineIndex": 5}]])
    assert [name for name, _ in record["Functions"]][-2:] == ["DefineAsBeam", "DefineAsBeam"]


class FalseNumber(float):
    """A value that tests false but is not zero."""

    def __bool__(self):
        return False


def test_values_count_as_given_unless_absent_zero_or_empty(model):
    import numpy
    domain = a_domain(model)
    domain.set_eccentricity(ET.ONE_WAY, ecc_1=FalseNumber(0.1), ecc_2=numpy.float64(0.0),
                            p1=numpy.array([1.0, 2.0, 3.0]), p2=numpy.array([]))
    recorded = last_call(model.domains)[1]["DomainExcentricity"]
    assert (recorded["exc1"], recorded["exc2"]) == (0.1, 0.0) and type(recorded["exc2"]) is float
    assert recorded["P1"] == {"x": 1.0, "y": 2.0, "z": 3.0} and recorded["P2"] == ZERO
    domain.generate_mesh(Domain.MeshGeometry.QUAD, 0.5, fit_to_point_loads=FalseNumber(0.25))
    fits = last_call(model.domains)[1]["MeshParameters"]
    assert (fits["IsFitToPointLoad"], fits["FitToPointLoadValue"]) == (1, 0.25)


def test_calls_through_lines_and_domains_equal_calls_on_the_collection():
    def build(through_entity):
        from kalvos.external.trusso import Model
        m = Model()
        line = m.lines.create(*two_nodes(m))
        mat = m.materials.add_from_catalog("C", Material.DesignCode.OTHER)
        css = m.cross_sections.create_circular(0.3)
        vec = m.references.create_vector((0, 0, 0), (0, 0, 1))
        dom = m.domains.create([line], surface_type=Domain.SurfaceType.SHELL, thickness=0.2, material=mat)
        if through_entity:
            results = [line.define_as_beam(mat, css, local_z_reference=vec), line.split_by_number(0),
                       dom.generate_mesh(Domain.MeshGeometry.QUAD, 0.5, fit_to_line_loads=0.0, quad_mesh_quality=6),
                       dom.set_eccentricity(ET.ONE_WAY, ecc_1=0.1, ecc_2=0, p1=(0, 0, 0), p2=(1, 1, 1))]
        else:
            results = [m.lines.define_as_beam(line, mat, css, local_z_reference=vec), m.lines.split_by_number(line, 0),
                       m.domains.generate_mesh_on_domains([dom], Domain.MeshGeometry.QUAD, 0.5, fit_to_line_loads=0.0,
                                                          quad_mesh_quality=6),
                       m.domains.set_eccentricity(dom, ET.ONE_WAY, ecc_1=0.1, ecc_2=0, p1=(0, 0, 0), p2=(1, 1, 1))]
        return wire(m._serialize()), [type(r) for r in results]

    same(build(True)[0], build(False)[0])
    assert build(True)[1] == build(False)[1] == [Member, type(None), type(None), type(None)]


def test_forwarding_passes_every_argument_by_the_rows_it_was_given():
    seen = []

    class Recorder:
        def generate_mesh_on_domains(self, *args, **kwargs):
            seen.append((args, kwargs))
            return "discarded"

        def set_eccentricity(self, *args, **kwargs):
            seen.append((args, kwargs))

        def define_as_beam(self, *args, **kwargs):
            seen.append((args, kwargs))
            return "member"

        def split_by_number(self, *args, **kwargs):
            seen.append((args, kwargs))
            return "discarded"

    rec = Recorder()
    dom, line = Domain(3, rec), Line(4, rec, None, None)
    assert dom.generate_mesh(Domain.MeshGeometry.QUAD, 0.5) is None
    assert dom.set_eccentricity(ET.CONSTANT, ecc_1=0) is None
    assert line.define_as_beam("mat", "css") == "member"
    assert line.split_by_number(2) is None
    assert seen == [
        (([dom], Domain.MeshGeometry.QUAD, 0.5), {"mesh_type": Domain.MeshType.UNIFORM, "fit_to_point_loads": None,
                                                   "fit_to_line_loads": None, "fit_to_surface_loads": None,
                                                   "quad_mesh_quality": 2}),
        ((dom, ET.CONSTANT), {"ecc_1": 0, "p1": None, "ecc_2": None, "p2": None, "ecc_3": None, "p3": None}),
        ((line, "mat", "css", None), {"local_z_reference": None}),
        ((line, 2), {}),
    ]


# (collection, setup returning the refused call, error, message)
REFUSALS = {
    "concrete-duplicate": ("materials", lambda m: (
        m.materials.create_concrete_eurocode(**CONCRETE, name="C"),
        lambda: m.materials.create_concrete_eurocode(**CONCRETE, name="C"))[1], ModelError,
        "Material with name 'C' already exists"),
    "concrete-default-name-taken": ("materials", lambda m: (
        m.materials.create_concrete_eurocode(**CONCRETE, name="2"),
        lambda: m.materials.create_concrete_eurocode(**CONCRETE))[1], ModelError,
        "Material with name '2' already exists"),
    "concrete-after-catalog": ("materials", lambda m: (
        m.materials.add_from_catalog("S", Material.DesignCode.US), m.materials.add_from_catalog("S", Material.DesignCode.US),
        lambda: m.materials.create_concrete_eurocode(**CONCRETE, name="S"))[2], ModelError,
        "Material with name 'S' already exists"),
    "concrete-positional": ("materials", lambda m: lambda: m.materials.create_concrete_eurocode(1), TypeError, None),
    "concrete-missing": ("materials", lambda m: lambda: m.materials.create_concrete_eurocode(e_x=1), TypeError,
                         "nu_x"),
    "catalog-no-value": ("materials", lambda m: lambda: m.materials.add_from_catalog("S", 2), AttributeError, None),
    "section-duplicate-kinds": ("cross_sections", lambda m: (
        m.cross_sections.create_rectangular(1, 1, name="A"),
        lambda: m.cross_sections.create_circular(1, name="A"))[1], ModelError,
        "Cross-section with name 'A' already exists"),
    "section-process-positional": ("cross_sections", lambda m: lambda: m.cross_sections.create_rectangular(
        1, 1, CrossSection.Process.OTHER), TypeError, None),
    "vector-bad-point": ("references", lambda m: lambda: m.references.create_vector(5, (0, 0, 1)), TypeError, None),
    "plane-short-point": ("references", lambda m: lambda: m.references.create_plane((0, 0, 0), (1, 0), (0, 1, 0)),
                          IndexError, None),
    "beam-point-reference": ("lines", lambda m: (lambda l, mat, css: lambda: l.define_as_beam(
        mat, css, local_z_reference=m.references.create_point(0, 0, 1)))(*a_beam(m)), ModelError,
        "reference must be of type 'vector'"),
    "beam-other-reference": ("lines", lambda m: (lambda l, mat, css: lambda: m.lines.define_as_beam(
        l, mat, css, local_z_reference="vector"))(*a_beam(m)), ModelError, "reference must be of type 'vector'"),
    "beam-reference-positional": ("lines", lambda m: (lambda l, mat, css: lambda: l.define_as_beam(
        mat, css, css, m.references.create_vector((0, 0, 0), (0, 0, 1))))(*a_beam(m)), TypeError, None),
    "beam-material-without-id": ("lines", lambda m: (lambda l, mat, css: lambda: l.define_as_beam(
        object(), css))(*a_beam(m)), AttributeError, None),
    "line-arc-not-arc": ("lines", lambda m: (lambda a, b: lambda: m.lines.create(a, b, "arc"))(*two_nodes(m)),
                         AttributeError, None),
    "mesh-quality-0": ("domains", lambda m: (lambda d: lambda: d.generate_mesh(Domain.MeshGeometry.QUAD, 1,
                                                                             quad_mesh_quality=0))(a_domain(m)),
                       ModelError, "'quad_mesh_quality' must be in range 1-6"),
    "mesh-quality-7": ("domains", lambda m: (lambda d: lambda: m.domains.generate_mesh_on_domains(
        [d], Domain.MeshGeometry.QUAD, 1, quad_mesh_quality=7))(a_domain(m)), ModelError,
        "'quad_mesh_quality' must be in range 1-6"),
    "mesh-type-positional": ("domains", lambda m: (lambda d: lambda: d.generate_mesh(
        Domain.MeshGeometry.QUAD, 1, Domain.MeshType.UNIFORM))(a_domain(m)), TypeError, None),
    "mesh-domains-not-iterable": ("domains", lambda m: (lambda d: lambda: m.domains.generate_mesh_on_domains(
        d, Domain.MeshGeometry.QUAD, 1))(a_domain(m)), TypeError, None),
    "ecc-constant": ("domains", lambda m: (lambda d: lambda: d.set_eccentricity(ET.CONSTANT))(a_domain(m)),
                     ModelError, "'ecc_1' must be set for eccentricity_type = CONSTANT"),
    "ecc-one-way-p2": ("domains", lambda m: (lambda d: lambda: d.set_eccentricity(
        ET.ONE_WAY, ecc_1=0.1, ecc_2=0.2, p1=(0, 0, 0)))(a_domain(m)), ModelError,
        "'p2' must be set for eccentricity_type = ONE_WAY"),
    "ecc-one-way-p1": ("domains", lambda m: (lambda d: lambda: d.set_eccentricity(
        ET.ONE_WAY, ecc_1=0.1, ecc_2=0.2))(a_domain(m)), ModelError,
        "'p1' must be set for eccentricity_type = ONE_WAY"),
    "ecc-two-way-first-missing": ("domains", lambda m: (lambda d: lambda: d.set_eccentricity(
        ET.TWO_WAY, ecc_1=0.1))(a_domain(m)), ModelError, "'ecc_2' must be set for eccentricity_type = TWO_WAY"),
    "ecc-two-way-p3": ("domains", lambda m: (lambda d: lambda: d.set_eccentricity(
        ET.TWO_WAY, ecc_1=0.1, ecc_2=0.2, ecc_3=0.3, p1=(0, 0, 0), p2=(0, 0, 0)))(a_domain(m)), ModelError,
        "'p3' must be set for eccentricity_type = TWO_WAY"),
    "domain-line-without-id": ("domains", lambda m: (lambda d: lambda: m.domains.create(
        [object()], surface_type=Domain.SurfaceType.PLATE, thickness=1, material=None))(a_domain(m)),
        AttributeError, None),
}


@pytest.mark.parametrize("case", REFUSALS)
def test_refused_calls_record_nothing_and_use_up_no_id(model, case):
    collection, setup, error, message = REFUSALS[case]
    call = setup(model)
    coll = getattr(model, collection)
    before, lines_before = unchanged(coll), dict(model.lines._members)
    refused(call, error, message)
    assert unchanged(coll) == before and model.lines._members == lines_before
    # The next accepted create takes the id the refused one did not use.
    nxt = {"materials": lambda: model.materials.add_from_catalog("next", Material.DesignCode.US),
           "cross_sections": lambda: model.cross_sections.create_circular(9, name="next"),
           "references": lambda: model.references.create_angle(1.0),
           "lines": lambda: model.lines.create(*two_nodes(model)),
           "domains": lambda: model.domains.create([], surface_type=Domain.SurfaceType.PLATE, thickness=1,
                                                   material=model.materials.add_from_catalog("m", Material.DesignCode.US))}
    assert nxt[collection]().id == len(before[1]) + 1


def test_names_default_to_the_id_and_are_checked_per_collection(model):
    assert model.cross_sections.create_circular(1, name="").name == "1"
    assert model.materials.create_concrete_eurocode(**CONCRETE, name="1").name == "1"
    assert model.cross_sections.create_rectangular(1, 1, name="A").name == "A"
    assert model.materials.create_concrete_eurocode(**CONCRETE).name == "2"


def test_a_name_is_taken_when_it_equals_a_held_one_by_equality(model):
    # == decides, not identity: a name unequal to itself is no duplicate, not even of itself
    nan = float("nan")
    first = model.cross_sections.create_circular(1, name=nan)
    second = model.cross_sections.create_circular(1, name=nan)
    assert first.name is nan and second.name is nan and (first.id, second.id) == (1, 2)


def test_container_protocol_is_the_object_list(model):
    nodes = [model.nodes.create(i, 0, 0) for i in range(3)]
    coll = model.nodes
    assert len(coll) == 3 and coll[0] is nodes[0] and coll[1].id == 2 and coll[-1] is nodes[2]
    assert coll[1:3] == nodes[1:] and type(coll[1:3]) is list
    assert list(coll) == nodes and [n.id for n in iter(coll)] == [1, 2, 3]
    assert nodes[0] in coll
    with pytest.raises(IndexError, match="list index out of range"):
        coll[3]
    with pytest.raises(TypeError, match="list indices must be integers or slices"):
        coll["a"]
    from kalvos.external.trusso import Model
    other = Model()
    twin = other.nodes.create(0, 0, 0)
    assert twin.id == 1 and twin not in coll and nodes[0] not in other.nodes
    assert other.materials.add_from_catalog("a", Material.DesignCode.US).id == 1


def test_reference_kinds_share_one_numbering(model):
    made = [model.references.create_point(0, 0, 0), model.references.create_angle(1),
            model.references.create_vector((0, 0, 0), (1, 0, 0))]
    assert [r.id for r in made] == [1, 2, 3] and isinstance(made[2], _ReferenceVector)
    assert [r for r in model.references] == made and model.references[-1] is made[2]

"""The model base and the 1D model: settings and their checks, materials, loads, calculation times, the
layer geometry and the 1D document."""
import pytest

from kalvos.core import Color
from kalvos.errors import ModelError
from kalvos.external.sinkage import CalculationModel, ConsolidationModel, Metadata, _Vertical

from _sinkage_support import KOPPEJAN, TERZAGHI, as_json, model_1d


def test_golden_1d_document():
    m = model_1d(create_default_materials=False, verticals_discretization=50, end_of_settlement_calculation=20000)
    m.create_material("my_mat", 21.0, 19.0, color=Color(0, 0, 0), pop=5.0, dist_cv=3)
    m.create_material("Loam", 20, 20.0, color=Color(1, 2, 3))
    m.update_geometry(-1.0, [(1.0, "Loam"), (0, "my_mat")], phreatic_level=-3.0)
    m.create_uniform_load("q", -1, 0.001, 0.0, 2)
    m.set_calculation_times(10, 100.5)
    doc = m._generate_input()
    soils = doc["soils"]
    assert [s["name"] for s in soils] == ["Loam", "my_mat"]
    assert (soils[0]["color"], soils[1]["color"]) == (197121, 0)
    assert (soils[1]["pop_"], soils[1]["dist_cv"], soils[1]["std_pop"], soils[0]["gam_dry"]) == (5.0, 3, 0.0, 20)
    doc["soils"] = "checked above"
    doc["vertical_drain"] = "checked with the drains"
    assert as_json(doc) == as_json({
        "calculation_model": 0, "consolidation_model": 1, "strain_type": "Linear", "maintain_profile": False,
        "profile_time": 0, "profile_unit_weight_above_phreatic_level": 10.0,
        "profile_unit_weight_below_phreatic_level": 10.0, "end_of_settlement_calculation": 20000,
        "verticals_discretization": 50, "verticals_z_coordinate": 0.0, "stress_distribution_loads": False,
        "has_vertical_drains": False, "soils": "checked above", "verticals": [{"x": 0.0}], "non_uniform_loads": [],
        "other_loads": [{"name": "q", "type": 3, "time": -1, "unit_weight": 0.001, "height": 0.0, "y_application": 2}],
        "residual_times": [10, 100.5], "vertical_drain": "checked with the drains", "model_type": 0,
        "geometry": {"layers": [[1.0, "Loam"], [0, "my_mat"]], "bottom_level": -1.0, "phreatic_level": -3.0},
        "date": "01/01/1900", "time": "00:00:00", "file_name": "-", "company": "-", "created_by": "-",
        "title_1": "-", "title_2": "-", "title_3": "-", "dissipation_calculation": None,
    })


def test_golden_material_record():
    m = model_1d(create_default_materials=False)
    m.create_material("my_mat", 21.0, 19.0)
    record = m._serialize_materials()[0]
    spread = ["gam_dry", "gam_wet", "cv", "pc", "pri_comp_index", "sec_comp_index", "sec_comp_rate", "ocr",
              "permeability_ver", "pop", "permeability_hor_factor", "initial_void_ratio", "permeability_strain_modulus",
              "limit_stress", "cp", "cp1", "cs", "cs1", "ap", "asec", "car", "ca", "r_ratio", "c_ratio", "s_ratio",
              "cr_index", "cc_index", "csw_index"]
    cor = ["cor_cp_cp1", "cor_cs_cp1", "cor_cs1_cp1", "cor_ap_cp1", "cor_asec_cp1", "cor_cr_index_cc_index",
           "cor_r_ratio_c_ratio", "cor_ca_cc_index_or_c_ratio", "cor_pri_comp_index_sec_comp_index",
           "cor_sec_comp_rate_sec_comp_index"]
    expected = {
        "name": "my_mat", "color": record["color"], "gam_dry": 21.0, "gam_wet": 19.0,
        "initial_void_ratio": 0.0, "cohesion": 0.0, "phi": 0.0, "precon_isotache_type": 0, "precon_koppejan_type": 0,
        "use_equivalent_age": 0, "equivalent_age": 0.0, "pc": 0.0, "ocr": 1.0, "pop_": 0.0, "limit_stress": 1.0,
        "drained": 0, "ap_as_approximation_by_cp_cs": 0, "cv": 10.0, "permeability_ver": 0.05,
        "permeability_hor_factor": 1.0, "storage_type": 0, "permeability_strain_modulus": 1.0e15,
        "use_prob_defaults": 1,
        **{"std_" + k: 0.0 for k in spread}, **{"dist_" + k: 2 for k in spread}, **{k: 0.0 for k in cor},
        "cp": 1.0, "cp1": 1.0, "cs": 1.0, "cs1": 1.0, "ap": 1.0, "asec": 1.0, "car": 0.0, "ca": 1.0,
        "comp_ratio": 1, "r_ratio": 1.0, "c_ratio": 1.0, "s_ratio": 0.0, "cr_index": 1.0, "cc_index": 1.0,
        "csw_index": 0.0, "pri_comp_index": 0.01, "sec_comp_index": 0.1, "sec_comp_rate": 0.005,
        "horizontal_behaviour_type": 2, "elasticity": 1000.0, "default_elasticity": 1,
    }
    assert len(expected) == 110 and isinstance(record["color"], int)
    assert as_json(record) == as_json(expected)
    # The random colour is drawn once: a second document writes the same one.
    assert m._serialize_materials()[0]["color"] == record["color"]


@pytest.mark.parametrize("kwargs, message", [
    ({"verticals_discretization": 4}, "verticals_discretization must be between 5 and 500"),
    ({"verticals_discretization": 501}, "verticals_discretization must be between 5 and 500"),
    ({"verticals_discretization": 4, "end_of_settlement_calculation": -1},
     "verticals_discretization must be between 5 and 500"),
    ({"end_of_settlement_calculation": -1}, "profile_time must be between 0 and 100000 and <= "
                                            "end_of_settlement_calculation"),
], ids=["discretization-low", "discretization-high", "first-check-wins", "end-below-profile-time"])
def test_constructor_checks(kwargs, message):
    with pytest.raises(ModelError) as caught:
        model_1d(**kwargs)
    assert str(caught.value) == message


@pytest.mark.parametrize("profile_time, end, ok", [(0, 10000, True), (100000, 100000, True), (10001, 10000, False),
                                                   (-1, 10000, False), (100001, 200000, False)])
def test_profile_time_range(profile_time, end, ok):
    from kalvos.external.sinkage import Model2D
    make = lambda: Model2D(KOPPEJAN, TERZAGHI, [(0.0, 0.0), (100.0, 0.0)], profile_time=profile_time,
                           end_of_settlement_calculation=end)
    if ok:
        assert make()._profile_time == profile_time
    else:
        with pytest.raises(ModelError, match="^profile_time must be between"):
            make()


def test_constructor_refuses_what_is_not_a_calculation_model_or_a_number():
    from kalvos.external.sinkage import Model1D
    with pytest.raises(KeyError):
        Model1D(0, TERZAGHI)
    with pytest.raises(TypeError):
        model_1d(verticals_discretization="100")


@pytest.mark.parametrize("calculation_model, natural, strain", [
    (CalculationModel.NEN_KOPPEJAN, False, "Linear"), (CalculationModel.NEN_KOPPEJAN, True, "Natural"),
    (CalculationModel.NEN_BJERRUM, True, "Linear"), (CalculationModel.ISOTACHE, False, "Natural")])
def test_strain_type_follows_the_calculation_model(calculation_model, natural, strain):
    from kalvos.external.sinkage import Model1D
    m = Model1D(calculation_model, ConsolidationModel.DARCY, natural_strain=natural)
    assert m._serialize()["strain_type"] == strain


def test_materials_names_and_copies():
    m = model_1d()
    assert list(m.materials)[-1] == "Undetermined" and len(m.materials) == 11
    m.materials.pop("Loam")
    assert "Loam" in m.materials
    for name, message in [("Loam", "Material with name 'Loam' already exists"),
                          ("x" * 26, "Name can be max. 25 characters long"),
                          ("Undetermined" + "x" * 18, "Name can be max. 25 characters long")]:
        with pytest.raises(ModelError) as caught:
            m.create_material(name, 1.0, 2.0)
        assert str(caught.value) == message
    m.create_material("x" * 25, 1.0, 2.0)
    bare = model_1d(create_default_materials=False)
    for name in ("b", "a", "C", "sand", "Sand"):
        bare.create_material(name, 1.0, 1.0)
    assert [s["name"] for s in bare._serialize_materials()] == ["C", "Sand", "a", "b", "sand"]
    assert model_1d(create_default_materials=False)._serialize_materials() == []


def test_a_long_name_already_in_use_reports_the_duplicate():
    m = model_1d(create_default_materials=False)
    m._materials["y" * 30] = object()
    with pytest.raises(ModelError, match="already exists$"):
        m.create_material("y" * 30, 1.0, 1.0)


def test_no_colour_is_drawn_for_a_refused_material(monkeypatch):
    m = model_1d()
    monkeypatch.setattr(Color, "random", classmethod(lambda cls: pytest.fail("colour drawn")))
    with pytest.raises(ModelError):
        m.create_material("Loam", 1.0, 1.0)


@pytest.mark.parametrize("layers, message", [
    ([], "Provide at least 1 layer"),
    ([(1.0, "Loam"), (1.0, "Sand")], "Each layer should have a top level lower than the layer above it (layer 2)"),
    ([(2.0, "Loam"), (1.0, "Sand"), (1.5, "Peat")],
     "Each layer should have a top level lower than the layer above it (layer 3)"),
    ([(-1.0, "Loam")], "Each layer should have a top level above the bottom level"),
    ([(1.0, "Loam"), (3.0, "Sand"), (0.0, "nope")], "Material with name 'nope' does not exist (layer 3)"),
], ids=["empty", "equal-tops", "rising-third", "on-bottom", "material-first"])
def test_update_geometry_checks_and_keeps_the_previous_geometry(layers, message):
    m = model_1d()
    m.update_geometry(-5.0, [(2.0, "Sand")], phreatic_level=1.0)
    with pytest.raises(ModelError) as caught:
        m.update_geometry(-1.0, layers)
    assert str(caught.value) == message
    assert (m.bottom_level, m.top_level, m.layers, m.phreatic_level) == (-5.0, 2.0, [(2.0, "Sand")], 1.0)


def test_geometry_of_a_new_model_and_after_an_update():
    m = model_1d()
    assert (m.bottom_level, m.top_level, m.layers, m.phreatic_level) == (-10.0, 0.0, [(0.0, "Undetermined")], None)
    assert (m._min_vertical_drains, m._max_vertical_drains) == (-10.0, 0.0)
    assert [v.x for v in m.verticals] == [0.0]
    m.update_geometry(-1.0, [(1.0, "Loam"), (0.0, "Sand")])
    assert (m._min_vertical_drains, m._max_vertical_drains, m.phreatic_level) == (-1.0, 1.0, None)
    m.layers.append((-0.5, "Peat"))
    assert len(m.layers) == 2
    m.update_geometry(-1.0, [(-0.999, "Loam")], 50.0)  # the phreatic level is not checked
    assert m._serialize()["geometry"]["phreatic_level"] == 50.0


def test_a_model_without_default_materials_still_starts_with_undetermined():
    m = model_1d(create_default_materials=False)
    assert m.layers == [(0.0, "Undetermined")]
    with pytest.raises(ModelError, match=r"^Material with name 'Undetermined' does not exist \(layer 1\)$"):
        m.update_geometry(-10.0, [(0.0, "Undetermined")])


def test_uniform_loads():
    m = model_1d()
    m.create_uniform_load("q", 0, 0.001, 0.0, 0.0)
    with pytest.raises(ModelError, match="^Load with name 'q' already exists$"):
        m.create_uniform_load("q", 5, 1.0, 1.0, 1.0)
    m.create_uniform_load("p", 1, 2.0, 3.0, 4.0)
    assert [(d["name"], d["time"]) for d in m._serialize()["other_loads"]] == [("q", 0), ("p", 1)]


@pytest.mark.parametrize("times, message", [
    ((3, 3.0), "All times must be unique"),
    ((5, 5, -1), "All times must be unique"),
    ((-1,), "All times must be >= 0 and <= end of settlement calculation (10000)"),
    ((0, 10001), "All times must be >= 0 and <= end of settlement calculation (10000)"),
])
def test_calculation_time_checks_keep_the_previous_times(times, message):
    m = model_1d()
    m.set_calculation_times(1, 4, 2, 5)
    with pytest.raises(ModelError) as caught:
        m.set_calculation_times(*times)
    assert str(caught.value) == message
    assert m._calculation_times == [1, 4, 2, 5]
    m.set_calculation_times(0, 10000)
    assert m._serialize()["residual_times"] == [0, 10000]
    m.set_calculation_times()
    assert m._calculation_times == []


def test_metadata():
    import datetime
    for titles, length in [({"title_1": "t" * 51}, 51), ({"title_2": "t" * 60, "title_3": "t" * 70}, 60)]:
        with pytest.raises(ModelError) as caught:
            Metadata(**titles)
        assert str(caught.value) == f"Max amount of character of identification title is 50: {length} present."
    header = Metadata("f.sli", "Co", "me", "t" * 50, write_date=True)._serialize()
    assert list(header) == ["date", "time", "file_name", "company", "created_by", "title_1", "title_2", "title_3"]
    assert header["date"] == datetime.datetime.now().strftime("%d/%m/%Y") and header["time"] == "00:00:00"
    assert header["title_1"] == "t" * 50 and header["title_2"] == "-"
    doc = model_1d()._generate_input(Metadata(company="Co"), _Vertical(50.0))
    assert (doc["company"], list(doc)[-1], doc["dissipation_calculation"]) == ("Co", "dissipation_calculation", 50.0)

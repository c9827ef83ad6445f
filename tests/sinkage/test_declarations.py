"""The module's frame: exported names, the four enumerations, abstract classes and the built-in tables."""
import subprocess
import sys
import textwrap

import pytest

from kalvos.core import Color
from kalvos.external import sinkage
from kalvos.external.sinkage import (CalculationModel, ConsolidationModel, DrainGrid, DrainType, Model1D, Model2D,
                                     VerticalDrain, _Load, _Model, _OtherLoad)

from _sinkage_support import model_1d, model_2d


def test_star_import_gives_the_exported_names_in_order():
    namespace = {}
    exec("from kalvos.external.sinkage import *", namespace)
    assert sorted(n for n in namespace if n != "__builtins__") == sorted(sinkage.__all__)
    assert sinkage.__all__ == ["CalculationModel", "ConsolidationModel", "SinkageAnalysis", "DrainGrid", "DrainType",
                               "DrainageSimpleMode", "Metadata", "Model1D", "Model2D", "OutputFileParser",
                               "VerticalDrain"]


def test_enumerations_are_plain_and_carry_their_values():
    assert [(m.name, m.value) for m in CalculationModel] == [("NEN_KOPPEJAN", 0), ("NEN_BJERRUM", 1), ("ISOTACHE", 2)]
    assert [(m.name, m.value) for m in ConsolidationModel] == [("DARCY", 0), ("TERZAGHI", 1)]
    assert [m.name for m in DrainType] == ["STRIP", "COLUMN", "SAND_WALL"]
    assert [m.name for m in DrainGrid] == ["TRIANGULAR", "RECTANGULAR", "UNDETERMINED"]
    assert CalculationModel(2) is CalculationModel.ISOTACHE
    assert CalculationModel.NEN_KOPPEJAN != 0 and DrainGrid.UNDETERMINED.value == 2
    with pytest.raises(KeyError):
        CalculationModel["TERZAGHI"]


@pytest.mark.parametrize("make", [
    lambda: _Model(CalculationModel.NEN_KOPPEJAN, ConsolidationModel.DARCY),
    lambda: _Load(),
    lambda: _OtherLoad(),
    lambda: type("HalfModel", (_Model,), {"_serialize": lambda self: {}})(CalculationModel.ISOTACHE,
                                                                            ConsolidationModel.DARCY),
], ids=["_Model", "_Load", "_OtherLoad", "subclass-without-drain-limits"])
def test_abstract_classes_refuse_instantiation(make):
    with pytest.raises(TypeError, match="abstract"):
        make()


def test_concrete_models_and_app_subclasses_work():
    class MyModel(Model1D):
        def __init__(self):
            super().__init__(CalculationModel.NEN_KOPPEJAN, ConsolidationModel.DARCY)

    assert MyModel().bottom_level == -10.0
    assert Model1D(CalculationModel.NEN_KOPPEJAN, ConsolidationModel.DARCY).top_level == 0.0


def test_default_materials_table():
    table = _Model._DEFAULT_MATERIALS
    assert list(table) == ["Dense Sand", "Gravel", "Loam", "Loose Sand", "Medium Clay", "Muck", "Peat", "Sand",
                           "Soft Clay", "Stiff Clay", "Undetermined"]
    assert table["Undetermined"][:2] == (0.01, 0.02) and table["Loose Sand"][:2] == (17.0, 19.0)
    assert table["Undetermined"][2] == Color.from_marevia(16777215)
    assert [table[n][2].marevia for n in ("Dense Sand", "Muck")] == [15728396, 4163021]
    # The colour objects of the table are shared by every model's default materials.
    assert model_1d().materials["Peat"].color is table["Peat"][2]


def test_models_without_a_drain_share_the_default_drain():
    default = _Model._DEFAULT_VERTICAL_DRAIN
    assert isinstance(default, VerticalDrain) and default.position_drain is None
    a, b = model_1d(), model_2d()
    assert a._vertical_drain is default and b._vertical_drain is default
    assert a._has_vertical_drains is False


def test_docstrings():
    assert Model1D.__doc__.startswith("\n    Model for a 1D Sinkage analysis.")
    assert Model2D.__doc__.startswith("Model for a 2D Sinkage analysis.")
    assert "Example usage:" in Model1D.__doc__ and "Example usage:" in Model2D.__doc__
    assert sinkage._CurveList.__doc__ == " Boundaries and Pl-lines are curve lists. "
    assert sinkage._PlLine.__doc__ == " Piezometric level line. " and sinkage._Boundary.__doc__ == " Boundary. "
    assert sinkage._Material.__doc__ is None


def test_connection_check_is_off_when_the_interpreter_runs_optimised():
    script = textwrap.dedent("""
        from kalvos.external.sinkage import CalculationModel as C, ConsolidationModel as K, Model2D, _Curve, _Point, _PlLine
        a, b, c = _Point(0, 0), _Point(5, 0), _Point(3, 0)
        line = _PlLine([_Curve(a, b), _Curve(b, c)])  # not connected: accepted unchecked
        m = Model2D(C.NEN_KOPPEJAN, K.DARCY, [(0.0, 0.0), (50.0, 0.0), (40.0, 0.0), (100.0, 0.0)])
        print(len(line.curves), len(m._boundaries[0].curves))
    """)
    out = subprocess.run([sys.executable, "-O", "-c", script], capture_output=True, text=True, env=_env())
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["2", "3"]


def _env():
    import os
    return dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))

"""What importing the pile module loads, and its public names."""

import os
import subprocess
import sys
import textwrap

import kalvos.external.pilecap as pilecap

PUBLIC = [
    "BearingPilesCalculationOptions", "BearingPilesModel", "CPTRule", "CalculationType", "ConstructionSequence",
    "PilecapAnalysis", "DrivenBasePile", "HShapedPile", "HollowOpenPile", "HollowPile", "LostTipPile",
    "MaxConeResistType", "Metadata", "OutputFileParser", "PileLoadUraduzozevCurve", "PileMaterial", "PileSlipLayer",
    "PileType", "PileTypeClayLoamPeat", "ProfileLayer", "RectEnlPile", "RectPile", "RoundEnlPile", "RoundPile",
    "SectionPile", "SoilType", "TaperPile", "TensionPilesCalculationOptions", "TensionPilesModel", "UserPile",
]


def test_public_names_in_order():
    assert pilecap.__all__ == PUBLIC


def test_imported_names_are_module_attributes():
    from kalvos.core import Color, File, _post_on_addon_endpoint
    from kalvos.errors import InternalError, ModelError, ParsingError
    from kalvos.external.remote_runner import RemoteRunner, _geosuite_exception_map, _get_geosuite_file_body
    from kalvos.hubclient import API

    for name, obj in [("RemoteRunner", RemoteRunner), ("_geosuite_exception_map", _geosuite_exception_map),
                      ("_get_geosuite_file_body", _get_geosuite_file_body), ("File", File), ("Color", Color),
                      ("_post_on_addon_endpoint", _post_on_addon_endpoint), ("API", API), ("ModelError", ModelError),
                      ("ParsingError", ParsingError), ("InternalError", InternalError)]:
        assert getattr(pilecap, name) is obj, name
    import pandas

    assert pilecap.pd is pandas
    assert pilecap.TYPE_CHECKING is False
    assert pilecap.cast(int, "x") == "x"
    assert not hasattr(pilecap, "GEFData")


def _run(code, extra_path=None):
    env = dict(os.environ)
    paths = [p for p in sys.path if p]
    if extra_path:
        paths.insert(0, str(extra_path))
    env["PYTHONPATH"] = os.pathsep.join(paths)
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=env, capture_output=True, text=True)


def test_import_loads_runner_and_client_but_not_geo():
    out = _run("""
        import sys
        import kalvos.external.pilecap
        print("kalvos.external.remote_runner" in sys.modules, "kalvos.hubclient" in sys.modules,
              "kalvos.geo" in sys.modules)
    """)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["True", "True", "False"]


def test_pandas_import_warnings_dropped_and_filters_restored(tmp_path):
    (tmp_path / "pandas.py").write_text(
        "import warnings\nwarnings.warn('optional accelerator missing')\nwarnings.simplefilter('always')\n")
    out = _run("""
        import warnings
        warnings.simplefilter("error")
        before = list(warnings.filters)
        import kalvos.external.pilecap as p
        assert p.pd.__file__.endswith("pandas.py")
        print(warnings.filters == before)
    """, tmp_path)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["True"]


def test_pandas_import_error_fails_the_import_and_restores_filters(tmp_path):
    (tmp_path / "pandas.py").write_text("raise ImportError('no pandas here')\n")
    out = _run("""
        import warnings
        before = list(warnings.filters)
        try:
            import kalvos.external.pilecap
        except ImportError as e:
            # the extension's loader wraps what its initialisation raised
            print(any("no pandas here" == str(x) for x in (e, e.__cause__)), warnings.filters == before)
    """, tmp_path)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["True", "True"]


def test_star_import_gives_the_public_names():
    namespace = {}
    exec("from kalvos.external.pilecap import *", namespace)
    assert sorted(n for n in namespace if n != "__builtins__") == sorted(PUBLIC)

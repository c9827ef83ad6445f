"""The module's top level: what it binds, in which order, and what the first import leaves behind."""
import os
import subprocess
import sys
import textwrap

import pytest

import kalvos.geo as geo


def run_fresh(code):
    """Runs `code` in a new interpreter with the kit on its path; returns its stdout.

    The rest of the environment is passed on: a sanitizer run preloads its runtimes through it."""
    env = dict(os.environ, PYTHONPATH=":".join(p for p in sys.path if p), MPLCONFIGDIR="/tmp/kalvos-geo-mpl")
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                          env=env, timeout=120)
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_first_import_with_warnings_as_errors_leaves_filters_and_display_unchanged():
    out = run_fresh("""
        import warnings
        warnings.simplefilter("error")
        warnings.filterwarnings("ignore", message="a marker")
        before, show = list(warnings.filters), warnings.showwarning
        # A library that warns while it loads: its warning must be silenced, not raised.
        import importlib.abc, sys
        class Noisy(importlib.abc.MetaPathFinder):
            def find_spec(self, name, path, target=None):
                if name == "munch":
                    warnings.warn("munch is old", DeprecationWarning)
                return None
        sys.meta_path.insert(0, Noisy())
        import kalvos.geo
        assert warnings.filters == before, warnings.filters
        assert warnings.showwarning is show
        import matplotlib
        # No backend chosen, no setting changed.
        assert dict.__getitem__(matplotlib.rcParams, "backend") is matplotlib.rcsetup._auto_backend_sentinel
        assert dict(matplotlib.rcParams) == dict(matplotlib.rcParamsOrig)
        print("ok")
    """)
    assert out.strip() == "ok"


def test_failing_library_import_fails_the_module_and_restores_the_filters():
    out = run_fresh("""
        import sys, warnings
        warnings.simplefilter("error")
        before, show = list(warnings.filters), warnings.showwarning
        sys.modules["pandas"] = None  # the import system's "not importable"
        try:
            import kalvos.geo
        except ImportError as e:
            # pybind11 reports a failed module init as its own ImportError caused by the original.
            chain = [e, e.__cause__, e.__context__]
            print(type(e).__name__, any("pandas" in str(c) for c in chain if c is not None))
        assert warnings.filters == before
        assert warnings.showwarning is show
    """)
    assert out.strip() == "ImportError True"


def test_names_bound_in_order_and_taken_from_their_modules():
    import abc, base64, functools, io, math, os, typing, warnings
    import matplotlib.pyplot
    import matplotlib.patches
    import munch
    import numpy
    import pandas
    import kalvos.core, kalvos.errors, kalvos.geometry, kalvos.views
    expected = [
        ("base64", base64), ("math", math), ("os", os), ("warnings", warnings), ("functools", functools),
        ("ABC", abc.ABC), ("abstractmethod", abc.abstractmethod), ("BytesIO", io.BytesIO), ("StringIO", io.StringIO),
        ("cast", typing.cast), ("Dict", typing.Dict), ("List", typing.List), ("Optional", typing.Optional),
        ("Tuple", typing.Tuple), ("Union", typing.Union),
        ("Color", kalvos.core.Color), ("ISCLOSE_RTOL", kalvos.core.ISCLOSE_RTOL),
        ("ISCLOSE_ATOL", kalvos.core.ISCLOSE_ATOL), ("_post_on_addon_endpoint", kalvos.core._post_on_addon_endpoint),
        ("File", kalvos.core.File),
        ("GEFClassificationError", kalvos.errors.GEFClassificationError),
        ("GEFParsingError", kalvos.errors.GEFParsingError),
    ] + [(n, getattr(kalvos.geometry, n)) for n in ("CircularExtrusion", "Group", "Line", "Material", "Point",
                                                    "Polyline", "Polygon", "TransformableObject")] + [
        ("Label", kalvos.views.Label), ("np", numpy), ("pd", pandas), ("plt", matplotlib.pyplot),
        ("Rectangle", matplotlib.patches.Rectangle), ("Munch", munch.Munch), ("munchify", munch.munchify),
        ("unmunchify", munch.unmunchify), ("GEFParsingException", kalvos.errors.GEFParsingError),
    ]
    for name, value in expected:
        assert getattr(geo, name) is value, name
    names = list(vars(geo))
    order = [names.index(n) for n, _ in expected]
    assert order == sorted(order)
    # The classes follow the imports, in creation order.
    classes = ["_ClassificationMethod", "RobertsonMethod", "TableMethod", "NormalizedSoilBehaviourTypeIndexMethod",
               "_QualificationTablePlot", "GEFData", "GEFFile", "gef_visualization", "Soil", "UndefinedSoil",
               "SoilLayer", "SoilLayout", "PositionalSoilLayout"]
    positions = [names.index(n) for n in classes]
    assert positions == sorted(positions) and positions[0] > order[-1]


def test_star_import_binds_every_public_name_and_no_private_one():
    assert not hasattr(geo, "__all__") and geo.__doc__ is None
    scope = {}
    exec("from kalvos.geo import *", scope)
    for name in ("Soil", "UndefinedSoil", "SoilLayer", "SoilLayout", "PositionalSoilLayout", "GEFParsingException",
                 "np", "pd", "plt", "Rectangle", "Polyline", "Color", "File", "Munch", "Optional", "os",
                 "TransformableObject", "Label", "base64"):
        assert name in scope, name
    assert not any(n.startswith("_") for n in scope if n != "__builtins__")
    assert "_post_on_addon_endpoint" not in scope


def test_alias_is_the_errors_class_itself_and_catches_what_the_module_raises():
    assert geo.GEFParsingException is geo.GEFParsingError
    with pytest.raises(geo.GEFParsingException):
        geo.SoilLayout([]).append({})


def test_everything_the_module_creates_names_it_as_its_module():
    for name in ("Soil", "UndefinedSoil", "SoilLayer", "SoilLayout", "PositionalSoilLayout"):
        cls = getattr(geo, name)
        assert cls.__module__ == "kalvos.geo" and type(cls) is type, name
        for member, value in vars(cls).items():
            fn = getattr(value, "__func__", None) or getattr(value, "fget", None) or value
            if callable(fn) and not member.startswith("__") or member in ("__init__", "__eq__", "__repr__"):
                assert fn.__module__ == "kalvos.geo", (name, member)
                assert fn.__qualname__ == f"{name}.{member}", (name, member)

"""The modules' public names and the external package's re-export of GenericAnalysis."""
import importlib
import subprocess
import sys

import pytest

import kalvos.external

from _analysis_support import program_rows

PROGRAMS = program_rows()
SCRIPT_VARIANTS = {word for word, _, script in PROGRAMS if script}
MODULES = {"generic": "GenericAnalysis", "python": "PythonAnalysis", **{word: name for word, name, _ in PROGRAMS}}


@pytest.mark.parametrize("leaf, name", MODULES.items())
def test_all_and_star_import_bring_only_the_class(leaf, name):
    module = importlib.import_module(f"kalvos.external.{leaf}")
    assert module.__all__ == [name]
    namespace = {}
    exec(f"from kalvos.external.{leaf} import *", namespace)
    assert set(namespace) - {"__builtins__"} == {name}
    cls = namespace[name]
    assert cls.__module__ == module.__name__ and cls.__qualname__ == name
    if leaf not in ("generic", "python"):
        assert cls.__doc__.startswith(".. versionadded::")


@pytest.mark.parametrize("leaf", [leaf for leaf in MODULES if leaf not in ("generic", "python")])
def test_the_program_modules_keep_what_they_import(leaf):
    import io
    import typing

    from kalvos.core import File
    from kalvos.external.generic import GenericAnalysis
    from kalvos.external.python import PythonAnalysis

    module = importlib.import_module(f"kalvos.external.{leaf}")
    imported = ({"BytesIO": io.BytesIO, "List": typing.List, "Optional": typing.Optional, "Tuple": typing.Tuple,
                 "Union": typing.Union, "GenericAnalysis": GenericAnalysis, "File": File}
                if leaf not in SCRIPT_VARIANTS else {"PythonAnalysis": PythonAnalysis})
    for name, obj in imported.items():
        assert vars(module)[name] is obj, name
    assert {n for n in vars(module) if not n.startswith("__")} == set(imported) | {MODULES[leaf]}


def test_the_package_re_exports_generic_analysis():
    from kalvos.external.generic import GenericAnalysis
    assert kalvos.external.GenericAnalysis is GenericAnalysis
    from kalvos.external import GenericAnalysis as again
    assert again is GenericAnalysis
    with pytest.raises(AttributeError, match="has no attribute 'PythonAnalysis'"):
        kalvos.external.PythonAnalysis  # noqa: B018 (no other name is re-exported)


@pytest.mark.parametrize("leaf, loads_generic", [("python", False), ("remote_runner", False)] +
                         [(word, not script) for word, _, script in PROGRAMS])
def test_only_the_executable_runners_load_the_generic_module(leaf, loads_generic):
    code = (f"import sys, kalvos.external.{leaf}; "
            "print('kalvos.external.generic' in sys.modules, 'GenericAnalysis' in vars(kalvos.external))")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True).stdout
    assert out.split() == [str(loads_generic), "False"]

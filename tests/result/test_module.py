"""What the module holds and what loading it loads."""
import os
import subprocess
import sys
import textwrap

import pytest

from kalvos import core, result


def run_child(code, *args):
    out = subprocess.run([sys.executable, *args, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                         env=dict(os.environ), timeout=120)
    assert out.returncode == 0, out.stderr
    return out.stdout.strip()


def test_names_aliases_and_star_import():
    assert result.__all__ == ["DownloadResult", "OptimizationResult", "OptimizationResultElement", "SetParamsResult"]
    assert result.SetParametersResult is result.SetParamsResult
    assert result.OptimisationResult is result.OptimizationResult
    assert result.OptimisationResultElement is result.OptimizationResultElement
    star = {}
    exec("from kalvos.result import *", star)
    assert sorted(k for k in star if k != "__builtins__") == sorted(result.__all__)


def test_top_level_order():
    names = list(vars(result))
    expected = ["re", "warnings", "abstractmethod", "BytesIO", "StringIO", "Any", "Optional", "Union",
                "TYPE_CHECKING", "zipfile", "API", "_API", "_SerializableObject", "File", "_Result",
                "_serialize_params", "Munch", "__all__", "_ButtonResult", "SetParamsResult", "SetParametersResult",
                "DownloadResult", "OptimizationResultElement", "OptimisationResultElement", "OptimizationResult",
                "OptimisationResult", "KalvosResult", "_create_safe_file_name"]
    assert [n for n in names if n in expected] == expected
    assert "ImageResult" not in names


def test_loading_does_not_load_views():
    assert run_child("""
        import sys
        import kalvos.result
        print("kalvos.views" in sys.modules, "kalvos.hubclient" in sys.modules, "kalvos.parametrization" in sys.modules)
    """) == "False True True"


def test_munch_warnings_are_dropped_and_filters_restored(tmp_path):
    (tmp_path / "munch.py").write_text("import warnings\nwarnings.warn('loading munch')\nMunch = dict\n")
    # The siblings load the real munch first; it is dropped so that only this module's import can see the fake.
    assert run_child(f"""
        import sys, warnings
        import kalvos.hubclient, kalvos.parametrization
        del sys.modules["munch"]
        sys.path.insert(0, {str(tmp_path)!r})
        before = list(warnings.filters)
        import kalvos.result
        print(kalvos.result.Munch is dict, warnings.filters == before)
    """, "-W", "error") == "True True"


def test_classes_and_protocol():
    assert issubclass(result._ButtonResult, core._Result)
    assert issubclass(result.KalvosResult, core._SerializableObject)
    assert not issubclass(result.KalvosResult, core._Result)
    assert result.OptimizationResultElement.__bases__ == (object,)
    for cls, key in [(result.SetParamsResult, "set_params"), (result.DownloadResult, "download"),
                     (result.OptimizationResult, "optimization")]:
        assert issubclass(cls, result._ButtonResult) and cls._type == key
        with pytest.raises(TypeError):
            cls._deserialize({}, None, 0)
        with pytest.raises(TypeError):
            cls._deserialize({}, api=None)
    with pytest.raises(TypeError):
        result._ButtonResult()


def test_base_serialize_raises_bare_not_implemented():
    class Bare(result._ButtonResult):
        def _serialize(self):
            return super()._serialize()

    with pytest.raises(NotImplementedError) as err:
        Bare()._serialize()
    assert err.value.args == ()


def test_core_registry_finds_the_button_results():
    assert core._get_button_result_types() == {"set_params": result.SetParamsResult,
                                                "download": result.DownloadResult,
                                                "optimization": result.OptimizationResult}

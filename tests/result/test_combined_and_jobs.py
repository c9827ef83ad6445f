"""The combined result, and every result read back from a computation job over the test platform."""
import pytest

from testplatform.hubclient_routes import computation_job

from kalvos.core import File
from kalvos.hubclient import API
from kalvos.result import DownloadResult, KalvosResult, OptimizationResult, OptimizationResultElement, SetParamsResult

from _result_support import uploads


class Part:
    """A component with a truth value and a serialised form of its own."""

    def __init__(self, form, truth=True):
        self.form, self.truth = form, truth

    def __bool__(self):
        return self.truth

    def _serialize(self):
        return self.form


OPT = OptimizationResult([OptimizationResultElement({"x": 1}, {"r": 2})], ["x"], {"r": "R"})
PARAMS = SetParamsResult({"a": 1})


@pytest.mark.parametrize("args, kwargs, expected", [
    ((), {}, {}),
    ((None, PARAMS), {}, PARAMS._serialize()),
    ((), {"set_params_result": PARAMS}, PARAMS._serialize()),
    ((OPT,), {}, OPT._serialize()),
    ((), {"optimization_result": OPT}, OPT._serialize()),
    ((Part({"k": "old"}),), {"optimization_result": Part({"k": "new"})}, {"k": "new"}),
    ((None, Part({"k": "old"})), {"set_params_result": Part({"k": "new"})}, {"k": "new"}),
    ((Part({"k": "positional"}),), {"optimization_result": Part({"k": "falsy"}, truth=False)}, {"k": "positional"}),
    ((Part({"k": 1}, truth=False),), {}, {"k": 1}),
    ((SetParamsResult({"a": 1}), None, Part({"set_params": "third"})), {"set_params_result": SetParamsResult({"b": 2})},
     {"set_params": "third"}),
    ((SetParamsResult({"a": 1}),), {"set_params_result": SetParamsResult({"b": 2})},
     {"set_params": {"parameters": {"b": 2}}}),
], ids=["empty", "params-positional", "params-keyword", "opt-positional", "opt-keyword", "opt-keyword-wins",
        "params-keyword-wins", "falsy-keyword-gives-way", "falsy-still-serialised", "later-slot-replaces",
        "params-in-opt-slot"])
def test_combined(args, kwargs, expected):
    assert KalvosResult(*args, **kwargs)._serialize() == expected


def test_combined_order_and_calls(in_app):
    res = KalvosResult(download_result=DownloadResult("abc", "f.txt"), set_params_result=PARAMS,
                       optimization_result=OPT)
    first = res._serialize()
    assert list(first) == ["optimization", "set_params", "download"]
    res._serialize()
    assert uploads(in_app) == [("f.txt", b"abc")] * 2


def test_combined_refusals():
    with pytest.raises(TypeError):
        KalvosResult(None, None, None, None)
    with pytest.raises(TypeError):
        KalvosResult(set_parameter_result=PARAMS)
    with pytest.raises(AttributeError):
        KalvosResult(object())._serialize()
    with pytest.raises((TypeError, ValueError)):
        KalvosResult(Part([1]))._serialize()


def test_results_read_back_from_a_job(in_app):
    download = DownloadResult(zipped_files={"a.txt": File.from_data(b"A")}, file_name="out.zip")
    serialised = KalvosResult(OPT, PARAMS, download)._serialize()
    [(_, archive)] = uploads(in_app)
    in_app.route("GET", "/storage/download/out.zip", body=archive)
    job_result = {**serialised, "data": {"other": 1}}
    computation_job(in_app, ["success"], result=job_result)

    back = API().entity_compute(workspace_id=3, entity_id=5, method_name="compute", params={"p": 1})

    assert list(back) == ["optimization", "set_params", "download", "data"]
    assert back["optimization"] == serialised["optimization"]
    assert back["set_params"] == {"a": 1}
    assert back["data"] == {"other": 1}
    assert isinstance(back["download"], File) and back["download"].getvalue_binary() == archive

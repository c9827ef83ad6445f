"""The result bases and the result-type registries."""
import abc
import sys

import pytest

from kalvos import core


def test_serializable_subclass_needs_no_base_initialiser():
    class Content(core._SerializableObject):
        def __init__(self):
            self.value = 1  # no super().__init__()

        def _serialize(self):
            return {"v": self.value}

    assert Content()._serialize() == {"v": 1}


def test_missing_serialize_is_reported():
    with pytest.raises(NotImplementedError):
        core._SerializableObject()._serialize()


def test_result_base_enforces_abstract_methods():
    assert isinstance(core._Result, abc.ABCMeta) and issubclass(core._Result, core._SerializableObject)

    class Button(core._Result):
        @abc.abstractmethod
        def _serialize(self):
            ...

    class Done(Button):
        def _serialize(self):
            return {}

    with pytest.raises(TypeError):
        Button()
    assert Done()._serialize() == {}


def test_view_registry_is_a_new_empty_dict_each_time():
    first = core._get_view_result_types()
    first["x"] = 1
    assert core._get_view_result_types() == {}


@pytest.fixture
def fake_result_module(monkeypatch):
    import types

    module = types.ModuleType("kalvos.result")
    for name, key in [("SetParamsResult", "set_params"), ("DownloadResult", "download"),
                      ("OptimizationResult", "optimization")]:
        setattr(module, name, type(name, (), {"_type": key}))
    monkeypatch.setitem(sys.modules, "kalvos.result", module)
    return module


def test_button_registry_reads_the_result_module(fake_result_module):
    types_ = core._get_button_result_types()
    assert types_ == {"set_params": fake_result_module.SetParamsResult,
                      "download": fake_result_module.DownloadResult,
                      "optimization": fake_result_module.OptimizationResult}


def test_button_registry_without_the_result_module(monkeypatch):
    monkeypatch.setitem(sys.modules, "kalvos.result", None)  # import raises ModuleNotFoundError
    assert core._get_button_result_types() == {}


class _BrokenResultFinder:
    """Finds kalvos.result and fails to load it, as a module with a missing dependency would."""

    def find_spec(self, name, path=None, target=None):
        import importlib.util

        if name != "kalvos.result":
            return None
        return importlib.util.spec_from_loader(name, self)

    def create_module(self, spec):
        return None

    def exec_module(self, module):
        raise ModuleNotFoundError("No module named 'kalvos.needed_elsewhere'", name="kalvos.needed_elsewhere")


def test_button_registry_reports_a_broken_result_module(monkeypatch):
    monkeypatch.delitem(sys.modules, "kalvos.result", raising=False)
    monkeypatch.setattr(sys, "meta_path", [_BrokenResultFinder(), *sys.meta_path])
    with pytest.raises(ModuleNotFoundError, match="needed_elsewhere"):
        core._get_button_result_types()

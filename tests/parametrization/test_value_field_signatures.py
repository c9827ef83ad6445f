"""The value fields' constructors as the stub declares them and as their docstrings document them, read
against the live signatures: a parameter added, renamed, moved or given another default in one place
only shows here."""
import ast
import inspect
import pathlib
import re

import pytest

import kalvos.parametrization as p

VALUE_FIELDS = ["ColorField", "DateField", "BooleanField", "NumberField", "IntegerField", "TextField",
                "TextAreaField"]

KINDS = {"args": inspect.Parameter.POSITIONAL_OR_KEYWORD, "kwonlyargs": inspect.Parameter.KEYWORD_ONLY}


def stub_init(cls_name):
    """(name, kind, annotation text, default) of each parameter of the stub's `__init__`."""
    tree = ast.parse(pathlib.Path(p.__file__).with_name("parametrization.pyi").read_text())
    cls = next(n for n in tree.body if isinstance(n, ast.ClassDef) and n.name == cls_name)
    init = next(f for f in cls.body if isinstance(f, ast.FunctionDef) and f.name == "__init__")
    a = init.args
    positional_defaults = [inspect.Parameter.empty] * (len(a.args) - len(a.defaults)) + a.defaults
    rows = []
    for group, defaults in (("args", positional_defaults), ("kwonlyargs", a.kw_defaults)):
        for arg, default in zip(getattr(a, group), defaults):
            annotation = ast.literal_eval(arg.annotation) if arg.annotation else None
            value = default if default is inspect.Parameter.empty or default is None else ast.literal_eval(default)
            rows.append((arg.arg, KINDS[group], annotation, value))
    return rows


@pytest.mark.parametrize("cls_name", VALUE_FIELDS)
def test_stub_declares_the_live_constructor(cls_name):
    live = list(inspect.signature(getattr(p, cls_name).__init__).parameters.values())
    stub = stub_init(cls_name)
    assert [(name, kind, default) for name, kind, _, default in stub] == [
        (q.name, q.kind, q.default) for q in live]
    for (name, _, annotation, _), q in zip(stub[1:], live[1:]):
        # The stub spells out the Optional that a None default implies.
        allowed = {q.annotation, f"Optional[{q.annotation}]"} if q.default is None else {q.annotation}
        assert annotation in allowed, name


@pytest.mark.parametrize("cls_name", VALUE_FIELDS)
def test_docstring_documents_the_signature(cls_name):
    init = getattr(p, cls_name).__init__
    documented = re.findall(r"^:param (\w+):", init.__doc__, re.M)
    # A constructor documents each of its parameters in order, or refers to another's documentation.
    assert documented in ([], list(inspect.signature(init).parameters)[1:])
    assert documented or "See " in init.__doc__

"""The exception classes of kalvos.errors."""
import pytest

from kalvos import errors

NAMES = ["UserError", "_ParamNotFoundError", "EntityNotFoundError", "EntityCreateError", "EntityDeleteError",
         "EntityReviseError", "ResourceNotFoundError", "PermissionDeniedError", "ComputeError", "InternalError",
         "ExecutionError", "SpreadsheetError", "WordFileError", "_OldExcelWorkerError", "GEFParsingError",
         "GEFClassificationError", "ModelError", "ParsingError", "ForsaParsingError"]

FORBIDDEN_BASES = (TypeError, KeyError, AttributeError, IndexError, AssertionError, NotImplementedError,
                   ValueError, ConnectionError, TimeoutError)


@pytest.mark.parametrize("name", NAMES)
def test_each_class_is_a_plain_exception_with_its_message(name):
    cls = getattr(errors, name)
    assert cls.__bases__ == (Exception,) and cls.__module__ == "kalvos.errors" and cls.__name__ == name
    assert not issubclass(cls, FORBIDDEN_BASES)
    err = cls("the message")
    assert str(err) == "the message"
    with pytest.raises(Exception):
        raise err


@pytest.mark.parametrize("name", ["InternalError", "_OldExcelWorkerError"])
def test_raised_bare(name):
    cls = getattr(errors, name)
    with pytest.raises(cls) as info:
        raise cls
    assert str(info.value) == ""


@pytest.mark.parametrize("key", ["a.b.c", ""])
def test_param_not_found_keeps_its_key(key):
    err = errors._ParamNotFoundError(key)
    assert err._key == key and str(err) == key and err.args == (key,)
    assert errors._ParamNotFoundError(key=key)._key == key and str(errors._ParamNotFoundError(key=key)) == key

"""Native functions and classes of the binding toolkit read and fail as their Python equivalents do."""
import abc
import contextlib
import enum
import functools
import gc
import inspect
import logging
import operator
import sys
import types
import warnings

import pytest

import _toolkit_probe as probe


# The Python definitions the native declarations mirror.
def every_kind(a, b=2, /, c: "int" = 3, *args, d, e=5, **kwargs) -> "list":
    return [a, b, c, args, d, e, kwargs]


def two(x, y): return [x, y]
def three(x, y, z): return [x, y, z]
def with_default(x, y=1, *, k): return [x, y, k]
def one(x): return [x]
def only_posonly(p, /, q=None): return [p, q]
def kwonly_pair(*, k1, k2): return [k1, k2]


PAIRS = [(probe.every_kind, every_kind), (probe.two, two), (probe.three, three),
         (probe.with_default, with_default), (probe.one, one), (probe.only_posonly, only_posonly),
         (probe.kwonly_pair, kwonly_pair)]


@pytest.mark.parametrize("native,python", PAIRS, ids=lambda f: getattr(f, "__name__", "?"))
def test_metadata_matches_def(native, python):
    assert str(inspect.signature(native)) == str(inspect.signature(python))
    for attr in ("__defaults__", "__kwdefaults__", "__annotations__", "__name__", "__qualname__"):
        assert getattr(native, attr) == getattr(python, attr), attr
    assert native.__module__ == "_toolkit_probe"


# Declarations covering every parameter kind and their combinations, as rows of
# (kind, name[, default]): each group's choices are combined with every other group's.
POSONLY = [[], [("posonly", "a")], [("posonly", "a", -1)], [("posonly", "a"), ("posonly", "b", -2)],
           [("posonly", "a"), ("posonly", "b")]]
POS_OR_KW = [[], [("arg", "c")], [("arg", "c", -3)], [("arg", "c"), ("arg", "d", -4)]]
VARARGS = [[], [("varargs", "args")]]
KWONLY = [[], [("kwonly", "e")], [("kwonly", "e", -5)], [("kwonly", "e"), ("kwonly", "f", -6), ("kwonly", "g")]]
VARKW = [[], [("varkw", "kw")]]


def _valid(rows):
    # A parameter without a default may not follow a positional one with a default.
    positional = [r for r in rows if r[0] in ("posonly", "arg")]
    return all(len(r) == 3 or all(len(p) == 2 for p in positional[:i]) for i, r in enumerate(positional))


DECLARATIONS = [p + c + v + k + w for p in POSONLY for c in POS_OR_KW for v in VARARGS for k in KWONLY for w in VARKW
                if _valid(p + c + v + k + w)]


def _def_from(rows):
    """The same declaration as a real `def f(...)` that returns its parameters in order."""
    parts = []
    for i, (kind, name, *default) in enumerate(rows):
        if kind == "kwonly" and not any(r[0] in ("kwonly", "varargs") for r in rows[:i]):
            parts.append("*")
        parts.append({"varargs": "*", "varkw": "**"}.get(kind, "") + name + "".join(f"={d!r}" for d in default))
        if kind == "posonly" and (i + 1 == len(rows) or rows[i + 1][0] != "posonly"):
            parts.append("/")
    namespace = {}
    exec(f"def f({', '.join(parts)}): return [{', '.join(r[1] for r in rows)}]", namespace)
    return namespace["f"]


def _outcome(f, args, kwargs):
    try:
        return "returned", f(*args, **kwargs)
    except Exception as exc:  # the text is what is compared
        text = str(exc)
        prefix = f.__qualname__ + "()"
        return type(exc).__name__, "<f>()" + text[len(prefix):] if text.startswith(prefix) else text


def _calls(rows):
    """Every positional count up to two past the declared ones, with every subset of keyword names
    (the declared ones, positional-only included, and one unknown), passed in declaration order and
    in reverse: which error wins can depend on the order of the keywords."""
    names = [r[1] for r in rows] + ["zz"]
    n_positional = sum(r[0] in ("posonly", "arg") for r in rows)
    for count in range(n_positional + 3):
        args = tuple(range(1, count + 1))
        for mask in range(1 << len(names)):
            chosen = [(name, 100 + i) for i, name in enumerate(names) if mask >> i & 1]
            yield args, dict(chosen)
            if len(chosen) > 1:
                yield args, dict(reversed(chosen))


@pytest.mark.parametrize("rows", DECLARATIONS, ids=lambda rows: str(inspect.signature(_def_from(rows))))
def test_binding_and_errors_match_def(rows):
    python, native = _def_from(rows), probe.declare("native_f", rows)
    assert str(inspect.signature(native)) == str(inspect.signature(python))
    assert (native.__defaults__, native.__kwdefaults__) == (python.__defaults__, python.__kwdefaults__)
    differing = [(args, kwargs, want, got) for args, kwargs in _calls(rows)
                 for want, got in [(_outcome(python, args, kwargs), _outcome(native, args, kwargs))] if want != got]
    assert not differing, "\n".join(f"f(*{a}, **{k}): def {w}, native {g}" for a, k, w, g in differing[:10])


class _Name(str):
    """A keyword name that is equal to a parameter name without being the interned text."""


class _Unprintable(str):
    """A keyword name whose str() fails, so the error text naming it cannot be made."""
    def __str__(self):
        raise RuntimeError("no text")


@pytest.mark.parametrize("rows", [[("posonly", "a"), ("arg", "c")], [("posonly", "a"), ("arg", "c"), ("varkw", "kw")]],
                         ids=["plain", "var-keyword"])
@pytest.mark.parametrize("args,kwargs", [
    ((1,), {_Name("c"): 2}),
    ((1,), {_Name("a"): 2, "c": 3}),
    ((1,), {"c": 3, _Name("zz"): 2}),
    ((1,), {1: 2}),
    ((1,), {_Unprintable("zz"): 2}),
    ((1, 2), {_Unprintable("c"): 3}),
    ((1,), {_Unprintable("a"): 2}),
], ids=["equal-name", "posonly-equal-name", "unknown-equal-name", "not-a-string", "unprintable-unknown",
        "unprintable-given-twice", "unprintable-posonly"])
def test_keyword_names_compare_by_value_as_in_def(rows, args, kwargs):
    assert _outcome(probe.declare("native_f", rows), args, kwargs) == _outcome(_def_from(rows), args, kwargs)


def test_given_tells_passed_from_defaulted():
    assert probe.given() == (False, False)
    assert probe.given(None, flex=None) == (True, True)


def test_doc_is_writable_and_abstract_marker_is_an_attribute():
    probe.one.__doc__ = "changed"
    assert probe.one.__doc__ == "changed"
    assert probe.Base.run.__isabstractmethod__ is True


class TestClasses:
    def test_abstract_class_refuses_instantiation_like_the_interpreter(self):
        class PyBase(abc.ABC):
            @abc.abstractmethod
            def run(self): ...
            @property
            @abc.abstractmethod
            def kind(self): ...
        with pytest.raises(TypeError) as native_err:
            probe.Base()
        with pytest.raises(TypeError) as py_err:
            PyBase()
        assert str(native_err.value) == str(py_err.value).replace("PyBase", "Base")

    def test_concrete_subclass_methods_properties_static_and_class_methods(self):
        c = probe.Concrete(3)
        assert isinstance(c, probe.Base) and type(probe.Base) is abc.ABCMeta
        assert (c.run(), c.shown, c.kind) == ("concrete:3", "<3>", "concrete")
        assert probe.Concrete.double(4) == 8 and probe.Concrete.make(5).value == 5
        assert probe.Concrete.describe is probe.Base.describe  # inherited, not redefined
        assert probe.Concrete.__module__ == "_toolkit_probe" and probe.Base.__doc__ == "An abstract base."

    def test_app_subclass_uses_zero_argument_super_and_overrides(self):
        class App(probe.Concrete):
            kind = "app"
            def __init__(self):
                super().__init__(value=9)
            def describe(self):
                return "app says " + super().describe()
        assert App().run() == "app says app:9"
        assert [k.__name__ for k in App.__mro__] == ["App", "Concrete", "Base", "ABC", "object"]

    def test_methods_bind_and_signatures_drop_self(self):
        c = probe.Concrete(1)
        assert str(inspect.signature(c.describe)) == "()"
        assert str(inspect.signature(probe.Base.__init__)) == "(self, value=None)"
        with pytest.raises(TypeError, match=r"^Base.__init__\(\) takes from 1 to 2 positional arguments but 3 were given$"):
            probe.Concrete(1, 2)


def test_enum_members_values_and_aliases():
    assert issubclass(probe.Colour, enum.Enum) and issubclass(probe.Level, enum.IntEnum)
    assert [m.name for m in probe.Colour] == ["RED", "GREEN"]
    assert probe.Colour.CRIMSON is probe.Colour.RED and probe.Colour(2) is probe.Colour.GREEN
    assert probe.Colour.__module__ == "_toolkit_probe" and probe.Level.HIGH == 2


class TestWarningsAndLogging:
    def test_warning_is_attributed_to_the_calling_line(self):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            probe.warn("look here"); line = inspect.currentframe().f_lineno
        [w] = caught
        assert (w.category, str(w.message), w.filename, w.lineno) == (UserWarning, "look here", __file__, line)

    def test_warning_as_error_propagates(self):
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            with pytest.raises(UserWarning, match="look here"):
                probe.warn("look here")

    def test_caught_error_is_logged_with_its_traceback(self, caplog):
        def failing():
            raise ValueError("broken callback")
        with caplog.at_level(logging.ERROR, logger="_toolkit_probe"):
            probe.log_caught(failing)
        [record] = caplog.records
        assert record.name == "_toolkit_probe" and record.exc_info[1].args == ("broken callback",)
        assert "failing" in caplog.text  # the traceback reaches the app's frame


class TestCallbacks:
    def test_called_with_keyword_arguments(self):
        seen = {}
        def cb(params, **kwargs):
            seen.update(kwargs, params=params)
            return "r"
        assert probe.call_cb(cb, {"a": 1}) == "r"
        assert seen == {"params": {"a": 1}, "entity_id": 7}

    @pytest.mark.parametrize("cb,accepts", [
        (lambda params, **kwargs: None, True),
        (lambda params: None, False),
        (lambda *args, **kw: None, False),  # the form's test is literal: the name must be kwargs
    ])
    def test_var_kwargs_test(self, cb, accepts):
        assert probe.accepts_kwargs(cb) is accepts


def test_module_level_names_are_looked_up_at_call_time(monkeypatch):
    import time
    monkeypatch.setattr(time, "monotonic", lambda: "substituted")
    assert probe.late_clock() == "substituted"


def test_native_function_type_cannot_be_instantiated_from_python():
    # An instance made without a declaration would have nothing to call or show.
    with pytest.raises(TypeError):
        type(probe.declare("made", []))()


def test_names_are_found_by_their_text_not_by_where_it_is_kept():
    # Each name is written into the same buffer in turn; each must still get its own key.
    names = ["load_1", "load_2", "load_10", "load_1"]
    assert probe.put_through_one_buffer(names) == {"load_1": "load_1", "load_2": "load_2", "load_10": "load_10"}


class TestRaiseForms:
    """Each native form leaves the exception as the Python statement it stands for, raised inside
    an except block of the caller, would leave it."""

    @staticmethod
    def _caught(fn):
        try:
            fn()
        except BaseException as exc:  # noqa: B902 - every kind is compared
            return exc
        raise AssertionError("nothing raised")

    @staticmethod
    def _python(form, exc, cause):
        def run():
            try:
                raise cause
            except KeyError as handled:
                if form == "from":
                    raise exc from handled
                if form == "from None":
                    raise exc from None
                raise exc
        return run

    @pytest.mark.parametrize("form", ["instance", "from", "from None"])
    def test_cause_context_and_suppression_match_the_statement(self, form):
        def native():
            try:
                raise KeyError("missing")
            except KeyError as handled:
                exc = ValueError("bad value")
                if form == "from":
                    probe.raise_from(exc, handled)
                elif form == "from None":
                    probe.raise_from_none(exc, handled)
                else:
                    probe.raise_instance(exc)

        got = self._caught(native)
        want = self._caught(self._python(form, ValueError("bad value"), KeyError("missing")))
        assert type(got) is type(want) and got.args == want.args
        assert type(got.__cause__) is type(want.__cause__)
        assert type(got.__context__) is type(want.__context__)
        assert got.__suppress_context__ == want.__suppress_context__

    @pytest.mark.parametrize("call", [
        lambda: probe.raise_instance("not an exception"),
        lambda: probe.raise_instance(ValueError),  # a class is not an instance
        lambda: probe.raise_from(42, KeyError()),
    ])
    def test_a_non_exception_raises_the_statements_type_error(self, call):
        with pytest.raises(TypeError, match="exceptions must derive from BaseException"):
            call()

    def test_a_none_cause_is_from_none(self):
        got = self._caught(lambda: probe.raise_from(ValueError("v"), None))
        assert got.__cause__ is None and got.__suppress_context__

    def test_abstract_body(self):
        got = self._caught(probe.raise_not_implemented)
        assert type(got) is NotImplementedError and got.args == ()


class TestSmallOperations:
    class _Odd:
        def __getitem__(self, key): return ("got", key)
        def __len__(self): return 3
        def __str__(self): return "odd"

    @pytest.mark.parametrize("op,args,want", [
        (probe.getitem, ({"a": 1}, "a"), 1),
        (probe.getitem, ([10, 20], 1), 20),
        (probe.getitem, (_Odd(), (1, 2)), ("got", (1, 2))),
        (probe.getitem_text, ({"a": 1}, "a"), 1),
        (probe.len, ([1, 2],), 2),
        (probe.len, (_Odd(),), 3),
        (probe.str, (_Odd(),), "odd"),
        (probe.str, (1.5,), "1.5"),
    ])
    def test_results_match_python(self, op, args, want):
        assert op(*args) == want

    @pytest.mark.parametrize("op,args,python", [
        (probe.getitem, ({}, "a"), lambda: {}["a"]),
        (probe.getitem, (5, 0), lambda: operator.getitem(5, 0)),
        (probe.len, (5,), lambda: len(5)),
    ])
    def test_errors_match_python(self, op, args, python):
        with pytest.raises(Exception) as want:
            python()
        with pytest.raises(want.type) as got:
            op(*args)
        assert str(got.value) == str(want.value)


class TestGivenRules:
    """"Given and not empty (zero)" for every kind of value: None is absent, and only the empty text,
    a length of 0 or a value equal to 0 stands for empty; a false value is not absent by itself."""

    class _False:
        def __bool__(self): return False

    class _Falsy(list):
        def __bool__(self): return False

    class _ZeroLike:
        def __eq__(self, other): return [1]  # a truthy answer that is no bool
        __hash__ = None

    @pytest.mark.parametrize("value, text, items, number", [
        (None, False, False, False),
        ("", False, False, True),
        (type("Empty", (str,), {})(), False, False, True),
        ("a", True, True, True),
        (0, True, True, False),
        (0.0, True, True, False),
        (False, True, True, False),
        ([], True, False, True),
        (_Falsy([1]), True, True, True),
        (_False(), True, True, True),
        (iter([]), True, True, True),
        (_ZeroLike(), True, True, False),
        (float("nan"), True, True, True),
    ], ids=["None", "empty-text", "empty-text-subclass", "text", "0", "0.0", "False", "empty-list", "falsy-list",
            "falsy-object", "iterator", "equal-to-zero", "nan"])
    def test_readings(self, value, text, items, number):
        assert (probe.given_text(value), probe.given_items(value), probe.given_number(value)) == (text, items, number)

    def test_failures_of_the_value_propagate(self):
        class Broken:
            def __len__(self): raise ZeroDivisionError
            def __eq__(self, other): raise ZeroDivisionError
        with pytest.raises(ZeroDivisionError):
            probe.given_items(Broken())
        with pytest.raises(ZeroDivisionError):
            probe.given_number(Broken())


# The same blocks written in Python, for the native with statement to be compared with.
def python_with(manager, body):
    with manager as value:
        return body(value)


def python_with_void(manager, body):
    with manager as value:
        body(value)


def python_value_error(manager, text):
    with manager:
        raise ValueError(text)


# Managers whose methods the statement finds, or not, on the type only; each records its calls.
def _instance_only(calls):
    class Plain:
        pass
    m = Plain()
    m.__enter__ = lambda: calls.append("enter")
    m.__exit__ = lambda *a: calls.append("exit")
    return m


def _forwarding(calls):
    class Forwarding:
        def __getattr__(self, name):
            return lambda *a: calls.append(name)
    return Forwarding()


def _no_exit(calls):
    class EnterOnly:
        def __enter__(self):
            calls.append("enter")
    return EnterOnly()


def _descriptors(calls):
    class Descriptors:
        @classmethod
        def __enter__(cls):
            calls.append(("enter", cls.__name__))
            return cls.__name__

        @staticmethod
        def __exit__(*args):
            calls.append(("exit", len(args)))
    return Descriptors()


def _callable_attribute(calls):
    class Exit:
        def __call__(self, *args):
            calls.append(("exit", len(args)))

    class Holder:
        __exit__ = Exit()  # no __get__: called with the three values only

        def __enter__(self):
            calls.append("enter")
    return Holder()


def _shadowed(calls):
    m = _descriptors(calls)
    m.__exit__ = lambda *a: calls.append("instance exit")
    return m


LOOKUP_MANAGERS = {"instance attributes only": _instance_only, "__getattr__ only": _forwarding,
                   "no __exit__": _no_exit, "classmethod and staticmethod": _descriptors,
                   "callable without __get__": _callable_attribute, "instance shadows the type": _shadowed,
                   "not a manager": lambda calls: 42}


def _generator_manager(suppress):
    calls = []

    @contextlib.contextmanager
    def managed():
        calls.append("enter")
        try:
            yield "entered"
        except ValueError as exc:
            calls.append(("caught", exc.args, sys.exc_info()[1] is exc))
            if not suppress:
                raise RuntimeError("replaced")
        finally:
            calls.append("exit")

    manager = managed()
    manager.calls = calls
    return manager


class TestWithStatement:
    """Every outcome of the native with statement (result, error, its context, what the manager saw)
    is the one of the statement written in Python."""

    class Manager:
        def __init__(self, enter_raises=False, suppress=None, exit_raises=False):
            self.enter_raises, self.suppress, self.exit_raises = enter_raises, suppress, exit_raises
            self.calls = []

        def __enter__(self):
            self.calls.append("enter")
            if self.enter_raises:
                raise KeyError("enter")
            return "entered"

        def __exit__(self, typ, value, tb):
            expected_tb = value.__traceback__ if value is not None else None
            handled = sys.exc_info()[1]
            self.calls.append(("exit", typ, value.args if value is not None else None, tb is expected_tb,
                               handled is value))
            if self.exit_raises:
                raise RuntimeError("exit")
            return self.suppress

    class _BadBool:
        def __bool__(self):
            raise ZeroDivisionError("truth")

    @staticmethod
    def _describe(exc):
        return None if exc is None else (type(exc), exc.args)

    @classmethod
    def _outcome(cls, run, manager):
        try:
            result, error = run(manager), None
        except BaseException as exc:  # noqa: B902 - every kind is compared
            result, error = None, exc
        return {"result": result, "error": cls._describe(error),
                "context": cls._describe(error.__context__) if error is not None else None,
                "calls": manager.calls}

    @staticmethod
    def _returning(value):
        return ("body saw", value)

    @staticmethod
    def _raising(value):
        raise ValueError("body", value)

    MANAGERS = {
        "plain": functools.partial(Manager),
        "suppressing": functools.partial(Manager, suppress=True),
        "truthy non-bool result": functools.partial(Manager, suppress="yes"),
        "falsy non-bool result": functools.partial(Manager, suppress=0),
        "result whose truth raises": functools.partial(Manager, suppress=_BadBool()),
        "exit raising": functools.partial(Manager, exit_raises=True),
        "enter raising": functools.partial(Manager, enter_raises=True),
        "generator, suppressing": functools.partial(_generator_manager, suppress=True),
        "generator, replacing the error": functools.partial(_generator_manager, suppress=False),
    }
    BODIES = {
        "returns": (lambda m: probe.with_statement(m, TestWithStatement._returning),
                    lambda m: python_with(m, TestWithStatement._returning)),
        "raises": (lambda m: probe.with_statement(m, TestWithStatement._raising),
                   lambda m: python_with(m, TestWithStatement._raising)),
        "returns nothing": (lambda m: probe.with_statement_void(m, TestWithStatement._returning),
                            lambda m: python_with_void(m, TestWithStatement._returning)),
        "raises, no result": (lambda m: probe.with_statement_void(m, TestWithStatement._raising),
                              lambda m: python_with_void(m, TestWithStatement._raising)),
        "raises a native builtin error": (lambda m: probe.with_value_error(m, "native"),
                                          lambda m: python_value_error(m, "native")),
    }

    @pytest.mark.parametrize("body", BODIES)
    @pytest.mark.parametrize("manager", MANAGERS)
    def test_outcome_matches_the_statement(self, manager, body):
        native, python = self.BODIES[body]
        got = self._outcome(native, self.MANAGERS[manager]())
        want = self._outcome(python, self.MANAGERS[manager]())
        assert got == want

    @pytest.mark.parametrize("body", ["raises", "raises a native builtin error"])
    def test_the_handled_exception_of_the_caller_is_back_afterwards(self, body):
        native, _ = self.BODIES[body]
        try:
            raise KeyError("outer")
        except KeyError as outer:
            native(self.Manager(suppress=True))
            assert sys.exc_info()[1] is outer

    @pytest.mark.parametrize("make", LOOKUP_MANAGERS.values(), ids=LOOKUP_MANAGERS.keys())
    def test_methods_are_looked_up_on_the_type(self, make):
        def outcome(run):
            calls = []
            try:
                result, error = run(make(calls)), None
            except TypeError as exc:
                result, error = None, str(exc)
            return result, error, calls

        body = self._returning
        assert outcome(lambda m: probe.with_statement(m, body)) == outcome(lambda m: python_with(m, body))


@pytest.mark.parametrize("enabled", [True, False])
def test_paused_collector_is_put_back_as_found_also_nested_and_on_error(enabled):
    def failing():
        seen.append(gc.isenabled())
        raise KeyError("body")

    seen = []
    (gc.enable if enabled else gc.disable)()
    try:
        probe.gc_paused(lambda: seen.append(gc.isenabled()) or probe.gc_paused(lambda: seen.append(gc.isenabled())))
        seen.append(gc.isenabled())
        with pytest.raises(KeyError):
            probe.gc_paused(failing)
        seen.append(gc.isenabled())
    finally:
        gc.enable()
    assert seen == [False, False, enabled, False, enabled]


def test_defining_class_is_the_class_created_under_the_name_whatever_is_bound_later():
    into = types.ModuleType("holder")

    class Shape:
        pass

    probe.bind_class(into, "Shape", Shape)
    assert into.Shape is Shape
    into.Shape = type("Shape", (), {})  # an app or a test rebinds the module attribute
    assert probe.defining_class("Shape") is Shape
    with pytest.raises(RuntimeError, match="^_toolkit_probe: no class Missing$"):
        probe.defining_class("Missing")


class _Attributes:
    plain = 1

    @property
    def missing(self):
        raise AttributeError("missing")

    @property
    def broken(self):
        raise ValueError("broken")


@pytest.mark.parametrize("name", ["plain", "missing", "absent", "broken"])
def test_attribute_lookup_with_a_default_passes_on_what_the_builtins_pass_on(name):
    obj = _Attributes()
    for kit, builtin in ((lambda: probe.get_or(obj, name, "default"), lambda: getattr(obj, name, "default")),
                         (lambda: probe.has(obj, name), lambda: hasattr(obj, name))):
        try:
            expected = builtin()
        except ValueError as exc:
            with pytest.raises(ValueError, match=str(exc)):
                kit()
        else:
            assert kit() == expected


class _Named(str):
    pass


@pytest.mark.parametrize("value", ["plain", "caf\u00e9", "stray \udc80 byte", _Named("sub \udcff"),
                                   type("Odd", (), {"__str__": lambda self: "s\udc81", "__repr__": lambda self: "r\udc82"})()])
def test_message_texts_name_a_value_as_given(value):
    assert probe.message_texts(value) == (str(value), repr(value), type(value).__name__)


# A value a message names, as an app may hold it: a stray byte read with surrogateescape, text beyond
# ASCII, a NUL.
NAMED = ["a\ud800", "stray \udc80 byte", "caf\u00e9 \u20ac \U0001f600", "n\x00ul"]
# Each road by which a message reaches Python, and what it raises. A C++ exception's what() ends at a
# NUL, so only kt::raise carries one.
ROADS = {"raise": ValueError, "value_error": ValueError, "key_error": KeyError, "invalid_argument": ValueError,
         "runtime_error": RuntimeError}


@pytest.mark.parametrize("through", [probe.message_through, probe.kit_message_through], ids=["pybind11", "kit"])
@pytest.mark.parametrize("road", ROADS)
@pytest.mark.parametrize("text", NAMED)
def test_a_raised_message_names_the_value_as_given(through, road, text):
    if "\x00" in text and road != "raise":
        text = text[:text.index("\x00")]
    with pytest.raises(ROADS[road]) as info:
        through(road, text)
    assert type(info.value) is ROADS[road] and info.value.args == (f"named '{text}'",)


@pytest.mark.parametrize("text", NAMED)
def test_a_warning_and_a_text_result_name_the_value_as_given(text):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        probe.message_through("warn", text)
    assert [str(w.message) for w in caught] == [f"named '{text}'"]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(UserWarning) as info:
            probe.kit_message_through("warn", text)
    assert info.value.args == (f"named '{text}'",)
    assert probe.named_text(text) == f"named '{text}'"


@pytest.mark.parametrize("text", NAMED)
def test_a_log_record_writes_a_lone_surrogate_as_its_escape(text, caplog, tmp_path):
    # A record may go to a file, which takes no lone surrogate.
    handler = logging.FileHandler(tmp_path / "log.txt", encoding="utf-8")
    logger = logging.getLogger("_toolkit_probe")
    logger.addHandler(handler)
    try:
        with caplog.at_level(logging.WARNING, logger="_toolkit_probe"):
            probe.message_through("log", text)
    finally:
        logger.removeHandler(handler)
        handler.close()
    shown = "named '" + text.encode("utf-8", "backslashreplace").decode("utf-8") + "'"
    assert [r.getMessage() for r in caplog.records] == [shown]
    assert (tmp_path / "log.txt").read_text(encoding="utf-8") == shown + "\n"


def test_buffer_view_reads_the_exporters_bytes_and_lets_it_go():
    data = bytearray(b"abc")
    assert probe.buffer_bytes(data) == b"abc"
    data.extend(b"d")  # a view still held would make the bytearray refuse to resize
    assert probe.buffer_bytes(memoryview(b"xyz")[1:]) == b"yz"
    with pytest.raises(TypeError):
        probe.buffer_bytes("text")

"""_OrderedClass and _removed_argument_deprecation."""
import inspect
import warnings

import pytest

from kalvos.core import _OrderedClass, _removed_argument_deprecation

from test_file import run_python


class Form(metaclass=_OrderedClass):
    zeta = 1
    alpha = 2

    def method(self):
        pass

    @property
    def prop(self):
        return 1

    @staticmethod
    def static():
        pass

    @classmethod
    def klass(cls):
        pass

    _private = 3
    middle = 4
    lam = lambda self: None  # noqa: E731


def test_a_name_with_a_lone_surrogate_is_a_field_like_any_other():
    # what a name read from a file with errors="surrogateescape" holds for a stray byte
    Form = _OrderedClass("Form", (), {"a\udc80": 1, "__b\udc80__": 2, "c": 3})
    assert tuple(Form.__fields__) == ("a\udc80", "c")


def test_fields_in_declaration_order_without_behaviour_or_dunders():
    assert tuple(Form.__fields__) == ("zeta", "alpha", "_private", "middle")
    assert isinstance(Form, type) and issubclass(_OrderedClass, type)


def test_subclass_keeps_parent_fields_first_and_overrides_in_place():
    class Child(Form):
        extra = 1
        alpha = 20

    assert tuple(Child.__fields__) == ("zeta", "alpha", "_private", "middle", "extra")
    assert Child.alpha == 20 and type(Child) is _OrderedClass


def test_method_replacing_a_field_leaves_the_form():
    class Child(Form):
        def alpha(self):
            pass

    assert "alpha" not in Child.__fields__


def test_multiple_bases_listed_in_mro_order_once():
    class A(metaclass=_OrderedClass):
        a = 1
        shared = 1

    class B(metaclass=_OrderedClass):
        b = 1
        shared = 2

    class C(A, B):
        c = 1

    assert tuple(C.__fields__) == ("a", "shared", "b", "c")


def test_plain_base_and_class_keywords_pass_through():
    seen = {}

    class Base:
        def __init_subclass__(cls, flag=None, **kwargs):
            super().__init_subclass__(**kwargs)
            seen[cls.__name__] = flag

    class Form2(Base, metaclass=_OrderedClass, flag="on"):
        x = 1

    assert seen == {"Form2": "on"} and tuple(Form2.__fields__) == ("x",)


def test_combines_with_abc_metaclass():
    import abc

    class Meta(_OrderedClass, abc.ABCMeta):
        pass

    class Abstract(metaclass=Meta):
        f = 1

        @abc.abstractmethod
        def run(self):
            pass

    with pytest.raises(TypeError):
        Abstract()
    assert tuple(Abstract.__fields__) == ("f",)


@pytest.mark.parametrize("make_item", [
    "lambda k, v: tuple([k, v])",
    "lambda k, v: [k, v]",
    "Fresh",  # hands out a new name and value on every index: nothing else holds them
])
def test_namespace_whose_items_are_made_afresh(make_item):
    # In a child process: reading a freed name may crash.
    out = run_python("""
        import sys
        from kalvos.core import _OrderedClass

        class Fresh:
            def __init__(self, k, v):
                self.k, self.v = k, v
            def __getitem__(self, i):
                return "".join(list(self.k)) if i == 0 else float(self.v)

        make_item = eval(sys.argv[1])

        class Namespace(dict):
            def items(self):
                return (make_item(k, v) for k, v in dict.items(self))

        cls = _OrderedClass("Made", (), Namespace(alpha_field=1, beta_field=2, gamma_field=3))
        print(*cls.__fields__)
    """, make_item)
    assert out == ["alpha_field", "beta_field", "gamma_field"]


def make_button_class():
    @_removed_argument_deprecation("always_available", argument_index=5, upgrade_id=88)
    def __init__(self, ui_name, method, *, longpoll=False, always_available=False):
        """Original documentation."""
        self.ui_name, self.method, self.longpoll = ui_name, method, longpoll

    return type("Button", (), {"__init__": __init__})


def test_decorated_constructor_runs_the_original():
    Button = make_button_class()
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        b = Button("Run", "go", longpoll=True)
    assert (b.ui_name, b.method, b.longpoll) == ("Run", "go", True)


def test_removed_argument_by_keyword_warns_once_and_is_ignored():
    Button = make_button_class()
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        b = Button("Run", "go", always_available=True)
    assert b.method == "go"
    assert [w.category for w in caught] == [DeprecationWarning]
    text = str(caught[0].message)
    assert "always_available" in text and "88" in text
    assert caught[0].filename == __file__


def test_positional_misuse_fails_in_the_wrapped_function():
    Button = make_button_class()
    with pytest.raises(TypeError, match="positional"):
        Button("Run", "go", True)


def test_wrapper_looks_like_the_constructor_and_takes_a_new_doc():
    Button = make_button_class()
    init = Button.__init__
    assert init.__name__ == "__init__" and init.__doc__ == "Original documentation."
    assert "ui_name, method, *, longpoll=False, always_available=False" in str(inspect.signature(init))
    assert init.__wrapped__.__doc__ == "Original documentation."
    init.__doc__ = "Copied from the base."
    assert Button.__init__.__doc__ == "Copied from the base."


def test_wrapper_supports_super_from_a_subclass():
    Button = make_button_class()

    class Special(Button):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, **kwargs)
            self.special = True

    s = Special("Run", "go")
    assert s.special and s.method == "go"


@pytest.mark.parametrize("args, kwargs, named", [
    ((5,), {"argument_index": 5, "upgrade_id": 88}, "5"),
    (("x",), {"argument_index": "5", "upgrade_id": 88}, "'5'"),
    (("x",), {"argument_index": 5, "upgrade_id": True}, "True"),
    (("x", 5), {"upgrade_id": 88}, "takes 1 positional argument"),
])
def test_factory_refuses_bad_declarations(args, kwargs, named):
    with pytest.raises(TypeError) as info:
        _removed_argument_deprecation(*args, **kwargs)
    assert named in str(info.value)

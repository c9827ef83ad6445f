"""A model with one object of every kind that create methods refer to, and a recorder of what the
model hands to an object class."""

import pytest

from kalvos.external.forsa import forsa
from kalvos.external.forsa.object import (
    GeneralCrossSectionElement, LoadCase, LoadGroup, Material, NonLinearFunction, Plane,
)


class Parts:
    """A model and one object of each kind that later create calls refer to."""

    def __init__(self):
        m = self.model = forsa.Model()
        self.material = Material(1, "steel")
        self.cs = m.create_rectangular_cross_section("R", self.material, 0.2, 0.4)
        self.n1, self.n2, self.n3 = (m.create_node(f"N{i}", i, 0, 0) for i in range(1, 4))
        self.beam = m.create_beam(self.n1, self.n2, self.cs)
        self.plane = m.create_plane([self.n1, self.n2, self.n3], 0.2, material=self.material)
        self.edge = m.create_internal_edge(self.plane, self.n1, self.n2)
        self.layer = m.create_layer("L")
        self.orthotropy = m.create_orthotropy("O", self.material, 0.2)
        self.function = m.create_nonlinear_function("F", NonLinearFunction.Type.TRANSLATION,
                                                    NonLinearFunction.Support.RIGID, NonLinearFunction.Support.FREE,
                                                    [(0, 0), (1, 1)])
        self.subsoil = m.create_subsoil("S", stiffness=1e6)
        self.group = m.create_load_group("LG", LoadGroup.LoadOption.VARIABLE)
        self.case = m.create_variable_load_case("LC", "d", self.group, LoadCase.VariableLoadType.STATIC)
        self.combination = m.create_load_combination("C", forsa.LoadCombination.Type.ENVELOPE_ULTIMATE, {self.case: 1})
        self.nl_combination = m.create_nonlinear_load_combination(forsa.NonLinearLoadCombination.Type.ULTIMATE, {})
        self.polygon = m.create_general_cross_section_element("P", GeneralCrossSectionElement.Type.POLYGON,
                                                              [(0, 0), (1, 0), (1, 1)], material=self.material)
        self.span = m.create_arbitrary_profile_span(1.0, forsa.ArbitraryProfileSpan.TypeOfCss.PRISMATIC, self.cs,
                                                    self.cs, forsa.ArbitraryProfileSpan.Alignment.DEFAULT)


@pytest.fixture
def parts():
    return Parts()


@pytest.fixture
def foreign():
    """Objects of another model: they pass no reference check."""
    return Parts()


class Recorder:
    """Replaces an object class in the model's module by one that records its arguments."""

    def __init__(self, monkeypatch, name):
        real = getattr(forsa, name)
        self.calls = []

        def build(*args, **kwargs):
            self.calls.append((args, kwargs))
            return real(*args, **kwargs)

        monkeypatch.setattr(forsa, name, build)

    @property
    def last(self):
        return self.calls[-1]


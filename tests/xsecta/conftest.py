"""Fixtures of the cross-section check tests."""
import pytest

from kalvos.external.xsecta import objects as o


@pytest.fixture
def section():
    return o.ReinforcedCrossSection(4, "RCS", o._ReferenceElement(3, "CrossSection"))


@pytest.fixture
def check_section():
    return o.StandardCheckSection(7, "Sec", o._ReferenceElement(1, "CheckMember"),
                                  o._ReferenceElement(4, "ReinforcedCrossSection"))

"""Shared pieces of the cross-section check tests: the document writer the model builder uses
(an enumeration member as its value, an object through its own `_serialize()`) and small objects."""
import enum
import json

from kalvos.external.xsecta import objects as o


def _default(value):
    if isinstance(value, enum.Enum):
        return value.value
    return value._serialize()


def write(value) -> str:
    """The document text of `value`: key order, int/float and bool survive the comparison."""
    return json.dumps(value, default=_default)


def same_form(obj, expected) -> None:
    assert write(obj) == json.dumps(expected)


def concrete(id_=1, **kwargs):
    args = dict(id_=id_, name="C30/37", e_modulus=3.3e10, g_modulus=1.4e10, poisson=0.2, unit_mass=2500.0,
                specific_heat=0.6, thermal_expansion=1e-5, thermal_conductivity=45.0, is_default=True,
                order_in_code=5, thermal_state=o.ThermalState(), fck=3.0e7, stone_diameter=0.016,
                cement_class=o.ConcCementClass.R, aggregate_type=o.ConcAggregateType.BASALT,
                diagram_type=o.ConcDiagramType.USER, silica_fume=False, plain_concrete_diagram=True)
    args.update(kwargs)
    return o.MatConcreteEc2(**args)


def steel(id_=2):
    return o.MatReinforcementEc2(id_, "B 500B", 2.0e11, 8.0e10, 0.3, 7850.0, 0.6, 1e-5, 45.0, True, 5,
                                 o.ThermalState(), o.BarSurface.RIBBED, 500, 1.08, 500, 600, o.ReinfClass.B,
                                 o.ReinfType.BARS, o.ReinfFabrication.HOT_ROLLED, o.ReinfDiagramType.USER)

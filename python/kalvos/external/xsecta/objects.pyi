import datetime
from abc import ABC, abstractmethod
from enum import Enum
from typing import Any, Dict, List, Optional, Sequence, Tuple, Union

__all__ = ["BarSurface", "CalculationSetup", "CheckMember", "CheckMember1D", "CheckSection", "CheckSectionExtreme",
           "CodeSettings", "ConcAggregateType", "ConcCementClass", "ConcDependentParams", "ConcDiagramType",
           "ConcreteMaterial", "ConcreteMemberDataEc2", "CrossSection", "CrossSectionComponent",
           "CrossSectionParameter", "CrossSectionType", "EvaluationInteractionDiagram", "ExposureClassEc2Carbonation",
           "ExposureClassEc2ChemicalAttack", "ExposureClassEc2Chlorides", "ExposureClassEc2ChloridesFromSea",
           "ExposureClassEc2FreezeAttack", "ExposureClassesDataEc2", "FatigueLoading", "LoadingSLS", "LoadingULS",
           "MatConcrete", "MatConcreteEc2", "MatReinforcement", "MatReinforcementEc2", "MemberType", "NationalAnnex",
           "NoResistanceConcreteTension1d", "ProjectData", "ReinfClass", "ReinfDiagramType", "ReinfFabrication",
           "ReinfType", "ReinforcedBar", "ReinforcedCrossSection", "ReinforcementMaterial", "ResultOfInternalForces",
           "StandardCheckSection", "StandardCheckSectionExtreme", "Stirrup", "ThermalState", "ThermalStateType",
           "TwoWaySlabType", "TypeSLSCalculation"]

_Point = Tuple[float, float]
_StirrupPoints = Sequence[Union[Tuple[float, float], Tuple[Tuple[float, float], Tuple[float, float]]]]

class _OpenObject(ABC):
    @abstractmethod
    def __init__(self) -> None: ...
    @abstractmethod
    def _serialize(self) -> dict: ...

class _OpenElementId(ABC):
    _id: int
    def __init__(self, id_: int) -> None: ...
    @property
    def id(self) -> int: ...
    def _serialize(self) -> dict: ...

class _ReferenceElement:
    _id: int
    _type_name: str
    def __init__(self, id_: int, type_name: str) -> None: ...
    @property
    def id(self) -> int: ...
    def _serialize(self) -> dict: ...

class NationalAnnex(Enum):
    NO_ANNEX = "NoAnnex"
    DUTCH = "Dutch"
    BELGIUM = "Belgian"

class ProjectData(_OpenObject):
    national_annex: Optional[NationalAnnex]
    fatigue_check: bool
    name: Optional[str]
    number: Optional[str]
    description: Optional[str]
    author: Optional[str]
    date: Optional[datetime.date]
    design_working_life: Optional[int]
    def __init__(self, *, national_annex: Optional[NationalAnnex] = None, fatigue_check: bool = False, name: Optional[str] = None,
                 number: Optional[str] = None, description: Optional[str] = None, author: Optional[str] = None, date: Optional[datetime.date] = None,
                 design_working_life: Optional[int] = None) -> None: ...
    def _serialize(self) -> dict: ...

class EvaluationInteractionDiagram(Enum):
    NU_MU_MU = 0
    NU_M_M = 1
    N_MU_MU = 2

class NoResistanceConcreteTension1d(Enum):
    EXTREME = 0
    SECTION = 1
    ALWAYS = 2

class TypeSLSCalculation(Enum):
    BOTH = 0
    SHORT_TERM = 1
    LONG_TERM = 2

class CodeSettings(_OpenObject):
    evaluation_interaction_diagram: Optional[EvaluationInteractionDiagram]
    theta: Optional[float]
    theta_min: Optional[float]
    theta_max: Optional[float]
    n_cycles_fatigue: Optional[float]
    no_resistance_concrete_tension_1d: Optional[NoResistanceConcreteTension1d]
    type_sls_calculation: Optional[TypeSLSCalculation]
    def __init__(self, *, evaluation_interaction_diagram: Optional[EvaluationInteractionDiagram] = None, theta: Optional[float] = None,
                 theta_min: Optional[float] = None, theta_max: Optional[float] = None, n_cycles_fatigue: Optional[float] = None,
                 no_resistance_concrete_tension_1d: Optional[NoResistanceConcreteTension1d] = None,
                 type_sls_calculation: Optional[TypeSLSCalculation] = None) -> None: ...
    def _serialize(self) -> dict: ...

class ConcreteMaterial(Enum):
    C12_15 = 1
    C16_20 = 2
    C20_25 = 3
    C25_30 = 4
    C30_37 = 5
    C35_45 = 6
    C40_50 = 7
    C45_55 = 8
    C50_60 = 9
    C55_67 = 10
    C60_75 = 11
    C70_85 = 12
    C80_95 = 13
    C90_105 = 14
    C100_115 = 15

class ReinforcementMaterial(Enum):
    B_400A = 1
    B_500A = 2
    B_600A = 3
    B_400B = 4
    B_500B = 5
    B_600B = 6
    B_400C = 7
    B_500C = 8
    B_600C = 9
    B_550A = 10
    B_550B = 11

_MATERIAL_NAMES: Dict[Union[ConcreteMaterial, ReinforcementMaterial], Dict[str, str]]
_MATERIAL_PROPERTIES: Dict[Union[ConcreteMaterial, ReinforcementMaterial], Dict[str, Union[int, float]]]

class ThermalStateType(Enum):
    NONE = 0
    CODE = 1
    USER = 5

class ThermalState(_OpenObject):
    _expansion: ThermalStateType
    _conductivity: ThermalStateType
    _specific_heat: ThermalStateType
    _stress_strain: ThermalStateType
    _strain: ThermalStateType
    def __init__(self, expansion: ThermalStateType = ..., conductivity: ThermalStateType = ...,
                 specific_heat: ThermalStateType = ..., stress_strain: ThermalStateType = ...,
                 strain: ThermalStateType = ...) -> None: ...
    def _serialize(self) -> dict: ...

class ConcDiagramType(Enum):
    BILINEAR = 0
    PARABOLIC = 1
    USER = 2

class ConcAggregateType(Enum):
    QUARTZITE = 0
    LIMESTONE = 1
    SANDSTONE = 2
    BASALT = 3

class ConcCementClass(Enum):
    S = 0
    R = 1
    N = 2

class _Material(_OpenElementId):
    _name: str
    _e_modulus: float
    _g_modulus: float
    _poisson: float
    _unit_mass: float
    _specific_heat: float
    _thermal_expansion: float
    _thermal_conductivity: float
    _is_default: bool
    _order_in_code: int
    _thermal_state: ThermalState
    @abstractmethod
    def __init__(self, id_: int, name: str, e_modulus: float, g_modulus: float, poisson: float, unit_mass: float,
                 specific_heat: float, thermal_expansion: float, thermal_conductivity: float, is_default: bool,
                 order_in_code: int, thermal_state: ThermalState) -> None: ...
    def _serialize(self) -> dict: ...

class MatConcrete(_Material):
    @abstractmethod
    def __init__(self, id_: int, name: str, e_modulus: float, g_modulus: float, poisson: float, unit_mass: float,
                 specific_heat: float, thermal_expansion: float, thermal_conductivity: float, is_default: bool,
                 order_in_code: int, thermal_state: ThermalState) -> None: ...

class ConcDependentParams(_OpenObject):
    def __init__(self, E_cm: float, eps_c1: float, eps_c2: float, eps_c3: float, eps_cu1: float, eps_cu2: float,
                 eps_cu3: float, F_ctm: float, F_ctk_0_05: float, F_ctk_0_95: float, n_factor: float,
                 F_cm: float) -> None: ...
    def _serialize(self) -> dict: ...

class MatConcreteEc2(MatConcrete):
    _fck: float
    _stone_diameter: float
    _cement_class: ConcCementClass
    _aggregate_type: ConcAggregateType
    _diagram_type: ConcDiagramType
    _silica_fume: bool
    _plain_concrete_diagram: bool
    _dep_params: Optional[ConcDependentParams]
    def __init__(self, id_: int, name: str, e_modulus: float, g_modulus: float, poisson: float, unit_mass: float,
                 specific_heat: float, thermal_expansion: float, thermal_conductivity: float, is_default: bool,
                 order_in_code: int, thermal_state: ThermalState, fck: float, stone_diameter: float,
                 cement_class: ConcCementClass, aggregate_type: ConcAggregateType, diagram_type: ConcDiagramType,
                 silica_fume: bool, plain_concrete_diagram: bool, dep_params: Optional[ConcDependentParams] = None) -> None: ...
    def _serialize(self) -> dict: ...

class ReinfClass(Enum):
    A = 0
    B = 1
    C = 2

class ReinfType(Enum):
    BARS = 0
    DECOILED_RODS = 1
    WIRE_FABRICS = 2
    LATTICE_GIRDERS = 3

class BarSurface(Enum):
    SMOOTH = 0
    RIBBED = 1

class ReinfDiagramType(Enum):
    BILINEAR_INCLINED = 0
    BILINEAR_NOT_INCLINED = 1
    USER = 2

class ReinfFabrication(Enum):
    HOT_ROLLED = 0
    COLD_WORKED = 1

class MatReinforcement(_Material):
    _bar_surface: BarSurface
    @abstractmethod
    def __init__(self, id_: int, name: str, e_modulus: float, g_modulus: float, poisson: float, unit_mass: float,
                 specific_heat: float, thermal_expansion: float, thermal_conductivity: float, is_default: bool,
                 order_in_code: int, thermal_state: ThermalState, bar_surface: BarSurface) -> None: ...
    def _serialize(self) -> dict: ...

class MatReinforcementEc2(MatReinforcement):
    _fyk: float
    _ftk_by_fyk: float
    _epsuk: float
    _ftk: float
    _class: ReinfClass
    _type: ReinfType
    _fabrication: ReinfFabrication
    _diagram_type: ReinfDiagramType
    def __init__(self, id_: int, name: str, e_modulus: float, g_modulus: float, poisson: float, unit_mass: float,
                 specific_heat: float, thermal_expansion: float, thermal_conductivity: float, is_default: bool,
                 order_in_code: int, thermal_state: ThermalState, bar_surface: BarSurface, fyk: float,
                 ftk_by_fyk: float, epsuk: float, ftk: float, class_: ReinfClass, type_: ReinfType,
                 fabrication: ReinfFabrication, diagram_type: ReinfDiagramType) -> None: ...
    def _serialize(self) -> dict: ...

class CrossSectionType(Enum):
    ONE_COMPONENT_CSS = 0
    ROLLED_I = 1
    ROLLED_ANGLE = 2
    ROLLED_T = 3
    ROLLED_U = 4
    ROLLED_CHS = 5
    ROLLED_RHS = 6
    ROLLED_DOUBLE_UO = 7
    ROLLED_DOUBLE_UC = 8
    ROLLED_DOUBLE_LT = 10
    ROLLED_DOUBLE_LU = 11
    ROLLED_TI = 12
    ROLLED_I_PAR = 13
    ROLLED_U_PAR = 14
    ROLLED_L_PAR = 15
    BOX_FL = 16
    BOX_WEB = 17
    BOX_2I = 18
    BOX_2U = 19
    BOX_2U_2PI = 20
    BOX_2L = 21
    BOX_4L = 22
    IW = 23
    IWN = 24
    TW = 25
    O = 26
    RECT = 27
    IGN = 28
    IGH = 29
    TG = 30
    LG = 31
    LG_MIRRORED = 32
    UG = 33
    CHS_G = 34
    ZG = 35
    RHS_G = 36
    OVAL = 37
    GENERAL = 38
    ROLLED_2I = 39
    TRAPEZOID = 40
    TTFH = 41
    TWH = 42
    TGREV = 43
    TTFHREV = 44
    TWHREV = 45
    TCHAMFER_1 = 46
    TCHAMFER_2 = 47
    TT = 48
    TT1 = 49
    SG = 50
    GENERAL_STEEL = 51
    GENERAL_CONCRETE = 52
    COMPOSITE_BEAM_BOX = 53
    COMPOSITE_BEAM_BOX_1 = 54
    COMPOSITE_BEAM_IGEN_T = 55
    COMPOSITE_BEAM_L_LEFT = 56
    COMPOSITE_BEAM_PLATE = 57
    COMPOSITE_BEAM_R_RES_T = 58
    COMPOSITE_BEAM_R_RES_T_1 = 59
    COMPOSITE_BEAM_R_T = 60
    COMPOSITE_BEAM_SHAPE_CHAMF = 61
    COMPOSITE_BEAM_SHAPE_CHAMF_ASYM = 62
    COMPOSITE_BEAM_SHAPE_IGEN = 63
    COMPOSITE_BEAM_SHAPE_I_T = 64
    COMPOSITE_BEAM_SHAPE_I_T_ASYM = 65
    COMPOSITE_BEAM_T_LEFT = 66
    COMPOSITE_BEAM_TRAPEZOID = 67
    COMPOSITE_BEAM_TRES_T = 68
    COMPOSITE_BEAM_TREV = 69
    COMPOSITE_BEAM_TREV_RES_I = 70
    COMPOSITE_BEAM_TREV_RES_I_1 = 71
    COMPOSITE_BEAM_TREV_RES_R = 72
    COMPOSITE_BEAM_TREV_RES_R_1 = 73
    COMPOSITE_BEAM_TREV_T = 74
    COMPOSITE_BEAM_SHAPE_T_T = 75
    BEAM_SHAPE_I_HAUNCH_CHAMFER = 76
    BEAM_SHAPE_I_HAUNCH_CHAMFER_ASYM = 77
    BEAM_SHAPE_REV_U = 78
    BEAM_SHAPE_BOX = 79
    BEAM_SHAPE_BOX_1 = 80
    BEAM_SHAPE_TREV_CHAMFER_HAUNCH_S = 81
    BEAM_SHAPE_TREV_CHAMFER_HAUNCH_D = 82
    BEAM_SHAPE_IREV_DEGEN = 83
    BEAM_SHAPE_IREV_DEGEN_ADD = 84
    BEAM_SHAPE_TREV_DEGEN = 85
    BEAM_SHAPE_TREV_DEGEN_ADD = 86
    BEAM_SHAPE_Z_DEGEN = 87
    BEAM_SHAPE_I_Z_DEGEN = 88
    BEAM_SHAPE_L_DEGEN = 89
    CHS_PAR = 101
    UNIQUE_NAME = 1001

class CrossSection(_OpenElementId):
    _name: str
    @abstractmethod
    def __init__(self, id_: int, name: str) -> None: ...
    def _serialize(self) -> dict: ...

class CrossSectionParameter(CrossSection):
    _cross_section_type: CrossSectionType
    _material: _ReferenceElement
    _parameters: Dict[str, Any]
    def __init__(self, id_: int, name: str, cross_section_type: CrossSectionType, material: _ReferenceElement,
                 **parameters: Any) -> None: ...
    def _serialize(self) -> dict: ...

class _CssComponent(_OpenElementId):
    _material: _ReferenceElement
    _outline: Sequence[_Point]
    _openings: Optional[Sequence[Sequence[_Point]]]
    def __init__(self, id_: int, material: _ReferenceElement, outline: Sequence[Tuple[float, float]],
                 openings: Optional[Sequence[Sequence[Tuple[float, float]]]]) -> None: ...
    def _serialize(self) -> dict: ...

class CrossSectionComponent(CrossSection):
    _components: List[_CssComponent]
    def __init__(self, id_: int, name: str) -> None: ...
    def create_component(self, outline: Sequence[Tuple[float, float]], material: MatConcrete, *,
                         openings: Optional[Sequence[Sequence[Tuple[float, float]]]] = None) -> None: ...
    def _serialize(self) -> dict: ...

class ReinforcedBar(_OpenObject):
    _coordinates: _Point
    _diameter: float
    _material: _ReferenceElement
    def __init__(self, coordinates: Tuple[float, float], diameter: float, material: _ReferenceElement) -> None: ...
    @property
    def coordinates(self) -> Tuple[float, float]: ...
    @property
    def diameter(self) -> float: ...
    @property
    def material_id(self) -> int: ...
    def _serialize(self) -> dict: ...

class Stirrup(_OpenObject):
    _points: list
    diameter: float
    _material: _ReferenceElement
    distance: float
    _shear_check: Optional[bool]
    _torsion_check: Optional[bool]
    _mandrel_diameter_factor: Optional[float]
    _anchorage_length: Optional[float]
    def __init__(self, points: _StirrupPoints, diameter: float, material: _ReferenceElement, distance: float,
                 shear_check: Optional[bool] = None, torsion_check: Optional[bool] = None, mandrel_diameter_factor: Optional[float] = None,
                 anchorage_length: Optional[float] = None) -> None: ...
    @property
    def points(self) -> _StirrupPoints: ...
    @property
    def material_id(self) -> int: ...
    @property
    def shear_check(self) -> bool: ...
    @property
    def torsion_check(self) -> bool: ...
    @property
    def mandrel_diameter_factor(self) -> float: ...
    @property
    def anchorage_length(self) -> float: ...
    def _serialize(self) -> dict: ...

class ReinforcedCrossSection(_OpenElementId):
    _name: str
    _cross_section: _ReferenceElement
    _bars: List[ReinforcedBar]
    _stirrups: List[Stirrup]
    def __init__(self, id_: int, name: str, cross_section: _ReferenceElement, bars: Optional[List[ReinforcedBar]] = None,
                 stirrups: Optional[List[Stirrup]] = None) -> None: ...
    @property
    def bars(self) -> List[ReinforcedBar]: ...
    @property
    def stirrups(self) -> List[Stirrup]: ...
    def create_bar(self, coordinates: Tuple[float, float], diameter: float, material: MatReinforcement) -> None: ...
    def create_bar_layer(self, *, origin: Tuple[float, float], diameter: float, material: MatReinforcement,
                         number_of_bars: int, delta_y: Optional[float] = None, delta_z: Optional[float] = None) -> None: ...
    def create_stirrup(self, points: _StirrupPoints, diameter: float, material: MatReinforcement, distance: float,
                       shear_check: Optional[bool] = None, torsion_check: Optional[bool] = None, mandrel_diameter_factor: Optional[float] = None,
                       anchorage_length: Optional[float] = None) -> None: ...
    def _serialize(self) -> dict: ...

class CheckMember(_OpenElementId):
    @abstractmethod
    def __init__(self, id_: int) -> None: ...

class CheckMember1D(CheckMember):
    name: str
    def __init__(self, id_: int, name: str) -> None: ...
    def _serialize(self) -> dict: ...

class ResultOfInternalForces(_OpenObject):
    def __init__(self, N: float = 0.0, Qy: float = 0.0, Qz: float = 0.0, Mx: float = 0.0, My: float = 0.0,
                 Mz: float = 0.0) -> None: ...
    def _serialize(self) -> dict: ...

class LoadingULS(_OpenObject):
    def __init__(self, internal_forces: ResultOfInternalForces,
                 internal_forces_second_order: Optional[ResultOfInternalForces] = None,
                 internal_forces_begin: Optional[ResultOfInternalForces] = None,
                 internal_forces_end: Optional[ResultOfInternalForces] = None,
                 internal_forces_imperfection: Optional[ResultOfInternalForces] = None) -> None: ...
    def _serialize(self) -> dict: ...

class LoadingSLS(_OpenObject):
    def __init__(self, internal_forces: ResultOfInternalForces,
                 internal_forces_imperfection: Optional[ResultOfInternalForces] = None) -> None: ...
    def _serialize(self) -> dict: ...

class FatigueLoading(_OpenObject):
    def __init__(self, max_loading: LoadingULS, min_loading: LoadingULS) -> None: ...
    def _serialize(self) -> dict: ...

class CheckSectionExtreme(_OpenObject):
    description: str
    @abstractmethod
    def __init__(self, accidental: Optional[LoadingULS] = None, fatigue: Optional[FatigueLoading] = None, frequent: Optional[LoadingSLS] = None,
                 fundamental: Optional[LoadingULS] = None, characteristic: Optional[LoadingSLS] = None,
                 quasi_permanent: Optional[LoadingSLS] = None, *, description: str) -> None: ...
    def _serialize(self) -> dict: ...

class StandardCheckSectionExtreme(CheckSectionExtreme):
    def __init__(self, *, description: str, accidental: Optional[LoadingULS] = None, frequent: Optional[LoadingSLS] = None,
                 fundamental: Optional[LoadingULS] = None, characteristic: Optional[LoadingSLS] = None, quasi_permanent: Optional[LoadingSLS] = None,
                 fatigue: Optional[FatigueLoading] = None) -> None: ...

class CheckSection(_OpenElementId):
    _description: str
    _extremes: List[CheckSectionExtreme]
    _check_member: _ReferenceElement
    _reinf_section: _ReferenceElement
    @abstractmethod
    def __init__(self, id_: int, description: str, check_member: _ReferenceElement, reinf_section: _ReferenceElement,
                 extremes: Optional[List[CheckSectionExtreme]] = None) -> None: ...
    @property
    def extremes(self) -> List[CheckSectionExtreme]: ...
    def create_extreme(self, *, description: Optional[str] = None, accidental: Optional[LoadingULS] = None, fatigue: Optional[FatigueLoading] = None,
                       frequent: Optional[LoadingSLS] = None, fundamental: Optional[LoadingULS] = None, characteristic: Optional[LoadingSLS] = None,
                       quasi_permanent: Optional[LoadingSLS] = None) -> None: ...
    def _serialize(self) -> dict: ...

class StandardCheckSection(CheckSection):
    def __init__(self, id_: int, description: str, check_member: _ReferenceElement, reinf_section: _ReferenceElement,
                 extremes: Optional[List[CheckSectionExtreme]] = None) -> None: ...

class MemberType(Enum):
    UNDEFINED = 0
    BEAM = 1
    COLUMN = 2
    BEAM_SLAB = 4
    HOLLOW_CORE_SLAB = 8
    TWO_WAY_SLAB = 16
    PLATE = 32
    WALL = 64

class TwoWaySlabType(Enum):
    SLAB = 0
    WALL = 1
    DEEP_BEAM = 2
    SHELL_AS_PLATE = 3
    SHELL_AS_WALL = 4

class CalculationSetup(_OpenObject):
    def __init__(self, *, uls_response: Optional[bool] = None, uls_diagram: Optional[bool] = None, uls_shear: Optional[bool] = None,
                 uls_torsion: Optional[bool] = None, uls_interaction: Optional[bool] = None, sls_crack: Optional[bool] = None,
                 sls_stress_limitation: Optional[bool] = None, sls_stiffnesses: Optional[bool] = None, detailing: Optional[bool] = None,
                 m_n_kappa_diagram: Optional[bool] = None, fatigue: Optional[bool] = None,
                 cross_section_characteristics: Optional[bool] = None) -> None: ...
    def _serialize(self) -> dict: ...

class ExposureClassEc2Carbonation(Enum):
    XC1 = 1
    XC2 = 2
    XC3 = 3
    XC4 = 4

class ExposureClassEc2Chlorides(Enum):
    XD1 = 1
    XD2 = 2
    XD3 = 3

class ExposureClassEc2ChloridesFromSea(Enum):
    XS1 = 1
    XS2 = 2
    XS3 = 3

class ExposureClassEc2FreezeAttack(Enum):
    XF1 = 1
    XF2 = 2
    XF3 = 3
    XF4 = 4

class ExposureClassEc2ChemicalAttack(Enum):
    XA1 = 1
    XA2 = 2
    XA3 = 3

class ExposureClassesDataEc2(_OpenObject):
    def __init__(self, *, carbonation: Optional[ExposureClassEc2Carbonation] = None, chlorides: Optional[ExposureClassEc2Chlorides] = None,
                 chlorides_from_sea: Optional[ExposureClassEc2ChloridesFromSea] = None,
                 freeze_attack: Optional[ExposureClassEc2FreezeAttack] = None,
                 chemical_attack: Optional[ExposureClassEc2ChemicalAttack] = None) -> None: ...
    def _serialize(self) -> dict: ...

class ConcreteMemberData(_OpenObject):
    _element: _ReferenceElement
    _member_type: MemberType
    _two_way_slab_type: TwoWaySlabType
    _calculation_setup: CalculationSetup
    @abstractmethod
    def __init__(self, element: _ReferenceElement, member_type: MemberType, two_way_slab_type: TwoWaySlabType,
                 calculation_setup: Optional[CalculationSetup] = None) -> None: ...
    def _serialize(self) -> dict: ...

class ConcreteMemberDataEc2(ConcreteMemberData):
    _coeff_kx_for_wmax: Optional[float]
    _exposure_class_data: ExposureClassesDataEc2
    _creep_coefficient: Optional[float]
    _relative_humidity: Optional[float]
    def __init__(self, element: _ReferenceElement, member_type: MemberType, two_way_slab_type: TwoWaySlabType,
                 calculation_setup: Optional[CalculationSetup] = None, coeff_kx_for_wmax: Optional[float] = None,
                 exposure_class_data: Optional[ExposureClassesDataEc2] = None, creep_coefficient: Optional[float] = None,
                 relative_humidity: Optional[float] = None) -> None: ...
    def _serialize(self) -> dict: ...

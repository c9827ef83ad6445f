import abc
from datetime import datetime
from enum import Enum
import re
from io import BytesIO, StringIO
from typing import Any, Dict, List, Optional, TextIO, Tuple, Type, Union


from kalvos.core import Color, File
from kalvos.external.remote_runner import RemoteRunner

from kalvos.geo import GEFData

__all__ = [
    "BearingPilesCalculationOptions", "BearingPilesModel", "CPTRule", "CalculationType",
    "ConstructionSequence", "PilecapAnalysis", "DrivenBasePile", "HShapedPile", "HollowOpenPile",
    "HollowPile", "LostTipPile", "MaxConeResistType", "Metadata", "OutputFileParser",
    "PileLoadUraduzozevCurve", "PileMaterial", "PileSlipLayer", "PileType", "PileTypeClayLoamPeat",
    "ProfileLayer", "RectEnlPile", "RectPile", "RoundEnlPile", "RoundPile", "SectionPile", "SoilType",
    "TaperPile", "TensionPilesCalculationOptions", "TensionPilesModel", "UserPile"
]

class PilecapAnalysis(RemoteRunner):
    _multipart_job_content: bool
    input_file: Union[BytesIO, File]
    def __init__(self, input_file: Union[BytesIO, File]) -> None: ...
    def _handle_execution_error(self, message: str) -> None: ...
    def _write_job_content(self, w: TextIO) -> None: ...
    def get_output_file(self, extension: str = ".fod", *, as_file: bool = False) -> Optional[Union[BytesIO, File]]: ...

class SoilType(Enum):
    GRAVEL = 0
    SAND = 1
    LOAM = 2
    CLAY = 3
    PEAT = 4

class MaxConeResistType(Enum):
    STANDARD = 0
    MANUAL = 1

class CPTRule(Enum):
    NEN = 0
    NEN_STRESS = 0
    CUR = 1
    TYPE_3 = 2
    QC_ONLY = 3

class ConstructionSequence(Enum):
    CPT_EXCAVATION_INSTALL = 1
    INSTALL_CPT_EXCAVATION = 2
    EXCAVATION_CPT_INSTALL = 3
    EXCAVATION_INSTALL_CPT = 4
    INSTALL_EXCAVATION_CPT = 5
    CPT_INSTALL_EXCAVATION = 6
    EXCAVATION_CPT_BOTH_BEFORE_AND_AFTER_INSTALL = 7

class _MainCalculationType(Enum):
    PRELIMINARY_DESIGN = 0
    VERIFICATION = 1

class CalculationType(Enum):
    DESIGN_CALCULATION = 0
    COMPLETE_CALCULATION = 1
    INDICATION_BEARING_CAPACITY = 2
    BEARING_CAPACITY_AT_FIXED_PILE_TIP_LEVEL = 3
    PILE_TIP_LEVEL_AND_NET_BEARING_CAPACITY = 4

class _ReductionConeResistance(Enum):
    SAFE = 0
    BEGEMANN = 1
    MANUAL = 2

class PileType(Enum):
    PREFAB_CONCRETE = 0
    CLOSED_STEEL = 1
    DRIVEN_TUBE_BACK_DRIVING = 2
    DRIVEN_TUBE_BACK_VIBRATION = 3
    TAPERED_TIMBER = 4
    STRAIGHT_TIMBER = 5
    SCREW_LOST_TIP = 6
    SCREW_WITH_GROUT = 7
    PREFAB_WITH_GROUT = 8
    PREFAB_WITHOUT_GROUT = 9
    STEEL = 10
    CONTINUOUS_FLIGHT_AUGER = 11
    BORED_DRILLING = 12
    BORED_SHELLING = 13
    OPEN_STEEL = 14
    MV = 15
    MICRO_DOUBLE_EXTORTED = 16
    MICRO_DOUBLE_NOT_EXTORTED = 17
    MICRO_SINGLE_EXTORTED = 18
    MICRO_SINGLE_NOT_EXTORTED = 19
    MICRO_ANCHOR_BORED = 20
    MICRO_ANCHOR_SCREWED = 21
    MICRO_VIBRATED = 22
    GROUTED_STEEL_PROFILE = 23
    GROUTED_STEEL_PIPE = 24
    USER_DEFINED_VIBRATING = 25
    USER_DEFINED_LOW_VIBRATING = 26
    USER_DEFINED = 27

class PileTypeClayLoamPeat(Enum):
    ACCORDING_TO_STANDARD = 0
    USER_DEFINED = 1

class PileLoadUraduzozevCurve(Enum):
    ONE = 0
    TWO = 1
    THREE = 2

class PileMaterial(Enum):
    CONCRETE = 0
    STEEL = 1
    TIMBER = 2
    WOOD = 2
    USER_DEFINED = 3

class PileSlipLayer(Enum):
    NONE = 0
    SYNTHETIC = 1
    BENTONITE = 2
    BITUMEN = 3
    USER_DEFINED = 4

_TYPE_NAMING: Dict[PileType, str]
_MATERIAL_NAMING: Dict[PileMaterial, str]
_SLIP_LAYER_NAMING: Dict[PileSlipLayer, str]

class Metadata:
    def __init__(self, file_name: str = "-", company: str = "-", title_1: str = "-", title_2: str = "-",
                 geotechnical_consultant: str = "", design_engineer: str = "", principal: str = "",
                 project_id: str = "", location: str = "", current_date: bool = False,
                 current_time: bool = False) -> None: ...
    def _serialize(self) -> Dict[str, Any]: ...

class _CalculationOptions:
    def __init__(self, calculation_type: CalculationType, rigid: bool, *, unit_weight_water: Optional[float] = None,
                 surcharge: Optional[float] = None, max_allowed_settlement_str_geo: Optional[int] = None,
                 max_allowed_relative_rotation_str_geo: Optional[int] = None,
                 max_allowed_settlement_sls: Optional[int] = None,
                 max_allowed_relative_rotation_sls: Optional[int] = None, xi3: Optional[float] = None,
                 xi4: Optional[float] = None, gamma_b: Optional[float] = None, gamma_s: Optional[float] = None,
                 gamma_fnk: Optional[float] = None, gamma_m_var_qc: Optional[float] = None,
                 gamma_st: Optional[float] = None, gamma_gamma: Optional[float] = None, area: Optional[float] = None,
                 e_ea_gem: Optional[float] = None, write_intermediate_results: bool = False,
                 use_pile_group: bool = True, overrule_excavation: bool = False,
                 suppress_qciii_reduction: bool = False, use_almere_rules: bool = False,
                 use_extra_almere_rules: bool = False, use_compaction: bool = False,
                 overrule_excess_pore_pressure: bool = True,
                 trajectory_begin_end_interval: Optional[Tuple[float, float, float]] = None,
                 net_bearing_capacity: Optional[int] = None, cpt_test_level: Optional[float] = None) -> None: ...
    @property
    def _main_calculation_type(self) -> _MainCalculationType: ...
    @property
    def calculation_type(self) -> CalculationType: ...
    def _serialize(self) -> Dict[str, Any]: ...

class BearingPilesCalculationOptions(_CalculationOptions):
    def __init__(self, calculation_type: CalculationType, rigid: bool, max_allowed_settlement_str_geo: int = 150,
                 max_allowed_settlement_sls: int = 150, max_allowed_relative_rotation_str_geo: int = 100,
                 max_allowed_relative_rotation_sls: int = 300, *, xi3: Optional[float] = None,
                 xi4: Optional[float] = None, gamma_b: Optional[float] = None, gamma_s: Optional[float] = None,
                 gamma_fnk: Optional[float] = None, area: Optional[float] = None, e_ea_gem: Optional[float] = None,
                 write_intermediate_results: bool = False, use_pile_group: bool = True,
                 overrule_excavation: bool = False, suppress_qciii_reduction: bool = False,
                 use_almere_rules: bool = False, use_extra_almere_rules: bool = False,
                 trajectory_begin_end_interval: Optional[Tuple[float, float, float]] = None,
                 net_bearing_capacity: Optional[int] = None, cpt_test_level: Optional[float] = None) -> None: ...

class TensionPilesCalculationOptions(_CalculationOptions):
    _VALID_CALCULATION_TYPES: Tuple[CalculationType, CalculationType, CalculationType]
    def __init__(self, calculation_type: CalculationType, rigid: bool, unit_weight_water: float = 9.81,
                 surcharge: float = 0.0, *, xi3: Optional[float] = None, xi4: Optional[float] = None,
                 gamma_m_var_qc: Optional[float] = None, gamma_st: Optional[float] = None,
                 gamma_gamma: Optional[float] = None, use_compaction: bool = False, overrule_excavation: bool = False,
                 overrule_excess_pore_pressure: bool = True,
                 trajectory_begin_end_interval: Optional[Tuple[float, float, float]] = None,
                 net_bearing_capacity: Optional[int] = None) -> None: ...

class _Material:
    def __init__(self, soil_type: SoilType, gam_dry: float, gam_wet: float, color: Optional[Color] = None, *,
                 e0: float = 0.001001, diameter_d50: float = 0.2, min_void_ratio: float = 0.4,
                 max_void_ratio: float = 0.8, cohesion: float = 0.0, phi: float = 20.0, cu: float = 0.0,
                 max_cone_resist_type: MaxConeResistType = ..., max_cone_resist: float = 0.0,
                 use_tension: bool = True, ca: float = 1.0, cc: float = 1.0) -> None: ...
    @property
    def color(self) -> Color: ...
    def serialize(self) -> Dict[str, Any]: ...

class _CPT:
    def __init__(self, measurements: List[List[float]], ground_level: float, rule: CPTRule = ...,
                 min_layer_thickness: float = 0.1, *, imported: bool, project_name: str = "Unknown",
                 project_id: str = "", client_name: str = "Unknown", file_date: Optional[datetime] = None,
                 gef_version: str = "Unknown", x: float = 987000000.0, y: float = 987000000.0,
                 excavation_depth: float = 0.0) -> None: ...
    def serialize(self) -> Dict[str, Any]: ...

class ProfileLayer:
    def __init__(self, top_level: float, material: str, ad_pore_pressure_at_top: float = 0.0,
                 ad_pore_pressure_at_bottom: float = 0.0, ocr: float = 1.0) -> None: ...
    @property
    def material(self) -> str: ...
    def _serialize(self) -> Dict[str, Any]: ...

class _Profile:
    def __init__(self, cpt: _CPT, layers: List[ProfileLayer], x: float, y: float, phreatic_level: float, *,
                 pile_tip_level: Optional[float] = None, overconsolidation_ratio: Optional[float] = None,
                 top_positive_skin_friction: Optional[float] = None,
                 bottom_negative_skin_friction: Optional[float] = None,
                 expected_ground_level_settlement: Optional[float] = None,
                 top_tension_zone: Optional[float] = None) -> None: ...
    @property
    def layers(self) -> List[ProfileLayer]: ...
    def serialize(self, name: str) -> Dict[str, Any]: ...

class _PileShape(metaclass=abc.ABCMeta):
    class _Shape(Enum):
        ROUND = (0, "Round pile")
        RECT = (1, "Rectangular pile")
        ROUND_ENL = (2, "Round pile with enlarged base")
        RECT_ENL = (3, "Rectangular pile with enlarged base")
        TAPER = (4, "Round tapered pile")
        HOLLOW = (5, "Round hollow pile with closed base")
        LOST_TIP = (6, "Round pile with lost tip")
        DRIVEN = (7, "Round pile with in situ formed base")
        SECTION = (8, "Section")
        HOL_OPEN = (9, "Round open-ended hollow pile")
        H = (10, "H-shaped profile")
        USER_DEFINED = (11, "User defined")
    @property
    @abc.abstractmethod
    def _shape(self) -> "_PileShape._Shape": ...
    @property
    @abc.abstractmethod
    def _data(self) -> List[Tuple[float, str]]: ...
    def _serialize(self) -> Dict[str, Any]: ...

class RectPile(_PileShape):
    width: float
    length: float
    def __init__(self, width: float, length: float) -> None: ...
    @property
    def _shape(self) -> _PileShape._Shape: ...
    @property
    def _data(self) -> List[Tuple[float, str]]: ...

class RectEnlPile(_PileShape):
    base_width: float
    base_length: float
    base_height: float
    shaft_width: float
    shaft_length: float
    def __init__(self, base_width: float, base_length: float, base_height: float, shaft_width: float,
                 shaft_length: float) -> None: ...
    @property
    def _shape(self) -> _PileShape._Shape: ...
    @property
    def _data(self) -> List[Tuple[float, str]]: ...

class SectionPile(RectPile):
    @property
    def _shape(self) -> _PileShape._Shape: ...

class UserPile(_PileShape):
    circumference: float
    cross_section: float
    def __init__(self, circumference: float, cross_section: float) -> None: ...
    @property
    def _shape(self) -> _PileShape._Shape: ...
    @property
    def _data(self) -> List[Tuple[float, str]]: ...

class RoundPile(_PileShape):
    diameter: float
    def __init__(self, diameter: float) -> None: ...
    @property
    def _shape(self) -> _PileShape._Shape: ...
    @property
    def _data(self) -> List[Tuple[float, str]]: ...

class TaperPile(_PileShape):
    diameter_tip: float
    increase: float
    def __init__(self, diameter_tip: float, increase: float) -> None: ...
    @property
    def _shape(self) -> _PileShape._Shape: ...
    @property
    def _data(self) -> List[Tuple[float, str]]: ...

class HollowPile(_PileShape):
    external_diameter: float
    wall_thickness: float
    def __init__(self, external_diameter: float, wall_thickness: float) -> None: ...
    @property
    def _shape(self) -> _PileShape._Shape: ...
    @property
    def internal_diameter(self) -> float: ...
    @property
    def _data(self) -> List[Tuple[float, str]]: ...

class HollowOpenPile(_PileShape):
    external_diameter: float
    wall_thickness: float
    def __init__(self, external_diameter: float, wall_thickness: float) -> None: ...
    @property
    def _shape(self) -> _PileShape._Shape: ...
    @property
    def internal_diameter(self) -> float: ...
    @property
    def _data(self) -> List[Tuple[float, str]]: ...

class LostTipPile(_PileShape):
    base_diameter: float
    pile_diameter: float
    def __init__(self, base_diameter: float, pile_diameter: float) -> None: ...
    @property
    def _shape(self) -> _PileShape._Shape: ...
    @property
    def _data(self) -> List[Tuple[float, str]]: ...

class RoundEnlPile(LostTipPile):
    base_height: float
    def __init__(self, base_diameter: float, pile_diameter: float, base_height: float) -> None: ...
    @property
    def _shape(self) -> _PileShape._Shape: ...
    @property
    def _data(self) -> List[Tuple[float, str]]: ...

class DrivenBasePile(RoundEnlPile):
    @property
    def _shape(self) -> _PileShape._Shape: ...

class HShapedPile(_PileShape):
    height: float
    width: float
    thickness_web: float
    thickness_flange: float
    def __init__(self, height: float, width: float, thickness_web: float, thickness_flange: float) -> None: ...
    @property
    def _shape(self) -> _PileShape._Shape: ...
    @property
    def _data(self) -> List[Tuple[float, str]]: ...

class _PileTypeConfig(metaclass=abc.ABCMeta):
    _VALID_TYPES: Dict[Type[_PileShape], List[PileType]]
    def __init__(self, type_sand_gravel: Optional[PileType] = None,
                 type_clay_loam_peat: Optional[PileTypeClayLoamPeat] = None, material: Optional[PileMaterial] = None,
                 factor_sand_gravel: Optional[float] = None, factor_clay_loam_peat: Optional[float] = None,
                 material_property: Optional[float] = None) -> None: ...
    @property
    @abc.abstractmethod
    def _type_clay_naming(self) -> Dict[PileTypeClayLoamPeat, str]: ...
    @abc.abstractmethod
    def validate(self, shape: Type[_PileShape]) -> None: ...
    def serialize(self) -> Dict[str, Any]: ...

class _BearingPileTypeConfig(_PileTypeConfig):
    def __init__(self, pile_type: PileType, slip_layer: PileSlipLayer, type_sand_gravel: Optional[PileType] = None,
                 type_clay_loam_peat: Optional[PileTypeClayLoamPeat] = None, type_p: Optional[PileType] = None,
                 load_settlement_curve: Optional[PileLoadUraduzozevCurve] = None,
                 material: Optional[PileMaterial] = None, factor_sand_gravel: Optional[float] = None,
                 factor_clay_loam_peat: Optional[float] = None, factor_pile_class: Optional[float] = None,
                 e_modulus_material: Optional[float] = None, slip_layer_adhesion: Optional[float] = None,
                 use_pre_2016: bool = False, as_prefab: bool = False, qciii_reduction: Optional[float] = None,
                 overrule_tip_section_factor: Optional[float] = None,
                 overrule_tip_shape_factor: Optional[float] = None) -> None: ...
    @property
    def _type_clay_naming(self) -> Dict[PileTypeClayLoamPeat, str]: ...
    def validate(self, shape: Type[_PileShape]) -> None: ...
    def serialize(self) -> Dict[str, Any]: ...

class _TensionPileTypeConfig(_PileTypeConfig):
    def __init__(self, type_sand_gravel: PileType, type_clay_loam_peat: PileTypeClayLoamPeat,
                 material: PileMaterial, factor_sand_gravel: Optional[float] = None,
                 factor_clay_loam_peat: Optional[float] = None, unit_weight_material: Optional[float] = None) -> None: ...
    @property
    def _type_clay_naming(self) -> Dict[PileTypeClayLoamPeat, str]: ...
    def validate(self, shape: Type[_PileShape]) -> None: ...

class _PileType:
    def __init__(self, shape: _PileShape, config: _PileTypeConfig) -> None: ...
    def serialize(self, name: str) -> Dict[str, Any]: ...

class _Pile:
    def __init__(self, x: float, y: float, *, pile_head_level: float = 0.0, surcharge: float = 0.0,
                 limit_state_str_geo: float = 0.0, serviceability_limit_state: float = 0.0,
                 load_max_min: Optional[Tuple[float, float]] = None) -> None: ...
    def serialize(self, name: str) -> Dict[str, Any]: ...

class _Model(metaclass=abc.ABCMeta):
    def __init__(self, construction_sequence: ConstructionSequence, calculation_options: _CalculationOptions,
                 excavation_level: float, reduction_cone_resistance: Optional[float] = None, *,
                 create_default_materials: bool = True) -> None: ...
    @property
    def materials(self) -> Dict[str, Dict[str, Any]]: ...
    @property
    def profiles(self) -> List[Dict[str, Any]]: ...
    @property
    def pile_types(self) -> List[Dict[str, Any]]: ...
    @property
    def piles(self) -> List[Dict[str, Any]]: ...
    @property
    @abc.abstractmethod
    def _default_materials(self) -> List[tuple]: ...
    @property
    def _cone_resistance_reduction_type(self) -> _ReductionConeResistance: ...
    def generate_input_file(self, metadata: Optional[Metadata] = None, *,
                            as_file: bool = False) -> Union[BytesIO, File]: ...
    def _generate_input(self, metadata: Optional[Metadata] = None) -> Dict[str, Any]: ...
    def _validate(self) -> None: ...
    def _create_material(self, name: str, material: _Material) -> None: ...
    def _create_default_materials(self) -> None: ...
    def _create_profile(self, name: str, profile: _Profile) -> None: ...
    @staticmethod
    def _cpt_from_gef_data(gef_data: "GEFData", manual_ground_level: Optional[float] = None, *,
                           cpt_rule: CPTRule = ..., min_layer_thickness: float = 0.1) -> Tuple[str, _CPT]: ...
    def _create_pile_type(self, name: str, pile_type: _PileType) -> None: ...
    def _create_pile(self, name: str, pile: _Pile) -> None: ...
    @abc.abstractmethod
    def _serialize(self) -> Dict[str, Any]: ...
    def _serialize_materials(self) -> Dict[str, Dict[str, Any]]: ...
    def _serialize_profiles(self) -> List[Dict[str, Any]]: ...
    def _serialize_pile_types(self) -> List[Dict[str, Any]]: ...
    def _serialize_piles(self) -> List[Dict[str, Any]]: ...

class BearingPilesModel(_Model):
    def __init__(self, construction_sequence: ConstructionSequence,
                 calculation_options: BearingPilesCalculationOptions, excavation_level: float,
                 reduction_cone_resistance: Optional[float] = None, *, create_default_materials: bool = True) -> None: ...
    def create_material(self, name: str, soil_type: SoilType, gamma_unsat: float, gamma_sat: float,
                        friction_angle: float, diameter_d50: float = 0.2, color: Optional[Color] = None) -> None: ...
    def create_profile(self, name: str, layers: List[ProfileLayer], x: float, y: float,
                       measurements: List[Tuple[float, float]], phreatic_level: float, pile_tip_level: float,
                       overconsolidation_ratio: float, top_positive_skin_friction: float,
                       bottom_negative_skin_friction: float, expected_ground_level_settlement: float, *,
                       cpt_rule: CPTRule = ..., min_layer_thickness: float = 0.1) -> None: ...
    def import_profile(self, cpt: "GEFData", layers: List[ProfileLayer], x: float, y: float, phreatic_level: float,
                       pile_tip_level: float, overconsolidation_ratio: float, top_positive_skin_friction: float,
                       bottom_negative_skin_friction: float, expected_ground_level_settlement: float,
                       name: Optional[str] = None, manual_ground_level: Optional[float] = None, *,
                       cpt_rule: CPTRule = ..., min_layer_thickness: float = 0.1) -> None: ...
    def _create_pile_type(self, name: str, pile_type: _PileType) -> None: ...
    def create_pile_type(self, name: str, shape: _PileShape, pile_type: PileType, slip_layer: PileSlipLayer,
                         type_sand_gravel: Optional[PileType] = None,
                         type_clay_loam_peat: Optional[PileTypeClayLoamPeat] = None, type_p: Optional[PileType] = None,
                         load_settlement_curve: Optional[PileLoadUraduzozevCurve] = None,
                         material: Optional[PileMaterial] = None, factor_sand_gravel: Optional[float] = None,
                         factor_clay_loam_peat: Optional[float] = None, factor_pile_class: Optional[float] = None,
                         e_modulus: Optional[float] = None, slip_layer_adhesion: Optional[float] = None, *,
                         use_pre_2016: bool = False, as_prefab: bool = False, qciii_reduction: Optional[float] = None,
                         overrule_tip_section_factor: Optional[float] = None,
                         overrule_tip_shape_factor: Optional[float] = None) -> None: ...
    def create_pile(self, name: str, x: float, y: float, pile_head_level: float, surcharge: float,
                    limit_state_str_geo: float, serviceability_limit_state: float) -> None: ...
    @property
    def _default_materials(self) -> List[tuple]: ...
    def _serialize(self) -> Dict[str, Any]: ...

class TensionPilesModel(_Model):
    def __init__(self, construction_sequence: ConstructionSequence,
                 calculation_options: TensionPilesCalculationOptions, excavation_level: float,
                 reduction_cone_resistance: Optional[float] = None, *, create_default_materials: bool = True) -> None: ...
    def create_material(self, name: str, soil_type: SoilType, gamma_unsat: float, gamma_sat: float,
                        friction_angle: float, diameter_d50: float = 0.2,
                        max_cone_resist_type: MaxConeResistType = ..., max_cone_resist: float = 0.0,
                        apply_tension: bool = True, min_void_ratio: float = 0.4, max_void_ratio: float = 0.8,
                        color: Optional[Color] = None) -> None: ...
    def create_profile(self, name: str, layers: List[ProfileLayer], x: float, y: float,
                       measurements: List[Tuple[float, float]], phreatic_level: float, pile_tip_level: float,
                       top_tension_zone: float, *, cpt_rule: CPTRule = ..., min_layer_thickness: float = 0.1) -> None: ...
    def import_profile(self, cpt: "GEFData", layers: List[ProfileLayer], x: float, y: float, phreatic_level: float,
                       pile_tip_level: float, top_tension_zone: float, name: Optional[str] = None,
                       manual_ground_level: Optional[float] = None, *, cpt_rule: CPTRule = ...,
                       min_layer_thickness: float = 0.1) -> None: ...
    def create_pile_type(self, name: str, shape: _PileShape, type_sand_gravel: PileType,
                         type_clay_loam_peat: PileTypeClayLoamPeat, material: PileMaterial,
                         factor_sand_gravel: Optional[float] = None, factor_clay_loam_peat: Optional[float] = None,
                         unit_weight_material: Optional[float] = None) -> None: ...
    def create_pile(self, name: str, x: float, y: float, pile_head_level: float,
                    load_max_min: Optional[Tuple[float, float]] = None) -> None: ...
    @property
    def _default_materials(self) -> List[tuple]: ...
    def _serialize(self) -> Dict[str, Any]: ...

class OutputFileParser:
    _VERSION_PATTERN: re.Pattern[str]
    _MODEL_PATTERN: re.Pattern[str]
    _CALCULATION_TYPE_PATTERN: re.Pattern[str]
    _OUTPUT_PATTERN: re.Pattern[str]
    _raw_results: str
    @staticmethod
    def __new__(cls, fod_file: StringIO) -> Any: ...
    def __init__(self, fod_file: StringIO) -> None: ...
    @property
    def raw_results(self) -> str: ...
    @property
    @abc.abstractmethod
    def calculation_parameters(self) -> Dict[str, Union[float, bool]]: ...
    @abc.abstractmethod
    def results(self, as_pandas: bool = True) -> Dict[str, Any]: ...

def _to_numeric(x: Any) -> Any: ...

class _ParserV19:
    _DATAFRAME_PATTERN: re.Pattern[str]
    @classmethod
    def _parse_tables(cls, string: str, as_pandas: bool = True) -> Dict[str, Any]: ...

class _PreliminaryBearingParserV17(OutputFileParser):
    _CALCULATION_PARAMETERS_PATTERN: re.Pattern[str]
    @property
    def calculation_parameters(self) -> Dict[str, Union[float, bool]]: ...
    def results(self, as_pandas: bool = True) -> Dict[str, Any]: ...

class _PreliminaryTensionParserV17(OutputFileParser):
    _DATA_PATTERN: re.Pattern[str]
    _RESULTS_PATTERN: re.Pattern[str]
    _CALCULATION_PARAMETERS_PATTERN: re.Pattern[str]
    @property
    def calculation_parameters(self) -> Dict[str, Union[float, bool]]: ...
    def results(self, as_pandas: bool = True) -> Dict[str, Any]: ...

class _VerificationParserV17(OutputFileParser):
    def __init__(self, fod_file: StringIO) -> None: ...
    @property
    def calculation_parameters(self) -> Dict[str, Union[float, bool]]: ...
    def results(self, as_pandas: bool = True) -> Dict[str, Any]: ...

class _PreliminaryBearingParserV19(OutputFileParser, _ParserV19):
    def __init__(self, fod_file: StringIO) -> None: ...
    @property
    def calculation_parameters(self) -> Dict[str, Union[float, bool]]: ...
    def results(self, as_pandas: bool = True) -> Dict[str, Any]: ...

class _PreliminaryTensionParserV19(_PreliminaryTensionParserV17, _ParserV19):
    def results(self, as_pandas: bool = True) -> Dict[str, Any]: ...

class _VerificationParserV19(OutputFileParser, _ParserV19):
    _CALCULATION_PARAMETERS_PATTERN: re.Pattern[str]
    @property
    def calculation_parameters(self) -> Dict[str, Union[float, bool]]: ...
    def results(self, as_pandas: bool = True) -> Dict[str, Any]: ...

import re
from abc import ABCMeta, abstractmethod
from enum import Enum
from io import BytesIO, StringIO
from typing import Any, ClassVar, Dict, List, Optional, Tuple, Union

from kalvos.core import Color as Color, File as File, _post_on_addon_endpoint as _post_on_addon_endpoint
from kalvos.errors import InternalError as InternalError, ModelError as ModelError, ParsingError as ParsingError
from kalvos.external.remote_runner import (
    RemoteRunner as RemoteRunner,
    _JobContent as _JobContent,
    _geosuite_exception_map as _geosuite_exception_map,
    _get_geosuite_file_body as _get_geosuite_file_body,
)

__all__ = [
    "CalculationModel",
    "ConsolidationModel",
    "SinkageAnalysis",
    "DrainGrid",
    "DrainType",
    "DrainageSimpleMode",
    "Metadata",
    "Model1D",
    "Model2D",
    "OutputFileParser",
    "VerticalDrain",
]

class SinkageAnalysis(RemoteRunner):
    input_file: Union[BytesIO, File]
    def __init__(self, input_file: Union[BytesIO, File]) -> None: ...
    def _generate_job_content(self) -> _JobContent: ...
    def _handle_execution_error(self, message: str) -> None: ...
    def get_output_file(self, extension: str = ".sld", *, as_file: bool = False) -> Optional[Union[BytesIO, File]]: ...
    def get_sld_file(self, *, as_file: bool = False) -> Union[StringIO, File]: ...

class CalculationModel(Enum):
    NEN_KOPPEJAN = 0
    NEN_BJERRUM = 1
    ISOTACHE = 2

class ConsolidationModel(Enum):
    DARCY = 0
    TERZAGHI = 1

class DrainType(Enum):
    STRIP = 0
    COLUMN = 1
    SAND_WALL = 2

class DrainGrid(Enum):
    TRIANGULAR = 0
    RECTANGULAR = 1
    UNDETERMINED = 2

class DrainageSimpleMode:
    begin_time: float
    end_time: float
    underpressure: float
    dewatering_head_or_pressure: float
    def __init__(self, begin_time: float, end_time: float, underpressure: float,
                 dewatering_head_or_pressure: float) -> None: ...

class Metadata:
    _file_name: str
    _company: str
    _created_by: str
    _title_1: str
    _title_2: str
    _title_3: str
    _write_date: bool
    _write_time: bool
    def __init__(self, file_name: str = "-", company: str = "-", created_by: str = "-", title_1: str = "-",
                 title_2: str = "-", title_3: str = "-", write_date: bool = False, write_time: bool = False) -> None: ...
    def _serialize(self) -> Dict[str, str]: ...

class _Material:
    gam_dry: float
    gam_wet: float
    _color: Color
    _kwargs: Dict[str, Any]
    def __init__(self, gam_dry: float, gam_wet: float, color: Optional[Color] = None, **kwargs: Any) -> None: ...
    @property
    def color(self) -> Color: ...
    def _serialize(self, name: str) -> Dict[str, Any]: ...

class _Point:
    _x: float
    _y: float
    def __init__(self, x: float, y: float) -> None: ...
    @property
    def x(self) -> float: ...
    @property
    def y(self) -> float: ...
    def __eq__(self, other: Any) -> bool: ...
    def __hash__(self) -> int: ...

class _Curve:
    _p1: _Point
    _p2: _Point
    def __init__(self, p1: _Point, p2: _Point) -> None: ...
    @property
    def p1(self) -> _Point: ...
    @property
    def p2(self) -> _Point: ...
    def __eq__(self, other: Any) -> bool: ...
    def __hash__(self) -> int: ...

class _CurveList:
    _curves: List[_Curve]
    def __init__(self, curves: List[_Curve]) -> None: ...
    @property
    def curves(self) -> List[_Curve]: ...
    @property
    def points(self) -> List[_Point]: ...
    def area_above_horizontal(self, y: float = 0.0) -> float: ...
    def __eq__(self, other: Any) -> bool: ...
    def __hash__(self) -> int: ...

class _PlLine(_CurveList): ...
class _Boundary(_CurveList): ...

class _Layer:
    def __init__(self, boundary_top: _Boundary, boundary_bottom: _Boundary, material: str,
                 pl_line_top: Union[_PlLine, int], pl_line_bottom: Union[_PlLine, int]) -> None: ...
    @property
    def material(self) -> str: ...
    @property
    def boundary_top(self) -> _Boundary: ...
    @property
    def boundary_bottom(self) -> _Boundary: ...
    @property
    def pl_line_top(self) -> Union[_PlLine, int]: ...
    @property
    def pl_line_bottom(self) -> Union[_PlLine, int]: ...

class _Vertical:
    _x: float
    def __init__(self, x: float) -> None: ...
    @property
    def x(self) -> float: ...
    def _serialize(self) -> Dict[str, Any]: ...

class VerticalDrain:
    range_from: float
    range_to: float
    bottom_position: float
    center_to_center: float
    width_diameter: float
    def __init__(self, drain_type: DrainType, range_from: float, range_to: float, bottom_position: float,
                 center_to_center: float, width_diameter: float, thickness: Optional[float] = None,
                 position_drain: Optional[float] = None, grid: Optional[DrainGrid] = None,
                 start_of_drainage: Optional[float] = None, phreatic_level_in_drain: Optional[float] = None,
                 schedule: Optional[Union[DrainageSimpleMode, List[Tuple[float, float, float]]]] = None) -> None: ...
    @property
    def position_drain(self) -> Optional[float]: ...
    def _serialize(self) -> Dict[str, Any]: ...

class _Geometry1D:
    phreatic_level: Optional[float]
    def __init__(self, bottom_level: float, layers: List[Tuple[float, str]],
                 phreatic_level: Optional[float] = None) -> None: ...
    @property
    def bottom_level(self) -> float: ...
    @property
    def top_level(self) -> float: ...
    @property
    def layers(self) -> List[Tuple[float, str]]: ...
    def _serialize(self) -> Dict[str, Any]: ...

class _Load(metaclass=ABCMeta):
    @abstractmethod
    def _serialize(self, name: str) -> Dict[str, Any]: ...

class _NonUniformLoad(_Load):
    def __init__(self, name: str, points: List[Tuple[float, float]], time: int = 0, end_time: int = 0,
                 gamma_dry: float = 10.0, gamma_wet: float = 10.0, temporary: bool = False) -> None: ...
    @property
    def points(self) -> List[Tuple[float, float]]: ...
    def _serialize(self, name: str) -> Dict[str, Any]: ...

class _OtherLoad(_Load, metaclass=ABCMeta):
    @abstractmethod
    def _serialize(self, name: str) -> Dict[str, Any]: ...

class _UniformLoad(_OtherLoad):
    time: int
    unit_weight: float
    height: float
    y_application: float
    def __init__(self, time: int, unit_weight: float, height: float, y_application: float) -> None: ...
    def _serialize(self, name: str) -> Dict[str, Any]: ...

class _Model(metaclass=ABCMeta):
    _DEFAULT_MATERIALS: Dict[str, Tuple[float, float, Color]]
    _DEFAULT_VERTICAL_DRAIN: VerticalDrain
    _materials: Dict[str, _Material]
    _verticals: List[_Vertical]
    _non_uniform_loads: Dict[str, _NonUniformLoad]
    _other_loads: Dict[str, _OtherLoad]
    _calculation_times: List[int]
    _vertical_drain: VerticalDrain
    _has_vertical_drains: bool
    _limits: Tuple[float, float]
    @abstractmethod
    def __init__(self, calculation_model: CalculationModel, consolidation_model: ConsolidationModel,
                 create_default_materials: bool = True, *, natural_strain: bool = False,
                 reliability_analysis: bool = False, fit_for_settlement_plate: bool = False,
                 horizontal_displacements: bool = False, limits: Tuple[float, float] = (0.0, 100.0),
                 water_unit_weight: float = 9.81, verticals_discretization: int = 100,
                 verticals_z_coordinate: float = 0.0, maintain_profile: bool = False, profile_time: int = 0,
                 profile_unit_weight_above_phreatic_level: float = 10.0,
                 profile_unit_weight_below_phreatic_level: float = 10.0, end_of_settlement_calculation: int = 10000,
                 stress_distribution_loads: bool = False, vertical_drain: Optional[VerticalDrain] = None) -> None: ...
    @property
    def materials(self) -> Dict[str, _Material]: ...
    @property
    def verticals(self) -> List[_Vertical]: ...
    def create_material(self, name: str, gam_dry: float, gam_wet: float, color: Optional[Color] = None, *,
                        initial_void_ratio: float = 0.0, cohesion: float = 0.0, phi: float = 0.0,
                        precon_isotache_type: int = 0, precon_koppejan_type: int = 0, use_equivalent_age: int = 0,
                        equivalent_age: float = 0.0, pc: float = 0.0, ocr: float = 1.0, pop: float = 0.0,
                        limit_stress: float = 1.0, drained: int = 0, ap_as_approximation_by_cp_cs: int = 0,
                        cv: float = 10.0, permeability_ver: float = 0.05, permeability_hor_factor: float = 1.0,
                        storage_type: int = 0, permeability_strain_modulus: float = 1.0e15,
                        use_prob_defaults: int = 1, std_gam_dry: float = 0.0, std_gam_wet: float = 0.0,
                        std_cv: float = 0.0, std_pc: float = 0.0, std_pri_comp_index: float = 0.0,
                        std_sec_comp_index: float = 0.0, std_sec_comp_rate: float = 0.0, std_ocr: float = 0.0,
                        std_permeability_ver: float = 0.0, std_pop: float = 0.0,
                        std_permeability_hor_factor: float = 0.0, std_initial_void_ratio: float = 0.0,
                        std_permeability_strain_modulus: float = 0.0, std_limit_stress: float = 0.0,
                        std_cp: float = 0.0, std_cp1: float = 0.0, std_cs: float = 0.0, std_cs1: float = 0.0,
                        std_ap: float = 0.0, std_asec: float = 0.0, std_car: float = 0.0, std_ca: float = 0.0,
                        std_r_ratio: float = 0.0, std_c_ratio: float = 0.0, std_s_ratio: float = 0.0,
                        std_cr_index: float = 0.0, std_cc_index: float = 0.0, std_csw_index: float = 0.0,
                        dist_gam_dry: int = 2, dist_gam_wet: int = 2, dist_cv: int = 2, dist_pc: int = 2,
                        dist_pri_comp_index: int = 2, dist_sec_comp_index: int = 2, dist_sec_comp_rate: int = 2,
                        dist_ocr: int = 2, dist_permeability_ver: int = 2, dist_pop: int = 2,
                        dist_permeability_hor_factor: int = 2, dist_initial_void_ratio: int = 2,
                        dist_permeability_strain_modulus: int = 2, dist_limit_stress: int = 2, dist_cp: int = 2,
                        dist_cp1: int = 2, dist_cs: int = 2, dist_cs1: int = 2, dist_ap: int = 2,
                        dist_asec: int = 2, dist_car: int = 2, dist_ca: int = 2, dist_r_ratio: int = 2,
                        dist_c_ratio: int = 2, dist_s_ratio: int = 2, dist_cr_index: int = 2,
                        dist_cc_index: int = 2, dist_csw_index: int = 2, cor_cp_cp1: float = 0.0,
                        cor_cs_cp1: float = 0.0, cor_cs1_cp1: float = 0.0, cor_ap_cp1: float = 0.0,
                        cor_asec_cp1: float = 0.0, cor_cr_index_cc_index: float = 0.0,
                        cor_r_ratio_c_ratio: float = 0.0, cor_ca_cc_index_or_c_ratio: float = 0.0,
                        cor_pri_comp_index_sec_comp_index: float = 0.0,
                        cor_sec_comp_rate_sec_comp_index: float = 0.0, cp: float = 1.0, cp1: float = 1.0,
                        cs: float = 1.0, cs1: float = 1.0, ap: float = 1.0, asec: float = 1.0, car: float = 0.0,
                        ca: float = 1.0, comp_ratio: int = 1, r_ratio: float = 1.0, c_ratio: float = 1.0,
                        s_ratio: float = 0.0, cr_index: float = 1.0, cc_index: float = 1.0,
                        csw_index: float = 0.0, pri_comp_index: float = 0.01, sec_comp_index: float = 0.1,
                        sec_comp_rate: float = 0.005, horizontal_behaviour_type: int = 2,
                        elasticity: float = 1000.0, default_elasticity: int = 1) -> None: ...
    def create_uniform_load(self, name: str, time: int, unit_weight: float, height: float,
                            y_application: float) -> None: ...
    def set_calculation_times(self, *time: int) -> None: ...
    def _generate_input(self, metadata: Optional[Metadata] = None,
                        dissipation_calculation: Optional[_Vertical] = None) -> Dict[str, Any]: ...
    def generate_input_file(self, metadata: Optional[Metadata] = None, *,
                            dissipation_calculation: Optional[_Vertical] = None,
                            as_file: bool = False) -> Union[BytesIO, File]: ...
    def _validate(self) -> None: ...
    def _add_other_load(self, name: str, load: _OtherLoad) -> None: ...
    @abstractmethod
    def _serialize(self) -> Dict[str, Any]: ...
    def _serialize_materials(self) -> List[Dict[str, Any]]: ...
    def _serialize_verticals(self) -> List[Dict[str, Any]]: ...
    def _serialize_non_uniform_loads(self) -> List[Dict[str, Any]]: ...
    def _serialize_other_loads(self) -> List[Dict[str, Any]]: ...
    @property
    @abstractmethod
    def _min_vertical_drains(self) -> float: ...
    @property
    @abstractmethod
    def _max_vertical_drains(self) -> float: ...

class Model1D(_Model):
    _geometry: _Geometry1D
    def __init__(self, calculation_model: CalculationModel, consolidation_model: ConsolidationModel,
                 create_default_materials: bool = True, *, natural_strain: bool = False,
                 water_unit_weight: float = 9.81, verticals_discretization: int = 100,
                 verticals_z_coordinate: float = 0.0, maintain_profile: bool = False,
                 profile_unit_weight_above_phreatic_level: float = 10.0,
                 profile_unit_weight_below_phreatic_level: float = 10.0, end_of_settlement_calculation: int = 10000,
                 vertical_drain: Optional[VerticalDrain] = None) -> None: ...
    def update_geometry(self, bottom_level: float, layers: List[Tuple[float, str]],
                        phreatic_level: Optional[float] = None) -> None: ...
    @property
    def bottom_level(self) -> float: ...
    @property
    def top_level(self) -> float: ...
    @property
    def layers(self) -> List[Tuple[float, str]]: ...
    @property
    def phreatic_level(self) -> Optional[float]: ...
    @property
    def _min_vertical_drains(self) -> float: ...
    @property
    def _max_vertical_drains(self) -> float: ...
    def _serialize(self) -> Dict[str, Any]: ...

class Model2D(_Model):
    _points: List[_Point]
    _pl_lines: List[_PlLine]
    _phreatic_line: int
    _boundaries: List[_Boundary]
    _layers: List[_Layer]
    def __init__(self, calculation_model: CalculationModel, consolidation_model: ConsolidationModel,
                 boundary_bottom: List[Tuple[float, float]], create_default_materials: bool = True, *,
                 natural_strain: bool = False, limits: Tuple[float, float] = (0.0, 100.0),
                 water_unit_weight: float = 9.81, verticals_discretization: int = 100,
                 verticals_z_coordinate: float = 0.0, maintain_profile: bool = False, profile_time: int = 0,
                 profile_unit_weight_above_phreatic_level: float = 10.0,
                 profile_unit_weight_below_phreatic_level: float = 10.0, end_of_settlement_calculation: int = 10000,
                 stress_distribution_loads: bool = False, vertical_drain: Optional[VerticalDrain] = None) -> None: ...
    def create_point(self, x: float, y: float) -> _Point: ...
    def create_pl_line(self, points: List[_Point], is_phreatic: bool = False) -> _PlLine: ...
    def create_layer(self, boundary_top: List[_Point], material: str, pl_line_top: Union[_PlLine, int],
                     pl_line_bottom: Union[_PlLine, int]) -> _Layer: ...
    @property
    def _curves(self) -> List[_Curve]: ...
    def _create_curves(self, points: List[_Point]) -> List[_Curve]: ...
    def _create_curve(self, p1: _Point, p2: _Point) -> _Curve: ...
    def _create_boundary(self, points: List[_Point]) -> _Boundary: ...
    @property
    def _min_vertical_drains(self) -> float: ...
    @property
    def _max_vertical_drains(self) -> float: ...
    def _validate(self) -> None: ...
    def _serialize(self) -> Dict[str, Any]: ...
    def _serialize_points(self) -> List[Tuple[float, float, float]]: ...
    def _serialize_curves(self) -> List[Tuple[int, int]]: ...
    def _serialize_boundaries(self) -> List[List[int]]: ...
    def _serialize_pl_lines(self) -> List[List[int]]: ...
    def _serialize_layers(self) -> List[Dict[str, Any]]: ...
    def create_vertical(self, x: float) -> _Vertical: ...
    def create_non_uniform_load(self, name: str, points: List[Tuple[float, float]], time: int = 0,
                                end_time: int = 0, gamma_dry: float = 10.0, gamma_wet: float = 10.0,
                                temporary: bool = False) -> _NonUniformLoad: ...

class OutputFileParser:
    _FILE_NAME_PATTERN: ClassVar[re.Pattern[str]]
    _RESULTS_PATTERN: ClassVar[re.Pattern[str]]
    _VERTICAL_PATTERN: ClassVar[re.Pattern[str]]
    _COORDINATE_PATTERN: ClassVar[re.Pattern[str]]
    _TIME_SETTLEMENT_PER_LOAD_PATTERN: ClassVar[re.Pattern[str]]
    _DEPTHS_PATTERN: ClassVar[re.Pattern[str]]
    _LEAKAGES_PATTERN: ClassVar[re.Pattern[str]]
    _DRAINED_LAYERS_PATTERN: ClassVar[re.Pattern[str]]
    _STRESSES_PATTERN: ClassVar[re.Pattern[str]]
    _TIME_DEPENDENT_DATA_PATTERN: ClassVar[re.Pattern[str]]
    _VERTICAL_DATA_AT_TIME: ClassVar[re.Pattern[str]]
    _RESIDUAL_SETTLEMENTS_PATTERN: ClassVar[re.Pattern[str]]
    _results: str
    def __init__(self, sld_file: StringIO) -> None: ...
    @property
    def raw_results(self) -> str: ...
    @property
    def vertical_results(self) -> Dict[int, Dict[str, Any]]: ...
    @property
    def residual_times(self) -> Dict[int, Dict[str, List[float]]]: ...
    @classmethod
    def _parse_results(cls, sld_file: str) -> str: ...
    @classmethod
    def _parse_verticals(cls, results: str) -> Dict[int, Dict[str, Any]]: ...
    @classmethod
    def _parse_residual_settlements(cls, results: str) -> Dict[int, Dict[str, List[float]]]: ...
    @classmethod
    def _parse_vertical(cls, vertical: str) -> Dict[str, Any]: ...

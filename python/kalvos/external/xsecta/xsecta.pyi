import json
from abc import ABC, abstractmethod
from io import BytesIO
from typing import Any, BinaryIO, Dict, Iterator, List, Optional, Sequence, Tuple, Union
from io import StringIO

from kalvos.core import File, _post_on_addon_endpoint as _post_on_addon_endpoint
from kalvos.errors import ExecutionError as ExecutionError, InternalError as InternalError, ParsingError as ParsingError
from kalvos.external.remote_runner import RemoteRunner as RemoteRunner, _JobContent as _JobContent
from kalvos.external.xsecta.objects import (BarSurface, CalculationSetup, CheckMember, CheckMember1D, CheckSection,
                                            CheckSectionExtreme, CodeSettings, ConcAggregateType, ConcCementClass,
                                            ConcDependentParams, ConcDiagramType, ConcreteMaterial, CrossSection,
                                            CrossSectionComponent, CrossSectionParameter, CrossSectionType,
                                            ExposureClassesDataEc2, FatigueLoading, LoadingSLS, LoadingULS,
                                            MatConcrete, MatConcreteEc2, MatReinforcement, MatReinforcementEc2,
                                            MemberType, ProjectData, ReinfClass, ReinfDiagramType, ReinfFabrication,
                                            ReinfType, ReinforcedBar, ReinforcedCrossSection, ReinforcementMaterial,
                                            Stirrup, ThermalState, TwoWaySlabType)

__all__ = ["Beam", "CompressionMember", "GeneralShape", "Model", "OneWaySlab", "OpenModel", "OutputFileParser",
           "RectSection", "SectionPrototype1D", "XsectaAnalysis", "XsectaOutputFileParser"]

_Points = Sequence[Union[Tuple[float, float], Tuple[Tuple[float, float], Tuple[float, float]]]]

class _EnumEncoder(json.JSONEncoder):
    def default(self, o: Any) -> Any: ...

class _Model:
    _mat_concrete_list: List[MatConcreteEc2]
    _mat_reinforcement_list: List[MatReinforcementEc2]
    _cross_section_list: List[CrossSection]
    _reinforced_cross_section_list: List[ReinforcedCrossSection]
    _check_member_list: List[CheckMember1D]
    _check_section_list: List[CheckSection]
    _attribute_list: list
    _project_data: ProjectData
    _code_settings: CodeSettings
    def __init__(self, project_data: Optional[ProjectData] = None, code_settings: Optional[CodeSettings] = None) -> None: ...
    @property
    def project_data(self) -> ProjectData: ...
    @property
    def code_settings(self) -> CodeSettings: ...
    def _serialize(self) -> dict: ...
    def generate_xml_input(self, *, as_file: bool = False) -> Union[BytesIO, File]:
        """The check program's XML input file, made from the model by the platform's template service."""
    def _create_matconcrete_ec2(self, base_material: ConcreteMaterial, name: Optional[str] = None,
                                e_modulus: float = 32800, g_modulus: float = 13667, poisson: float = 0.2,
                                unit_mass: float = 2500, specific_heat: float = 0.6, thermal_expansion: float = 1e-05,
                                thermal_conductivity: float = 45, is_default: bool = False, order_in_code: int = 1,
                                thermal_state: Optional[ThermalState] = None, fck_28: Optional[float] = None,
                                stone_diameter: float = 0.016, cement_class: ConcCementClass = ...,
                                aggregate_type: ConcAggregateType = ..., diagram_type: ConcDiagramType = ...,
                                silica_fume: bool = False, plain_concrete_diagram: bool = False,
                                dep_params: Optional[ConcDependentParams] = None) -> MatConcreteEc2: ...
    def _create_matreinforcement_ec2(self, base_material: ReinforcementMaterial, name: Optional[str] = None,
                                     e_modulus: float = 200000, g_modulus: float = 83333, poisson: float = 0.2,
                                     unit_mass: float = 7850, specific_heat: float = 0.6,
                                     thermal_expansion: float = 1e-05, thermal_conductivity: float = 45,
                                     is_default: bool = False, order_in_code: int = 1,
                                     thermal_state: Optional[ThermalState] = None, bar_surface: BarSurface = ...,
                                     fyk: Optional[float] = None, ftk_by_fyk: Optional[float] = None,
                                     epsuk: Optional[float] = None, ftk: Optional[float] = None,
                                     class_: ReinfClass = ..., type_: ReinfType = ...,
                                     fabrication: ReinfFabrication = ...,
                                     diagram_type: ReinfDiagramType = ...) -> MatReinforcementEc2: ...
    def _create_cross_section_component(self, name: Optional[str] = None) -> CrossSectionComponent: ...
    def _create_cross_section_parameter(self, cross_section_type: CrossSectionType, material: MatConcrete,
                                        name: Optional[str] = None, **parameters: Any) -> CrossSectionParameter: ...
    def _create_reinforced_cross_section(self, cross_section: CrossSection,
                                         name: Optional[str] = None) -> ReinforcedCrossSection: ...
    def _create_check_member1d(self, name: Optional[str] = None) -> CheckMember1D: ...
    def _add_check_section(self, check_member: CheckMember, reinf_section: ReinforcedCrossSection,
                           description: Optional[str] = None) -> CheckSection: ...
    def _add_member_data_ec2(self, member: CheckMember, member_type: MemberType, two_way_slab_type: TwoWaySlabType,
                             calculation_setup: Optional[CalculationSetup] = None,
                             coeff_kx_for_wmax: Optional[float] = None,
                             exposure_class_data: Optional[ExposureClassesDataEc2] = None,
                             creep_coefficient: Optional[float] = None,
                             relative_humidity: Optional[float] = None) -> None: ...

class OpenModel(_Model):
    def __init__(self, *, project_data: Optional[ProjectData] = None,
                 code_settings: Optional[CodeSettings] = None) -> None: ...
    def create_matconcrete_ec2(self, base_material: ConcreteMaterial, name: Optional[str] = None, *,
                               e_modulus: float = 32800, g_modulus: float = 13667, poisson: float = 0.2,
                               unit_mass: float = 2500, specific_heat: float = 0.6, thermal_expansion: float = 1e-05,
                               thermal_conductivity: float = 45, is_default: bool = False, order_in_code: int = 1,
                               thermal_state: Optional[ThermalState] = None, fck_28: Optional[float] = None,
                               stone_diameter: float = 0.016, cement_class: ConcCementClass = ...,
                               aggregate_type: ConcAggregateType = ..., diagram_type: ConcDiagramType = ...,
                               silica_fume: bool = False, plain_concrete_diagram: bool = False,
                               dep_params: Optional[ConcDependentParams] = None) -> MatConcreteEc2:
        """A concrete material; moduli and strengths in MPa."""
    def create_matreinforcement_ec2(self, base_material: ReinforcementMaterial, name: Optional[str] = None, *,
                                    e_modulus: float = 200000, g_modulus: float = 83333, poisson: float = 0.2,
                                    unit_mass: float = 7850, specific_heat: float = 0.6,
                                    thermal_expansion: float = 1e-05, thermal_conductivity: float = 45,
                                    is_default: bool = False, order_in_code: int = 1,
                                    thermal_state: Optional[ThermalState] = None, bar_surface: BarSurface = ...,
                                    fyk: Optional[float] = None, ftk_by_fyk: Optional[float] = None,
                                    epsuk: Optional[float] = None, ftk: Optional[float] = None,
                                    class_: ReinfClass = ..., type_: ReinfType = ...,
                                    fabrication: ReinfFabrication = ...,
                                    diagram_type: ReinfDiagramType = ...) -> MatReinforcementEc2:
        """A reinforcement material; moduli and strengths in MPa, epsuk in 1e-4."""
    def create_cross_section_component(self, name: Optional[str] = None) -> CrossSectionComponent: ...
    def create_cross_section_parameter(self, cross_section_type: CrossSectionType, material: MatConcrete,
                                       name: Optional[str] = None, **parameters: Any) -> CrossSectionParameter: ...
    def create_reinforced_cross_section(self, cross_section: CrossSection,
                                        name: Optional[str] = None) -> ReinforcedCrossSection: ...
    def create_check_member1d(self, name: Optional[str] = None) -> CheckMember1D: ...
    def add_check_section(self, check_member: CheckMember, reinf_section: ReinforcedCrossSection,
                          description: Optional[str] = None) -> CheckSection: ...
    def add_member_data_ec2(self, member: CheckMember, member_type: MemberType, two_way_slab_type: TwoWaySlabType, *,
                            calculation_setup: Optional[CalculationSetup] = None,
                            coeff_kx_for_wmax: Optional[float] = None,
                            exposure_class_data: Optional[ExposureClassesDataEc2] = None,
                            creep_coefficient: Optional[float] = None,
                            relative_humidity: Optional[float] = None) -> None: ...

class _SectionPrototype(ABC):
    @abstractmethod
    def __init__(self) -> None: ...
    @property
    @abstractmethod
    def _type(self) -> CrossSectionType: ...
    @property
    @abstractmethod
    def _parameters(self) -> dict: ...

class SectionPrototype1D(_SectionPrototype, ABC):
    @abstractmethod
    def __init__(self) -> None: ...
    @property
    @abstractmethod
    def _type(self) -> CrossSectionType: ...
    @property
    @abstractmethod
    def _parameters(self) -> dict: ...

class RectSection(SectionPrototype1D):
    _width: float
    _height: float
    def __init__(self, width: float, height: float) -> None: ...
    @property
    def _type(self) -> CrossSectionType: ...
    @property
    def _parameters(self) -> dict: ...

class GeneralShape(SectionPrototype1D):
    _outline: Sequence[Tuple[float, float]]
    _openings: Optional[Sequence[Sequence[Tuple[float, float]]]]
    def __init__(self, outline: Sequence[Tuple[float, float]], *,
                 openings: Optional[Sequence[Sequence[Tuple[float, float]]]] = None) -> None: ...
    @property
    def _type(self) -> CrossSectionType: ...
    @property
    def _parameters(self) -> dict: ...

class _SectionPrototype2D(_SectionPrototype, ABC):
    _thickness: float
    @abstractmethod
    def __init__(self, thickness: float) -> None: ...
    @property
    @abstractmethod
    def _type(self) -> CrossSectionType: ...
    @property
    @abstractmethod
    def _parameters(self) -> dict: ...

class Member:
    _rcs: ReinforcedCrossSection
    _check_section: CheckSection
    def __init__(self, rcs: ReinforcedCrossSection, check_section: CheckSection) -> None: ...
    @property
    def bars(self) -> List[ReinforcedBar]: ...
    @property
    def stirrups(self) -> List[Stirrup]: ...
    @property
    def extremes(self) -> List[CheckSectionExtreme]: ...
    def create_bar(self, coordinates: Tuple[float, float], diameter: float, material: MatReinforcement) -> None: ...
    def create_bar_layer(self, *, origin: Tuple[float, float], diameter: float, material: MatReinforcement,
                         number_of_bars: int, delta_y: Optional[float] = None,
                         delta_z: Optional[float] = None) -> None: ...
    def create_stirrup(self, points: _Points, diameter: float, material: MatReinforcement, distance: float,
                       shear_check: Optional[bool] = None, torsion_check: Optional[bool] = None,
                       mandrel_diameter_factor: Optional[float] = None,
                       anchorage_length: Optional[float] = None) -> None: ...
    def create_extreme(self, *, description: Optional[str] = None, accidental: Optional[LoadingULS] = None,
                       fatigue: Optional[FatigueLoading] = None, frequent: Optional[LoadingSLS] = None,
                       fundamental: Optional[LoadingULS] = None, characteristic: Optional[LoadingSLS] = None,
                       quasi_permanent: Optional[LoadingSLS] = None) -> None: ...

class Beam(Member): ...
class CompressionMember(Member): ...
class OneWaySlab(Member): ...

class Model(_Model):
    def __init__(self, *, project_data: Optional[ProjectData] = None,
                 code_settings: Optional[CodeSettings] = None) -> None: ...
    def create_concrete_material(self, base_material: ConcreteMaterial, name: Optional[str] = None, *,
                                 unit_mass: float = 2500, fck: Optional[float] = None, stone_diameter: float = 0.016,
                                 cement_class: ConcCementClass = ..., aggregate_type: ConcAggregateType = ...,
                                 diagram_type: ConcDiagramType = ..., silica_fume: bool = False,
                                 plain_concrete_diagram: bool = False,
                                 dep_params: Optional[ConcDependentParams] = None) -> MatConcreteEc2: ...
    def create_reinforcement_material(self, base_material: ReinforcementMaterial, name: Optional[str] = None, *,
                                      unit_mass: float = 7850, e_modulus: float = 200000, fyk: Optional[float] = None,
                                      ftk_by_fyk: Optional[float] = None, epsuk: Optional[float] = None,
                                      type_: ReinfType = ..., bar_surface: BarSurface = ..., class_: ReinfClass = ...,
                                      fabrication: ReinfFabrication = ...,
                                      diagram_type: ReinfDiagramType = ...) -> MatReinforcementEc2: ...
    def _create_1d_section(self, member_type: MemberType, cs: SectionPrototype1D, material: MatConcrete,
                           calculation_control: Optional[CalculationSetup] = None, name: Optional[str] = None,
                           rcs_name: Optional[str] = None, exposure_classes: Optional[ExposureClassesDataEc2] = None,
                           coeff_kx: Optional[float] = None, creep_coefficient: Optional[float] = None,
                           relative_humidity: Optional[float] = None, *,
                           design_member_name: Optional[str] = None) -> Tuple[ReinforcedCrossSection, CheckSection]: ...
    def create_beam(self, cs: SectionPrototype1D, material: MatConcrete, *,
                    calculation_control: Optional[CalculationSetup] = None, name: Optional[str] = None,
                    rcs_name: Optional[str] = None, design_member_name: Optional[str] = None,
                    exposure_classes: Optional[ExposureClassesDataEc2] = None, coeff_kx: Optional[float] = None,
                    creep_coefficient: Optional[float] = None, relative_humidity: Optional[float] = None) -> Beam: ...
    def create_compression_member(self, cs: SectionPrototype1D, material: MatConcrete, *,
                                  calculation_control: Optional[CalculationSetup] = None, name: Optional[str] = None,
                                  rcs_name: Optional[str] = None, design_member_name: Optional[str] = None,
                                  exposure_classes: Optional[ExposureClassesDataEc2] = None,
                                  coeff_kx: Optional[float] = None, creep_coefficient: Optional[float] = None,
                                  relative_humidity: Optional[float] = None) -> CompressionMember: ...
    def create_one_way_slab(self, cs: SectionPrototype1D, material: MatConcrete, *,
                            calculation_control: Optional[CalculationSetup] = None, name: Optional[str] = None,
                            rcs_name: Optional[str] = None, design_member_name: Optional[str] = None,
                            exposure_classes: Optional[ExposureClassesDataEc2] = None,
                            coeff_kx: Optional[float] = None, creep_coefficient: Optional[float] = None,
                            relative_humidity: Optional[float] = None) -> OneWaySlab: ...

class XsectaAnalysis(RemoteRunner):
    """Large result documents are best read with get_output_file(as_file=True) and File.open_binary(), so the
    result is streamed out of the kept result file instead of loaded into memory."""
    input_file: Union[BytesIO, File]
    _return_result_xml: bool
    _return_xsecta_file: bool
    def __init__(self, input_file: Union[BytesIO, File], *, return_result_xml: Optional[bool] = None,
                 return_xsecta_file: Optional[bool] = None) -> None: ...
    def _generate_job_content(self) -> _JobContent: ...
    def _handle_execution_error(self, message: str) -> None: ...
    def get_output_file(self, *, as_file: bool = False) -> Optional[Union[BytesIO, File]]:
        """The result document; large ones are best read with as_file=True and File.open_binary()."""
    def get_xsecta_file(self, *, as_file: bool = False) -> Optional[Union[BytesIO, File]]:
        """The program's model file (.xsecta)."""

class _ResultElement:
    # made only by the parsers: pybind11's __init__ takes anything and always raises
    def __init__(self, *args: Any, **kwargs: Any) -> None: ...
    @property
    def tag(self) -> str: ...

class _SectionWalk(Iterator[XsectaOutputFileParser.SectionResult]):
    # made only by section_results(): pybind11's __init__ takes anything and always raises
    def __init__(self, *args: Any, **kwargs: Any) -> None: ...
    def __iter__(self) -> _SectionWalk: ...
    def __next__(self) -> XsectaOutputFileParser.SectionResult: ...

class XsectaOutputFileParser:
    """Reads the result document one check section at a time, in bounded memory; give it the stream of
    get_output_file() or, for large results, File.open_binary() of get_output_file(as_file=True)."""
    class SectionResult:
        _id: int
        _element: Any
        def __init__(self, id_: int, element: Any) -> None: ...
        @property
        def id_(self) -> int: ...
        def _iter_extreme_results(self) -> Iterator[Any]: ...
        def capacity(self) -> List[Optional[dict]]: ...
        def shear(self) -> List[Optional[dict]]: ...
        def torsion(self) -> List[Optional[dict]]: ...
        def interaction(self) -> List[Optional[dict]]: ...
        def crack_width(self) -> List[Optional[dict]]: ...
        def detailing(self) -> List[Optional[dict]]: ...
        def stress_limitation(self) -> List[Optional[dict]]: ...
        def fatigue(self) -> List[Optional[dict]]: ...
        def extremes(self) -> List[dict]:
            """The eight checks of every extreme of the section, one dictionary per extreme."""
    _file: BinaryIO
    _pos: int
    def __init__(self, xml_file: BinaryIO) -> None: ...
    def section_results(self) -> Iterator[XsectaOutputFileParser.SectionResult]: ...
    def section_result(self, id_: int) -> XsectaOutputFileParser.SectionResult: ...
    def _reset_file(self) -> None: ...

class OutputFileParser:
    """Reads a result document whole; for very large result files use XsectaOutputFileParser."""
    _root: Any
    def __init__(self, xml_file: Union[BytesIO, StringIO]) -> None: ...
    @property
    def section_ids(self) -> List[int]: ...
    def raw_results(self) -> dict: ...
    @staticmethod
    def _element_to_dict(e: Any) -> dict: ...
    def _section_element(self, section_id: int) -> Any: ...
    def capacity_results(self, section_id: int) -> List[Optional[dict]]: ...
    def shear_results(self, section_id: int) -> List[Optional[dict]]: ...
    def crack_width_results(self, section_id: int) -> List[Optional[dict]]: ...
    def detailing_results(self, section_id: int) -> List[Optional[dict]]: ...
    def stress_limitation_results(self, section_id: int) -> List[Optional[dict]]: ...
    def fatigue_results(self, section_id: int) -> List[Optional[dict]]: ...

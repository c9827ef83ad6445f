import enum
from enum import Enum
from typing import Any, Dict, List, Optional, Tuple, Union

class ForsaObject:
    def _serialize(self) -> dict: ...

class Material(ForsaObject):
    def __init__(self, object_id: int, name: str) -> None: ...

class Concrete(ForsaObject):
    class ECPart(enum.Enum):
        GENERAL = 'GENERAL'
        BRIDGES = 'BRIDGES'
    @property
    def ec_part(self) -> Concrete.ECPart: ...
    def __init__(self, object_id: int, name: str, ec_part: Concrete.ECPart, thermal_expansion: Optional[float] = ..., unit_mass: Optional[float] = ..., wet_density: Optional[float] = ..., e_modulus: Optional[float] = ..., poisson: Optional[float] = ..., g_modulus: Optional[float] = ..., log_decrement: Optional[float] = ..., specific_heat: Optional[float] = ..., thermal_conductivity: Optional[float] = ..., *, fck: Optional[float] = ...) -> None: ...

class CrossSection(ForsaObject):
    def __init__(self, object_id: int, name: str, material: Optional[Material] = ...) -> None: ...

class RectangularCrossSection(CrossSection):
    def __init__(self, object_id: int, name: str, material: Material, width: float, height: float) -> None: ...

class CircularCrossSection(CrossSection):
    def __init__(self, object_id: int, name: str, material: Material, diameter: float) -> None: ...

class CircularHollowCrossSection(CrossSection):
    def __init__(self, object_id: int, name: str, material: Material, diameter: float, thickness: float) -> None: ...

class CircularComposedCrossSection(CrossSection):
    def __init__(self, object_id: int, name: str, material: Material, material_2: Material, diameter: float, thickness: float) -> None: ...

class NumericalCrossSection(CrossSection):
    def __init__(self, object_id: int, name: str, material: Material, *, A: Optional[float] = ..., Ay: Optional[float] = ..., Az: Optional[float] = ..., AL: Optional[float] = ..., AD: Optional[float] = ..., cYUCS: Optional[float] = ..., cZUCS: Optional[float] = ..., alpha: Optional[float] = ..., Iy: Optional[float] = ..., Iz: Optional[float] = ..., Wely: Optional[float] = ..., Wply: Optional[float] = ..., Mply_plus: Optional[float] = ..., Mply_min: Optional[float] = ..., Welz: Optional[float] = ..., Wplz: Optional[float] = ..., Mplz_plus: Optional[float] = ..., Mplz_min: Optional[float] = ..., dy: Optional[float] = ..., dz: Optional[float] = ..., It: Optional[float] = ..., Iw: Optional[float] = ..., beta_y: Optional[float] = ..., beta_z: Optional[float] = ...) -> None: ...

class LibraryCrossSection(CrossSection):
    class Section(enum.Enum):
        I = 'I'
        RHS = 'RHS'
        CHS = 'CHS'
        SHS = 'SHS'
        L = 'L'
        U = 'U'
        T = 'T'
    def __init__(self, object_id: int, name: str, material: Material, section: LibraryCrossSection.Section, profile: str) -> None: ...

class GeneralCrossSection(CrossSection):
    def __init__(self, object_id: int, name: str, material: Material, elements: List[GeneralCrossSectionElement]) -> None: ...

class GeneralCrossSectionElement(ForsaObject):
    class Type(enum.Enum):
        POLYGON = 'POLYGON'
        OPENING = 'OPENING'
    def __init__(self, name: str, element_type: GeneralCrossSectionElement.Type, points: List[Tuple[float, float]], *, material: Optional[Material] = ...) -> None: ...

class ArbitraryProfileSpan(ForsaObject):
    class TypeOfCss(enum.Enum):
        PRISMATIC = 'PRISMATIC'
        PARAM_HAUNCH = 'PARAM_HAUNCH'
        TWO_CSS = 'TWO_CSS'
    class Alignment(enum.Enum):
        DEFAULT = 'DEFAULT'
        CENTER_LINE = 'CENTER_LINE'
        TOP_SURFACE = 'TOP_SURFACE'
        BOTTOM_SURFACE = 'BOTTOM_SURFACE'
    def __init__(self, length: float, type_of_css: ArbitraryProfileSpan.TypeOfCss, cross_section_start: CrossSection, cross_section_end: CrossSection, alignment: ArbitraryProfileSpan.Alignment) -> None: ...

class ArbitraryProfile(ForsaObject):
    class CDef(enum.Enum):
        ABSOLUTE = 'ABSOLUTE'
        RELATIVE = 'RELATIVE'
    def __init__(self, object_id: int, name: str, beam: Beam, c_def: ArbitraryProfile.CDef, cross_section: CrossSection, spans: List[ArbitraryProfileSpan]) -> None: ...

class Orthotropy(ForsaObject):
    def __init__(self, object_id: int, name: str, material: Material, thickness: float, D11: Optional[float] = ..., D22: Optional[float] = ..., D12: Optional[float] = ..., D33: Optional[float] = ..., D44: Optional[float] = ..., D55: Optional[float] = ..., d11: Optional[float] = ..., d22: Optional[float] = ..., d12: Optional[float] = ..., d33: Optional[float] = ..., kxy: Optional[float] = ..., kyx: Optional[float] = ...) -> None: ...

class Layer(ForsaObject):
    def __init__(self, object_id: int, name: str, comment: Optional[str] = ..., structural_model_only: Optional[bool] = ..., current_used_activity: Optional[bool] = ...) -> None: ...

class Node(ForsaObject):
    @property
    def name(self) -> str: ...
    @property
    def x(self) -> float: ...
    @property
    def y(self) -> float: ...
    @property
    def z(self) -> float: ...
    def __init__(self, object_id: int, name: str, x: float, y: float, z: float) -> None: ...

class Beam(ForsaObject):
    def __init__(self, object_id: int, name: str, begin_node: Node, end_node: Node, cross_section: CrossSection, ez: Optional[float] = ..., lcs_rotation: Optional[float] = ..., layer: Optional[Layer] = ...) -> None: ...

class CrossLink(ForsaObject):
    def __init__(self, object_id: int, name: str, beam_1: Beam, beam_2: Beam) -> None: ...

class Plane(ForsaObject):
    class Type(enum.Enum):
        PLATE = 'PLATE'
        WALL = 'WALL'
        SHELL = 'SHELL'
    class FEMModel(enum.Enum):
        ISOTROPIC = 'ISOTROPIC'
        ORTHOTROPIC = 'ORTHOTROPIC'
    def __init__(self, object_id: int, name: str, thickness: float, material: Material, *, plane_type: Optional[Plane.Type] = ..., corner_nodes: Optional[List[Node]] = ..., layer: Optional[Layer] = ..., center_node: Optional[Node] = ..., vertex_node: Optional[Node] = ..., axis: Optional[Tuple[float, float, float]] = ..., internal_nodes: Optional[List[Node]] = ..., swap_orientation: Optional[bool] = ..., lcs_rotation: Optional[float] = ..., fem_model: Optional[Plane.FEMModel] = ..., orthotropy: Optional[Orthotropy] = ...) -> None: ...

class OpenSlab(ForsaObject):
    def __init__(self, object_id: int, name: str, plane: Plane, corner_nodes: List[Node]) -> None: ...

class InternalEdge(ForsaObject):
    def __init__(self, object_id: int, name: str, plane: Plane, node_1: Node, node_2: Node) -> None: ...

class RigidArm(ForsaObject):
    def __init__(self, object_id: int, name: str, master_node: Node, slave_node: Node, hinge_on_master: bool, hinge_on_slave: bool) -> None: ...

class PointSupport(ForsaObject):
    class Type(enum.Enum):
        STANDARD = 'STANDARD'
        FLEXIBLE = 'FLEXIBLE'
    class Freedom(enum.Enum):
        FREE = 'FREE'
        RIGID = 'RIGID'
        FLEXIBLE = 'FLEXIBLE'
    class CSys(enum.Enum):
        GLOBAL = 'GLOBAL'
        LOCAL = 'LOCAL'
    def __init__(self, object_id: int, name: str, node: Node, spring_type: PointSupport.Type, freedom: Tuple[PointSupport.Freedom, PointSupport.Freedom, PointSupport.Freedom, PointSupport.Freedom, PointSupport.Freedom, PointSupport.Freedom], stiffness: Tuple[float, float, float, float, float, float], c_sys: PointSupport.CSys, default_size: Optional[float] = ..., angle: Optional[Tuple[float, float, float]] = ...) -> None: ...

class PointSupportLine(ForsaObject):
    class Freedom(enum.Enum):
        FREE = 'FREE'
        RIGID = 'RIGID'
        FLEXIBLE = 'FLEXIBLE'
    class CSys(enum.Enum):
        GLOBAL = 'GLOBAL'
        LOCAL = 'LOCAL'
    class CDef(enum.Enum):
        ABSOLUTE = 'ABSOLUTE'
        RELATIVE = 'RELATIVE'
    class Origin(enum.Enum):
        FROM_START = 'FROM_START'
        FROM_END = 'FROM_END'
    def __init__(self, object_id: int, name: str, beam: Beam, x: Optional[PointSupportLine.Freedom] = ..., stiffness_x: Optional[float] = ..., y: Optional[PointSupportLine.Freedom] = ..., stiffness_y: Optional[float] = ..., z: Optional[PointSupportLine.Freedom] = ..., stiffness_z: Optional[float] = ..., rx: Optional[PointSupportLine.Freedom] = ..., stiffness_rx: Optional[float] = ..., ry: Optional[PointSupportLine.Freedom] = ..., stiffness_ry: Optional[float] = ..., rz: Optional[PointSupportLine.Freedom] = ..., stiffness_rz: Optional[float] = ..., default_size: Optional[float] = ..., c_sys: Optional[PointSupportLine.CSys] = ..., c_def: Optional[PointSupportLine.CDef] = ..., position_x: Optional[float] = ..., origin: Optional[PointSupportLine.Origin] = ..., repeat: Optional[int] = ..., delta_x: Optional[float] = ...) -> None: ...

class LineSupportLine(ForsaObject):
    class Freedom(enum.Enum):
        FREE = 'FREE'
        RIGID = 'RIGID'
        FLEXIBLE = 'FLEXIBLE'
        FLEXIBLE_PRESS_ONLY = 'FLEXIBLE_PRESS_ONLY'
        FLEXIBLE_TENSION_ONLY = 'FLEXIBLE_TENSION_ONLY'
        NONLINEAR = 'NONLINEAR'
    class CSys(enum.Enum):
        GLOBAL = 'GLOBAL'
        LOCAL = 'LOCAL'
    class Extent(enum.Enum):
        FULL = 'FULL'
        SPAN = 'SPAN'
    class CDef(enum.Enum):
        ABSOLUTE = 'ABSOLUTE'
        RELATIVE = 'RELATIVE'
    class Origin(enum.Enum):
        FROM_START = 'FROM_START'
        FROM_END = 'FROM_END'
    def __init__(self, object_id: int, name: str, beam: Beam, x: Optional[LineSupportLine.Freedom] = ..., stiffness_x: Optional[float] = ..., function_x: Optional[NonLinearFunction] = ..., y: Optional[LineSupportLine.Freedom] = ..., stiffness_y: Optional[float] = ..., function_y: Optional[NonLinearFunction] = ..., z: Optional[LineSupportLine.Freedom] = ..., stiffness_z: Optional[float] = ..., function_z: Optional[NonLinearFunction] = ..., rx: Optional[LineSupportLine.Freedom] = ..., stiffness_rx: Optional[float] = ..., function_rx: Optional[NonLinearFunction] = ..., ry: Optional[LineSupportLine.Freedom] = ..., stiffness_ry: Optional[float] = ..., function_ry: Optional[NonLinearFunction] = ..., rz: Optional[LineSupportLine.Freedom] = ..., stiffness_rz: Optional[float] = ..., function_rz: Optional[NonLinearFunction] = ..., c_sys: Optional[LineSupportLine.CSys] = ..., extent: Optional[LineSupportLine.Extent] = ..., c_def: Optional[LineSupportLine.CDef] = ..., position_x1: Optional[float] = ..., position_x2: Optional[float] = ..., origin: Optional[LineSupportLine.Origin] = ...) -> None: ...

class LineSupportSurface(ForsaObject):
    class Freedom(enum.Enum):
        FREE = 'FREE'
        RIGID = 'RIGID'
        FLEXIBLE = 'FLEXIBLE'
    class CSys(enum.Enum):
        GLOBAL = 'GLOBAL'
        LOCAL = 'LOCAL'
    class CDef(enum.Enum):
        ABSOLUTE = 'ABSOLUTE'
        RELATIVE = 'RELATIVE'
    class Origin(enum.Enum):
        FROM_START = 'FROM_START'
        FROM_END = 'FROM_END'
    def __init__(self, object_id: int, name: str, edge: Union[Tuple[Plane, int], InternalEdge], x: Optional[LineSupportSurface.Freedom] = ..., stiffness_x: Optional[float] = ..., y: Optional[LineSupportSurface.Freedom] = ..., stiffness_y: Optional[float] = ..., z: Optional[LineSupportSurface.Freedom] = ..., stiffness_z: Optional[float] = ..., rx: Optional[LineSupportSurface.Freedom] = ..., stiffness_rx: Optional[float] = ..., ry: Optional[LineSupportSurface.Freedom] = ..., stiffness_ry: Optional[float] = ..., rz: Optional[LineSupportSurface.Freedom] = ..., stiffness_rz: Optional[float] = ..., c_sys: Optional[LineSupportSurface.CSys] = ..., c_def: Optional[LineSupportSurface.CDef] = ..., position_x1: Optional[float] = ..., position_x2: Optional[float] = ..., origin: Optional[LineSupportSurface.Origin] = ...) -> None: ...

class SurfaceSupportSurface(ForsaObject):
    def __init__(self, object_id: int, name: str, plane: Plane, subsoil: Subsoil) -> None: ...

class Subsoil(ForsaObject):
    class C1z(enum.Enum):
        FLEXIBLE = 'FLEXIBLE'
        NONLINEAR_FUNCTION = 'NONLINEAR_FUNCTION'
    def __init__(self, object_id: int, name: str, stiffness: float, c1x: Optional[float] = ..., c1y: Optional[float] = ..., c1z: Optional[Subsoil.C1z] = ..., nonlinear_function: Optional[NonLinearFunction] = ..., c2x: Optional[float] = ..., c2y: Optional[float] = ..., is_drained: Optional[bool] = ..., water_air_in_clay_subgrade: Optional[bool] = ..., specific_weight: Optional[float] = ..., fi: Optional[float] = ..., sigma_oc: Optional[float] = ..., c: Optional[float] = ..., cu: Optional[float] = ...) -> None: ...

class NonLinearFunction(ForsaObject):
    class Type(enum.Enum):
        TRANSLATION = 'TRANSLATION'
        ROTATION = 'ROTATION'
        NONLINEAR_SUBSOIL = 'NONLINEAR_SUBSOIL'
    class Support(enum.Enum):
        RIGID = 'RIGID'
        FREE = 'FREE'
        FLEXIBLE = 'FLEXIBLE'
    def __init__(self, object_id: int, name: str, function_type: NonLinearFunction.Type, positive_end: NonLinearFunction.Support, negative_end: NonLinearFunction.Support, impulse: List[Tuple[float, float]]) -> None: ...

class HingeOnBeam(ForsaObject):
    class Position(enum.Enum):
        BEGIN = 'BEGIN'
        END = 'END'
        BOTH = 'BOTH'
    class Freedom(enum.Enum):
        FREE = 'FREE'
        RIGID = 'RIGID'
        FLEXIBLE = 'FLEXIBLE'
    def __init__(self, object_id: int, name: str, beam: Beam, position: HingeOnBeam.Position, freedom_ux: Optional[HingeOnBeam.Freedom] = ..., freedom_uy: Optional[HingeOnBeam.Freedom] = ..., freedom_uz: Optional[HingeOnBeam.Freedom] = ..., freedom_fix: Optional[HingeOnBeam.Freedom] = ..., freedom_fiy: Optional[HingeOnBeam.Freedom] = ..., freedom_fiz: Optional[HingeOnBeam.Freedom] = ..., stiffness_ux: Optional[float] = ..., stiffness_uy: Optional[float] = ..., stiffness_uz: Optional[float] = ..., stiffness_fix: Optional[float] = ..., stiffness_fiy: Optional[float] = ..., stiffness_fiz: Optional[float] = ...) -> None: ...

class HingeOnPlane(ForsaObject):
    class Freedom(enum.Enum):
        FREE = 'FREE'
        RIGID = 'RIGID'
        FLEXIBLE = 'FLEXIBLE'
    class CDef(enum.Enum):
        ABSOLUTE = 'ABSOLUTE'
        RELATIVE = 'RELATIVE'
    class Origin(enum.Enum):
        FROM_START = 'FROM_START'
        FROM_END = 'FROM_END'
    def __init__(self, object_id: int, name: str, edge: Union[Tuple[Plane, int], InternalEdge], ux: Optional[HingeOnPlane.Freedom] = ..., stiffness_ux: Optional[float] = ..., uy: Optional[HingeOnPlane.Freedom] = ..., stiffness_uy: Optional[float] = ..., uz: Optional[HingeOnPlane.Freedom] = ..., stiffness_uz: Optional[float] = ..., fix: Optional[HingeOnPlane.Freedom] = ..., stiffness_fix: Optional[float] = ..., c_def: Optional[HingeOnPlane.CDef] = ..., position_x1: Optional[float] = ..., position_x2: Optional[float] = ..., origin: Optional[HingeOnPlane.Origin] = ...) -> None: ...

class LoadGroup(ForsaObject):
    class LoadOption(enum.Enum):
        PERMANENT = 'PERMANENT'
        VARIABLE = 'VARIABLE'
        ACCIDENTAL = 'ACCIDENTAL'
        SEISMIC = 'SEISMIC'
    class RelationOption(enum.Enum):
        STANDARD = 'STANDARD'
        EXCLUSIVE = 'EXCLUSIVE'
        TOGETHER = 'TOGETHER'
    class LoadTypeOption(enum.Enum):
        CAT_A = 'CAT_A'
        CAT_B = 'CAT_B'
        CAT_C = 'CAT_C'
        CAT_D = 'CAT_D'
        CAT_E = 'CAT_E'
        CAT_F = 'CAT_F'
        CAT_G = 'CAT_G'
        CAT_H = 'CAT_H'
        SNOW = 'SNOW'
        WIND = 'WIND'
        TEMPERATURE = 'TEMPERATURE'
        OTHER = 'OTHER'
    def __init__(self, object_id: int, name: str, load_option: LoadGroup.LoadOption, relation: Optional[LoadGroup.RelationOption] = ..., load_type: Optional[LoadGroup.LoadTypeOption] = ...) -> None: ...

class LoadCase(ForsaObject):
    class PermanentLoadType(enum.Enum):
        SELF_WEIGHT = 'SELF_WEIGHT'
        STANDARD = 'STANDARD'
        PRIMARY_EFFECT = 'PRIMARY_EFFECT'
    class VariableLoadType(enum.Enum):
        STATIC = 'STATIC'
        PRIMARY_EFFECT = 'PRIMARY_EFFECT'
    class Specification(enum.Enum):
        STANDARD = 'STANDARD'
        TEMPERATURE = 'TEMPERATURE'
        STATIC_WIND = 'STATIC_WIND'
        EARTHQUAKE = 'EARTHQUAKE'
        SNOW = 'SNOW'
    class Duration(enum.Enum):
        LONG = 'LONG'
        MEDIUM = 'MEDIUM'
        SHORT = 'SHORT'
        INSTANTANEOUS = 'INSTANTANEOUS'
    class Direction(enum.Enum):
        NEG_Z = 'NEG_Z'
        POS_Z = 'POS_Z'
        NEG_Y = 'NEG_Y'
        POS_Y = 'POS_Y'
        NEG_X = 'NEG_X'
        POS_X = 'POS_X'
    def __init__(self, object_id: int, name: str, description: str, load_group: LoadGroup, load_type: Enum) -> None: ...

class PermanentLoadCase(LoadCase):
    def __init__(self, object_id: int, name: str, description: str, load_group: LoadGroup, load_type: LoadCase.PermanentLoadType, direction: Optional[LoadCase.Direction] = ..., primary_effect: Optional[LoadCase] = ...) -> None: ...

class VariableLoadCase(LoadCase):
    def __init__(self, object_id: int, name: str, description: str, load_group: LoadGroup, load_type: LoadCase.VariableLoadType, specification: Optional[LoadCase.Specification] = ..., duration: Optional[LoadCase.Duration] = ..., primary_effect: Optional[LoadCase] = ...) -> None: ...

class LoadCombination(ForsaObject):
    class Type(enum.Enum):
        ENVELOPE_ULTIMATE = 'ENVELOPE_ULTIMATE'
        ENVELOPE_SERVICEABILITY = 'ENVELOPE_SERVICEABILITY'
        LINEAR_ULTIMATE = 'LINEAR_ULTIMATE'
        LINEAR_SERVICEABILITY = 'LINEAR_SERVICEABILITY'
    def __init__(self, object_id: int, name: str, load_type: LoadCombination.Type, load_cases: Dict[LoadCase, float], *, description: Optional[str] = ...) -> None: ...

class NonLinearLoadCombination(ForsaObject):
    class Type(enum.Enum):
        ULTIMATE = 'ULTIMATE'
        SERVICEABILITY = 'SERVICEABILITY'
    def __init__(self, object_id: int, name: str, load_type: NonLinearLoadCombination.Type, load_cases: Dict[LoadCase, float], *, description: Optional[str] = ...) -> None: ...

class ResultClass(ForsaObject):
    def __init__(self, object_id: int, name: str, combinations: List[LoadCombination], nonlinear_combinations: List[NonLinearLoadCombination]) -> None: ...

class PointLoadNode(ForsaObject):
    class Direction(enum.Enum):
        X = 'X'
        Y = 'Y'
        Z = 'Z'
    class CSys(enum.Enum):
        GLOBAL = 'GLOBAL'
        LOCAL = 'LOCAL'
    def __init__(self, object_id: int, name: str, node: Node, load_case: LoadCase, load: float, direction: Optional[PointLoadNode.Direction] = ..., c_sys: Optional[PointLoadNode.CSys] = ..., angle: Optional[Tuple[float, float, float]] = ...) -> None: ...

class PointLoad(ForsaObject):
    class Direction(enum.Enum):
        X = 'X'
        Y = 'Y'
        Z = 'Z'
    class Type(enum.Enum):
        FORCE = 'FORCE'
        SELF_WEIGHT = 'SELF_WEIGHT'
    class CSys(enum.Enum):
        GLOBAL = 'GLOBAL'
        LOCAL = 'LOCAL'
    class CDef(enum.Enum):
        ABSOLUTE = 'ABSOLUTE'
        RELATIVE = 'RELATIVE'
    class Origin(enum.Enum):
        FROM_START = 'FROM_START'
        FROM_END = 'FROM_END'
    def __init__(self, object_id: int, name: str, load_case: LoadCase, beam: Beam, direction: PointLoad.Direction, load_type: PointLoad.Type, load_value: float, c_sys: Optional[PointLoad.CSys] = ..., c_def: Optional[PointLoad.CDef] = ..., position_x: Optional[float] = ..., origin: Optional[PointLoad.Origin] = ..., repeat: Optional[int] = ..., ey: Optional[float] = ..., ez: Optional[float] = ..., *, angle: Optional[Tuple[float, float, float]] = ...) -> None: ...

class PointMomentNode(ForsaObject):
    class Direction(enum.Enum):
        X = 'X'
        Y = 'Y'
        Z = 'Z'
    class CSys(enum.Enum):
        GLOBAL = 'GLOBAL'
        LOCAL = 'LOCAL'
    def __init__(self, object_id: int, name: str, node: Node, load_case: LoadCase, load: float, direction: PointMomentNode.Direction, c_sys: Optional[PointMomentNode.CSys] = ...) -> None: ...

class LineLoad(ForsaObject):
    class Type(enum.Enum):
        FORCE = 'FORCE'
        SELF_WEIGHT = 'SELF_WEIGHT'
    class Distribution(enum.Enum):
        UNIFORM = 'UNIFORM'
        TRAPEZOIDAL = 'TRAPEZOIDAL'
    class Direction(enum.Enum):
        X = 'X'
        Y = 'Y'
        Z = 'Z'
    class CSys(enum.Enum):
        GLOBAL = 'GLOBAL'
        LOCAL = 'LOCAL'
    class CDef(enum.Enum):
        ABSOLUTE = 'ABSOLUTE'
        RELATIVE = 'RELATIVE'
    class Origin(enum.Enum):
        FROM_START = 'FROM_START'
        FROM_END = 'FROM_END'
    def __init__(self, object_id: int, name: str, load_case: LoadCase, beam: Beam, load_type: LineLoad.Type, distribution: LineLoad.Distribution, load_start: float, load_end: float, direction: LineLoad.Direction, c_sys: LineLoad.CSys, position_start: float, position_end: float, c_def: LineLoad.CDef, origin: LineLoad.Origin, ey: float, ez: float) -> None: ...

class LineMomentOnBeam(ForsaObject):
    class Direction(enum.Enum):
        X = 'X'
        Y = 'Y'
        Z = 'Z'
    class CDef(enum.Enum):
        ABSOLUTE = 'ABSOLUTE'
        RELATIVE = 'RELATIVE'
    class Origin(enum.Enum):
        FROM_START = 'FROM_START'
        FROM_END = 'FROM_END'
    def __init__(self, object_id: int, name: str, beam: Beam, load_case: LoadCase, m1: float, m2: Optional[float] = ..., direction: Optional[LineMomentOnBeam.Direction] = ..., c_def: Optional[LineMomentOnBeam.CDef] = ..., position_x1: Optional[float] = ..., position_x2: Optional[float] = ..., origin: Optional[LineMomentOnBeam.Origin] = ...) -> None: ...

class LineMomentOnPlane(ForsaObject):
    class Direction(enum.Enum):
        X = 'X'
        Y = 'Y'
        Z = 'Z'
    class CDef(enum.Enum):
        ABSOLUTE = 'ABSOLUTE'
        RELATIVE = 'RELATIVE'
    class Origin(enum.Enum):
        FROM_START = 'FROM_START'
        FROM_END = 'FROM_END'
    def __init__(self, object_id: int, name: str, edge: Union[Tuple[Plane, int], InternalEdge], load_case: LoadCase, m1: float, m2: Optional[float] = ..., direction: Optional[LineMomentOnPlane.Direction] = ..., c_def: Optional[LineMomentOnPlane.CDef] = ..., position_x1: Optional[float] = ..., position_x2: Optional[float] = ..., origin: Optional[LineMomentOnPlane.Origin] = ...) -> None: ...

class LineForceSurface(ForsaObject):
    class Direction(enum.Enum):
        X = 'X'
        Y = 'Y'
        Z = 'Z'
    class Location(enum.Enum):
        LENGTH = 'LENGTH'
        PROJECTION = 'PROJECTION'
    class CSys(enum.Enum):
        GLOBAL = 'GLOBAL'
        LOCAL = 'LOCAL'
    class CDef(enum.Enum):
        ABSOLUTE = 'ABSOLUTE'
        RELATIVE = 'RELATIVE'
    class Origin(enum.Enum):
        FROM_START = 'FROM_START'
        FROM_END = 'FROM_END'
    def __init__(self, object_id: int, name: str, edge: Union[Tuple[Plane, int], InternalEdge], load_case: LoadCase, p1: float, p2: Optional[float] = ..., direction: Optional[LineForceSurface.Direction] = ..., location: Optional[LineForceSurface.Location] = ..., c_sys: Optional[LineForceSurface.CSys] = ..., c_def: Optional[LineForceSurface.CDef] = ..., position_x1: Optional[float] = ..., position_x2: Optional[float] = ..., origin: Optional[LineForceSurface.Origin] = ...) -> None: ...

class SurfaceLoad(ForsaObject):
    class Direction(enum.Enum):
        X = 'X'
        Y = 'Y'
        Z = 'Z'
    class Type(enum.Enum):
        FORCE = 'FORCE'
        SELF_WEIGHT = 'SELF_WEIGHT'
    class CSys(enum.Enum):
        GLOBAL = 'GLOBAL'
        LOCAL = 'LOCAL'
    class Location(enum.Enum):
        LENGTH = 'LENGTH'
        PROJECTION = 'PROJECTION'
    def __init__(self, object_id: int, name: str, load_case: LoadCase, plane: Plane, direction: SurfaceLoad.Direction, load_type: SurfaceLoad.Type, load_value: float, c_sys: SurfaceLoad.CSys, location: SurfaceLoad.Location) -> None: ...

class ThermalLoad(ForsaObject):
    class Distribution(enum.Enum):
        CONSTANT = 'CONSTANT'
        LINEAR = 'LINEAR'
    class CDef(enum.Enum):
        ABSOLUTE = 'ABSOLUTE'
        RELATIVE = 'RELATIVE'
    class Origin(enum.Enum):
        FROM_START = 'FROM_START'
        FROM_END = 'FROM_END'
    def __init__(self, object_id: int, name: str, load_case: LoadCase, beam: Beam, distribution: ThermalLoad.Distribution, delta: float, left_delta: float, right_delta: float, top_delta: float, bottom_delta: float, position_start: float, position_end: float, c_def: ThermalLoad.CDef, origin: ThermalLoad.Origin) -> None: ...

class ThermalSurfaceLoad(ForsaObject):
    def __init__(self, object_id: int, name: str, load_case: LoadCase, plane: Plane, delta: Optional[float] = ..., top_delta: Optional[float] = ..., bottom_delta: Optional[float] = ...) -> None: ...

class FreePointLoad(ForsaObject):
    class Direction(enum.Enum):
        X = 'X'
        Y = 'Y'
        Z = 'Z'
    def __init__(self, object_id: int, name: str, load_case: LoadCase, direction: FreePointLoad.Direction, magnitude: float, position: Tuple[float, float]) -> None: ...

class FreeLineLoad(ForsaObject):
    class Direction(enum.Enum):
        X = 'X'
        Y = 'Y'
        Z = 'Z'
    def __init__(self, object_id: int, name: str, load_case: LoadCase, point_1: Tuple[float, float], point_2: Tuple[float, float], direction: FreeLineLoad.Direction, magnitude_1: float, magnitude_2: float) -> None: ...

class FreeSurfaceLoad(ForsaObject):
    class Direction(enum.Enum):
        X = 'X'
        Y = 'Y'
        Z = 'Z'
    class Distribution(enum.Enum):
        UNIFORM = 'UNIFORM'
        DIR_X = 'DIR_X'
        DIR_Y = 'DIR_Y'
        POINTS = 'POINTS'
    def __init__(self, object_id: int, name: str, load_case: LoadCase, direction: FreeSurfaceLoad.Direction, q1: float, q2: Optional[float] = ..., q3: Optional[float] = ..., points: Optional[List[Tuple[float, float]]] = ..., *, distribution: Optional[FreeSurfaceLoad.Distribution] = ..., selection: Optional[List[Plane]] = ...) -> None: ...

class SectionOnBeam(ForsaObject):
    class CDef(enum.Enum):
        ABSOLUTE = 'ABSOLUTE'
        RELATIVE = 'RELATIVE'
    class Origin(enum.Enum):
        FROM_START = 'FROM_START'
        FROM_END = 'FROM_END'
    def __init__(self, object_id: int, name: str, beam: Beam, c_def: SectionOnBeam.CDef, position_x: float, origin: SectionOnBeam.Origin, repeat: int, delta_x: float) -> None: ...

class SectionOnPlane(ForsaObject):
    class Draw(enum.Enum):
        X_DIRECTION = 'X_DIRECTION'
        Y_DIRECTION = 'Y_DIRECTION'
        Z_DIRECTION = 'Z_DIRECTION'
    def __init__(self, object_id: int, name: str, point_1: Tuple[float, float, float], point_2: Tuple[float, float, float], draw: Optional[SectionOnPlane.Draw] = ..., direction_of_cut: Optional[Tuple[float, float, float]] = ...) -> None: ...

class AveragingStrip(ForsaObject):
    class Type(enum.Enum):
        POINT = 'POINT'
        LINE = 'LINE'
    class Direction(enum.Enum):
        LONGITUDINAL = 'LONGITUDINAL'
        PERPENDICULAR = 'PERPENDICULAR'
        BOTH = 'BOTH'
        NONE = 'NONE'
    def __init__(self, object_id: int, name: str, plane: Plane, strip_type: AveragingStrip.Type, point_1: Tuple[float, float, float], width: float, length: float, angle: float, direction: AveragingStrip.Direction) -> None: ...

class IntegrationStrip(ForsaObject):
    def __init__(self, object_id: int, name: str, plane: Plane, point_1: Tuple[float, float, float], point_2: Tuple[float, float, float], width: float) -> None: ...

class Selection(ForsaObject):
    def __init__(self, object_id: int, name: str, objects: List[Dict[str, Any]]) -> None: ...

class MeshSetup(ForsaObject):
    def __init__(self) -> None: ...

class SolverSetup(ForsaObject):
    def __init__(self) -> None: ...

class ProjectData(ForsaObject):
    def __init__(self) -> None: ...

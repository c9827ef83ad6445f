import abc
import enum
from io import BytesIO
from typing import List, Optional, Tuple, Union

from kalvos.core import File
from kalvos.external.remote_runner import RemoteRunner, _JobContent

__all__ = ["CopyNodalLoadAction", "EnergyOptimizationAction", "LoadingType", "StradoAction", "StradoAnalysis",
           "WriteResultsAction"]

class LoadingType(enum.Enum):
    LOAD_CASE = 1
    LOAD_COMBINATION = 2

class StradoAction(abc.ABC):
    _id: int
    def __init__(self, id_: int) -> None: ...
    @property
    @abc.abstractmethod
    def _config(self) -> dict: ...

class EnergyOptimizationAction(StradoAction):
    load_cases: Optional[List[int]]
    loading_type: LoadingType
    goal: float
    accuracy: float
    def __init__(self, load_cases: Optional[List[int]], loading_type: LoadingType = ..., *, goal: float,
                 accuracy: float) -> None: ...
    @property
    def _config(self) -> dict: ...

class WriteResultsAction(StradoAction):
    load_cases: Optional[List[int]]
    loading_type: LoadingType
    def __init__(self, load_cases: Optional[List[int]] = None, loading_type: LoadingType = ...) -> None: ...
    @property
    def _config(self) -> dict: ...

class CopyNodalLoadAction(StradoAction):
    factor: float
    copy_from_to: List[Tuple[int, int]]
    loading_type: LoadingType
    def __init__(self, copy_from_to: List[Tuple[int, int]], loading_type: LoadingType = ..., *,
                 factor: float = 1.0) -> None: ...
    @property
    def _config(self) -> dict: ...

class StradoAnalysis(RemoteRunner):
    _rfx_file: Union[BytesIO, File]
    _actions: List[StradoAction]
    def __init__(self, rfx_file: Union[BytesIO, File], actions: List[StradoAction]) -> None: ...
    def _handle_execution_error(self, message: str) -> None: ...
    def _generate_job_content(self) -> _JobContent: ...
    def get_model(self, *, as_file: bool = False) -> Union[BytesIO, File]: ...
    def get_result(self, load_case: int, *, as_file: bool = False) -> Union[BytesIO, File]: ...
    def _get_strado_result_content(self) -> BytesIO: ...
    def _get_file_from_zip(self, file_name: str, *, as_file: bool) -> Union[BytesIO, File]: ...

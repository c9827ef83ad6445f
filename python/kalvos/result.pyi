import re as re
import warnings as warnings
import zipfile as zipfile
from abc import abstractmethod as abstractmethod
from io import BytesIO, StringIO
from typing import TYPE_CHECKING as TYPE_CHECKING, Any, Optional, Union

from munch import Munch  # type: ignore[import]

from .core import File as File, _Result, _SerializableObject
from .hubclient import API as API, _API
from .parametrization import _serialize_params as _serialize_params
from .views import ImageResult

__all__ = ["DownloadResult", "OptimizationResult", "OptimizationResultElement", "SetParamsResult"]

class _ButtonResult(_Result):
    @abstractmethod
    def _serialize(self) -> dict: ...

class SetParamsResult(_ButtonResult):
    _type: str
    _data: Union[dict, Munch]
    def __init__(self, params: Union[dict, Munch]) -> None: ...
    def _serialize(self) -> dict: ...
    @staticmethod
    def _deserialize(data: dict, *, api: "_API", workspace_id: int) -> Any: ...
    def get(self, key: str) -> Any: ...

SetParametersResult = SetParamsResult

class DownloadResult(_ButtonResult):
    _type: str
    _file_content: Union[str, bytes, File, StringIO, BytesIO, None]
    _file_name: str
    _encoding: str
    _zipped_files: Optional[dict[str, Union[File, StringIO, BytesIO]]]
    def __init__(self, file_content: Union[str, bytes, File, StringIO, BytesIO, None] = None,
                 file_name: Optional[str] = None, encoding: str = "utf-8", *,
                 zipped_files: Optional[dict[str, Union[File, StringIO, BytesIO]]] = None) -> None: ...
    def _serialize(self) -> dict: ...
    @staticmethod
    def _deserialize(data: dict, *, api: "_API", workspace_id: int) -> Any: ...

class OptimizationResultElement:
    _parameter_set: Union[dict, Munch]
    _analysis_result: dict
    def __init__(self, params: Union[dict, Munch], analysis_result: Optional[dict] = None) -> None: ...
    def _serialize(self, output_headers: Optional[dict]) -> dict: ...

OptimisationResultElement = OptimizationResultElement

class OptimizationResult(_ButtonResult):
    _type: str
    result_column_names_input: list[str]
    result_column_names_result: list[str]
    _output_headers: dict
    _view_results: list["ImageResult"]
    def __init__(self, results: list[OptimizationResultElement], result_column_names_input: Optional[list[str]] = None,
                 output_headers: Optional[dict] = None, image: Optional["ImageResult"] = None) -> None: ...
    def _serialize(self) -> dict[str, Any]: ...
    @staticmethod
    def _deserialize(data: dict, *, api: "_API", workspace_id: int) -> Any: ...

OptimisationResult = OptimizationResult

class KalvosResult(_SerializableObject):
    _optimization_result: Optional[OptimizationResult]
    _set_params_result: Optional[SetParamsResult]
    _download_result: Optional[DownloadResult]
    def __init__(self, optimisation_result: Optional[OptimizationResult] = None,
                 set_parameters_result: Optional[SetParamsResult] = None,
                 download_result: Optional[DownloadResult] = None, *,
                 optimization_result: Optional[OptimizationResult] = None,
                 set_params_result: Optional[SetParamsResult] = None) -> None: ...
    def _serialize(self) -> dict: ...

def _create_safe_file_name(file_name: str) -> str: ...

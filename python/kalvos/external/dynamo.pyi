from io import BytesIO
import logging
from typing import Any, BinaryIO, List, Optional, Tuple, Union

from kalvos.core import File
from kalvos.external.generic import GenericAnalysis

__all__ = ["convert_geometry_to_glb", "DynamoAnalysis", "DynamoFile", "get_dynamo_result"]

trimesh_logger: logging.Logger

class DynamoAnalysis(GenericAnalysis):
    _integration: str
    def __init__(
        self,
        files: Optional[List[Tuple[str, Union[BytesIO, File]]]] = None,
        executable_key: Optional[str] = "dynamo",
        output_filenames: Optional[List[str]] = None,
    ) -> None: ...

class DynamoFile:
    _data: Any
    def __init__(self, file: File) -> None: ...
    def generate(self) -> File: ...
    def update(self, name: str, value: Any) -> None: ...
    def get_node_id(self, name: str) -> str: ...

def get_dynamo_result(file: BinaryIO, id_: str) -> str: ...
def convert_geometry_to_glb(file: File, filter: Optional[List[str]] = None) -> File: ...

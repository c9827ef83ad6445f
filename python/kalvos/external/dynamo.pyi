from io import BytesIO
from typing import Any, BinaryIO, List, Optional, Tuple, Union

from kalvos.core import File
from kalvos.external.generic import GenericAnalysis

__all__ = ["DynamoAnalysis", "DynamoFile", "get_dynamo_result"]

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

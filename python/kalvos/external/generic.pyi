from io import BytesIO
from typing import List, Optional, TextIO, Tuple, Union

from kalvos.core import File
from kalvos.external.remote_runner import RemoteRunner

__all__ = ["GenericAnalysis"]

class GenericAnalysis(RemoteRunner):
    _integration: str
    _multipart_job_content: bool
    _files: List[Tuple[str, Union[BytesIO, File]]]
    _executable_key: str
    _output_filenames: List[str]
    def __init__(
        self,
        files: Optional[List[Tuple[str, Union[BytesIO, File]]]] = None,
        executable_key: Optional[str] = None,
        output_filenames: Optional[List[str]] = None,
    ) -> None: ...
    def _handle_execution_error(self, message: str) -> None: ...
    def _write_job_content(self, w: TextIO) -> None: ...
    def get_output_file(self, filename: str, *, as_file: bool = False) -> Optional[Union[BytesIO, File]]: ...

from io import BytesIO
from typing import List, Optional, TextIO, Tuple, Union

from kalvos.core import File
from kalvos.external.remote_runner import RemoteRunner

__all__ = ["PythonAnalysis"]

class PythonAnalysis(RemoteRunner):
    _integration: str
    _multipart_job_content: bool
    _script: Optional[File]
    _script_key: str
    _files: List[Tuple[str, Union[BytesIO, File]]]
    _output_filenames: List[str]
    def __init__(
        self,
        script: Optional[File] = None,
        script_key: str = "",
        files: Optional[List[Tuple[str, Union[BytesIO, File]]]] = None,
        output_filenames: Optional[List[str]] = None,
    ) -> None: ...
    def _write_job_content(self, w: TextIO) -> None: ...
    def _handle_execution_error(self, message: str) -> None: ...
    def get_output_file(self, filename: str) -> Optional[File]: ...

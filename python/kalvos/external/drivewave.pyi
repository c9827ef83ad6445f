from io import BytesIO
from typing import Optional, Union

from kalvos.core import File
from kalvos.external.remote_runner import RemoteRunner, _JobContent

__all__ = ["DrivewaveAnalysis"]

class DrivewaveAnalysis(RemoteRunner):
    input_file: Union[BytesIO, File]
    def __init__(self, input_file: Union[BytesIO, File]) -> None: ...
    def _handle_execution_error(self, message: str) -> None: ...
    def _generate_job_content(self) -> _JobContent: ...
    def get_output_file(self, *, as_file: bool = False) -> Optional[Union[BytesIO, File]]: ...

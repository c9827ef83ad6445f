from typing import Optional

from kalvos.core import File
from kalvos.external.remote_runner import RemoteRunner, _JobContent

__all__ = ["RobotAnalysis"]

class RobotAnalysis(RemoteRunner):
    _input_file: File
    _return_model: bool
    _return_results: bool
    _requested_results: Optional[dict]
    def __init__(self, input_file: File, *, return_model: bool = True, return_results: bool = True,
                 requested_results: Optional[dict] = None) -> None: ...
    def _generate_job_content(self) -> _JobContent: ...
    def get_model_file(self) -> Optional[File]: ...
    def get_results(self) -> Optional[dict]: ...

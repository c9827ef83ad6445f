import io
from typing import List as List, Optional as Optional, Tuple as Tuple, Union as Union

from kalvos.core import File as File
from kalvos.external import GenericAnalysis as GenericAnalysis

BytesIO = io.BytesIO

__all__ = ["CalcoraAnalysis"]

class CalcoraAnalysis(GenericAnalysis):
    _integration: str
    def __init__(
        self,
        files: Optional[List[Tuple[str, Union[BytesIO, File]]]] = None,
        executable_key: Optional[str] = "calcora",
        output_filenames: Optional[List[str]] = None,
    ) -> None: ...

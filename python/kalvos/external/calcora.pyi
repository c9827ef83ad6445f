from io import BytesIO
from typing import List, Optional, Tuple, Union

from kalvos.core import File
from kalvos.external import GenericAnalysis

__all__ = ["CalcoraAnalysis"]

class CalcoraAnalysis(GenericAnalysis):
    _integration: str
    def __init__(
        self,
        files: Optional[List[Tuple[str, Union[BytesIO, File]]]] = None,
        executable_key: Optional[str] = "calcora",
        output_filenames: Optional[List[str]] = None,
    ) -> None: ...

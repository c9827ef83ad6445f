from kalvos.external.python import PythonAnalysis as PythonAnalysis

__all__ = ["BimoraAnalysis"]

class BimoraAnalysis(PythonAnalysis):
    _integration: str

from kalvos.external.python import PythonAnalysis as PythonAnalysis

__all__ = ["SoilixAnalysis"]

class SoilixAnalysis(PythonAnalysis):
    _integration: str

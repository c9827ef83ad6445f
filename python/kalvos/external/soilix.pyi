from kalvos.external.python import PythonAnalysis

__all__ = ["SoilixAnalysis"]

class SoilixAnalysis(PythonAnalysis):
    _integration: str

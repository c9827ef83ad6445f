from kalvos.external.python import PythonAnalysis as PythonAnalysis

__all__ = ["SteeloAnalysis"]

class SteeloAnalysis(PythonAnalysis):
    _integration: str

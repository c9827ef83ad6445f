from kalvos.external.python import PythonAnalysis

__all__ = ["SteeloAnalysis"]

class SteeloAnalysis(PythonAnalysis):
    _integration: str

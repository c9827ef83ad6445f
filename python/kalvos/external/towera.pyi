from kalvos.external.python import PythonAnalysis

__all__ = ["ToweraAnalysis"]

class ToweraAnalysis(PythonAnalysis):
    _integration: str

from kalvos.external.python import PythonAnalysis as PythonAnalysis

__all__ = ["ToweraAnalysis"]

class ToweraAnalysis(PythonAnalysis):
    _integration: str

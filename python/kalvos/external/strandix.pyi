from kalvos.external.python import PythonAnalysis as PythonAnalysis

__all__ = ["StrandixAnalysis"]

class StrandixAnalysis(PythonAnalysis):
    _integration: str

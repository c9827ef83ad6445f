from kalvos.external.python import PythonAnalysis

__all__ = ["StrandixAnalysis"]

class StrandixAnalysis(PythonAnalysis):
    _integration: str

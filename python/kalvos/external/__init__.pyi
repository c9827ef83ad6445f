from kalvos.external.generic import GenericAnalysis as GenericAnalysis

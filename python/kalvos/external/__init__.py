"""Integrations with outside analysis programs, run on the platform's workers."""


def __getattr__(name):
    # Loaded on first use, so that importing any other module of the package leaves it unloaded.
    if name == "GenericAnalysis":
        from kalvos.external.generic import GenericAnalysis

        return GenericAnalysis
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")

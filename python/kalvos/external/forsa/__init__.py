"""The forsa structural-analysis integration: the model builder and its object classes, the analysis
run on a worker and the reader of the program's output tables."""

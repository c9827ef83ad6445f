"""The reinforced-concrete cross-section check integration: the check model's objects, the model
builder and its analysis run on a worker, and the readers of the check program's result document."""

"""Imports every extension module of the installed package and says where each came from."""
import importlib
import pathlib
import sys

import kalvos

root = pathlib.Path(kalvos.__file__).parent
names = sorted(
    "kalvos." + ".".join(p.relative_to(root).with_suffix("").with_suffix("").parts)
    for p in root.rglob("*.so")
)
for name in names:
    module = importlib.import_module(name)
    print(f"{name:40s} {module.__file__}")
if not names:
    sys.exit("no extension modules found")

"""Imports every extension module of the installed package and says where each came from, and checks that
they loaded the package's own kit library."""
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
# The kit library the modules loaded must be the package's own: a path into a build tree would work
# here and fail on another machine.
LIBRARY = "libkalvos_kit.so.1"
loaded = {line.split()[-1] for line in open("/proc/self/maps") if line.rstrip().endswith(LIBRARY)}
print(f"{LIBRARY:40s} {' '.join(sorted(loaded))}")
if loaded != {str(root / "_lib" / LIBRARY)}:
    sys.exit(f"the modules loaded {sorted(loaded)}, not the package's {root / '_lib' / LIBRARY}")

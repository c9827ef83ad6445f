"""The kit's modules share one library: its types, registries and shutdown gate exist once in a
process, and each module finds it beside itself wherever the package is copied."""
import os
import pathlib
import shutil
import subprocess
import sys

import _toolkit_probe as probe
import kalvos

PACKAGE = pathlib.Path(kalvos.__file__).parent
LIBRARY = "libkalvos_kit.so.1"


def test_native_functions_of_every_module_are_of_one_type():
    import kalvos.core
    import kalvos.external.calcora
    import kalvos.geometry

    # Two modules' own functions, one that the library's shared analyses made for a third, the probe's.
    functions = (kalvos.geometry.Polyline.combine_with, kalvos.core.File.from_data.__func__,
                 kalvos.external.calcora.CalcoraAnalysis.__init__, probe.one)
    assert len({type(fn) for fn in functions}) == 1
    assert all(probe.is_kit_function(fn) for fn in functions)


def loaded_libraries(code, env):
    out = subprocess.run([sys.executable, "-c", code + "\nprint(open('/proc/self/maps').read())"],
                         env=env, capture_output=True, text=True, timeout=60)
    assert out.returncode == 0, out.stderr
    return {line.split()[-1] for line in out.stdout.splitlines() if line.endswith(LIBRARY)}


def test_modules_load_the_library_beside_them_in_a_copy_of_the_package(tmp_path):
    # Paths into the build tree would keep working there and fail once the package is installed
    # elsewhere: only the copy's own library may be loaded.
    copy = tmp_path / "site" / "kalvos"
    shutil.copytree(PACKAGE, copy, ignore=shutil.ignore_patterns("__pycache__"))
    env = dict(os.environ, PYTHONPATH=str(copy.parent), PYTHONDONTWRITEBYTECODE="1")
    # A module at the package's top level, one a level down and one two levels down.
    found = loaded_libraries("import kalvos.errors, kalvos.external.generic, kalvos.external.forsa.forsa", env)
    assert found == {str(copy / "_lib" / LIBRARY)}

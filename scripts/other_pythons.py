"""Helpers of scripts/test-other-pythons.sh, run by the interpreter under test (standard library only).

  describe                       one line: X.Y, the real executable, the full version, whether it can build
  pure-site SRC DEST             DEST mirrors SRC (Debian's dist-packages) without compiled code: the
                                 pure-Python packages (pytest, munch, ...) serve any interpreter
  imports PACKAGE_DIR            imports every extension module found under PACKAGE_DIR, each in a
                                 child interpreter; writes the modules that did not import, with why, to
                                 --unavailable FILE
  select DIR...                  the test files of DIR... that import a dependency of the kit or a module
                                 of --without FILE at import time, one "path<TAB>why" a line
  backtrace -- ARGV...           runs ARGV under gdb and prints the native backtrace of the crash

Of the kit's dependencies (pyproject.toml) only the pure-Python ones (munch) reach an interpreter other
than Debian's, through the mirror; whatever needs one of the compiled ones (numpy, pandas, matplotlib) is
skipped there, anything else must work.
"""
import argparse
import ast
import importlib.machinery
import importlib.util
import os
import pathlib
import re
import shutil
import subprocess
import sys
import sysconfig
import tomllib

ROOT = pathlib.Path(__file__).resolve().parent.parent
METADATA = re.compile(r"\.(dist-info|egg-info)$")


def dependencies():
    """Top-level module names of the kit's runtime dependencies (their distribution names, normalised)."""
    with open(ROOT / "pyproject.toml", "rb") as f:
        deps = tomllib.load(f)["project"]["dependencies"]
    return sorted({re.split(r"[\s<>=!~;\[]", d, maxsplit=1)[0].lower().replace("-", "_") for d in deps})


def describe(_args):
    include = pathlib.Path(sysconfig.get_paths()["include"])
    if sysconfig.get_config_var("Py_GIL_DISABLED"):
        problem = "free-threaded build"
    elif not (include / "Python.h").is_file():
        problem = f"no headers ({include}/Python.h)"
    else:
        problem = ""
    v = sys.version_info
    print(f"{v.major}.{v.minor}\t{os.path.realpath(sys.executable)}\t{sys.version.split()[0]}\t{problem}")


def _compiled(path):
    if path.is_file():
        return path.name.endswith(".so")
    return any(True for _ in path.rglob("*.so"))


def pure_site(args):
    """Links the entries of SRC that hold Python source only; leaves out packages with compiled parts
    (built for Debian's interpreter; loading them into another one is undefined), .pth files and the
    distribution metadata (so no entry-point plugin is found for what is left out), but for the kit's
    own pure dependencies, which look themselves up by it (munch reads its version from it)."""
    src, dest = pathlib.Path(args.src), pathlib.Path(args.dest)
    deps = set(dependencies())
    shutil.rmtree(dest, ignore_errors=True)
    dest.mkdir(parents=True)
    left_out = []
    for entry in sorted(src.iterdir()):
        name = entry.name
        if METADATA.search(name):
            project = name.split("-", 1)[0].lower().replace("-", "_")
            if project in deps and (src / project).is_dir() and not _compiled(src / project):
                (dest / name).symlink_to(entry)
            continue
        if name == "__pycache__" or name.endswith(".pth"):
            continue
        if entry.is_file() and not name.endswith(".py") and not name.endswith(".so"):
            continue
        module = name.split(".", 1)[0]
        if _compiled(entry):
            left_out.append(module)
            continue
        (dest / name).symlink_to(entry)
    print(f"{dest}: {sum(1 for _ in dest.iterdir())} pure entries of {src}; left out: "
          + " ".join(sorted(set(left_out))))


# ---- imports ---------------------------------------------------------------------------------------

_CHILD = r"""
import importlib, importlib.util, sys, traceback
name, optional = sys.argv[1], set(sys.argv[2].split(","))
try:
    importlib.import_module(name)
except ImportError as exc:
    e, seen = exc, set()
    while e is not None and id(e) not in seen:
        seen.add(id(e))
        if isinstance(e, ModuleNotFoundError) and (e.name or "").split(".")[0] in optional:
            print(e.name.split(".")[0])
            sys.exit(3)
        e = e.__cause__ or e.__context__
    traceback.print_exc()
    absent = [m for m in sorted(optional) if importlib.util.find_spec(m) is None]
    if absent:
        print(f"(the error names none of {', '.join(absent)}, which this interpreter does not have)",
              file=sys.stderr)
    sys.exit(1)
"""


def extension_modules(package_dir):
    suffix = importlib.machinery.EXTENSION_SUFFIXES[0]
    root = pathlib.Path(package_dir)
    return sorted(".".join(p.relative_to(root).parts)[: -len(suffix)] for p in root.rglob("*" + suffix))


def imports(args):
    names = extension_modules(args.package_dir)
    optional = ",".join(dependencies())
    imported, skipped, failed, unavailable = [], [], [], []
    for name in names:
        r = subprocess.run([sys.executable, "-c", _CHILD, name, optional], capture_output=True, text=True,
                           timeout=120)
        if r.returncode == 0:
            imported.append(name)
            print(f"  imported  {name}")
        elif r.returncode == 3:
            skipped.append(name)
            unavailable.append(f"{name}\twhich needs {r.stdout.strip()}")
            print(f"  skipped   {name} (needs {r.stdout.strip()}, which this interpreter does not have)")
        else:
            failed.append(name)
            unavailable.append(f"{name}\twhich fails to import")
            how = f"killed by signal {-r.returncode}" if r.returncode < 0 else f"exit status {r.returncode}"
            print(f"  FAILED    {name} ({how})")
            print("    " + "\n    ".join((r.stdout + r.stderr).strip().splitlines()[-3:]))
            if r.returncode < 0:
                backtrace_of([sys.executable, "-c", f"import {name}"])
    if not names:
        failed.append("(none)")
        print(f"  FAILED    no extension modules for {sys.implementation.cache_tag} under {args.package_dir}")
    if args.unavailable:
        pathlib.Path(args.unavailable).write_text("".join(n + "\n" for n in unavailable))
    if args.summary:
        line = f"{len(imported)}/{len(names)} modules imported"
        if skipped:
            line += f", skipped {' '.join(skipped)} (missing dependency)"
        if failed:
            line += f", FAILED {' '.join(failed)}"
        pathlib.Path(args.summary).write_text(line + "\n")
    return 1 if failed else 0


# ---- test selection ----------------------------------------------------------------------------------

def _import_time_names(path):
    """Dotted names imported when the file is imported: every import statement not inside a function."""
    tree = ast.parse(path.read_text(), str(path))
    names = []

    def visit(node):
        for child in ast.iter_child_nodes(node):
            if isinstance(child, (ast.FunctionDef, ast.AsyncFunctionDef, ast.Lambda)):
                continue
            if isinstance(child, ast.Import):
                names.extend(a.name for a in child.names)
            elif isinstance(child, ast.ImportFrom) and child.level == 0 and child.module:
                names.append(child.module)
                names.extend(f"{child.module}.{a.name}" for a in child.names)
            visit(child)

    visit(tree)
    return names


def _local_module(name, search):
    top = name.split(".")[0]
    for d in search:
        for candidate in (d / f"{top}.py", d / top / "__init__.py"):
            if candidate.is_file():
                return candidate
    return None


def _needs(path, tests_root, blocked, seen):
    """The first blocked module `path` imports at import time, directly or through a local helper."""
    if path in seen:
        return None
    seen.add(path)
    # A test file's directory is on sys.path (pytest's default import mode), and tests/conftest.py puts
    # tests/ there; a package helper's own files import relative to the package.
    search = [path.parent, tests_root]
    for name in _import_time_names(path):
        for b in blocked:
            if name == b or name.startswith(b + "."):
                return name
        local = _local_module(name, search)
        if local is not None:
            if local.name == "__init__.py":
                for sub in sorted(local.parent.glob("*.py")):
                    found = _needs(sub, tests_root, blocked, seen)
                    if found:
                        return found
            found = _needs(local, tests_root, blocked, seen)
            if found:
                return found
    return None


def select(args):
    tests_root = ROOT / "tests"
    # The dependencies this interpreter has (the pure-Python ones, through the mirror) are not in the way.
    why = {d: "" for d in dependencies() if importlib.util.find_spec(d) is None}
    if args.without:
        for line in pathlib.Path(args.without).read_text().splitlines():
            name, _, reason = line.partition("\t")
            why[name] = f", {reason}"
    blocked = list(why)
    for d in args.dirs:
        d = (ROOT / d).resolve()
        for test in sorted(d.rglob("test_*.py")):
            conftests = [p / "conftest.py" for p in [test.parent, *test.parent.parents]
                         if p.is_relative_to(tests_root) and (p / "conftest.py").is_file()]
            seen = set()
            for f in [*conftests, test]:
                found = _needs(f, tests_root, blocked, seen)
                if found:
                    module = next(b for b in blocked if found == b or found.startswith(b + "."))
                    print(f"{test.relative_to(ROOT)}\timports {found}{why[module]}")
                    break


# ---- backtraces --------------------------------------------------------------------------------------

def backtrace_of(argv, frames=18, timeout=600):
    gdb = shutil.which("gdb")
    if gdb is None:
        print("    (no gdb on PATH: no native backtrace)")
        return
    cmd = [gdb, "-q", "-batch", "-nx",
           "-ex", "set debuginfod enabled off", "-ex", "set print frame-arguments none",
           "-ex", "set pagination off"]
    for sig in ("SIGPIPE", "SIGALRM", "SIGCHLD", "SIGUSR1", "SIGUSR2", "SIGINT", "SIGTERM"):
        cmd += ["-ex", f"handle {sig} nostop noprint pass"]
    cmd += ["-ex", "run", "-ex", f"bt {frames}", "--args", *argv]
    try:
        r = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        print("    (gdb run timed out)")
        return
    out = r.stdout.splitlines()
    start = next((i for i, line in enumerate(out) if "received signal" in line), None)
    if start is None:
        print("    (the run under gdb did not crash)")
        return
    print("    native backtrace:")
    for line in out[start:]:
        if line.startswith("#") or "received signal" in line:
            print("      " + line.strip()[:200])


def backtrace(args):
    argv = args.argv[1:] if args.argv[:1] == ["--"] else args.argv
    backtrace_of(argv)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(required=True)
    p = sub.add_parser("describe")
    p.set_defaults(run=describe)
    p = sub.add_parser("pure-site")
    p.add_argument("src")
    p.add_argument("dest")
    p.set_defaults(run=pure_site)
    p = sub.add_parser("imports")
    p.add_argument("package_dir")
    p.add_argument("--unavailable")
    p.add_argument("--summary")
    p.set_defaults(run=imports)
    p = sub.add_parser("select")
    p.add_argument("dirs", nargs="+")
    p.add_argument("--without")
    p.set_defaults(run=select)
    p = sub.add_parser("backtrace")
    p.add_argument("argv", nargs=argparse.REMAINDER)
    p.set_defaults(run=backtrace)
    args = parser.parse_args()
    sys.exit(args.run(args) or 0)


if __name__ == "__main__":
    main()

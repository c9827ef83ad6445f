"""Builds the extension modules with CMake and packages the assembled build/python/kalvos tree."""
import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Distribution, setup
from setuptools.command.build import build

ROOT = Path(__file__).resolve().parent


class CMakeBuild(build):
    def run(self):
        super().run()
        # KALVOS_BUILD_DIR reuses an existing build tree (the install check does, to build once).
        reuse = os.environ.get("KALVOS_BUILD_DIR")
        build_dir = Path(reuse) if reuse else ROOT / "build-pip"
        if not (build_dir / "build.ninja").exists():
            subprocess.check_call(["cmake", "-S", str(ROOT), "-B", str(build_dir), "-G", "Ninja",
                                   f"-DPython_EXECUTABLE={sys.executable}", "-DCMAKE_BUILD_TYPE=Release"])
        subprocess.check_call(["cmake", "--build", str(build_dir), "-j", str(len(os.sched_getaffinity(0)))])
        target = Path(self.build_lib) / "kalvos"
        if target.exists():
            shutil.rmtree(target)
        shutil.copytree(build_dir / "python" / "kalvos", target)


class BinaryDistribution(Distribution):
    def has_ext_modules(self):
        return True


setup(packages=[], cmdclass={"build": CMakeBuild}, distclass=BinaryDistribution)

"""The layout cleaning against its plain-Python twins (_cleaning_twins.py) over generated inputs: number
types of every kind as levels and values, app names, app layers, and app code that changes records,
levels, soils, the list or the frame while a walk runs. Each kind runs in a child interpreter, where a
crash fails the case instead of the suite."""
import os
import subprocess
import sys

import pytest

TWINS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "_cleaning_twins.py")

KINDS = ["merge", "update_layers", "filter", "merge-app-code", "update_layers-app-code", "bottoms-app-code",
         "filter-app-code", "soils", "soils-app-code"]


@pytest.mark.parametrize("kind", KINDS)
def test_cleaning_matches_its_twin(kind):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(os.path.abspath(p) for p in sys.path if p))
    run = subprocess.run([sys.executable, TWINS, kind, "0", "400"], capture_output=True, text=True, timeout=300,
                         env=env)
    assert run.returncode == 0, run.stderr[-3000:]
    assert run.stdout.strip() == "ok", run.stdout[-3000:]

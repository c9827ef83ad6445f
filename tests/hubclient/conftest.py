# The fixtures of these tests live in _hub_support.py, which the tests also import helpers from by that
# name: every directory's conftest is a module named "conftest", so importing from it by name would
# reach whichever directory's was loaded first.
from _hub_support import *  # noqa: F401,F403

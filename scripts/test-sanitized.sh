#!/usr/bin/env bash
# Builds the kit with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan and runs the
# whole test suite against it. The interpreter is not instrumented: the sanitizer runtimes are preloaded
# into it so that they come first, and Python objects are allocated with malloc so that ASan sees them.
# Usage: scripts/test-sanitized.sh [pytest arguments]   (default: the suites of tests/ but the hostile-value
# tables, in two runs)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
tree=${KALVOS_ASAN_BUILD:-build-asan}
python=/usr/bin/python3
jobs=$(nproc)

if [ ! -f "$tree/build.ninja" ]; then
  # -O1 keeps the build quick and the stack traces readable; -g1 (line tables) is all a sanitizer
  # report needs for its file:line frames, at a fraction of full debug information's build time.
  cmake -S . -B "$tree" -G Ninja -DPython_EXECUTABLE=$python -DKALVOS_SANITIZE=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1"
fi
cmake --build "$tree" -j "$jobs"

asan=$(g++ -print-file-name=libasan.so)
ubsan=$(g++ -print-file-name=libubsan.so)
for lib in "$asan" "$ubsan"; do
  [ -e "$lib" ] || { echo "test-sanitized: $lib not found (g++ -print-file-name)" >&2; exit 1; }
done
# The resolved files, not the linker scripts/symlinks g++ names.
asan=$(readlink -f "$asan")
ubsan=$(readlink -f "$ubsan")

# detect_leaks=0: the interpreter keeps much of what it allocates until exit by design.
# allocator_may_return_null=1: the interpreter turns a refused huge allocation into MemoryError.
export ASAN_OPTIONS="detect_leaks=0:allocator_may_return_null=1:handle_abort=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export PYTHONMALLOC=malloc
export PYTHONDONTWRITEBYTECODE=1
export PYTHONPATH="$root/$tree/python:$root/$tree/testing"
# Child interpreters started by the tests (subprocess) inherit the preload and the options.
export LD_PRELOAD="$asan $ubsan"
# The robustness tables give each child more time: everything runs slower under the sanitizers.
export KALVOS_ROBUSTNESS_SLOWDOWN=${KALVOS_ROBUSTNESS_SLOWDOWN:-4}

if [ $# -gt 0 ]; then
  available_kb=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo)
  batches=$(( available_kb / (2 * 1024 * 1024) ))
  [ "$batches" -lt 1 ] && batches=1
  [ "$batches" -gt "$jobs" ] && batches=$jobs
  export KALVOS_ROBUSTNESS_WORKERS=${KALVOS_ROBUSTNESS_WORKERS:-$batches}
  exec $python -m pytest -q -p no:cacheprovider "$@"
fi
# The suites: spread over workers. A sanitized interpreter with the kit loaded holds about 2 GB (shadow memory, quarantine), so
# there is one worker per 4 GB available, at most one per core. Both runs report, whichever fails.
available_kb=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo)
workers=$(( available_kb / (4 * 1024 * 1024) ))
[ "$workers" -lt 1 ] && workers=1
[ "$workers" -gt "$jobs" ] && workers=$jobs
status=0
$python -m pytest -q -p no:cacheprovider -n "$workers" -m "not forks" --ignore=tests/robustness tests || status=$?
# A forked child of a worker can hang in the sanitizer's allocator, whose lock another thread of the
# worker held at the fork: the tests that fork run in a single-threaded run of their own.
$python -m pytest -q -p no:cacheprovider -m forks --ignore=tests/robustness tests || status=$?
# The thread, signal and fork scenarios, in a run of their own for the same reason.
$python -m pytest -q -p no:cacheprovider tests/robustness/test_threads_signals_fork.py || status=$?
# The hostile-value tables run plain (make test): under the sanitizers their 30,000 forked
# interpreters would take four times as long as the rest of CI. `scripts/test-sanitized.sh tests/robustness`
# runs them sanitized, with KALVOS_ROBUSTNESS_WORKERS set to one batch per 2 GB available.
exit $status

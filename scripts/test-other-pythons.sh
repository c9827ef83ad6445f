#!/usr/bin/env bash
# Builds the kit against every further interpreter on the machine (3.12 and later; Debian's 3.11 is the
# main one) and, with each, imports every built module and runs the suites that need none of the kit's
# dependencies (numpy, pandas, matplotlib, munch: Debian serves them to its own interpreter only).
#
# Each interpreter has a tree of its own (build-py3.12, build-py3.13, ...); the interpreters build and test
# in parallel, each into its log, printed when all are done, followed by one line per interpreter.
# Nothing is installed into those interpreters: pytest is Debian's (pure Python), reached through a mirror
# of Debian's dist-packages that holds its pure-Python packages only (scripts/other_pythons.py pure-site).
#
# Usage: scripts/test-other-pythons.sh [interpreter...]   (default: every one found)
# An expected interpreter that is not there (or not readable) is named and skipped; the run fails if a
# build, an import or a test fails.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
helper=$root/scripts/other_pythons.py
debian_site=/usr/lib/python3/dist-packages
expected=(3.12 3.13)
# The suites that need none of the compiled dependencies (numpy, pandas, matplotlib); munch, pure Python,
# comes through the mirror. Of these, the files that import a missing dependency (or a kit module that is
# missing) at import time are left out by `other_pythons.py select`.
suites=(tests/foundation tests/toolkit tests/core tests/geometry tests/views_utils tests/documents tests/analyses
        tests/remote_runner tests/runners tests/robustness)
# The hostile-value tables run on Debian's interpreter, plain (make test) and under the sanitizers; here
# they would cost twice the rest of the run again (every batch is a child interpreter of its own).
left_out=(tests/robustness/test_hostile_values.py)
# Cases whose child interpreters import kalvos.parametrization (so numpy) though their file does not.
deselect=(
  "tests/foundation/test_shutdown.py::test_daemon_threads_inside_the_kit_at_exit[form-generate]"
  "tests/foundation/test_shutdown.py::test_daemon_threads_inside_the_kit_at_exit[form-callback-sleeps]"
  "tests/foundation/test_shutdown.py::test_daemon_threads_inside_the_kit_at_exit[many-threads-two-modules]"
)
# These trees show that the kit builds, imports and passes on each interpreter; the main tree holds the
# optimised build. -O1 compiles in about two thirds of -O2's time and still runs the suites quickly.
release_flags="-O1 -DNDEBUG"
pytest_timeout=900
max_crashes=5

# ---- finding the interpreters ---------------------------------------------------------------------------

pyenv_roots=()
for r in /root/.pyenv "${PYENV_ROOT:-}" "${HOME:-}/.pyenv"; do
  [ -n "$r" ] || continue
  case " ${pyenv_roots[*]-} " in *" $r "*) ;; *) pyenv_roots+=("$r") ;; esac
done

candidates=()
if [ $# -gt 0 ]; then
  candidates=("$@")
else
  for r in "${pyenv_roots[@]}"; do
    # Newest patch release first: it is the one kept for its X.Y.
    while read -r d; do
      [ -x "$d/bin/python3" ] && candidates+=("$d/bin/python3")
    done < <(ls -d "$r"/versions/3.* 2>/dev/null | sort -rV)
  done
  # python3.N on PATH. pyenv's shims among them run only for the selected version; the others fail to
  # start and are passed over.
  while read -r name; do
    while read -r exe; do candidates+=("$exe"); done < <(type -ap "$name")
  done < <(compgen -c python3. | grep -E '^python3\.[0-9]+$' | sort -uV)
fi

declare -A exe_of=() full_of=() seen=()
versions=()
skipped_lines=()
for c in "${candidates[@]}"; do
  desc=$(timeout 30 "$c" "$helper" describe 2>/dev/null) || continue
  IFS=$'\t' read -r v real full problem <<<"$desc"
  [ "${v%%.*}" = 3 ] && [ "${v#*.}" -ge 12 ] 2>/dev/null || continue
  [ -n "${seen[$real]:-}" ] && continue
  seen[$real]=1
  if [ -n "${exe_of[$v]:-}" ]; then
    skipped_lines+=("python$v ($real): skipped, python$v is tested with ${exe_of[$v]}")
  elif [ -n "$problem" ]; then
    exe_of[$v]=$real
    skipped_lines+=("python$v ($real): skipped, $problem")
  else
    exe_of[$v]=$real
    full_of[$v]=$full
    versions+=("$v")
  fi
done
if [ $# -eq 0 ]; then
  for v in "${expected[@]}"; do
    [ -n "${exe_of[$v]:-}" ] && continue
    skipped_lines+=("python$v: not found (or not readable) in ${pyenv_roots[*]/%//versions} or on PATH, skipped")
  done
fi
mapfile -t versions < <(printf '%s\n' "${versions[@]}" | sed '/^$/d' | sort -V)

# ---- one interpreter ----------------------------------------------------------------------------------

# Builds a tree; a source that changes while it builds (an editor saving during the build) leaves an
# object compiled from the older text but newer than the source, so ninja would keep it: such objects
# are removed and built again.
build_tree() {
  local tree=$1 log=$2 stamp=$1/.build-start changed objects brc pass
  for pass in 1 2 3; do
    touch "$stamp"
    cmake --build "$tree" -j "$jobs" -- -k 0 >>"$log" 2>&1
    brc=$?
    [ $pass -lt 3 ] || break
    changed=$(find native toolkit modules tests/toolkit cmake CMakeLists.txt -newer "$stamp" -type f 2>/dev/null |
              sed "s|^|$root/|")
    [ -n "$changed" ] || break
    objects=$(cmake --build "$tree" -- -t deps 2>/dev/null | CHANGED=$changed awk '
      BEGIN { n = split(ENVIRON["CHANGED"], c, "\n"); for (i = 1; i <= n; i++) hit[c[i]] = 1 }
      /^[^ ]/ { obj = $1; sub(/:$/, "", obj); next }
      /^    / { if ($1 in hit) print obj }' | sort -u)
    [ -n "$objects" ] || break
    echo "changed while building: $(echo $changed | sed "s|$root/||g"); built again" >>"$log"
    (cd "$tree" && rm -f $objects)
  done
  return $brc
}

# Writes the interpreter's log to stdout, progress lines to fd 3 and the final line to <tree>/summary.
run_one() {
  local v=$1 exe=$2 tree=build-py$1
  local t0=$SECONDS t_build t_test rc=0
  note() { echo "[python$v] $*" >&3; }
  summary() { echo "$*" >"$tree/summary"; }
  mkdir -p "$tree"
  summary "python$v (${full_of[$v]}): FAILED (the run stopped early, see its log)"

  # A tree configured for another interpreter is configured afresh.
  local cached
  cached=$(sed -n 's/^Python_EXECUTABLE:FILEPATH=//p' "$tree/CMakeCache.txt" 2>/dev/null)
  if [ -n "$cached" ] && [ "$(readlink -f "$cached")" != "$exe" ]; then
    rm -rf "$tree/CMakeCache.txt" "$tree/CMakeFiles"
  fi
  note "building in $tree"
  : >"$tree/build.log"
  if [ ! -f "$tree/CMakeCache.txt" ] &&
     ! cmake -S . -B "$tree" -G Ninja -DPython_EXECUTABLE="$exe" -DCMAKE_BUILD_TYPE=Release \
         -DCMAKE_CXX_FLAGS_RELEASE="$release_flags" >>"$tree/build.log" 2>&1; then
    echo "configuring FAILED ($tree/build.log):"
    tail -20 "$tree/build.log" | sed 's/^/  /'
    summary "python$v (${full_of[$v]}): FAILED: configuring $tree failed"
    return 1
  fi
  # -k 0: every module that compiles is built, so that the others are tested even if one fails.
  build_tree "$tree" "$tree/build.log"
  local brc=$? built not_built=()
  t_build=$((SECONDS - t0))
  if [ $brc -eq 0 ]; then
    built="built (${t_build}s)"
    echo "built in ${t_build}s"
  else
    rc=1
    # Which modules did not build: an older build of one of them must not be tested, so every module
    # is removed and linked again from what compiled (only the failing compiles run again).
    local so outputs
    outputs=$(cmake --build "$tree" -- -t targets all 2>/dev/null | sed -nE 's#^((python|testing)/[^:]*\.so):.*#\1#p')
    for so in $outputs; do rm -f "$tree/$so"; done
    : >"$tree/build-again.log"
    build_tree "$tree" "$tree/build-again.log"
    for so in $outputs; do
      [ -e "$tree/$so" ] && continue
      so=${so%%.cpython-*}
      case $so in
        python/*) so=${so#python/}; not_built+=("${so//\//.}") ;;
        *) not_built+=("${so##*/}") ;;
      esac
    done
    t_build=$((SECONDS - t0))
    built="build FAILED (${t_build}s; not built: ${not_built[*]:-?}): $(grep -m1 -E ' error: ' "$tree/build.log" | sed "s|$root/||")"
    echo "build FAILED after ${t_build}s ($tree/build.log); not built: ${not_built[*]:-?}; the errors:"
    grep -E '(error|Error)[: ]|^FAILED:' "$tree/build.log" | head -40 | sed "s|$root/||; s/^/  /"
  fi
  note "${built%%)*})"

  export PYTHONDONTWRITEBYTECODE=1 PYTHONNOUSERSITE=1
  export PYTHONPATH="$root/$tree/python:$root/$tree/testing:$root/$tree/debian-pure"
  if ! "$exe" "$helper" pure-site "$debian_site" "$tree/debian-pure"; then
    summary "python$v (${full_of[$v]}): FAILED: no mirror of $debian_site"
    return 1
  fi

  echo "importing every module:"
  "$exe" "$helper" imports "$tree/python" --unavailable "$tree/unavailable" --summary "$tree/imports" || rc=1
  local imports m
  imports=$(cat "$tree/imports" 2>/dev/null || echo "the import check did not finish")
  for m in "${not_built[@]}"; do printf '%s\twhich did not build\n' "$m" >>"$tree/unavailable"; done

  local dirs=() ignores=() f why
  for d in "${suites[@]}"; do
    compgen -G "$d/**/test_*.py" >/dev/null || compgen -G "$d/test_*.py" >/dev/null && dirs+=("$d")
  done
  while IFS=$'\t' read -r f why; do
    [ -n "$f" ] || continue
    echo "left out: $f ($why)"
    ignores+=("--ignore=$f")
  done < <("$exe" "$helper" select "${dirs[@]}" --without "$tree/unavailable")
  if [ ${#dirs[@]} -eq 0 ]; then
    summary "python$v (${full_of[$v]}): FAILED: none of ${suites[*]} has tests"
    return 1
  fi

  # pytest 7.2's assertion rewriting uses the ast classes that 3.12 deprecates: its own warnings are muted.
  # The files are spread over one worker per CPU (pytest-xdist, pure Python, from the mirror, whose missing
  # metadata needs its plugin named); a file stays on one worker, so the hostile-value tables start their
  # pool of children once. A crashing worker is named by xdist and replaced.
  local pytest=("$exe" -m pytest -q -p no:cacheprovider -p xdist.plugin -n "$jobs" --dist loadfile
                -W "ignore::DeprecationWarning:_pytest.assertion.rewrite" "${ignores[@]}"
                "${left_out[@]/#/--ignore=}" "${deselect[@]/#/--deselect=}")
  echo "running: ${pytest[*]:1} ${dirs[*]}"
  note "testing ${dirs[*]}"
  # A test that crashes the interpreter is named, with its native stack, and the run starts again without
  # it (at most $max_crashes times), so that one crash does not hide the other results.
  local t1=$SECONDS prc result="" crashes=() again=() at test name id log
  : >"$tree/pytest.log"
  while :; do
    log=$tree/pytest-run.log
    # (The braces keep the shell's own "Segmentation fault" line out: the log says it.)
    { timeout -k 10 "$pytest_timeout" "${pytest[@]}" "${again[@]}" "${dirs[@]}" >"$log" 2>&1; } 2>/dev/null
    prc=$?
    cat "$log" >>"$tree/pytest.log"
    cat "$log"
    result=$(grep -E '^(=+ )?[0-9]+ (passed|failed|errors?|skipped|deselected)|no tests ran' "$log" |
             tail -1 | sed -E 's/^=+ //; s/ =+$//; s/, [0-9]+ warnings?//; s/, [0-9]+ deselected//; s/ in [0-9.]+s.*//')
    if [ $prc -eq 124 ] || [ $prc -eq 137 ]; then
      result="timed out after ${pytest_timeout}s"
      break
    fi
    [ $prc -gt 128 ] || break
    # The test function: the outermost frame in a test file of the stack faulthandler printed.
    at=$(awk '/^Current thread/ {on = 1; next} on && !/^  File/ {exit} on' "$log" |
         grep -oE 'File "[^"]*/tests/[^"]*test_[^"]*\.py", line [0-9]+ in [A-Za-z_0-9]+' | tail -1)
    if [ -z "$at" ]; then
      crashes+=("CRASHED (signal $((prc - 128))) outside a test${result:+ after $result}")
      echo "crashed, not in a test"
      break
    fi
    test=$(sed -E 's/^File "([^"]*)".*/\1/' <<<"$at")
    name=${at##* in }
    id=${test#"$root"/}::$name
    echo "CRASHED (signal $((prc - 128))) in $id"
    "$exe" "$helper" backtrace -- "${pytest[@]}" -n 0 -x -p no:faulthandler "$test" -k "$name"
    case " ${again[*]-} " in *" --deselect=$id "*) crashes+=("CRASHED again in $id"); break ;; esac
    crashes+=("CRASHED (signal $((prc - 128))) in $id")
    if [ ${#crashes[@]} -ge $max_crashes ]; then
      result="stopped after $max_crashes crashes"
      break
    fi
    again+=("--deselect=$id")
    echo "running again without $id"
  done
  t_test=$((SECONDS - t1))
  [ $prc -eq 0 ] && [ ${#crashes[@]} -eq 0 ] || rc=1
  result=${result:-"pytest exit status $prc"}
  if [ ${#crashes[@]} -gt 0 ]; then
    local joined
    joined=$(printf '%s; ' "${crashes[@]}")
    case $result in
      stopped*) result="$joined$result" ;;
      *) result="${joined}without the crashed: $result" ;;
    esac
  fi
  local state=ok
  [ $rc -eq 0 ] || state=FAILED
  summary "python$v (${full_of[$v]}): $state: $built; tests: $result (${t_test}s); $imports"
  note "done: $state"
  return $rc
}

# ---- all of them --------------------------------------------------------------------------------------

t0=$SECONDS
exec 3>&1
declare -A pid_of=()
for v in "${versions[@]}"; do
  mkdir -p "build-py$v"
  run_one "$v" "${exe_of[$v]}" >"build-py$v/other-python.log" 2>&1 &
  pid_of[$v]=$!
done
status=0
for v in "${versions[@]}"; do
  wait "${pid_of[$v]}" || status=1
done
for v in "${versions[@]}"; do
  echo
  echo "======== python$v: ${exe_of[$v]} (build-py$v)"
  cat "build-py$v/other-python.log"
done
echo
echo "======== other interpreters ($((SECONDS - t0))s)"
for line in "${skipped_lines[@]}"; do echo "$line"; done
for v in "${versions[@]}"; do cat "build-py$v/summary"; done
[ ${#versions[@]} -gt 0 ] || echo "no interpreter besides Debian's to test"
exit $status

#!/usr/bin/env bash
# The libFuzzer targets of the native parsers and readers (fuzz/), built with Debian's clang into
# build-fuzz/:
#   scripts/fuzz.sh run [SECONDS] [TARGET...]   fuzz each target for SECONDS (180), from its corpus
#   scripts/fuzz.sh regress [TARGET...]         run each target over its corpus once, no fuzzing
#   scripts/fuzz.sh merge [TARGET...]           add what runs found to fuzz/corpus/<target>/, minimised
#   scripts/fuzz.sh build                       build only
# Targets run side by side, as many at a time as the CPUs the process may use (FUZZ_JOBS overrides).
# A run goes on past a fault, keeps what it learns in build-fuzz/corpus/<target>/ and every failing
# input in build-fuzz/crashes/<target>/, and names them at its end; it fails when it found any.
# fuzz/corpus/<target>/ changes only by merge (the smallest set of inputs that covers the same edges)
# and by hand: a failing input goes there, named for what it shows, so that the regression fails
# until it is mended and guards the mend after.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build-fuzz
mode=${1:-run}
[ $# -gt 0 ] && shift
seconds=180
if [ "$mode" = run ] && [ $# -gt 0 ] && [[ $1 =~ ^[0-9]+$ ]]; then
    seconds=$1
    shift
fi
case $mode in run | regress | merge | build) ;; *)
    echo "usage: scripts/fuzz.sh run [SECONDS] [TARGET...] | regress [TARGET...] | merge [TARGET...] | build" >&2
    exit 2
    ;;
esac

if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
    echo "the fuzz targets need clang and libFuzzer: apt-get install -y clang libclang-rt-14-dev" >&2
    exit 1
fi

jobs=${FUZZ_JOBS:-$(nproc)}
if [ ! -f "$out/build.ninja" ]; then
    CXX=clang++ cmake -S "$root/fuzz" -B "$out" -G Ninja >/dev/null
fi
cmake --build "$out" -j "$jobs" >/dev/null || cmake --build "$out" -j 1
[ "$mode" = build ] && exit 0

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for c in "$root"/fuzz/*_fuzzer.cpp; do
        c=$(basename "$c")
        targets+=("${c%_fuzzer.cpp}")
    done
fi

# The dictionary of a target's input tokens.
dict_of() {
    case $1 in
    sinkage | pilecap) echo "$root/fuzz/$1.dict" ;;
    pile_patterns) echo "$root/fuzz/pilecap.dict" ;;
    xml_reader | xsecta_scan | node_result) echo "$root/fuzz/xml.dict" ;;
    page_scan | document_keys | streamed_value | geometry_document | json_lexer) echo "$root/fuzz/json.dict" ;;
    esac
}

# The lines that say what went wrong: a target's own message, a sanitizer's, libFuzzer's.
faults='^[a-z][a-z ]*: |runtime error|ERROR: (Address|Leak)Sanitizer|libFuzzer: (timeout|out-of-memory|deadly)'

# One target: its exit status, its log in build-fuzz/logs/<target>.log.
one() {
    local name=$1 bin=$out/${1}_fuzzer seeds=$root/fuzz/corpus/$1 dict
    local log=$out/logs/$name.log
    local -a opts=(-rss_limit_mb=2048 -timeout=30 -print_final_stats=1)
    dict=$(dict_of "$name")
    [ -n "$dict" ] && opts+=(-dict="$dict")
    mkdir -p "$seeds"
    mkdir -p "$out/crashes/$name"
    opts+=(-artifact_prefix="$out/crashes/$name/")
    if [ "$mode" = regress ]; then
        "$bin" "${opts[@]}" -runs=0 "$seeds" >"$log" 2>&1
    elif [ "$mode" = merge ]; then
        # Inputs named by hand stay as they are; the others are libFuzzer's, named by their hash.
        local kept=$out/merge/$name/kept found=$out/merge/$name/found f
        rm -rf "$out/merge/$name" && mkdir -p "$kept" "$found" "$out/corpus/$name"
        for f in "$seeds"/*; do
            [ -f "$f" ] || continue
            if [[ $(basename "$f") =~ ^[0-9a-f]{40}$ ]]; then cp "$f" "$found/"; else cp "$f" "$kept/"; fi
        done
        "$bin" -set_cover_merge=1 -use_counters=0 -artifact_prefix="$out/crashes/$name/" "$kept" "$found" \
            "$out/corpus/$name" >"$log" 2>&1 || return 1
        rm -f "$seeds"/*
        cp -r "$kept"/. "$seeds"/
    else
        # Forked runs go on past a fault (a reproducer in the corpus is one until it is mended); each
        # failing input is kept and named afterwards.
        local mark=$out/crashes/$name/.run a
        mkdir -p "$out/corpus/$name"
        touch "$mark"
        local rc=0
        "$bin" "${opts[@]}" -fork=1 -ignore_crashes=1 -max_total_time="$seconds" "$out/corpus/$name" "$seeds" \
            >"$log" 2>&1 || rc=$?
        [ $rc -eq 0 ] || [ $rc -eq 77 ] || return 1  # 77: libFuzzer's status once a fault was found
        local -a found
        mapfile -t found < <(find "$out/crashes/$name" -type f -newer "$mark" \( -name 'crash-*' -o -name 'leak-*' \
            -o -name 'timeout-*' -o -name 'oom-*' \))
        [ ${#found[@]} -eq 0 ] && return 0
        for a in "${found[@]}"; do
            echo "Test unit written to $a"
            "$bin" -timeout=30 "$a" 2>&1 | grep -a -m1 -E "$faults" || true
        done >"$out/logs/$name.faults"
        return 1
    fi
}

mkdir -p "$out/logs"
rm -f "$out"/logs/*.faults
declare -A pids
failed=()
start=$SECONDS
for name in "${targets[@]}"; do
    [ -x "$out/${name}_fuzzer" ] || { echo "no target $name" >&2; exit 2; }
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    one "$name" &
    pids[$name]=$!
done
for name in "${targets[@]}"; do
    if wait "${pids[$name]}"; then
        runs=$(grep -ao 'stat::number_of_executed_units: *[0-9]*' "$out/logs/$name.log" | grep -o '[0-9]*$' || true)
        echo "ok      $name${runs:+  ($runs runs)}"
    else
        failed+=("$name")
        echo "FAILED  $name  (see $out/logs/$name.log)"
        # The target's own account of each fault, or the sanitizer's, and where the input was kept.
        if [ "$mode" = run ] && [ -f "$out/logs/$name.faults" ]; then
            grep -a -v '^Test unit written' "$out/logs/$name.faults" | sort | uniq -c | sed 's/^ */    /' || true
            echo "    failing inputs: $(grep -c '^Test unit written' "$out/logs/$name.faults") in $out/crashes/$name/"
        else
            grep -a -m2 -E "$faults|Test unit written" "$out/logs/$name.log" | sed 's/^/    /' || true
        fi
    fi
done
echo "$mode: ${#targets[@]} targets in $((SECONDS - start)) s"
[ ${#failed[@]} -eq 0 ]

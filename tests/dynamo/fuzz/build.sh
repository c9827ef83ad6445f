#!/usr/bin/env bash
# Builds the node-result fuzzer (on request; make test does not): tests/dynamo/fuzz/build.sh OUT_DIR,
# then run OUT_DIR/fuzz_node_result -max_total_time=60.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
out=${1:-$root/build-fuzz}
command -v clang++ >/dev/null || { echo "needs clang: sudo apt-get install -y clang libclang-rt-14-dev" >&2; exit 1; }
mkdir -p "$out"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I"$root/native/include" \
  "$root/tests/dynamo/fuzz/fuzz_node_result.cpp" "$root/native/src/analyses/dynamo_result.cpp" \
  "$root/native/src/xml/expat_reader.cpp" -lexpat -o "$out/fuzz_node_result"
echo "$out/fuzz_node_result"

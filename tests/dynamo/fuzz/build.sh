#!/usr/bin/env bash
# Builds the fuzzers of the node-result scan and the GLB writer (on request; make test does not):
# tests/dynamo/fuzz/build.sh OUT_DIR, then run e.g. OUT_DIR/fuzz_glb -max_total_time=60.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
out=${1:-$root/build-fuzz}
command -v clang++ >/dev/null || { echo "needs clang: sudo apt-get install -y clang libclang-rt-14-dev" >&2; exit 1; }
mkdir -p "$out"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I"$root/native/include" \
  "$root/tests/dynamo/fuzz/fuzz_node_result.cpp" "$root/native/src/analyses/dynamo_result.cpp" \
  "$root/native/src/xml/expat_reader.cpp" -lexpat -o "$out/fuzz_node_result"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I"$root/native/include" \
  "$root/tests/dynamo/fuzz/fuzz_glb.cpp" "$root/native/src/gltf/glb_scene.cpp" -o "$out/fuzz_glb"
echo "$out/fuzz_node_result $out/fuzz_glb"

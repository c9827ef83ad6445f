#!/usr/bin/env bash
# Checks the .pyi stubs against what the built extension modules define (mypy's stubtest). Every
# module found as a .so under BUILD_DIR/python/kalvos is checked; any finding fails. Quiet on success.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
root=$(dirname "$(dirname "$self")")
build=$(cd "$1" && pwd)
pkg=$build/python

modules=()
while IFS= read -r so; do
  rel=${so#"$pkg"/}          # kalvos/core.cpython-311-x86_64-linux-gnu.so
  rel=${rel%%.*}             # kalvos/core
  modules+=("${rel//\//.}")  # kalvos.core
done < <(find "$pkg/kalvos" -name '*.so' | sort)
[ ${#modules[@]} -gt 0 ] || { echo "$0: no extension modules under $pkg/kalvos" >&2; exit 1; }

allowlist=$root/scripts/stubtest-allowlist.txt
state=$build/stubtest
mkdir -p "$state"

# A run over the same modules, stubs, allow-list and mypy as the last passing one is skipped. (mypy's
# own cache cannot do this: stubtest needs whole syntax trees and so turns incremental mode off.)
inputs=$(
  cd "$pkg"
  find kalvos -name '*.so' -print0 | sort -z | xargs -0 stat -c '%n %s %y'
  find kalvos \( -name '*.py' -o -name '*.pyi' -o -name '*.typed' \) -print0 | sort -z | xargs -0 sha256sum
  sha256sum "$allowlist" "$self"
  /usr/bin/python3 -c 'import mypy.version; print("mypy", mypy.version.__version__)'
)
stamp=$(printf '%s\n' "$inputs" | sha256sum)
[ "$(cat "$state/passed" 2>/dev/null)" = "$stamp" ] && exit 0
rm -f "$state/passed"

# Run from inside the build tree with the unread mypy cache sent nowhere, so that nothing lands in the
# package directory that pip installs.
printf '[mypy]\ncache_dir = /dev/null\n' >"$state/mypy.ini"
if ! out=$(cd "$state" && PYTHONPATH="$pkg" MYPYPATH="$pkg" PYTHONDONTWRITEBYTECODE=1 \
             /usr/bin/python3 -m mypy.stubtest --mypy-config-file "$state/mypy.ini" \
             --allowlist "$allowlist" "${modules[@]}" 2>&1); then
  printf '%s\n' "$out" >&2
  echo "$0: the stubs under python/kalvos do not match the built modules (see above)" >&2
  exit 1
fi
printf '%s\n' "$stamp" >"$state/passed"

#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need; only what is missing.
set -euo pipefail
packages=(
  g++ make cmake ninja-build pkg-config
  python3 python3-dev pybind11-dev
  libcurl4-openssl-dev libssl-dev openssl zlib1g-dev nlohmann-json3-dev
  libexpat1-dev
  python3-numpy python3-pandas python3-matplotlib python3-munch python3-pytest python3-pytest-xdist
  python3-requests python3-setuptools python3-wheel python3-venv python3-pip python3-mypy
  clang libclang-rt-14-dev
)
# Node.js runs the reference glTF validator of the GLB tests; the machine's own node is used when present.
command -v node >/dev/null || packages+=(nodejs npm)
root=$(cd "$(dirname "$0")/.." && pwd)
install_gltf_validator() {
  [ -d "$root/tests/gltf/node_modules" ] || npm ci --prefix "$root/tests/gltf" --no-audit --no-fund
}
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && { install_gltf_validator; exit 0; }
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing Debian packages. Install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
install_gltf_validator

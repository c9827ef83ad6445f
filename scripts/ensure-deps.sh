#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need; only what is missing.
set -euo pipefail
packages=(
  g++ make cmake ninja-build pkg-config
  python3 python3-dev pybind11-dev
  libcurl4-openssl-dev zlib1g-dev nlohmann-json3-dev
  libexpat1-dev
  python3-numpy python3-pandas python3-matplotlib python3-munch python3-pytest
  python3-requests python3-setuptools python3-wheel python3-venv python3-pip python3-mypy
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing Debian packages. Install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"

#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Safe to run again:
# it does nothing when everything is already there.
set -euo pipefail

packages=(
  libzstd-dev libgtest-dev libbenchmark-dev
  g++ clang-14 libclang-rt-14-dev
  ninja-build cmake pkg-config
  # Debian's own python3 makes the project's environment and builds the module
  # only with these; another python3 on PATH ignores them.
  python3-venv python3-pip python3-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"

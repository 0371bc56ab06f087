#!/usr/bin/env bash
# Builds and runs every test: the C++ tests through ctest from a development
# build, then pytest against the installed package.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-system-deps.sh
# Warnings are errors in every build here, the module's included.
python3 -m pip install --quiet --disable-pip-version-check -C cmake.define.KESTAVO_WERROR=ON ".[test]"

jobs=$(nproc)
cmake -S . -B build/dev -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKESTAVO_BUILD_TESTS=ON -DKESTAVO_BUILD_BENCH=ON -DKESTAVO_BUILD_MODULE=OFF -DKESTAVO_WERROR=ON >/dev/null
cmake --build build/dev -j "$jobs"
ctest --test-dir build/dev --output-on-failure -j "$jobs"
# The compile example: a small model compiled in C++, then a broken copy.
build/dev/tests/cpp/compile_example

# Tests that check bytes written by the C++ side with independent decoders
# find the tool here.
export KESTAVO_TEST_TOOL="$PWD/build/dev/tests/cpp/kestavo_test_tool"
python3 -m pytest -q tests/python

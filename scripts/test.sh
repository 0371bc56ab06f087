#!/usr/bin/env bash
# Builds and runs every test: the C++ tests (gtest, sharded over the cores) under
# AddressSanitizer and UndefinedBehaviorSanitizer (built with Clang), then
# pytest against the package installed in the project's environment (.venv/,
# its module built with GCC). KESTAVO_JOBS sets the number of parallel jobs
# (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-system-deps.sh
source scripts/python-env.sh
# Warnings are errors in every build here, the module's included.
install_package ".[test]"

# One C++ build serves every C++ test, with both sanitizers: a second,
# unsanitized build would only repeat the same tests. It uses Clang, where
# the module above uses GCC, and compiles every source, the module and the
# benchmarks included (nothing here runs them): GCC is held to building the
# library and the module, Clang all of it, warnings as errors.
cmake -S . -B build/asan -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=Debug \
  -DKESTAVO_BUILD_TESTS=ON -DKESTAVO_BUILD_MODULE=ON -DKESTAVO_BUILD_BENCH=ON -DKESTAVO_SANITIZE=ON \
  -DKESTAVO_WERROR=ON >/dev/null
cmake --build build/asan -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The tests run in one sanitized process per job, each taking its share
# (gtest's sharding): a process per test, as ctest starts them, would spend
# more time starting than testing.
rm -f build/asan/tests-shard-*.log
shard_pids=()
for ((shard = 0; shard < jobs; shard++)); do
  GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$shard build/asan/tests/cpp/kestavo_tests --gtest_brief=1 \
    >"build/asan/tests-shard-$shard.log" 2>&1 &
  shard_pids+=($!)
done
failed=0
for shard in "${!shard_pids[@]}"; do
  if ! wait "${shard_pids[$shard]}"; then
    failed=1
    cat "build/asan/tests-shard-$shard.log"
  fi
done
[ "$failed" -eq 0 ] || { echo "C++ tests failed"; exit 1; }
tail -n 1 -q build/asan/tests-shard-*.log
# The compile example: a small model compiled in C++, then a broken copy.
build/asan/tests/cpp/compile_example

# Tests that check bytes written by the C++ side with independent decoders
# find the tool here.
export KESTAVO_TEST_TOOL="$PWD/build/asan/tests/cpp/kestavo_test_tool"
"$python" -m pytest -q tests/python

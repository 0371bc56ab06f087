#!/usr/bin/env bash
# Builds and runs every test: the C++ tests (gtest, sharded over the cores)
# built with Clang under AddressSanitizer and UndefinedBehaviorSanitizer, and
# again built with GCC at -O2, then pytest against the package installed in the
# project's environment (.venv/, its module built with GCC) and on the builds
# that must stop. KESTAVO_JOBS sets the number of parallel jobs (default: one
# per core).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-system-deps.sh
source scripts/python-env.sh
# Warnings are errors in every build here, the module's included.
install_package ".[test]"

# Clang builds every source, the module and the benchmarks included (nothing
# here runs them), with both sanitizers, for the C++ tests.
cmake -S . -B build/asan -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=Debug \
  -DKESTAVO_BUILD_TESTS=ON -DKESTAVO_BUILD_MODULE=ON -DKESTAVO_BUILD_BENCH=ON -DKESTAVO_SANITIZE=ON \
  -DKESTAVO_WERROR=ON >/dev/null
cmake --build build/asan -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# run_cpp_tests DIR: the tests of the build in DIR, in one process per job,
# each taking its share (gtest's sharding): a process per test, as ctest
# starts them, would spend more time starting than testing.
run_cpp_tests() {
  local dir=$1 shard failed=0 shard_pids=()
  rm -f "$dir"/tests-shard-*.log
  for ((shard = 0; shard < jobs; shard++)); do
    GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$shard "$dir/tests/cpp/kestavo_tests" --gtest_brief=1 \
      >"$dir/tests-shard-$shard.log" 2>&1 &
    shard_pids+=($!)
  done
  for shard in "${!shard_pids[@]}"; do
    if ! wait "${shard_pids[$shard]}"; then
      failed=1
      cat "$dir/tests-shard-$shard.log"
    fi
  done
  [ "$failed" -eq 0 ] || { echo "C++ tests failed ($dir)"; return 1; }
  tail -n 1 -q "$dir"/tests-shard-*.log
}
run_cpp_tests build/asan
# The compile example: a small model compiled in C++, then a broken copy.
build/asan/tests/cpp/compile_example

# GCC builds the same sources at -O2, where its flow-sensitive warnings (kept
# on outside Release) see through inlining, and runs the tests and the example
# on optimised code, asserts on.
cmake -S . -B build/gcc -G Ninja -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O2 \
  -DKESTAVO_BUILD_TESTS=ON -DKESTAVO_BUILD_MODULE=ON -DKESTAVO_BUILD_BENCH=ON -DKESTAVO_WERROR=ON >/dev/null
cmake --build build/gcc -j "$jobs"
run_cpp_tests build/gcc
build/gcc/tests/cpp/compile_example

# Tests that check bytes written by the C++ side with independent decoders
# find the tool here.
export KESTAVO_TEST_TOOL="$PWD/build/asan/tests/cpp/kestavo_test_tool"
"$python" -m pytest -q tests/python tests/compile_fail

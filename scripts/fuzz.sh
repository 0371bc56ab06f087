#!/usr/bin/env bash
# Builds every libFuzzer target with clang and runs each for a bounded time
# (FUZZ_SECONDS, default 30) from its seed corpus, as many at once as there
# are jobs (KESTAVO_JOBS, default one per core). Any crash fails. The targets
# run on a 1 MiB stack, so that recursion on input depth fails here rather
# than in the smaller threads of embedding applications.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-30}"
jobs="${KESTAVO_JOBS:-$(nproc)}"
CXX=clang++-14 cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKESTAVO_BUILD_FUZZ=ON -DKESTAVO_BUILD_MODULE=OFF -DKESTAVO_WERROR=ON >/dev/null
cmake --build build/fuzz -j "$jobs"

shopt -s nullglob
targets=(build/fuzz/fuzz/*_fuzz)
[ ${#targets[@]} -eq 0 ] && { echo "no fuzz targets"; exit 0; }
# Each target runs on one core; as many run at once as there are jobs.
fuzz_one() {
  local target=$1 name work seeds=()
  name=$(basename "$target")
  work="build/fuzz/corpus-run/$name"
  mkdir -p "$work"
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  echo "fuzzing $name for ${seconds}s"
  if ! (ulimit -s 1024 && exec "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
      -print_final_stats=0 "$work" "${seeds[@]}") >"build/fuzz/$name.log" 2>&1; then
    echo "$name failed:"
    tail -50 "build/fuzz/$name.log"
    return 1
  fi
}
status=0
running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  fuzz_one "$target" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit $status

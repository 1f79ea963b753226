#!/usr/bin/env bash
# The whole test suite on a fresh machine: dependencies, a release build with
# its tests (including the real-host scan), then the same suite under
# AddressSanitizer + UndefinedBehaviorSanitizer and under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

jobs=$(nproc)
configure_and_test() {
  local dir=$1; shift
  local ctest_args=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do ctest_args+=("$1"); shift; done
  [ "${1:-}" = "--" ] && shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" "${ctest_args[@]}")
}

echo "== release build and tests"
configure_and_test build/release -- -DCMAKE_BUILD_TYPE=Release

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
configure_and_test build/asan -LE host -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELTA_SANITIZE=ON

echo "== ThreadSanitizer"
export TSAN_OPTIONS=halt_on_error=1
configure_and_test build/tsan -LE host -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELTA_TSAN=ON

echo "== fuzzing the file and settings readers (libFuzzer, ${QUELTA_FUZZ_SECONDS:-20} s each)"
cmake -S tests/fuzz -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build/fuzz -j "$jobs"
for target in bank preset midi settings; do
  mkdir -p "build/fuzz/corpus/$target"
  if ! "build/fuzz/fuzz_$target" -max_total_time="${QUELTA_FUZZ_SECONDS:-20}" -max_len=2048 -print_final_stats=1 \
      -artifact_prefix="build/fuzz/" "build/fuzz/corpus/$target" "tests/fuzz/seeds/$target" >"build/fuzz/$target.log" 2>&1; then
    cat "build/fuzz/$target.log"
    exit 1
  fi
  echo "fuzz_$target: $(grep -o 'number_of_executed_units: [0-9]*' "build/fuzz/$target.log" | cut -d' ' -f2) inputs"
done

#!/usr/bin/env bash
# Builds the program and runs every test. With --asan the tests are built and run once more
# with AddressSanitizer and UndefinedBehaviorSanitizer, in a build folder of their own. With
# --tsan only the tests of code on worker threads (label "threads") are built and run with
# ThreadSanitizer, also in a folder of their own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"

build="$root/build"
extra=()
if [ "${1:-}" = "--asan" ]; then
  build="$root/build-asan"
  extra=(-DTARNWICK_SANITIZE=ON -DTARNWICK_BENCH=OFF)
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi

targets=(all)
labels=()
if [ "${1:-}" = "--tsan" ]; then
  build="$root/build-tsan"
  extra=(-DTARNWICK_TSAN=ON -DTARNWICK_BENCH=OFF)
  targets=(thread-tests)
  labels=(-L threads)
  # Suppressions: Qt internals only, each with its reason (tests/tsan.supp).
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp"
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "${labels[@]}"

#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan, build-fuzz/) and runs each for a
# while over a copy of its seed corpus. New inputs go to a throwaway folder, never into the
# repository's corpus; a crash leaves its input in build-fuzz/findings/ and fails the run.
#   scripts/run-fuzz.sh [seconds per target, default 20] [target ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"

seconds=${1:-20}
shift || true
build="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARNWICK_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzzers

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in "$root"/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
findings="$build/findings"
mkdir -p "$findings"
failed=0
for t in "${targets[@]}"; do
  work=$(mktemp -d)
  echo "== $t: ${seconds} s"
  if ! "$build/fuzz/$t" "$work" "$root/fuzz/corpus/$t" -max_total_time="$seconds" \
      -artifact_prefix="$findings/$t-" -print_final_stats=1 2>"$work.log"; then
    failed=1
    tail -n 40 "$work.log"
  fi
  grep -E '^stat::number_of_executed_units|^stat::average_exec_per_sec' "$work.log" | sed 's/^/   /'
  rm -rf "$work" "$work.log"
done
exit $failed

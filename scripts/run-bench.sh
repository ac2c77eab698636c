#!/usr/bin/env bash
# Builds the benchmarks in Release (build-bench/) and runs them: the progress bar's redraw in
# the real log (empty and 100,000 lines), the window's upload run against the same tool runs
# started directly, start to first paint against a bare QTextEdit window, one 100 MB tool line,
# the unpacking of the tool archives against Info-ZIP unzip, a 256 KiB UART upload through the
# open programmer against stm32flash alone, the project ZIP against Info-ZIP zip, and the idle
# program's resident memory against a bare QTextEdit window. Extra
# arguments go to every benchmark (e.g. --runs=3).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"

build="$root/build-bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target bench_bar_redraw bench_upload_overhead bench_startup_paint \
  bench_long_line bench_unpack bench_uart_upload bench_zip_project bench_idle_memory

export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR
XDG_RUNTIME_DIR=$(mktemp -d /tmp/tarnwick-bench.XXXXXX)
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT

echo "== $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(uname -r)"
"$build/bench/bench_bar_redraw" "$@"
echo
"$build/bench/bench_upload_overhead" "$@"
echo
# Start to first paint on a display as well: under a virtual X server when there is none.
if [ -n "${DISPLAY:-}" ]; then
  "$build/bench/bench_startup_paint" "$@"
else
  xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bench/bench_startup_paint" "$@"
fi
echo
"$build/bench/bench_long_line" "$@"
echo
"$build/bench/bench_unpack" "$@"
echo
"$build/bench/bench_uart_upload" "$@"
echo
"$build/bench/bench_zip_project" "$@"
echo
# Idle memory on a display, as users start the program.
if [ -n "${DISPLAY:-}" ]; then
  env -u QT_QPA_PLATFORM "$build/bench/bench_idle_memory" "$@"
else
  env -u QT_QPA_PLATFORM xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bench/bench_idle_memory" "$@"
fi

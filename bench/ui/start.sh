#!/bin/bash
# The window's start against a bare QMainWindow's, offscreen, to idle: the CPU
# (user + system) of RUNS whole processes each, run in turn, and the ratio.
# Usage: bench/ui/start.sh [BUILD_DIR]   (default build-bench; needs
#        -DKIVONA_BENCH=ON). RUNS=20 sets the repeats.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$repo/build-bench}
runs=${RUNS:-20}
window=$build/bench_start
bare=$build/bench_start_bare
[[ -x $window && -x $bare ]] || { echo "build bench_start and bench_start_bare first" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kivona-start.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/kivona-tool" import "$repo/data/ken_all.zip" --data "$work/data" >/dev/null
export QT_QPA_PLATFORM=offscreen

# cpu_ms COMMAND...: the user and system CPU of one run, in ms.
cpu_ms() {
    local t
    t=$( ("$@" >/dev/null 2>&1; times) | tail -1)
    awk -v t="$t" 'BEGIN { split(t, f, /[ms]+/); printf "%d", (f[1] * 60 + f[2] + f[3] * 60 + f[4]) * 1000 }'
}
w=() b=()
for ((i = 0; i < runs; i++)); do
    w+=($(cpu_ms "$window" "$work/data"))
    b+=($(cpu_ms "$bare"))
done
median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }
mw=$(median "${w[@]}") mb=$(median "${b[@]}")
echo "load: $(cut -d' ' -f1-3 /proc/loadavg); $runs runs each, median CPU ms"
echo "window $mw  bare QMainWindow $mb  ratio $(awk -v a="$mw" -v b="$mb" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"

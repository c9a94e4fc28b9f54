#!/bin/bash
# kivona-tool against Debian's sqlite3 on the same real national list, in one
# run: the whole import, 10,000 lookups of random codes (all in one process for
# each program), and a nationwide scan for a common text.
#
# Usage: bench/compare.sh [--quick] [BUILD_DIR]   (default: build-bench, a
#        Release build made here when it has no kivona-tool yet). RUNS=5 sets
#        the repeats. --quick: three runs each, a few seconds, and only the
#        ratios beside those recorded in bench/recorded-ratios.txt (also the CPU
#        of `kivona-tool --help` over a minimal C++ program, and the loose
#        search over the exact one); it never fails on a figure.
set -euo pipefail

quick=
if [[ ${1:-} == --quick ]]; then
    quick=1
    shift
fi
repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build-bench}
runs=${RUNS:-5}
[[ -n $quick ]] && runs=${RUNS:-3}
text=町

if [[ ! -x $build/kivona-tool ]]; then
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$build" --target kivona-tool >/dev/null
fi
tool=$build/kivona-tool

if ! command -v sqlite3 >/dev/null; then
    if [[ $(id -u) == 0 ]]; then
        apt-get install -y sqlite3 >/dev/null
    else
        echo "sqlite3 is missing: sudo apt-get install sqlite3" >&2
        exit $([[ -n $quick ]] && echo 0 || echo 2)
    fi
fi
for needed in unzip iconv awk; do
    command -v $needed >/dev/null || { echo "$needed is missing" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kivona-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The same list for both: as distributed (code page 932) for kivona-tool, in
# UTF-8 for sqlite3. The conversion is not timed.
unzip -qq "$repo/data/ken_all.zip" -d "$work"
csv=$(find "$work" -maxdepth 1 -iname ken_all.csv | head -1)
iconv -f CP932 -t UTF-8 "$csv" >"$work/ken_all_utf8.csv"

cat >"$work/import.sql" <<SQL
CREATE TABLE ken(muni TEXT, old TEXT, zip TEXT, pref_kana TEXT, city_kana TEXT, town_kana TEXT,
                 pref TEXT, city TEXT, town TEXT, f10 INT, f11 INT, f12 INT, f13 INT, f14 INT, f15 INT);
.mode csv
.import $work/ken_all_utf8.csv ken
CREATE INDEX ken_zip ON ken(zip);
SQL

# 10,000 codes picked with a fixed seed from the codes the list holds.
awk -F, 'BEGIN { srand(20240501) } { gsub(/"/, "", $3); code[NR] = $3 }
         END { for (i = 0; i < 10000; i++) print code[int(rand() * NR) + 1] }' \
    "$work/ken_all_utf8.csv" >"$work/codes.txt"
awk '{ printf "SELECT pref || city || town FROM ken WHERE zip = '\''%s'\'';\n", $1 }' \
    "$work/codes.txt" >"$work/lookups.sql"
mapfile -t codes <"$work/codes.txt"
printf "SELECT zip || ',' || pref || city || town FROM ken WHERE city || town LIKE '%%%s%%';\n" "$text" \
    >"$work/scan.sql"

# measure_pair NAME1 NAME2: runs the functions of those names in turn, $runs
# times each (so both see the same load); the median and best wall-clock time
# of each in milliseconds.
declare -A median best
measure_pair() {
    local a=$1 b=$2 ta=() tb=() start
    for ((i = 0; i < runs; i++)); do
        start=${EPOCHREALTIME/./}; $a; ta+=($(( (${EPOCHREALTIME/./} - start) / 1000 )))
        start=${EPOCHREALTIME/./}; $b; tb+=($(( (${EPOCHREALTIME/./} - start) / 1000 )))
    done
    local sa=($(printf '%s\n' "${ta[@]}" | sort -n)) sb=($(printf '%s\n' "${tb[@]}" | sort -n))
    median[$a]=${sa[$((runs / 2))]}; best[$a]=${sa[0]}
    median[$b]=${sb[$((runs / 2))]}; best[$b]=${sb[0]}
}

# cpu_ms N COMMAND...: the user and system CPU of N runs of the command, in ms
# (summed, so that the clock's 10 ms ticks do not show).
cpu_ms() {
    local n=$1; shift
    local t
    t=$( (for ((k = 0; k < n; k++)); do "$@" >/dev/null 2>&1; done; times) | tail -1)
    awk -v t="$t" 'BEGIN { split(t, f, /[ms]+/); printf "%d", (f[1] * 60 + f[2] + f[3] * 60 + f[4]) * 1000 }'
}

kivona_import() { "$tool" import "$csv" --data "$work/kivona" 2>"$work/kivona_import.txt"; }
sqlite_import() { rm -f "$work/ken.db"; sqlite3 "$work/ken.db" <"$work/import.sql"; }
kivona_lookups() { "$tool" lookup --data "$work/kivona" "${codes[@]}" >"$work/kivona_lookups.txt"; }
sqlite_lookups() { sqlite3 "$work/ken.db" <"$work/lookups.sql" >"$work/sqlite_lookups.txt"; }
kivona_scan() { "$tool" search --data "$work/kivona" "$text" >"$work/kivona_scan.txt"; }
sqlite_scan() { sqlite3 "$work/ken.db" <"$work/scan.sql" >"$work/sqlite_scan.txt"; }

# A quick run reports what it can and never fails.
[[ -n $quick ]] && set +e
mkdir "$work/kivona"
# The first import fills the folder: the timed ones replace a set, as an update does.
kivona_import >/dev/null 2>&1
measure_pair kivona_import sqlite_import
measure_pair kivona_lookups sqlite_lookups
measure_pair kivona_scan sqlite_scan

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }'; }
verdict() { awk -v r="$1" -v aim="$2" 'BEGIN { print (r <= aim ? "met" : "MISSED") }'; }

if [[ -n $quick ]]; then
    # Today's ratios beside the recorded ones; a figure far above its record is
    # a regression to look into, not a failure of this script.
    minimal=$work/minimal
    printf '#include <iostream>\nint main() { std::cout << "kivona" << std::endl; }\n' >"$minimal.cpp"
    c++ -O2 -o "$minimal" "$minimal.cpp" 2>/dev/null || minimal=
    declare -A today
    today[import]=$(ratio "${median[kivona_import]}" "${median[sqlite_import]}")
    today[lookups]=$(ratio "${median[kivona_lookups]}" "${median[sqlite_lookups]}")
    today[scan]=$(ratio "${median[kivona_scan]}" "${median[sqlite_scan]}")
    if [[ -n $minimal ]]; then
        h=0 m=0
        for ((k = 0; k < 3; k++)); do
            h=$((h + $(cpu_ms 40 "$tool" --help))); m=$((m + $(cpu_ms 40 "$minimal")))
        done
        today[help]=$(ratio $h $m)
    fi
    # The loose search over the exact one, whole processes, CPU.
    for pair in machi:町 shi:し ka:ｶ chou:ちょう shibuya:shibuya; do
        q=${pair#*:} l=0 e=0
        for ((k = 0; k < 3; k++)); do
            e=$((e + $(cpu_ms 3 "$tool" search --data "$work/kivona" "$q")))
            l=$((l + $(cpu_ms 3 "$tool" search --data "$work/kivona" --loose "$q")))
        done
        today[loose_${pair%%:*}]=$(ratio $l $e)
    done
    echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores; $runs runs each, medians"
    printf '%-18s %8s %9s %6s\n' ratio today recorded aim
    while read -r job recorded aim; do
        [[ $job == \#* || -z $job ]] && continue
        printf '%-18s %8s %9s %6s\n' "$job" "${today[$job]:--}" "$recorded" "$aim"
    done <"$repo/bench/recorded-ratios.txt"
    exit 0
fi

echo "machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores, $(awk '/MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)"
echo "system: $(. /etc/os-release && echo "$PRETTY_NAME"), sqlite3 $(sqlite3 --version | cut -d' ' -f1)"
echo "list: $(wc -l <"$csv") lines; $runs runs each; times in ms (median / best)"
echo
printf '%-34s %14s %14s %8s %6s %s\n' task kivona-tool sqlite3 ratio aim result
row() {
    local label=$1 k=$2 s=$3 aim=$4
    local r=$(ratio "${median[$k]}" "${median[$s]}")
    printf '%-34s %6s / %-5s %6s / %-5s %8s %6s %s\n' "$label" "${median[$k]}" "${best[$k]}" \
        "${median[$s]}" "${best[$s]}" "$r" "$aim" "$(verdict "$r" "$aim")"
}
row "import (sqlite: + index)" kivona_import sqlite_import 0.18
row "10,000 lookups, one process" kivona_lookups sqlite_lookups 0.15
row "nationwide scan for \"$text\"" kivona_scan sqlite_scan 0.20
echo
echo "lines out: lookups kivona $(wc -l <"$work/kivona_lookups.txt"), sqlite $(wc -l <"$work/sqlite_lookups.txt");" \
     "scan kivona $(wc -l <"$work/kivona_scan.txt"), sqlite $(wc -l <"$work/sqlite_scan.txt")"

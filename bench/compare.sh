#!/bin/bash
# kivona-tool against Debian's sqlite3 on the same real national list, in one
# run: the whole import, 10,000 lookups of random codes (all in one process for
# each program), and a nationwide scan for a common text.
#
# Usage: bench/compare.sh [BUILD_DIR]   (default: build-bench, a Release build
#        made here when it has no kivona-tool yet). RUNS=5 sets the repeats.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build-bench}
runs=${RUNS:-5}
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
        exit 2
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

now() { date +%s%N; }

# measure NAME COMMAND...: runs the command $runs times; prints the median
# and best wall-clock time in milliseconds.
declare -A median best
measure() {
    local name=$1; shift
    local times=()
    for ((i = 0; i < runs; i++)); do
        local start=$(now)
        "$@"
        times+=($(( ($(now) - start) / 1000000 )))
    done
    local sorted=($(printf '%s\n' "${times[@]}" | sort -n))
    median[$name]=${sorted[$((runs / 2))]}
    best[$name]=${sorted[0]}
}

kivona_import() { "$tool" import "$csv" --data "$work/kivona"; }
sqlite_import() { rm -f "$work/ken.db"; sqlite3 "$work/ken.db" <"$work/import.sql"; }
kivona_lookups() { "$tool" lookup --data "$work/kivona" "${codes[@]}" >"$work/kivona_lookups.txt"; }
sqlite_lookups() { sqlite3 "$work/ken.db" <"$work/lookups.sql" >"$work/sqlite_lookups.txt"; }
kivona_scan() { "$tool" search --data "$work/kivona" "$text" >"$work/kivona_scan.txt"; }
sqlite_scan() { sqlite3 "$work/ken.db" <"$work/scan.sql" >"$work/sqlite_scan.txt"; }

mkdir "$work/kivona"
measure kivona_import kivona_import
measure sqlite_import sqlite_import
measure kivona_lookups kivona_lookups
measure sqlite_lookups sqlite_lookups
measure kivona_scan kivona_scan
measure sqlite_scan sqlite_scan

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }'; }
verdict() { awk -v r="$1" -v aim="$2" 'BEGIN { print (r <= aim ? "met" : "MISSED") }'; }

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
row "import (sqlite: + index)" kivona_import sqlite_import 0.1
row "10,000 lookups, one process" kivona_lookups sqlite_lookups 0.5
row "nationwide scan for \"$text\"" kivona_scan sqlite_scan 0.5
echo
echo "lines out: lookups kivona $(wc -l <"$work/kivona_lookups.txt"), sqlite $(wc -l <"$work/sqlite_lookups.txt");" \
     "scan kivona $(wc -l <"$work/kivona_scan.txt"), sqlite $(wc -l <"$work/sqlite_scan.txt")"

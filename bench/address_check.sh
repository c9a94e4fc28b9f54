#!/bin/bash
# kivona-tool check on an address book of 100,000 rows made from the bundled
# list (name, address with numbers, code; every seventh code wrong), under
# /usr/bin/time -v; then the same on the header alone, the start-up (building
# the matcher's index), to subtract; then the same 100,000 addresses one a
# line through kivona-tool address on standard input, and an empty input.
# Usage: bench/address_check.sh [BUILD]
set -eu
build=${1:-build-bench}
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kivona-check-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/kivona-tool" import "$here/data/ken_all.zip" --data "$work/data" >/dev/null
unzip -qq -p "$here/data/ken_all.zip" | iconv -f CP932 -t UTF-8 | tr -d '\r' | awk -F, '
    BEGIN { srand(18); print "名前,住所,郵便番号" }
    { gsub(/"/, ""); rows[NR] = $7 $8 $9; codes[NR] = $3 }
    END {
        forms[0] = "1-2-3"; forms[1] = "３丁目１番１号"; forms[2] = "十二番地"; forms[3] = " ビル 3F"
        for (i = 0; i < 100000; i++) {
            n = int(rand() * NR) + 1
            town = rows[n]; sub(/（.*/, "", town); sub(/以下に掲載がない場合/, "", town)
            code = codes[n]; if (i % 7 == 3) code = "0000000"
            printf "人%d,\"%s%s\",%s\n", i, town, forms[i % 4], code
        }
    }' >"$work/book.csv"
head -n 1 "$work/book.csv" >"$work/header.csv"
for input in book header; do
    echo "== $input.csv ($(wc -l <"$work/$input.csv") lines)"
    /usr/bin/time -v "$build/kivona-tool" check --data "$work/data" "$work/$input.csv" 2>"$work/time" >"$work/out"
    grep -E 'Elapsed|Maximum resident|User time|System time' "$work/time"
    grep -v '^	' "$work/time" || true
done
# The addresses alone, one a line, for kivona-tool address -.
tail -n +2 "$work/book.csv" | sed -E 's/^[^,]*,"([^"]*)".*/\1/' >"$work/lines.txt"
: >"$work/empty.txt"
for input in lines empty; do
    echo "== address - <$input.txt ($(wc -l <"$work/$input.txt") lines)"
    /usr/bin/time -v "$build/kivona-tool" address --data "$work/data" - <"$work/$input.txt" 2>"$work/time" >"$work/out" || true
    grep -E 'Elapsed|Maximum resident|User time|System time' "$work/time"
    echo "answers: $(grep -c . "$work/out") lines"
done

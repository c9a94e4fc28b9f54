#!/bin/bash
# kivona-tool address and check on the bundled national list, their output
# compared with literal lines. Usage: test_address.sh TOOL SOURCE_DIR SCENARIO
set -u
tool=$1 source=$2 scenario=$3
name=kivona-address-test
. "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

data="$work/data"
"$tool" import "$source/data/ken_all.zip" --data "$data" || exit 1

case $scenario in
address)
    expect 0 address --data "$data" 東京都千代田区千代田1-1
    expect_stdout $'1000001\t東京都千代田区千代田\t町域\n'
    # A blank line between two answers; the candidates of a city in two prefectures.
    expect 0 address --data "$data" '〒150-0013 東京都渋谷区恵比寿4-20-3 恵比寿ガーデンプレイス 5F' 府中市
    expect_stdout $'1506005\t東京都渋谷区恵比寿恵比寿ガーデンプレイス５階\t町域・ビルの階・郵便番号が違う\n\n1830000\t東京都府中市\t都道府県を補って・町域なし（以下に掲載がない場合）\n7260000\t広島県府中市\t都道府県を補って・町域なし（以下に掲載がない場合）\n'
    expect 0 address --data "$data" 京都市中京区寺町通三条上ル石橋町 札幌市中央区北1条西20丁目1-1
    expect_stdout $'6048036\t京都府京都市中京区石橋町\t都道府県を補って・通り名の後の町域・注記に合う\n\n0640821\t北海道札幌市中央区北一条西\t都道府県を補って・町域・注記に合う\n'
    # One text without a row: status 1, the others still answered.
    expect 1 address --data "$data" こんにちは 東京都千代田区千代田
    expect_stdout $'\n1000001\t東京都千代田区千代田\t町域\n'
    # Standard input, one address a line (CR LF too), answered in order:
    # an empty line and an unknown text get empty blocks; an en dash and a
    # variation selector are read, and an unwritable character stops the
    # reading where it stands, not the whole line.
    printf '東京都千代田区千代田\r\n\nこんにちは\n兵庫県神戸市中央区加納町6\xe2\x80\x935\xe2\x80\x931\n東京都千代田区千\xe4\xbb\xa3\xef\xb8\x80田\n東京都千代田区\xf0\x9f\x98\x80千代田' >"$work/in"
    "$tool" address --data "$data" <"$work/in" >"$work/out" 2>"$work/err"
    [[ $? == 1 ]] || fail "stdin: status"
    expect_stdout $'1000001\t東京都千代田区千代田\t町域\n\n\n\n6500001\t兵庫県神戸市中央区加納町\t町域\n\n1000001\t東京都千代田区千代田\t町域\n\n1000000\t東京都千代田区\t町域なし（以下に掲載がない場合）\n'
    "$tool" address --data "$data" - <"$work/in" >"$work/out2" 2>/dev/null
    cmp -s "$work/out" "$work/out2" || fail "stdin: - differs from no argument"
    # A line over the bound is refused by its number; the next is still answered.
    { head -c 70000 /dev/zero | tr '\0' 'a'; printf '\n東京都千代田区千代田\n'; } >"$work/long"
    "$tool" address --data "$data" <"$work/long" >"$work/out" 2>"$work/err"
    expect_stdout $'\n1000001\t東京都千代田区千代田\t町域\n'
    grep -q '^kivona-tool: 1 行目: ' "$work/err" || fail "long line: $(cat "$work/err")"
    expect 2 address --data "$work/nowhere" 東京都千代田区千代田
    expect_one_error_line
    ;;
check)
    # An address book as spreadsheets save it: a header, quotes and commas in
    # fields, an empty line, CR LF; bytes of neither encoding in one row.
    printf '名前,住所,郵便番号\r\n山田,東京都千代田区千代田1-1,100-0001\r\n"鈴木, 花子","大阪市北区梅田3丁目1番1号 グランフロント大阪 5F",530-0000\r\n佐藤,府中市,\r\n田中,どこでもない,100-0001\r\n\r\n"引用符""入り",札幌市中央区大通西5丁目,\r\n壊れ,\xff\xfe\xfd,\r\n' >"$work/book.csv"
    want=$'名前,住所,郵便番号,判定,郵便番号\r\n山田,東京都千代田区千代田1-1,100-0001,一致,100-0001\r\n"鈴木, 花子","大阪市北区梅田3丁目1番1号 グランフロント大阪 5F",530-0000,違う,530-0001\r\n佐藤,府中市,,候補複数,183-0000 726-0000\r\n田中,どこでもない,100-0001,見つからない,\r\n,見つからない,\r\n"引用符""入り",札幌市中央区大通西5丁目,,未記入,060-0042\r\n壊れ,\xff\xfe\xfd,,読めません,\r\n'
    summary='7 行: 一致 1件、違う 1件、見つからない 2件、候補複数 1件、読めません 1件、未記入 1件、事業所リストが必要 0件'
    expect 0 check --data "$data" "$work/book.csv"
    expect_stdout "$want"
    [[ $(cat "$work/err") == "$summary" ]] || fail "summary: $(cat "$work/err")"
    # The same with a BOM, which stays, as the window keeps it; from standard input.
    printf '\xef\xbb\xbf' | cat - "$work/book.csv" >"$work/bom.csv"
    "$tool" check --data "$data" - <"$work/bom.csv" >"$work/out" 2>/dev/null || fail "check from stdin"
    expect_stdout $'\xef\xbb\xbf'"$want"
    # A record is a CSV record: a quoted memo of 40,000 lines over 1 MiB gets
    # its two columns once, after its closing quote; so does a field whose
    # doubled quote comes right before a line break.
    {
        printf '名前,メモ,住所\r\n山田,"'
        for ((i = 0; i < 40000; i++)); do printf 'memo line %d ""quoted"", commas\r\n' $i; done
        printf '",東京都千代田区千代田\r\n'
    } >"$work/memo-row"
    printf '鈴木,"a""\r\nb",札幌市中央区大通西5丁目\r\n' >"$work/quote-row"
    cat "$work/memo-row" "$work/quote-row" >"$work/memo.csv"
    {
        printf '名前,メモ,住所,判定,郵便番号\r\n'
        tail -c +$(($(head -n 1 "$work/memo-row" | wc -c) + 1)) "$work/memo-row" | head -c -2
        printf ',読めません,\r\n鈴木,"a""\r\nb",札幌市中央区大通西5丁目,未記入,060-0042\r\n'
    } >"$work/memo-want"
    expect 0 check --data "$data" "$work/memo.csv"
    cmp -s "$work/out" "$work/memo-want" || fail "memo book: $(cmp "$work/out" "$work/memo-want" 2>&1)"
    grep -q '^2 行: .*読めません 1件、未記入 1件、' "$work/err" || fail "memo book: $(cat "$work/err")"
    # Code page 932 in, code page 932 out.
    head -n 7 "$work/book.csv" | iconv -f UTF-8 -t CP932 >"$work/book932.csv" || exit 1
    expect 0 check --data "$data" "$work/book932.csv"
    iconv -f CP932 -t UTF-8 "$work/out" >"$work/out8" && mv "$work/out8" "$work/out"
    expect_stdout "$(printf '%s' "$want" | head -n 7)"$'\n'
    # Columns chosen by hand, without a header to guess from; a line over
    # 1 MiB refused with its number and passed through, the rest still checked.
    { printf '1000001;x,東京都千代田区千代田\n'; head -c 1100000 /dev/zero | tr '\0' 'a'; printf '\n0600042,札幌市中央区大通西5丁目\n'; } >"$work/long.csv"
    expect 0 check --data "$data" --address-column 2 --code-column 1 "$work/long.csv"
    [[ $(wc -l <"$work/out") == 3 ]] || fail "one output row per input row"
    [[ $(sed -n 1p "$work/out") == '1000001;x,東京都千代田区千代田,違う,100-0001' ]] || fail "row 1: $(sed -n 1p "$work/out")"
    [[ $(sed -n 2p "$work/out" | wc -c) == 1100018 ]] || fail "row 2 not passed through"
    sed -n 2p "$work/out" | grep -q ',読めません,$' || fail "row 2: no state"
    [[ $(sed -n 3p "$work/out") == '0600042,札幌市中央区大通西5丁目,一致,060-0042' ]] || fail "row 3: $(sed -n 3p "$work/out")"
    grep -q '^kivona-tool: 2 行目: 1 MiB を超える行は読めません$' "$work/err" || fail "long line: $(cat "$work/err")"
    # Not a CSV at all: every row gets a state, none is lost.
    head -c 3000 /bin/ls >"$work/binary.csv"
    expect 0 check --data "$data" "$work/binary.csv"
    [[ $(wc -l <"$work/out") == $(wc -l <"$work/binary.csv") ]] || fail "binary: rows lost"
    # A special file is never read as data.
    mkfifo "$work/fifo"
    expect 2 check --data "$data" "$work/fifo"
    expect_one_error_line
    expect 2 check --data "$data" --address-column 0 "$work/book.csv"
    expect_one_error_line
    expect 2 check --data "$data" "$work/missing.csv"
    expect_one_error_line
    ;;
*)
    echo "unknown scenario $scenario" >&2
    exit 2
    ;;
esac

exit $((failures > 0))

#!/bin/bash
# Runs the built kivona-tool on a six-line list and checks its output and exit
# codes. Usage: test_tool.sh TOOL SOURCE_DIR SCENARIO
set -u
tool=$1 source=$2 scenario=$3
name=kivona-tool-test
. "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

# The list as the authority ships it: code page 932, CR LF.
iconv -f UTF-8 -t CP932 "$source/tests/tool/data/tiny.csv" | sed 's/$/\r/' >"$work/KEN_ALL.CSV" || exit 1
data="$work/data"

case $scenario in
usage)
    expect 0 --help
    grep -q 'kivona-tool lookup' "$work/out" || fail "--help does not show the commands"
    expect 2
    grep -q 'kivona-tool search' "$work/err" || fail "no arguments: usage on stderr expected"
    expect 2 frobnicate
    expect_one_error_line
    expect 2 lookup --data "$data" --bogus 0600000
    expect_one_error_line
    expect 2 lookup --data
    expect_one_error_line
    expect 2 import
    expect_one_error_line
    ;;
update)
    # Handed over to kivona-tool-update beside the tool: with no address set the
    # download fails, with the window's message, and the data stays as it was.
    expect 0 import "$work/KEN_ALL.CSV" --data "$data"
    sum=$(cat "$data"/*.dat | md5sum)
    expect 2 update --data "$data" --url ""
    grep -q 'ダウンロードに失敗しました。' "$work/err" || fail "update: no download message: $(cat "$work/err")"
    [[ $(cat "$data"/*.dat | md5sum) == "$sum" ]] || fail "a failed update changed the data"
    ;;
import)
    expect 0 import "$work/KEN_ALL.CSV" --data "$data"
    for f in prefecture.dat city.dat town.dat zipindex.dat dataset.info; do
        [[ -f "$data/$f" ]] || fail "$f not written"
    done
    [[ $(stat -c %s "$data/town.dat") == 720 ]] || fail "town.dat should hold 6 records"
    # A broken list fails and leaves the converted data as it was.
    sum=$(cat "$data"/*.dat | md5sum)
    printf '01101,"060  ","06OOOOO","x","x","x","x","x","x",0,0,0,0,0,0\r\n' >"$work/bad.csv"
    expect 2 import "$work/bad.csv" --data "$data"
    expect_one_error_line
    [[ $(cat "$data"/*.dat | md5sum) == "$sum" ]] || fail "a failed import changed the data"
    [[ $(ls "$data" | wc -l) == 7 ]] || fail "a failed import left files behind: $(ls "$data")"
    expect 2 import "$work/missing.csv" --data "$data"
    expect_one_error_line
    # A newer list: what it changed is said on stderr, stdout stays empty.
    sed 's/旭ケ丘/旭が丘/; /長島/d' "$source/tests/tool/data/tiny.csv" | iconv -f UTF-8 -t CP932 | sed 's/$/\r/' >"$work/newer.csv"
    printf '13101,"100  ","1000001","ﾄｳｷｮｳﾄ","ﾁﾖﾀﾞｸ","ﾁﾖﾀﾞ","東京都","千代田区","千代田",0,0,0,0,0,0\n' |
        iconv -f UTF-8 -t CP932 | sed 's/$/\r/' >>"$work/newer.csv"
    expect 0 import "$work/newer.csv" --data "$data"
    expect_stdout ''
    diff -u - "$work/err" >&2 <<'EOF2' || fail "the changes are not told"
前のデータからの変更:
追加された郵便番号: 1件
  100-0001 東京都千代田区千代田
削除された郵便番号: 1件
  030-0861 青森県青森市長島
名前の変わった町域: 1件
  064-0941 北海道札幌市中央区旭ケ丘 → 北海道札幌市中央区旭が丘
EOF2
    expect 0 import "$work/newer.csv" --data "$data"
    grep -q '変更はありません' "$work/err" || fail "the same list again: $(cat "$work/err")"
    ;;
archive)
    # The list inside a ZIP archive, as the authority distributes it today.
    command -v zip >/dev/null || { echo "zip is not installed; skipped"; exit 77; }
    (cd "$work" && zip -q list.zip KEN_ALL.CSV) || exit 1
    mkdir "$work/tmp"
    TMPDIR="$work/tmp" expect 0 import "$work/list.zip" --data "$data"
    [[ -z $(ls -A "$work/tmp") ]] || fail "the extraction folder was left behind: $(ls -A "$work/tmp")"
    expect 0 lookup --data "$data" 0640941
    expect_stdout $'0640941\t北海道札幌市中央区旭ケ丘\n'
    # Not an archive and not a list either.
    printf 'PK\003\004 broken' >"$work/broken.zip"
    expect 2 import "$work/broken.zip" --data "$data"
    expect_one_error_line
    # A list with a ZIP after it is read as the archive, as the library reads it.
    cat "$work/KEN_ALL.CSV" "$work/list.zip" >"$work/prefixed.zip"
    expect 0 import "$work/prefixed.zip" --data "$data"
    # A plain list is told from an archive without loading the archive library.
    LD_DEBUG=files "$tool" import "$work/KEN_ALL.CSV" --data "$data" >/dev/null 2>"$work/loaded"
    ! grep -q 'file=libarchive' "$work/loaded" || fail "a plain list loaded libarchive"
    LD_DEBUG=files "$tool" import "$work/list.zip" --data "$data" >/dev/null 2>"$work/loaded"
    grep -q 'file=libarchive' "$work/loaded" || fail "the check above sees no library load"
    ;;
real)
    # The bundled national list, straight from its LHA archive.
    expect 0 import "$source/data/ken_all.lzh" --data "$data"
    [[ $(stat -c %s "$data/town.dat") == $((124825 * 120)) ]] || fail "town.dat should hold 124,825 records"
    expect 0 lookup --data "$data" 0600000 1000001
    expect_stdout $'0600000\t北海道札幌市中央区\n1000001\t東京都千代田区千代田\n'
    expect 0 search --data "$data" --pref 東京都 千代田区千代田
    expect_stdout $'1000001,東京都千代田区千代田\n'
    # Three spellings of one place, loosely, give the hits the list's own spelling gives exactly.
    expect 0 search --data "$data" --pref 東京都 霞が関
    cp "$work/out" "$work/exact"
    [[ $(wc -l <"$work/exact") -gt 30 ]] || fail "霞が関: too few hits"
    for spelling in 霞ヶ関 霞ケ関 かすみがせき; do
        expect 0 search --data "$data" --loose --pref 東京都 "$spelling"
        diff -u "$work/exact" "$work/out" >&2 || fail "--loose $spelling differs from 霞が関"
    done
    ;;
info)
    touch -d '2026-11-28 12:00' "$work/KEN_ALL.CSV"
    "$tool" import "$work/KEN_ALL.CSV" --data "$data" || exit 1
    printf '[郵便番号データ]\r\nURL=https://example.jp/ken_all.zip\r\n' | iconv -f UTF-8 -t CP932 >"$data/kivona.ini"
    expect 0 info --data "$data"
    expect_stdout "データフォルダ: $data
郵便番号データの日付: 2026年11月28日
件数: 都道府県 3、市区町村 4、町域 6
更新先 URL: https://example.jp/ken_all.zip
"
    [[ ! -s $work/err ]] || fail "info wrote to stderr: $(cat "$work/err")"
    expect 2 info --data "$data" extra
    expect_one_error_line
    # No set: where it should be and where an update would fetch it, then the reason.
    mkdir "$work/empty"
    expect 2 info --data "$work/empty"
    expect_stdout "データフォルダ: $work/empty
更新先 URL: （設定されていません）
"
    [[ $(wc -l <"$work/err") == 1 ]] || fail "not one error line: $(cat "$work/err")"
    ;;
lookup)
    "$tool" import "$work/KEN_ALL.CSV" --data "$data" || exit 1
    expect 0 lookup --data "$data" 0600000
    expect_stdout $'0600000\t北海道札幌市中央区\n'
    expect 0 lookup --data "$data" 0010010 0000000 0640941
    expect_stdout $'0010010\t北海道札幌市北区北十条西\n0010010\t北海道札幌市北区北十一条西\n0640941\t北海道札幌市中央区旭ケ丘\n'
    expect 1 lookup --data "$data" 0000000 9999999
    expect_stdout ''
    # A code as people write it, from an input method or a letter.
    for written in 060-0000 ０６０００００ '〒060-0000' ' 〒０６０ー００００　' '060 0000' '０６０－００００' '060ｰ0000'; do
        expect 0 lookup --data "$data" "$written"
        expect_stdout $'0600000\t北海道札幌市中央区\n'
    done
    expect 2 lookup --data "$data" 99999999999
    expect_one_error_line
    expect 2 lookup --data "$data" 06-00000
    expect_one_error_line
    # A code the terminal typed in UTF-8 is named as typed, not as mojibake.
    expect 2 lookup --data "$data" ０６０ａ０００
    expect_one_error_line
    grep -q "'０６０ａ０００' は" "$work/err" || fail "full-width code garbled: $(cat "$work/err")"
    # Each bad code gets its own line; the good ones of the same call are still answered.
    expect 2 lookup --data "$data" 0600000 abc 064-0941 '' 12345678
    expect_stdout $'0600000\t北海道札幌市中央区\n0640941\t北海道札幌市中央区旭ケ丘\n'
    [[ $(wc -l <"$work/err") == 3 ]] || fail "not one line a bad code: $(cat "$work/err")"
    [[ $(grep -c '^kivona-tool: ' "$work/err") == 3 ]] || fail "stderr lacks the prefix: $(cat "$work/err")"
    grep -q "'abc' は" "$work/err" && grep -q "'12345678' は" "$work/err" || fail "bad codes not named: $(cat "$work/err")"
    expect 2 lookup --data "$data" 0600000 '〒😀'
    expect_stdout $'0600000\t北海道札幌市中央区\n'
    [[ $(wc -l <"$work/err") == 1 ]] || fail "stderr is not one line: $(cat "$work/err")"
    grep -q '〒😀' "$work/err" || fail "unrepresentable code garbled: $(cat "$work/err")"
    expect 2 lookup --data "$work/nowhere" 0600000
    expect_one_error_line
    # A data file that is a link loop or a FIFO: the store's own message, no hang.
    cp -r "$data" "$work/odd" && rm "$work/odd/town.dat"
    ln -s "$work/odd/loop" "$work/odd/town.dat" && ln -s "$work/odd/town.dat" "$work/odd/loop"
    expect 2 lookup --data "$work/odd" 0600000
    expect_one_error_line
    grep -q 'シンボリックリンクが循環' "$work/err" || fail "link loop: $(cat "$work/err")"
    rm "$work/odd/town.dat" && mkfifo "$work/odd/town.dat"
    expect 2 lookup --data "$work/odd" 0600000
    expect_one_error_line
    grep -q '通常のファイルではありません' "$work/err" || fail "FIFO: $(cat "$work/err")"
    # The data folder defaults to the tool's own folder.
    mkdir "$work/bin" && cp "$tool" "$work/bin/" && cp "$data"/*.dat "$work/bin/"
    tool="$work/bin/$(basename "$tool")"
    (cd / && expect 0 lookup 0300861 && expect_stdout $'0300861\t青森県青森市長島\n'; exit $failures) || fail "default data folder"
    ;;
search)
    "$tool" import "$work/KEN_ALL.CSV" --data "$data" || exit 1
    expect 0 search --data "$data" 北
    expect_stdout $'0010010,北海道札幌市北区北十条西\n0010010,北海道札幌市北区北十一条西\n0200000,岩手県盛岡市北山\n'
    # Prefectures in the data's order, whatever the order on the command line.
    expect 0 search --data "$data" --pref 岩手県 --pref 北海道 北
    expect_stdout $'0010010,北海道札幌市北区北十条西\n0010010,北海道札幌市北区北十一条西\n0200000,岩手県盛岡市北山\n'
    expect 0 search --data "$data" --pref 岩手県 北
    expect_stdout $'0200000,岩手県盛岡市北山\n'
    expect 1 search --data "$data" --pref 青森県 北
    expect_stdout ''
    expect 1 search --data "$data" ''
    expect 1 search --data "$data" 北海道
    expect 2 search --data "$data" --pref 東京都 北
    expect_one_error_line
    expect 2 search --data "$data" 北 南
    expect_one_error_line
    expect 2 search --data "$data" '😀'
    expect_one_error_line
    ;;
loose)
    "$tool" import "$work/KEN_ALL.CSV" --data "$data" || exit 1
    # The reading ｷﾀ10ｼﾞｮｳﾆｼ, typed in hiragana; the exact search does not read.
    expect 1 search --data "$data" きた10
    expect 0 search --data "$data" --loose きた10
    expect_stdout $'0010010,北海道札幌市北区北十条西\n'
    expect 0 search --data "$data" 旭ケ丘
    cp "$work/out" "$work/exact"
    expect 1 search --data "$data" 旭ヶ丘
    expect 0 search --data "$data" --loose 旭ヶ丘
    diff -u "$work/exact" "$work/out" >&2 || fail "--loose 旭ヶ丘 differs from 旭ケ丘"
    # --loose anywhere among the words; the exact hit 北山 and the reading ｻｯﾎﾟﾛｼｷﾀｸ, in the data's order.
    expect 0 search --loose --data "$data" --pref 岩手県 --pref 北海道 北
    expect_stdout $'0010010,北海道札幌市北区北十条西\n0010010,北海道札幌市北区北十一条西\n0200000,岩手県盛岡市北山\n'
    expect 0 search --data "$data" --pref 岩手県 --pref 北海道 --loose きた
    expect_stdout $'0010010,北海道札幌市北区北十条西\n0010010,北海道札幌市北区北十一条西\n'
    expect 1 search --data "$data" --loose '　 '
    expect_stdout ''
    expect 2 search --data "$data" --loose
    expect_one_error_line
    expect 2 lookup --data "$data" --loose 0600000
    expect_one_error_line
    ;;
office)
    # The office list beside the national one, told apart by its content.
    iconv -f UTF-8 -t CP932 "$source/tests/tool/data/jigyosyo.csv" | sed 's/$/\r/' >"$work/offices.txt" || exit 1
    expect 0 import "$work/KEN_ALL.CSV" --data "$data"
    national=$(cd "$data" && cat prefecture.dat city.dat town.dat zipindex.dat | md5sum)
    expect 0 import "$work/offices.txt" --data "$data"
    grep -q '事業所 3 件を取り込みました。' "$work/err" || fail "import: no office count: $(cat "$work/err")"
    [[ $(cd "$data" && cat prefecture.dat city.dat town.dat zipindex.dat | md5sum) == "$national" ]] ||
        fail "the office list changed the national files"
    expect 0 lookup --data "$data" 0640941 1008940 0600000
    expect_stdout $'0640941\t北海道札幌市中央区旭ケ丘\n0640941\t北海道札幌市中央区旭ケ丘５丁目　旭ケ丘病院\n1008940\t東京都千代田区霞が関３丁目１－１　財務省\n0600000\t北海道札幌市中央区\n'
    expect 0 info --data "$data"
    grep -qx '事業所データの日付: .*、件数: 事業所 3' "$work/out" || fail "info: no office line: $(cat "$work/out")"
    # An address book row with an office's own code and the office's address fits; another code does not.
    printf '%s\n' '北海道札幌市北区北十条西1-1,001-0099' '北海道札幌市北区北十条西1-1,001-0098' >"$work/book.csv"
    expect 0 check --data "$data" --address-column 1 --code-column 2 "$work/book.csv"
    expect_stdout $'北海道札幌市北区北十条西1-1,001-0099,一致,001-0099\n北海道札幌市北区北十条西1-1,001-0098,違う,001-0010\n'
    # The loose search reads office names and readings, after the towns; the exact one does not.
    expect 0 search --data "$data" --loose きた
    expect_stdout $'0010010,北海道札幌市北区北十条西\n0010010,北海道札幌市北区北十一条西\n0010099,北海道札幌市北区北十条西　北川商事\n'
    expect 0 search --data "$data" --loose ざいむ
    expect_stdout $'1008940,東京都千代田区霞が関３丁目１－１　財務省\n'
    expect 1 search --data "$data" --loose --pref 北海道 ざいむ
    expect 1 search --data "$data" 北川
    # Romaji reads the offices' readings too; a code typed lists its towns, and loose its offices.
    expect 0 search --data "$data" --loose zaimusho
    expect_stdout $'1008940,東京都千代田区霞が関３丁目１－１　財務省\n'
    expect 0 search --data "$data" 001-0010
    expect_stdout $'0010010,北海道札幌市北区北十条西\n0010010,北海道札幌市北区北十一条西\n'
    expect 0 search --data "$data" --loose １００－８９４０
    expect_stdout $'1008940,東京都千代田区霞が関３丁目１－１　財務省\n'
    expect 0 search --data "$data" 北海道札幌市北区北十一
    expect_stdout $'0010010,北海道札幌市北区北十一条西\n'
    # A broken office list: refused with its line, both sets as they were.
    offices=$(cat "$data"/office*.dat | md5sum)
    { head -1 "$work/offices.txt"; printf '13101,"x","x","x","x","x","","100894","100","x",0,0,0\r\n'; } >"$work/bad.txt"
    expect 2 import "$work/bad.txt" --data "$data"
    expect_one_error_line
    grep -q '2 行目' "$work/err" || fail "no line number: $(cat "$work/err")"
    [[ $(cat "$data"/office*.dat | md5sum) == "$offices" ]] || fail "a failed import changed the office files"
    [[ $(ls "$data" | wc -l) == 9 ]] || fail "a failed import left files behind: $(ls "$data")"
    # A broken office set is said once; the towns of every code are still answered.
    cp "$data/office.dat" "$work/office.keep"
    head -c 64 /dev/zero >"$data/office.dat"
    expect 0 lookup --data "$data" 0640941 0600000
    expect_stdout $'0640941\t北海道札幌市中央区旭ケ丘\n0600000\t北海道札幌市中央区\n'
    [[ $(wc -l <"$work/err") == 1 ]] && grep -q '^kivona-tool: .*office.dat' "$work/err" ||
        fail "broken offices: $(cat "$work/err")"
    expect 2 lookup --data "$data" 1008940
    mv "$work/office.keep" "$data/office.dat"
    # In an archive, under any name.
    command -v zip >/dev/null || { echo "zip is not installed; archive part skipped"; exit $((failures > 0)); }
    cp "$work/offices.txt" "$work/JIGYOSYO.CSV"
    (cd "$work" && zip -q jigyosyo.zip JIGYOSYO.CSV && cp offices.txt list-of-2026.dat && zip -q other.zip list-of-2026.dat) ||
        exit 1
    for archive in jigyosyo.zip other.zip; do
        rm "$data"/office*.dat
        expect 0 import "$work/$archive" --data "$data"
        expect 0 lookup --data "$data" 0010099
        expect_stdout $'0010099\t北海道札幌市北区北十条西　北川商事\n'
    done
    ;;
*)
    echo "unknown scenario $scenario" >&2
    exit 2
    ;;
esac

exit $((failures > 0))

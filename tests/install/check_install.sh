#!/bin/bash
# Installs the build into a staging folder (DESTDIR) and checks the installed
# tree as a user's desktop would meet it. Usage: check_install.sh BUILD_DIR SCENARIO
#   files:  the desktop entry, AppStream file, icons, data, settings, help and
#           manual pages are where the desktop looks for them, and valid
#   run:    the window, kivona-tool and its update helper start from the installed
#           folders on a user's first use, and write nothing into them
set -u
build=$1 scenario=$2
app_id=org.kivona.Kivona
work=$(mktemp -d "${TMPDIR:-/tmp}/kivona-install-test.XXXXXX")
window_pid=
trap '[[ -n $window_pid ]] && kill "$window_pid" 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

stage=$work/stage
DESTDIR=$stage cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 || {
    cat "$work/install.log" >&2
    exit 1
}
usr=$stage/usr

# Every installed file with its size, mode, time and checksum.
snapshot() { (cd "$stage" && find . -printf '%p %s %m %T@\n' | sort && find . -type f -exec md5sum {} + | sort); }

case $scenario in
files)
    for f in bin/kivona bin/kivona-tool libexec/kivona/kivona-tool-update; do
        [[ -x $usr/$f ]] || fail "$f not installed as a program"
        # An empty element of a search path is the current folder: a library
        # placed where the user starts from would be loaded.
        if readelf -d "$usr/$f" | grep -E 'R(UN)?PATH' | grep -qE '\[:|::|:\]|\[\]'; then
            fail "$f searches the current folder for libraries: $(readelf -d "$usr/$f" | grep -E 'R(UN)?PATH')"
        fi
    done
    # The window's download module, loaded by its whole path at the first download.
    module=$usr/libexec/kivona/kivona-download.so
    [[ -f $module ]] || fail "kivona-download.so not installed beside the update helper"
    readelf -d "$module" 2>/dev/null | grep -q 'Qt6Network' || fail "kivona-download.so does not carry Qt Network"
    if readelf -d "$usr/bin/kivona" | grep -q 'Qt6Network'; then fail "the window links Qt Network at start"; fi
    desktop=$usr/share/applications/$app_id.desktop
    metainfo=$usr/share/metainfo/$app_id.metainfo.xml
    desktop-file-validate "$desktop" || fail "desktop entry does not validate"
    appstreamcli validate --no-net "$metainfo" >"$work/as.log" 2>&1 || fail "AppStream file: $(cat "$work/as.log")"
    # One id throughout: the entry's icon and the AppStream file's launchable.
    grep -qx "Icon=$app_id" "$desktop" || fail "desktop entry icon is not $app_id"
    grep -qx "Exec=kivona" "$desktop" || fail "desktop entry does not start kivona"
    # Keywords in English, and in Japanese apart, for a Japanese desktop.
    LC_ALL=C grep -q '^Keywords=[ -~]*$' "$desktop" || fail "desktop entry keywords are not English: $(grep ^Keywords= "$desktop")"
    grep -q '^Keywords\[ja\]=郵便番号;' "$desktop" || fail "desktop entry has no Japanese keywords"
    grep -q "<id>$app_id</id>" "$metainfo" || fail "AppStream id is not $app_id"
    # The screenshots shown are the README's.
    shots=$(grep -o 'screenshots/[a-z]*\.png</image>' "$metainfo" | sed 's,</image>,,')
    [[ -n $shots ]] || fail "AppStream file has no screenshots"
    for shot in $shots; do
        [[ -f $(dirname "$0")/../../docs/$shot ]] || fail "AppStream screenshot $shot is not in docs/"
    done
    grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" || fail "launchable does not match"
    [[ -f $usr/share/icons/hicolor/scalable/apps/$app_id.svg ]] || fail "no scalable icon"
    for size in 16 24 32 48 64 128 256; do
        png=$usr/share/icons/hicolor/${size}x$size/apps/$app_id.png
        file "$png" | grep -q "PNG image data, $size x $size," || fail "icon $size: $(file "$png")"
    done
    # The national list as distributed, and settings with the authority's address (code page 932).
    cmp -s "$usr/share/kivona/ken_all.zip" "$(dirname "$0")/../../data/ken_all.zip" || fail "national list not installed"
    iconv -f CP932 -t UTF-8 "$usr/share/kivona/kivona.ini" >"$work/ini" || fail "kivona.ini is not code page 932"
    grep -qx '\[郵便番号データ\]' "$work/ini" || fail "kivona.ini lacks its section"
    grep -qx 'URL=https://www.post.japanpost.jp/service/search/zipcode/download/kogaki/zip/ken_all.zip' "$work/ini" ||
        fail "kivona.ini lacks the download address"
    grep -qx 'OfficeURL=https://www.post.japanpost.jp/service/search/zipcode/download/office/zip/jigyosyo.zip' \
        "$work/ini" || fail "kivona.ini lacks the office list's address"
    [[ -f $usr/share/doc/kivona/copyright ]] || fail "no copyright file"
    # The help page the window opens, and the manual pages of both programs,
    # each in English and in Japanese, the tool's naming every command and
    # option its usage names. English is read with no locale set, Japanese in a
    # UTF-8 locale; neither may make troff warn.
    cmp -s "$usr/share/kivona/help/index.html" "$(dirname "$0")/../../docs/help/index.html" || fail "help page not installed"
    "$usr/bin/kivona-tool" --help >"$work/usage"
    for page in kivona kivona-tool; do
        for lang in en ja; do
            if [[ $lang == en ]]; then
                man=$usr/share/man/man1/$page.1.gz locale=C
            else
                man=$usr/share/man/ja/man1/$page.1.gz locale=C.UTF-8
            fi
            shown=$work/man.$page.$lang
            gzip -t "$man" 2>/dev/null || fail "no compressed manual page $man"
            LC_ALL=$locale MANWIDTH=80 man --warnings -l "$man" >"$shown" 2>"$work/man.err" ||
                fail "man cannot show $man: $(cat "$work/man.err")"
            [[ -s $work/man.err ]] && fail "man complains about $man under LC_ALL=$locale: $(cat "$work/man.err")"
            [[ $page == kivona-tool ]] || continue
            for word in $(grep -o -- '--[a-z-]*\|kivona-tool [a-z]*' "$work/usage" | sed 's/kivona-tool //' | sort -u); do
                grep -q -- "$word" "$shown" || fail "$lang manual page lacks $word"
            done
            for status in 0 1 2 3; do
                grep -qE "^ +$status +[^ ]" "$shown" || fail "$lang manual page lacks exit status $status"
            done
        done
    done
    ;;
run)
    before=$(snapshot)
    user() { env -u XDG_DATA_HOME HOME="$work/$1" "${@:2}"; }
    mkdir "$work/a" "$work/b" "$work/c"

    # kivona-tool on a user's first use: the installed list converted into the
    # user's data folder, said on stderr only; stdout is exactly the answer.
    user a "$usr/bin/kivona-tool" lookup 1000001 >"$work/out" 2>"$work/err" || fail "first lookup: $(cat "$work/err")"
    [[ $(cat "$work/out") == $'1000001\t東京都千代田区千代田' ]] || fail "first lookup printed: $(cat "$work/out")"
    grep -q "$work/a/.local/share/kivona" "$work/err" || fail "first use not told on stderr: $(cat "$work/err")"
    cmp -s "$work/a/.local/share/kivona/kivona.ini" "$usr/share/kivona/kivona.ini" || fail "default settings not copied"
    user a "$usr/bin/kivona-tool" lookup 0600000 >"$work/out" 2>"$work/err" || fail "second lookup failed"
    [[ $(cat "$work/out") == $'0600000\t北海道札幌市中央区' && ! -s $work/err ]] ||
        fail "second lookup: $(cat "$work/out") / $(cat "$work/err")"

    # The update helper, found under libexec, uses the same folder (made ready
    # the same way); the download itself fails on a closed port.
    user b "$usr/bin/kivona-tool" update --url http://127.0.0.1:1/ken_all.zip >"$work/out" 2>"$work/err"
    status=$?
    [[ $status == 2 ]] || fail "update exited $status: $(cat "$work/err")"
    grep -q 'ダウンロードに失敗しました。' "$work/err" || fail "update helper did not run: $(cat "$work/err")"
    [[ -f $work/b/.local/share/kivona/prefecture.dat ]] || fail "update helper used another data folder"

    # The window: started offscreen in a user's own XDG_DATA_HOME, it converts
    # the list and stays up.
    HOME="$work/c" XDG_DATA_HOME="$work/c/xdg" QT_QPA_PLATFORM=offscreen "$usr/bin/kivona" >"$work/window.log" 2>&1 &
    window_pid=$!
    # The set is complete once the last file is in place and the import's
    # journal is gone; then a second more to see the window stay up.
    for _ in $(seq 240); do
        [[ -f $work/c/xdg/kivona/zipindex.dat && ! -e $work/c/xdg/kivona/.kivona-import.journal ]] && break
        kill -0 "$window_pid" 2>/dev/null || break
        sleep 0.5
    done
    sleep 1
    if kill -0 "$window_pid" 2>/dev/null; then
        kill "$window_pid"
        wait "$window_pid" 2>/dev/null
    else
        wait "$window_pid"
        fail "the window ended by itself ($?): $(cat "$work/window.log")"
    fi
    window_pid=
    [[ $(stat -c %s "$work/c/xdg/kivona/town.dat" 2>/dev/null) == $((124825 * 120)) ]] ||
        fail "the window did not convert the list: $(ls "$work/c/xdg/kivona" 2>&1)"
    [[ -f $work/c/xdg/kivona/kivona.ini ]] || fail "the window did not copy the default settings"

    [[ $(snapshot) == "$before" ]] || fail "something was written into the installed folders: $(diff <(echo "$before") <(snapshot))"
    ;;
*)
    echo "unknown scenario $scenario" >&2
    exit 2
    ;;
esac

exit $((failures > 0))

# The checks both kivona-tool scripts use, sourced by them after setting
# `tool` and `name` (the scratch folder's name): a scratch folder $work,
# removed on exit, and a count of failures.
work=$(mktemp -d "${TMPDIR:-/tmp}/$name.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# expect STATUS ARGS...: runs the tool, checks the exit status and keeps its
# output in $work/out and $work/err.
expect() {
    local want=$1; shift
    "$tool" "$@" >"$work/out" 2>"$work/err"
    local got=$?
    [[ $got == "$want" ]] || fail "kivona-tool $* exited $got, expected $want; stderr: $(cat "$work/err")"
}
expect_stdout() {
    diff -u <(printf '%s' "$1") "$work/out" >&2 || fail "unexpected output"
}
# An error is exactly one line on stderr, starting with the tool's name.
expect_one_error_line() {
    [[ $(wc -l <"$work/err") == 1 ]] || fail "stderr is not one line: $(cat "$work/err")"
    grep -q '^kivona-tool: ' "$work/err" || fail "stderr lacks the prefix: $(cat "$work/err")"
    [[ ! -s "$work/out" ]] || fail "an error wrote to stdout"
}

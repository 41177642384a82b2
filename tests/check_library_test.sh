#!/usr/bin/env bash
# scripts/check-library over the test's game libraries, as the build made
# them, after the tool has run on them until it found nothing to rewrite,
# and as odd_libraries.py edits them: the check's status and the reason in
# its line must be the row's, the check must leave the library as it was,
# whether given the folder or run in it, and the game host must agree,
# loading the library under Wine (its status: 0 GetGameAPI works, 1 not
# exported, 2 no load or wrong exports).
#
#   check_library_test.sh CHECK GAME_DIR TOOL HOST WINE...
set -euo pipefail
check=$1 game_dir=$2 tool=$3 host=$4
shift 4
wine=("$@")
failures=0

# name, library (a folder of GAME_DIR, or a kind that odd_libraries.py
# makes from them; "text" for a file that is no library, "none" for no
# file), the tool's statuses run by run ("-": not run), the check's
# status, and words of its line.
rows=(
    "decorated              decorated             -    1 exports _GetGameAPI, not GetGameAPI"
    "decorated_patched      decorated             0,1  0 the game's loader finds GetGameAPI"
    "undecorated            undecorated           -    0 the game's loader finds GetGameAPI"
    "with_init              with_init             -    1 exports _GetGameAPI, not GetGameAPI"
    "with_init_patched      with_init             0,1  1 out of byte order"
    "unstripped_patched     unstripped            0,1  1 exports _GetGameAPI, not GetGameAPI"
    "cut_short              cut_short             -    2 cut short: its sections run 2125 bytes"
    "archive                archive               -    2 not a Windows library"
    "amd64                  amd64                 -    2 not a 32-bit Windows library"
    "small_export_size      small_export_size     -    0 the game's loader finds GetGameAPI"
    "line_feed_name         line_feed_name        -    0 the game's loader finds GetGameAPI"
    "objdump_line_in_name   objdump_line_in_name  -    1 exports _GetGameAPI, not GetGameAPI"
    "text                   text                  -    2 not a Windows library"
    "none                   none                  -    2 no such file"
)

fail() {
    echo "FAIL: $row_name: $*"
    row_failures=$((row_failures + 1))
}

# Sourced before the clean-up is set: the helper sets an EXIT trap of its
# own.
# shellcheck source=scripts/common.sh
source "$(dirname "$check")/common.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python=$(pefile_python) || { echo "FAIL: no Python 3 with pefile"; exit 1; }
cp -R "$game_dir" "$work/libraries"
"$python" "$(dirname "$0")/odd_libraries.py" "$work/libraries"

for row in "${rows[@]}"; do
    read -r row_name library tool_statuses want_status want_words <<<"$row"
    row_failures=0
    dir=$work/$row_name
    mkdir "$dir"
    case $library in
    none) ;;
    text) echo "not a library" >"$dir/gamex86.dll" ;;
    *) cp "$work/libraries/$library/gamex86.dll" "$dir/" ;;
    esac

    if [[ $tool_statuses != - ]]; then
        statuses=()
        for _ in 1 2 3; do
            status=0
            (cd "$dir" && "${wine[@]}" "$tool" >/dev/null) || status=$?
            statuses+=("$status")
            ((status == 0)) || break
        done
        got=$(IFS=,; echo "${statuses[*]}")
        [[ $got == "$tool_statuses" ]] || fail "the tool's statuses: wanted $tool_statuses, got $got"
    fi

    # Written long ago, so that any write shows in its time as well.
    if [[ -e $dir/gamex86.dll ]]; then
        touch -d '2001-02-03 04:05:06' "$dir/gamex86.dll"
        cp -p "$dir/gamex86.dll" "$work/before.dll"
    fi
    given_status=0
    given_line=$("$check" "$dir" 2>"$work/stderr") || given_status=$?
    inside_status=0
    inside_line=$(cd "$dir" && "$check" 2>>"$work/stderr") || inside_status=$?

    [[ $given_status == "$want_status" ]] ||
        fail "check's status: wanted $want_status, got $given_status: $given_line"
    [[ $given_line == "$dir/gamex86.dll: "*"$want_words"* ]] ||
        fail "check's line: wanted [$dir/gamex86.dll: …$want_words…], got [$given_line]"
    [[ $inside_status == "$given_status" && $inside_line == "gamex86.dll: ${given_line#*: }" ]] ||
        fail "run in the folder, the check said [$inside_line], status $inside_status"
    [[ ! -s $work/stderr ]] || fail "the check wrote on standard error: $(cat "$work/stderr")"
    if [[ -e $work/before.dll ]]; then
        cmp -s "$work/before.dll" "$dir/gamex86.dll" &&
            [[ $(stat -c %Y "$work/before.dll") == $(stat -c %Y "$dir/gamex86.dll") ]] ||
            fail "the check changed the library"
        rm "$work/before.dll"
    fi

    host_status=0
    host_line=$(cd "$dir" && "${wine[@]}" "$host") || host_status=$?
    [[ $host_status == "$given_status" ]] ||
        fail "the host disagrees: status $host_status, ${host_line%$'\r'}"
    ((row_failures > 0)) || echo "ok: $row_name: $given_line; host: ${host_line%$'\r'}"
    failures=$((failures + row_failures))
done

((failures == 0))

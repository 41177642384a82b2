#!/usr/bin/env bash
# The tool under Wine with the Windows folder, or one of its system
# folders, as its working folder, each holding a patchable gamex86.dll: it
# must open none there (gamex86.dllが開けませんでした, status 2) and leave
# them as they were, however the folder's name is cased. A player lands
# there from a folder whose path is too long for Wine, which then says
# "could not open working directory" and starts the program in the Windows
# folder instead; so the tool is also started, as from a Linux shell, in
# folders of 258 characters as Windows names them (Z:\...), which Wine 8
# enters, and of 267, which it does not: a folder that Wine enters gets its
# own library patched, one that it does not keeps it as it was.
#
#   check_windows_folder.sh TOOL WINDOWS_FOLDER WINE...
set -euo pipefail
# shellcheck source=tests/support/check_common.sh
source "$(dirname "$0")/support/check_common.sh"
tool=$1 windows=$2
shift 2
wine=("$@")
# The libraries put in the Windows folders go with the work folder.
placed=()
trap 'status=$?; rm -f "${placed[@]/%//gamex86.dll}"; rm -rf "$work"; exit $status' EXIT
failures=0

# A row's failure, counted: the rows after it still run.
fail() {
    echo "FAIL: $1"
    failures=$((failures + 1))
}

# What the tool prints on a pipe: the Shift_JIS line, with CR LF.
printed() {
    sed -n "s/^$1\t//p" "$ROOT/tests/messages.txt" | iconv -f UTF-8 -t CP932 | sed 's/$/\r/'
}
printed MSG_OPEN_FAILED >"$work/open_failed"
printed MSG_PATCHED >"$work/patched"
make_patchable_library "$work/before.dll"

# The folders as Wine has them: System32 and, in a 64-bit prefix, SysWOW64,
# where System32 leads a 32-bit program.
folders=("$windows" "$windows/system32")
[[ ! -d $windows/syswow64 ]] || folders+=("$windows/syswow64")
# The prefix is the suite's own: a library there is one that a run of this
# check, cut short, left.
for folder in "${folders[@]}"; do
    [[ ! -e $folder/gamex86.dll ]] || echo "removing the gamex86.dll left in $folder"
done
placed=("${folders[@]}")
# Before each run, so that each row shows its own.
place_libraries() {
    local folder
    for folder in "${folders[@]}"; do
        make_patchable_library "$folder/gamex86.dll"
    done
}
tool_name=$("${wine[@]}" winepath -w "$tool" | tr -d '\r')

# Checks the run's status and output, and that every library in the
# Windows folders is as it was; says ok where the row, since row_start
# failures, failed nothing.
check_run() {
    local name=$1 status=$2 want=$3 folder
    [[ $status == "${want%%:*}" ]] || fail "$name: status $status, not ${want%%:*}"
    cmp -s "$work/out" "$work/${want#*:}" || fail "$name: printed [$(head -c 100 "$work/out")]"
    for folder in "${folders[@]}"; do
        cmp -s "$work/before.dll" "$folder/gamex86.dll" || fail "$name: $folder/gamex86.dll changed"
    done
    ((failures > row_start)) || echo "ok: $name"
}

# name | working folder, as the tool is given it
rows=(
    'windows_folder|C:\windows'
    'windows_folder_in_upper_case|C:\WINDOWS'
    'system_folder|C:\windows\system32'
    'system_folder_in_mixed_case|C:\Windows\System32'
)
[[ ! -d $windows/syswow64 ]] || rows+=('wow64_system_folder|C:\windows\syswow64')
for row in "${rows[@]}"; do
    IFS='|' read -r name folder <<<"$row"
    row_start=$failures
    place_libraries
    status=0
    "${wine[@]}" start /wait /b /d "$folder" "$tool_name" >"$work/out" 2>"$work/err" || status=$?
    check_run "$name" "$status" 2:open_failed
done

for length in 258 267; do
    row_start=$failures
    # Wine names a Linux folder Z: and its path, with backslashes.
    folder=$work/$length
    while ((${#folder} + 2 < length)); do
        folder+=/$(printf 'a%.0s' $(seq $((length - ${#folder} - 3 > 200 ? 200 : length - ${#folder} - 3))))
    done
    mkdir -p "$folder"
    [[ $("${wine[@]}" winepath -w "$folder" | tr -d '\r') == Z:* ]] || { echo "$folder is no Z: folder"; exit 2; }
    make_patchable_library "$folder/gamex86.dll"
    place_libraries
    status=0
    (cd "$folder" && "${wine[@]}" "$tool") >"$work/out" 2>"$work/err" || status=$?
    if grep -q "could not open working directory" "$work/err"; then
        ((length > 258)) || fail "Wine could not open a folder of $length characters"
        cmp -s "$work/before.dll" "$folder/gamex86.dll" || fail "$length characters: its library changed"
        check_run "folder_of_$length""_characters_not_opened" "$status" 2:open_failed
    else
        ! cmp -s "$work/before.dll" "$folder/gamex86.dll" || fail "$length characters: its library is not patched"
        check_run "folder_of_$length""_characters" "$status" 0:patched
    fi
done

((failures == 0))

#!/usr/bin/env bash
# scripts/check-library over the test's game libraries, as the build made
# them, after the tool has run on them until it found nothing to rewrite,
# and as odd_libraries.py edits them, against the game host, which loads
# each under Wine and asks for GetGameAPI. Each row gives both answers: the
# host's status (0 GetGameAPI works, 1 not exported, 2 no load or wrong
# exports, 3 a fault) and the check's, with words of its line. The check
# must leave the library as it was, and say the same given the folder, run
# in it or given the library's path, and never claim more than the host
# shows: 0 only where the host's call
# works, 1 only where the host finds no GetGameAPI. Where the check says 2
# of a library that Wine's loader takes, the row says why.
#
#   check_library_test.sh CHECK GAME_DIR TOOL HOST WINE...
set -euo pipefail
# shellcheck source=tests/support/check_common.sh
source "$(dirname "$0")/support/check_common.sh"
check=$1 game_dir=$2 tool=$3 host=$4
shift 4
wine=("$@")
failures=0

# name, library (a folder of GAME_DIR, or a kind that odd_libraries.py
# makes from them; "tool" for the tool's own program, "text" for a file
# that is no library, "none" for no file), the tool's statuses run by run
# ("-": not run), the host's status (Wine 8's and Wine 10's, or where they
# differ both, as 8/10: the one for Wine 10 holds from Wine 9 on), the
# check's, and words of its line.
rows=(
    "decorated              decorated             -    1    1 exports _GetGameAPI, not GetGameAPI"
    "decorated_patched      decorated             0,1  0    0 the game's loader finds GetGameAPI"
    "undecorated            undecorated           -    0    0 the game's loader finds GetGameAPI"
    "with_init              with_init             -    1    1 exports _GetGameAPI, not GetGameAPI"
    "with_init_patched      with_init             0,1  1    1 the loader's binary search misses it"
    "unstripped_patched     unstripped            0,1  1    1 exports _GetGameAPI, not GetGameAPI"
    # Both names, _GetGameAPI first, where the search meets it first.
    "both_names_unsorted    both_names_unsorted   -    1    1 exports both GetGameAPI and _GetGameAPI, its export names out of byte order: the loader's binary search finds _GetGameAPI and misses GetGameAPI"
    # A stock build from the .def line GetGameAPI = realgame.GetGameAPI.
    "forwarder              forwarder             -    1    1 forwards GetGameAPI to realgame.GetGameAPI: the game finds it only where realgame.dll loads"
    # The library is the text before the last dot, a .dll added only to a
    # name without one: the host gets GetCurrentProcess, and faults reading
    # its -1 as the game's exports.
    "forward_dotted         forward_dotted        -    3    1 forwards GetGameAPI to KERNEL32.dll.GetCurrentProcess: the game finds it only where KERNEL32.dll loads"
    "forward_empty          forward_empty         -    1    1 forwards GetGameAPI to an empty name, which names no library"
    "forward_no_function    forward_no_function   -    1    1 forwards GetGameAPI to realgame., which names no function"
    "forward_hash_alone     forward_hash_alone    -    1    1 forwards GetGameAPI to realgame.#, which names no function"
    # The library is loaded as gamex86.dll, where the loader follows the
    # forwarder; a loop overflows its stack.
    "self_forward           self_forward          -    0    0 forwarded within the library to gamex86._GetGameAPI: once the library loads, the game's loader finds GetGameAPI"
    "self_forward_loop      self_forward_loop     -    3    2 which forwards to gamex86.GetGameAPI again: a loop within the library"
    "small_export_size      small_export_size     -    0    0 the game's loader finds GetGameAPI"
    # The range, compared in 32 bits, ends below its start: no forwarder.
    "export_size_wraps      export_size_wraps     -    0    0 the game's loader finds GetGameAPI"
    "line_feed_name         line_feed_name        -    0    0 the game's loader finds GetGameAPI"
    "objdump_line_in_name   objdump_line_in_name  -    1    1 exports _GetGameAPI, not GetGameAPI"
    "no_directories         no_directories        -    1    1 has no export directory (NumberOfRvaAndSizes 0)"
    "ordinal_past           ordinal_past          -    1    2 ordinal index 1 is not below NumberOfFunctions 1"
    "function_zero          function_zero         -    1    2 function address is 0"
    "function_outside       function_outside      -    3    2 lies outside the image's sections"
    "table_outside          table_outside         -    3    2 its export function table (AddressOfFunctions"
    "export_unreadable      export_unreadable     -    3    2 lies in section .edata, whose Characteristics 0x40 lack IMAGE_SCN_MEM_READ"
    # The loader maps the headers up to SizeOfHeaders, zeros after.
    "name_outside           name_outside          -    1    2 which the loader's binary search reads, lies outside what the loader maps"
    # strcmp stops at the X, where GetGameAPI has its NUL.
    "name_unended           name_unended          -    1    1 exports neither GetGameAPI nor _GetGameAPI"
    # Wine reads on past SizeOfHeaders, into the zeros of the headers' page.
    "name_to_headers_end    name_to_headers_end   -    0    2 which the loader's binary search reads, has no NUL before 0x400, where the headers end"
    # Wine reads raw pointers in sectors of 512 whatever the field says;
    # Windows refuses a FileAlignment below 512 that is not SectionAlignment.
    "file_alignment_16      file_alignment_16     -    0    2 its FileAlignment 0x10 and SectionAlignment"
    "section_alignment_odd  section_alignment_odd -    2    2 its SectionAlignment 0x1800 is no power of two"
    # Wine loads it elsewhere, and its relocations go astray.
    "image_base_unaligned   image_base_unaligned  -    2    2 is not a multiple of 64 KiB: Windows' loader refuses it"
    "image_size_2gib        image_size_2gib       -    2    2 its SizeOfImage 0x80000000 is 2 GiB or more"
    "relocs_stripped_free   relocs_stripped_free  -    0    0 the game's loader finds GetGameAPI"
    # Wine 8 refuses these as Windows does; Wine 10 loads them elsewhere
    # all the same, where the code, which cannot be relocated, faults.
    "relocs_stripped_zero   relocs_stripped_zero  -    2/3  2 at its ImageBase 0x0, and its image there would lie in the first 64 KiB"
    "relocs_stripped_game   relocs_stripped_game  -    2/3  2 at its ImageBase 0x400000, and its image there would hold 0x400000"
    "relocs_stripped_high   relocs_stripped_high  -    2/3  2 at its ImageBase 0xffff0000, and its image there would reach 0xffff7000"
    # Wine lets the later section overwrite the earlier; Windows refuses
    # sections that are not laid end to end.
    "decoy                  decoy                 -    0    2 where the sections before it end at"
    "image_size_short       image_size_short      -    2    2 is short of its sections, which end at"
    # Wine maps what the file holds of the headers; Windows may refuse
    # headers that the file does not hold.
    "headers_past_end       headers_past_end      -    0    2 run past the end of the file"
    "cut_short              cut_short             -    2    2 cut short: its sections run 2125 bytes past the end of the file"
    # Wine maps the last section's page from what the file holds of it;
    # its last byte of padding is missing all the same.
    "cut_one_byte_short     cut_one_byte_short    -    0    2 cut short: its sections run 1 byte past the end of the file"
    # No field of a 32-bit image reaches past 4 GiB; Wine refuses it.
    "larger_than_4gib       larger_than_4gib      -    2    2 4294967297 bytes, over 0xfffffe00, the most that the loader maps"
    "larger_than_mapped     larger_than_mapped    -    2    2 4294966785 bytes, over 0xfffffe00, the most that the loader maps"
    "archive                archive               -    2    2 not a Windows library (no PE image in it)"
    "amd64                  amd64                 -    2    2 not a 32-bit Windows library"
    # Wine's LoadLibrary takes a program, which exports nothing; no game
    # library is one.
    "program                tool                  -    1    2 a Windows program, not a library"
    "text                   text                  -    2    2 not a Windows library (no PE image in it)"
    "none                   none                  -    2    2 no such file"
)

fail() {
    echo "FAIL: $row_name: $*"
    row_failures=$((row_failures + 1))
}

python=$(check_python) || { echo "FAIL: no Python 3.6 or later"; exit 1; }
# Wine's major version, from "wine-10.0 (Debian 10.0~repack-6)".
wine_major=$("${wine[@]}" --version | sed -n 's/^wine-\([0-9]*\).*/\1/p')
[[ -n $wine_major ]] || { echo "FAIL: Wine says no version"; exit 1; }
cp -R "$game_dir" "$work/libraries"
"$python" -I "$(dirname "$0")/odd_libraries.py" "$work/libraries"

for row in "${rows[@]}"; do
    read -r row_name library tool_statuses want_host want_status want_words <<<"$row"
    if [[ $want_host == */* ]]; then
        ((wine_major >= 9)) && want_host=${want_host#*/} || want_host=${want_host%/*}
    fi
    row_failures=0
    dir=$work/$row_name
    mkdir "$dir"
    case $library in
    none) ;;
    text) echo "not a library" >"$dir/gamex86.dll" ;;
    tool) cp "$tool" "$dir/gamex86.dll" ;;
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

    # Written long ago, so that any write shows in its time as well; any
    # write shows in its change time too, which is all that is compared of
    # a library over 1 GiB, sparse, whose bytes would take long to read.
    if [[ -e $dir/gamex86.dll ]]; then
        touch -d '2001-02-03 04:05:06' "$dir/gamex86.dll"
        changed=$(stat -c %Z "$dir/gamex86.dll")
        (($(stat -c %s "$dir/gamex86.dll") > 1 << 30)) || cp -p "$dir/gamex86.dll" "$work/before.dll"
    fi
    given_status=0
    given_line=$("$check" "$dir" 2>"$work/stderr") || given_status=$?
    inside_status=0
    inside_line=$(cd "$dir" && "$check" 2>>"$work/stderr") || inside_status=$?
    named_status=0
    named_line=$("$check" "$dir/gamex86.dll" 2>>"$work/stderr") || named_status=$?

    [[ $given_status == "$want_status" ]] ||
        fail "check's status: wanted $want_status, got $given_status: $given_line"
    [[ $given_line == "$dir/gamex86.dll: "*"$want_words"* ]] ||
        fail "check's line: wanted [$dir/gamex86.dll: …$want_words…], got [$given_line]"
    [[ $inside_status == "$given_status" && $inside_line == "gamex86.dll: ${given_line#*: }" ]] ||
        fail "run in the folder, the check said [$inside_line], status $inside_status"
    [[ $named_status == "$given_status" && $named_line == "$given_line" ]] ||
        fail "given the library's path, the check said [$named_line], status $named_status"
    [[ ! -s $work/stderr ]] || fail "the check wrote on standard error: $(cat "$work/stderr")"
    if [[ -e $dir/gamex86.dll ]]; then
        [[ $(stat -c %Z "$dir/gamex86.dll") == "$changed" ]] || fail "the check changed the library"
    fi
    if [[ -e $work/before.dll ]]; then
        cmp -s "$work/before.dll" "$dir/gamex86.dll" &&
            [[ $(stat -c %Y "$work/before.dll") == $(stat -c %Y "$dir/gamex86.dll") ]] ||
            fail "the check changed the library"
        rm "$work/before.dll"
    fi

    host_status=0
    host_line=$(cd "$dir" && "${wine[@]}" "$host") || host_status=$?
    host_line=${host_line%$'\r'}
    [[ $host_status == "$want_host" ]] ||
        fail "the host's status: wanted $want_host, got $host_status: $host_line"
    if ((given_status == 0 && host_status != 0 || given_status == 1 && host_status == 0)); then
        fail "the check's $given_status claims what the host does not show: $host_line"
    fi
    ((row_failures > 0)) || echo "ok: $row_name: $given_line; host: $host_line"
    failures=$((failures + row_failures))
done

# A library that changes while the check reads it: the reading runs with
# a pread that, after the first read, cuts the file to its headers (the
# reads past them come back short) or adds a byte to it (every read is
# whole, and the file's size at the end tells). A line and status 2, where
# a mapped file that shrank would have ended the check with SIGBUS.
changing='import os, runpy, sys
library, change = sys.argv[3], sys.argv.pop()
real_pread = os.pread
def pread(descriptor, length, offset):
    data = real_pread(descriptor, length, offset)
    os.pread = real_pread
    if change == "cut":
        os.truncate(library, 1024)
    else:
        with open(library, "ab") as stream:
            stream.write(b"\0")
    return data
os.pread = pread
sys.argv = sys.argv[1:]
runpy.run_path(sys.argv[0], run_name="__main__")'
for change in cut grow; do
    row_name=changing_$change
    row_failures=0
    mkdir "$work/$row_name"
    cp "$work/libraries/undecorated/gamex86.dll" "$work/$row_name/"
    status=0
    line=$("$python" -I -c "$changing" "$(dirname "$check")/check_library.py" scripts/check-library \
        "$work/$row_name/gamex86.dll" "$change" 2>"$work/stderr") || status=$?
    [[ $status == 2 && $line == "$work/$row_name/gamex86.dll: changed while it was read"* ]] ||
        fail "the check said [$line], status $status"
    [[ ! -s $work/stderr ]] || fail "the check wrote on standard error: $(cat "$work/stderr")"
    ((row_failures > 0)) || echo "ok: $row_name: $line"
    failures=$((failures + row_failures))
done

((failures == 0))

#!/usr/bin/env bash
# scripts/check-library over the test's game libraries, as the build made
# them, after the tool has run on them until it found nothing to rewrite,
# and as odd_libraries.py edits them, against the game host, which loads
# each under Wine and asks for GetGameAPI. Each row gives both answers: the
# host's status (0 GetGameAPI works, 1 not exported, 2 no load or wrong
# exports, 3 a fault) and the check's, with words of its line. The check
# must leave the library as it was, and say the same given the folder, run
# in it or given the library's path, and never claim more than the host
# shows: 0 only where the host's call works, 1 only where the host finds
# no GetGameAPI. Of a library laid out as no linker writes one the check
# says 2, "not judged", naming the field, whatever Wine's loader does.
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
# differ both, as 8/10: the one for Wine 10 holds from Wine 9 on; "-": not
# asked, of a library that the check does not judge, where the loader's
# answer is the game process's and the Wine version's), the check's, and
# words of its line.
rows=(
    "decorated              decorated             -    1    1 exports _GetGameAPI, not GetGameAPI"
    "decorated_patched      decorated             0,1  0    0 the game's loader finds GetGameAPI"
    "undecorated            undecorated           -    0    0 the game's loader finds GetGameAPI"
    "with_init              with_init             -    1    1 exports _GetGameAPI, not GetGameAPI"
    "with_init_patched      with_init             0,1  1    1 the loader's binary search misses it"
    "unstripped_patched     unstripped            0,1  1    1 exports _GetGameAPI, not GetGameAPI"
    # Both names, _GetGameAPI first, where the search meets it first.
    "both_names_unsorted    both_names_unsorted   -    1    1 exports both GetGameAPI and _GetGameAPI, its export names out of byte order: the loader's binary search finds _GetGameAPI and misses GetGameAPI"
    # init sorts after _GetGameAPI, where the binary search goes.
    "decorated_unsorted     decorated_unsorted    -    1    1 exports _GetGameAPI, not GetGameAPI"
    "line_feed_name         line_feed_name        -    0    0 the game's loader finds GetGameAPI"
    "objdump_line_in_name   objdump_line_in_name  -    1    1 exports _GetGameAPI, not GetGameAPI"
    "program                tool                  -    1    2 a Windows program, not a library"
    "text                   text                  -    2    2 not a Windows library (no PE image in it)"
    "none                   none                  -    2    2 no such file"
    "archive                archive               -    2    2 not a Windows library (no PE image in it)"
    "amd64                  amd64                 -    2    2 not a 32-bit Windows library"
    "pe32_plus_magic        pe32_plus_magic       -    -    2 not a 32-bit Windows library"
    # No field of a 32-bit image reaches past 4 GiB; Wine refuses it.
    "larger_than_4gib       larger_than_4gib      -    2    2 4294967297 bytes, over 0xfffffe00, the most that the loader maps"
    "larger_than_mapped     larger_than_mapped    -    2    2 4294966785 bytes, over 0xfffffe00, the most that the loader maps"
    # What linkers write, each rule by a library just inside it, judged,
    # and one just outside, not judged, its field named.
    "no_directories         no_directories        -    1    1 has no export directory (NumberOfRvaAndSizes 0)"
    "directories_17         directories_17        -    -    2 not judged: its NumberOfRvaAndSizes 17,"
    "directories_in_header  directories_in_header -    -    2 not judged: its NumberOfRvaAndSizes 17, with SizeOfOptionalHeader 0xe8,"
    "directories_past_header directories_past_header - -   2 not judged: its NumberOfRvaAndSizes 16, with SizeOfOptionalHeader 0xd8,"
    "file_alignment_16      file_alignment_16     -    -    2 not judged: its FileAlignment 0x10,"
    "file_alignment_128k    file_alignment_128k   -    -    2 not judged: its FileAlignment 0x20000,"
    "file_alignment_odd     file_alignment_odd    -    -    2 not judged: its FileAlignment 0x300,"
    "section_alignment_odd  section_alignment_odd -    2    2 not judged: its SectionAlignment 0x1800,"
    "section_alignment_half_page section_alignment_half_page - - 2 not judged: its SectionAlignment 0x800,"
    "section_alignment_below_file section_alignment_below_file - - 2 not judged: its SectionAlignment 0x1000,"
    "image_base_lowest      image_base_lowest     -    0    0 the game's loader finds GetGameAPI"
    "image_base_zero        image_base_zero       -    -    2 not judged: its ImageBase 0x0,"
    "image_base_unaligned   image_base_unaligned  -    2    2 not judged: its ImageBase 0x"
    "image_size_largest     image_size_largest    -    0    0 the game's loader finds GetGameAPI"
    "image_size_over        image_size_over       -    -    2 not judged: its SizeOfImage 0x10001000,"
    "image_size_2gib        image_size_2gib       -    2    2 not judged: its SizeOfImage 0x80000000,"
    "image_end_highest      image_end_highest     -    0    0 the game's loader finds GetGameAPI"
    "image_end_over         image_end_over        -    -    2 not judged: its ImageBase 0x7fff0000, with SizeOfImage 0x7000,"
    "headers_past_end       headers_past_end      -    -    2 not judged: its SizeOfHeaders 0x1200,"
    "headers_size_odd       headers_size_odd      -    -    2 not judged: its SizeOfHeaders 0x3ff,"
    "headers_short_of_table headers_short_of_table -   -    2 not judged: its SizeOfHeaders 0x200,"
    "sections_none          sections_none         -    -    2 not judged: its NumberOfSections 0,"
    # A section of zeros at the export section's address, ahead of it.
    "decoy                  decoy                 -    -    2 not judged: its section .edata's VirtualAddress 0x4000,"
    "section_gap            section_gap           -    -    2 not judged: its section .reloc's VirtualAddress 0x7000,"
    "section_empty          section_empty         -    -    2 not judged: its section .edata's VirtualAddress 0x4000, with 0x0 bytes,"
    # VirtualSize 0: the section is mapped for its raw data's size.
    "virtual_size_zero      virtual_size_zero     -    0    0 the game's loader finds GetGameAPI"
    "raw_pointer_odd        raw_pointer_odd       -    -    2 not judged: its section .edata's PointerToRawData 0xa10"
    "raw_in_headers         raw_in_headers        -    -    2 not judged: its section .edata's PointerToRawData 0x200"
    "raw_size_odd           raw_size_odd          -    -    2 not judged: its section .edata's PointerToRawData 0xa00 and SizeOfRawData 0x1ff,"
    # Data after the last section, as an installer or a signer leaves it.
    "overlay                overlay               -    0    0 the game's loader finds GetGameAPI"
    "cut_one_byte_short     cut_one_byte_short    -    -    2 cut short: its sections run 1 byte past the end of the file"
    "cut_short              cut_short             -    2    2 cut short: its sections run 2125 bytes past the end of the file"
    "image_size_unaligned   image_size_unaligned  -    0    0 the game's loader finds GetGameAPI"
    "image_size_short       image_size_short      -    2    2 not judged: its SizeOfImage 0x6000, for sections that end at 0x6018,"
    "image_size_long        image_size_long       -    -    2 not judged: its SizeOfImage 0x8000, for sections that end at 0x6018,"
    "certificate_past_image certificate_past_image -   0    0 the game's loader finds GetGameAPI"
    # The export directory copied into the headers, with a Size that wraps.
    "export_size_wraps      export_size_wraps     -    -    2 not judged: its data directory #0 at 0x380, 0xfffffff0 bytes,"
    "relocations_past_image relocations_past_image -   -    2 not judged: its data directory #5 at 0x7000,"
    "directory_at_zero      directory_at_zero     -    -    2 not judged: its data directory #2 at 0x0, 0x10 bytes,"
    "entry_outside          entry_outside         -    -    2 not judged: its AddressOfEntryPoint 0x7000,"
    "relocs_stripped_lowest relocs_stripped_lowest -   0    0 the game's loader finds GetGameAPI"
    "relocs_stripped_below  relocs_stripped_below -    -    2 not judged: its ImageBase 0xff0000, with its relocations stripped"
    "relocs_stripped_free   relocs_stripped_free  -    0    0 the game's loader finds GetGameAPI"
    "relocs_stripped_highest relocs_stripped_highest - 0    0 the game's loader finds GetGameAPI"
    "relocs_stripped_above  relocs_stripped_above -    -    2 not judged: its ImageBase 0x60000000, with its relocations stripped"
    "relocs_stripped_game   relocs_stripped_game  -    2/3  2 not judged: its ImageBase 0x400000, with its relocations stripped"
    "relocs_stripped_zero   relocs_stripped_zero  -    2/3  2 not judged: its ImageBase 0x0,"
    "relocs_stripped_high   relocs_stripped_high  -    2/3  2 not judged: its ImageBase 0xffff0000, with SizeOfImage 0x7000,"
    # Stripped, yet its relocations are read: Wine 10 reads them.
    "relocs_stripped_bad_relocations relocs_stripped_bad_relocations - - 2 not judged: its relocation block at 0x6000,"
    "relocation_type_64     relocation_type_64    -    -    2 not judged: its relocation block at 0x6000,"
    "relocation_block_huge  relocation_block_huge -    -    2 not judged: its relocation block at 0x6000,"
    "relocation_pages_unordered relocation_pages_unordered - - 2 not judged: its relocation block at 0x600c,"
    "relocation_page_unaligned relocation_page_unaligned -    -    2 not judged: its relocation block at 0x6000,"
    "relocation_page_past_image relocation_page_past_image -    -    2 not judged: its relocation block at 0x6000,"
    "relocation_block_odd   relocation_block_odd  -    -    2 not judged: its relocation block at 0x6000,"
    "relocation_block_empty relocation_block_empty -    -    2 not judged: its relocation block at 0x6000,"
    "relocation_block_past_directory relocation_block_past_directory -    -    2 not judged: its relocation block at 0x6000,"
    "relocation_block_past_section relocation_block_past_section -    -    2 not judged: its relocation block at 0x6000,"
    # The export directory's Size 8, shorter than the directory itself.
    "small_export_size      small_export_size     -    0    0 the game's loader finds GetGameAPI"
    "export_unreadable      export_unreadable     -    3    2 not judged: its export directory at 0x4000, 0x49 bytes (section .edata, Characteristics 0x40),"
    "export_past_section    export_past_section   -    -    2 not judged: its export directory at 0x4000, 0x1001 bytes"
    "functions_over         functions_over        -    -    2 not judged: its NumberOfFunctions 65536 and NumberOfNames 1,"
    "names_over             names_over            -    -    2 not judged: its NumberOfFunctions 1 and NumberOfNames 65536,"
    "table_outside          table_outside         -    3    2 not judged: its export AddressOfFunctions"
    # The lookup's steps: the names that the binary search reads, the
    # ordinal, the function, the forwarders.
    "name_outside           name_outside          -    -    2 not judged: its export name #0 at 0x3e0, which the loader's binary search reads,"
    "name_unended           name_unended          -    -    2 not judged: its export name #0 at 0x403e,"
    "name_to_headers_end    name_to_headers_end   -    -    2 not judged: its export name #0 at 0x3f6,"
    "ordinal_past           ordinal_past          -    1    2 not judged: its ordinal index 1 of GetGameAPI,"
    "function_zero          function_zero         -    1    2 not judged: its function address 0 for GetGameAPI,"
    "function_outside       function_outside      -    3    2 not judged: its function address 0x10000 for GetGameAPI,"
    "function_in_headers    function_in_headers   -    -    2 not judged: its function address 0x100 for GetGameAPI,"
    # A stock build from the .def line GetGameAPI = realgame.GetGameAPI.
    "forwarder              forwarder             -    1    1 forwards GetGameAPI to realgame.GetGameAPI: the game finds it only where realgame.dll loads"
    "forward_ordinal        forward_ordinal       -    1    1 forwards GetGameAPI to realgame.#1: the game finds it only where realgame.dll loads"
    "forward_ordinal_highest forward_ordinal_highest - 1    1 forwards GetGameAPI to realgame.#65535: the game finds"
    "forward_ordinal_zero   forward_ordinal_zero  -    -    2 not judged: its forwarder at 0x4060 (realgame.#0),"
    "forward_ordinal_over   forward_ordinal_over  -    -    2 not judged: its forwarder at 0x4060 (realgame.#65536),"
    "forward_ordinal_spaced forward_ordinal_spaced -   -    2 not judged: its forwarder at 0x4060 (realgame.#\\x201),"
    "forward_module_spaced  forward_module_spaced -    -    2 not judged: its forwarder at 0x4060 (realgame\\x20.GetGameAPI),"
    "forward_dotted         forward_dotted        -    3    2 not judged: its forwarder at 0x4060 (KERNEL32.dll.GetCurrentProcess),"
    "forward_empty          forward_empty         -    1    2 not judged: its forwarder at 0x403e (an empty text),"
    "forward_no_function    forward_no_function   -    1    2 not judged: its forwarder at 0x403e (realgame.),"
    "forward_hash_alone     forward_hash_alone    -    1    2 not judged: its forwarder at 0x403e (realgame.#),"
    # The library is loaded as gamex86.dll, where the loader follows the
    # forwarder, whatever its case; a loop overflows its stack.
    "self_forward           self_forward          -    0    0 forwarded within the library to gamex86._GetGameAPI: once the library loads, the game's loader finds GetGameAPI"
    "self_forward_upper     self_forward_upper    -    0    0 forwarded within the library to GAMEX86._GetGameAPI:"
    "self_forward_missing   self_forward_missing  -    1    1 forwards GetGameAPI to gamex86.Nothing, a name that the library does not export"
    "self_forward_ordinal   self_forward_ordinal  -    0    0 forwarded within the library to gamex86.#2:"
    "self_forward_ordinal_past self_forward_ordinal_past - 1 1 forwards GetGameAPI to gamex86.#3, an ordinal that the library does not export"
    "self_forward_loop      self_forward_loop     -    3    2 which forwards to gamex86.GetGameAPI again: a loop within the library"
    "forward_chain_16       forward_chain_16      -    0    0 forwarded within the library to gamex86.#17:"
    "forward_chain_17       forward_chain_17      -    -    2 not judged: its forwarders within the library, over 16,"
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

    host_said=
    if [[ $want_host != - ]]; then
        host_status=0
        host_line=$(cd "$dir" && "${wine[@]}" "$host") || host_status=$?
        host_line=${host_line%$'\r'}
        [[ $host_status == "$want_host" ]] ||
            fail "the host's status: wanted $want_host, got $host_status: $host_line"
        if ((given_status == 0 && host_status != 0 || given_status == 1 && host_status == 0)); then
            fail "the check's $given_status claims what the host does not show: $host_line"
        fi
        host_said="; host: $host_line"
    fi
    ((row_failures > 0)) || echo "ok: $row_name: $given_line$host_said"
    failures=$((failures + row_failures))
done

# A library that changes while the check reads it: the reading runs with
# a pread that, after the first read, cuts the file to its headers (the
# reads past them come back short), adds a byte to it (every read is
# whole, and the file's size at the end tells), or rewrites a byte and
# sets its modification time back (only its change time tells). A line
# and status 2, where a mapped file that shrank would have ended the check
# with SIGBUS. And a pread that raises what the reading does not expect: a
# line that says the check failed, no verdict.
changing='import os, runpy, sys
library, change = sys.argv[4], sys.argv.pop()
real_pread = os.pread
def pread(descriptor, length, offset):
    data = real_pread(descriptor, length, offset)
    os.pread = real_pread
    if change == "fault":
        raise ValueError("the reading itself at fault")
    if change == "cut":
        os.truncate(library, 1024)
    elif change == "rewrite":
        facts = os.stat(library)
        with open(library, "r+b") as stream:
            stream.write(b"N")
        os.utime(library, ns=(facts.st_atime_ns, facts.st_mtime_ns))
    else:
        with open(library, "ab") as stream:
            stream.write(b"\0")
    return data
os.pread = pread
sys.argv = sys.argv[1:]
runpy.run_path(sys.argv[0], run_name="__main__")'
for change in cut grow rewrite fault; do
    want="changed while it was read"
    [[ $change != fault ]] || want="the check failed (ValueError), a fault of the check's own"
    row_name=changing_$change
    row_failures=0
    mkdir "$work/$row_name"
    cp "$work/libraries/undecorated/gamex86.dll" "$work/$row_name/"
    status=0
    line=$("$python" -I -c "$changing" "$(dirname "$check")/../check/check_library.py" \
        scripts/check-library 1.0 "$work/$row_name/gamex86.dll" "$change" 2>"$work/stderr") ||
        status=$?
    [[ $status == 2 && $line == "$work/$row_name/gamex86.dll: $want"* ]] ||
        fail "the check said [$line], status $status"
    [[ ! -s $work/stderr ]] || fail "the check wrote on standard error: $(cat "$work/stderr")"
    ((row_failures > 0)) || echo "ok: $row_name: $line"
    failures=$((failures + row_failures))
done

((failures == 0))

#!/usr/bin/env bash
# Checks the shipped Windows image: a 32-bit console program that imports
# only what every Windows has, with no link time stamp and no build path in
# it, and whose icon group 101 (Japanese) holds one 32x32 image at 4 bits.
#
#   check_image.sh EXE OBJDUMP WRESTOOL ICOTOOL SOURCE_DIR BINARY_DIR
set -euo pipefail
exe=$1 objdump=$2 wrestool=$3 icotool=$4 source_dir=$5 binary_dir=$6
failures=0

expect() { # what, wanted, got
    if [[ $2 == "$3" ]]; then
        echo "ok: $1"
    else
        echo "FAIL: $1: wanted [$2], got [$3]"
        failures=$((failures + 1))
    fi
}

headers=$("$objdump" -p "$exe")
expect "PE32 i386" "pei-i386" "$(sed -n 's/.*file format //p' <<<"$headers" | head -1)"
expect "console subsystem" "00000003 (Windows CUI)" \
    "$(awk '$1 == "Subsystem" { print $2, $3, $4 }' <<<"$headers")"
expect "imported DLLs" "KERNEL32.dll msvcrt.dll" \
    "$(awk '/DLL Name:/ { print $3 }' <<<"$headers" | sort | paste -sd' ')"
# The COFF header follows the PE signature, whose offset is at 0x3C; its
# time stamp is the header's third field.
pe_offset=$(od -An -tu4 -j60 -N4 "$exe" | tr -d ' ')
expect "link time stamp" "00000000" "$(od -An -tx4 -j$((pe_offset + 8)) -N4 "$exe" | tr -d ' ')"
expect "build paths in the image" "0" \
    "$(grep -c -a -F -e "$source_dir" -e "$binary_dir" "$exe" || true)"

resources=$("$wrestool" --list "$exe")
expect "icon groups" "--type=14 --name=101 --language=1041" \
    "$(grep -o -- '--type=14 --name=[^ ]* --language=[^ ]*' <<<"$resources" | paste -sd'|')"
expect "icon images" "1" "$(grep -c -- '--type=3 ' <<<"$resources")"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$wrestool" --extract --type=14 --name=101 --language=1041 --output="$work/group.ico" "$exe"
expect "icon group content" "--icon --index=1 --width=32 --height=32 --bit-depth=4 --palette-size=16" \
    "$("$icotool" --list "$work/group.ico" | paste -sd'|')"

((failures == 0))

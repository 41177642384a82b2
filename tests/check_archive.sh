#!/usr/bin/env bash
# Checks the release archive: the program, the usage text and the licence,
# nothing else; the usage text is Shift_JIS, and both texts have CR LF line
# ends, so that Notepad shows them.
#
#   check_archive.sh ARCHIVE
set -euo pipefail
archive=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

entries=$(cmake -E tar tf "$archive" | sort | paste -sd' ')
[[ $entries == "LICENSE.txt gameapi-patch.exe gameapi-patch.txt" ]] ||
    { echo "FAIL: archive holds [$entries]"; exit 1; }
cmake -E tar xf "$archive"

iconv -f CP932 -t UTF-8 gameapi-patch.txt >text.utf8 ||
    { echo "FAIL: the usage text is not Shift_JIS"; exit 1; }
for text in gameapi-patch.txt LICENSE.txt; do
    lines=$(grep -c '' "$text")
    crlf_lines=$(grep -c $'\r$' "$text")
    ((lines > 0 && lines == crlf_lines)) ||
        { echo "FAIL: $text: $crlf_lines of $lines lines end in CR LF"; exit 1; }
done
grep -q '^ISC License' LICENSE.txt || { echo "FAIL: LICENSE.txt is not the licence"; exit 1; }
grep -q 'パッチ当てを完了しました' text.utf8 ||
    { echo "FAIL: the usage text does not explain the messages"; exit 1; }
echo "ok: $(basename "$archive"): $entries; usage text Shift_JIS; both texts CR LF"

#!/usr/bin/env bash
# Checks the release archive: its SHA-256 checksum file beside it, which
# sha256sum -c accepts; one folder named as the archive, holding the
# program, the Japanese and the English usage texts and the licence and
# nothing else; the usage texts in UTF-8 behind a byte order mark, at most
# 160 lines each, and every text with CR LF line ends, so that Notepad
# shows them whatever the system's language; no quotation of a usage text
# broken over two lines; the English text quoting each of the tool's
# Japanese result lines on a line of its own, and each English line of the
# window; and every entry's time SOURCE_DATE_EPOCH's, else, where the clone
# is a repository, the last commit's, else the newest source file's, in UTC.
#
#   check_archive.sh ARCHIVE
set -euo pipefail
# shellcheck source=tests/support/check_common.sh
source "$(dirname "$0")/support/check_common.sh"
archive=$(realpath "$1")
folder=$(basename "$archive" .zip)

(cd "$(dirname "$archive")" && sha256sum --check --strict --quiet "$archive.sha256") ||
    { echo "FAIL: $(basename "$archive").sha256 does not verify the archive"; exit 1; }
[[ $(cut -d' ' -f3- "$archive.sha256") == "$(basename "$archive")" ]] ||
    { echo "FAIL: $(basename "$archive").sha256 names another file"; exit 1; }

# The entries' time, as the build takes it: SOURCE_DATE_EPOCH, else the last
# commit's, else, in a tree without a repository, the newest source file's.
source_time=${SOURCE_DATE_EPOCH:-$(source_time)}
# A zip entry's time counts in steps of two seconds.
wanted_time=$(TZ=UTC0 date -d "@$((source_time / 2 * 2))" '+%Y-%m-%d %H:%M:%S')
python=$(check_python) || { echo "FAIL: no Python 3.6 or later"; exit 1; }
entry_times=$("$python" -I -c 'import sys, zipfile
for entry in zipfile.ZipFile(sys.argv[1]).infolist():
    print("%04d-%02d-%02d %02d:%02d:%02d" % entry.date_time)' "$archive" | sort -u | paste -sd,)
[[ $entry_times == "$wanted_time" ]] ||
    { echo "FAIL: the archive's entries are of [$entry_times], not the source time, $wanted_time"; exit 1; }

cd "$work"
entries=$(cmake -E tar tf "$archive" | LC_ALL=C sort | paste -sd' ')
usage_texts=(gameapi-patch.txt gameapi-patch-en.txt)
wanted="$folder/LICENSE.txt $folder/gameapi-patch-en.txt $folder/gameapi-patch.exe"
wanted+=" $folder/gameapi-patch.txt"
[[ $entries == "$wanted" ]] || { echo "FAIL: archive holds [$entries], wanted [$wanted]"; exit 1; }
cmake -E tar xf "$archive"
cd "$folder"

for text in "${usage_texts[@]}"; do
    [[ $(head -c 3 "$text" | od -An -tx1 | tr -d ' ') == efbbbf ]] ||
        { echo "FAIL: $text does not begin with UTF-8's byte order mark"; exit 1; }
    tail -c +4 "$text" >"$work/$text.utf8"
    iconv -f UTF-8 -t UTF-8 "$work/$text.utf8" >/dev/null ||
        { echo "FAIL: $text is not UTF-8"; exit 1; }
    ! grep -q $'\xef\xbb\xbf' "$work/$text.utf8" ||
        { echo "FAIL: $text has a second byte order mark"; exit 1; }
    lines=$(grep -c '' "$text")
    ((lines <= 160)) || { echo "FAIL: $text has $lines lines, more than 160"; exit 1; }
done
for text in "${usage_texts[@]}" LICENSE.txt; do
    lines=$(grep -c '' "$text")
    crlf_lines=$(grep -c $'\r$' "$text")
    ((lines > 0 && lines == crlf_lines)) ||
        { echo "FAIL: $text: $crlf_lines of $lines lines end in CR LF"; exit 1; }
done
grep -q '^ISC License' LICENSE.txt || { echo "FAIL: LICENSE.txt is not the licence"; exit 1; }
grep -q 'パッチ当てを完了しました' "$work/gameapi-patch.txt.utf8" ||
    { echo "FAIL: the usage text does not explain the messages"; exit 1; }
grep -q 'gameapi-patch-en\.txt' "$work/gameapi-patch.txt.utf8" ||
    { echo "FAIL: the usage text does not name the English one"; exit 1; }
# Notepad wraps nothing: a quoted name or message broken over two lines
# would not read as the one that Windows shows.
split=$(awk '{ opened = gsub(/「/, "&"); closed = gsub(/」/, "&") } opened != closed { print NR ": " $0 }' \
    "$work/gameapi-patch.txt.utf8")
[[ -z $split ]] || { echo "FAIL: the usage text breaks a quotation over lines: $split"; exit 1; }
split=$(awk '{ sub(/\r$/, "") } gsub(/"/, "&") % 2 { print NR ": " $0 }' "$work/gameapi-patch-en.txt.utf8")
[[ -z $split ]] || { echo "FAIL: the English text breaks a quotation over lines: $split"; exit 1; }
# The messages as tests/messages.txt spells them: the Japanese result lines
# as the window shows them, the English ones in quotation marks.
while IFS=$'\t' read -r id message; do
    case $id in
    MSG_PRESS_ANY_KEY) continue ;;
    *_ENGLISH) grep -q -F "\"$message\"" "$work/gameapi-patch-en.txt.utf8" ;;
    *) tr -d '\r' <"$work/gameapi-patch-en.txt.utf8" | grep -q -x -F "$message" ;;
    esac || { echo "FAIL: the English text does not quote $id, $message"; exit 1; }
done <"$ROOT/tests/messages.txt"
echo "ok: $(basename "$archive"): checksum verifies; one folder, $folder/, holding" \
    "$(sed "s|$folder/||g" <<<"$entries"); usage texts UTF-8 with a byte order mark, within" \
    "160 lines, the English one quoting every line of the tool; all texts CR LF; every entry of" \
    "the source time, $wanted_time UTC"

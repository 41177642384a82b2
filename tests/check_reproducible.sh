#!/usr/bin/env bash
# Builds the Windows program twice from clean copies of the working tree, in
# two different folders, and checks that both builds give the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)

declare -a images
for copy in "$work/first" "$work/second/elsewhere"; do
    mkdir -p "$copy"
    git ls-files -z --cached --others --exclude-standard |
        tar --null --files-from=- -c | tar -x -C "$copy"
    (cd "$copy" && cmake --preset win32-release >/dev/null &&
        cmake --build --preset win32-release >/dev/null)
    images+=("$copy/build/win32-release/bin/gameapi-patch.exe")
done

if cmp "${images[0]}" "${images[1]}"; then
    echo "ok: two builds give the same bytes: $(sha256sum <"${images[0]}" | cut -d' ' -f1)"
    rm -rf "$work"
else
    echo "FAIL: the builds in $work/first and $work/second/elsewhere differ"
    exit 1
fi

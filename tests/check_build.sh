#!/usr/bin/env bash
# Checks scripts/build as a packager runs it: from a folder that holds a
# patchable gamex86.dll, which must stay as it was, with nothing added
# beside it; it must name the native tool, the Windows program, the release
# archive and its checksum, each of which must be there; and the README's
# checksum command must verify the archive, run as written from the
# clone's root.
#
#   check_build.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A library the tool would patch: the name 500 bytes before its end.
mkdir "$work/game"
head -c 8192 /dev/zero >"$work/game/gamex86.dll"
printf '_GetGameAPI\0' | dd of="$work/game/gamex86.dll" bs=1 seek=7692 conv=notrunc status=none
touch -d '2001-02-03 04:05:06' "$work/game/gamex86.dll"
cp -p "$work/game/gamex86.dll" "$work/before.dll"

(cd "$work/game" && "$root/scripts/build") >"$work/said" ||
    { echo "FAIL: scripts/build failed: $(cat "$work/said")"; exit 1; }
cat "$work/said"

cmp -s "$work/before.dll" "$work/game/gamex86.dll" &&
    [[ $(stat -c %Y "$work/before.dll") == $(stat -c %Y "$work/game/gamex86.dll") ]] ||
    { echo "FAIL: scripts/build changed the gamex86.dll of the folder it ran in"; exit 1; }
[[ $(ls -A "$work/game") == gamex86.dll ]] ||
    { echo "FAIL: scripts/build left files in the folder it ran in: $(ls -A "$work/game")"; exit 1; }

for made in build/release/bin/gameapi-patch build/win32-release/bin/gameapi-patch.exe \
    "build/win32-release/gameapi-patch-*-win32.zip" \
    "build/win32-release/gameapi-patch-*-win32.zip.sha256"; do
    file=$(compgen -G "$root/$made" | head -n 1 || true)
    [[ -n $file ]] || { echo "FAIL: scripts/build made no $made"; exit 1; }
    grep -qxE "(built|up to date): $file" "$work/said" ||
        { echo "FAIL: scripts/build does not say where $made lies"; exit 1; }
done

command=$(grep -m 1 -E '^\(cd build/win32-release && sha256sum -c ' README.md || true)
[[ -n $command ]] || { echo "FAIL: the README shows no checksum command"; exit 1; }
verified=$(bash -c "$command") ||
    { echo "FAIL: the README's checksum command fails: $command"; exit 1; }
[[ $verified == *": OK" ]] || { echo "FAIL: the README's checksum command says [$verified]"; exit 1; }
echo "ok: scripts/build, run beside a gamex86.dll, left it as it was and named what it made;" \
    "the README's checksum command says: $verified"

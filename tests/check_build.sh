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
# shellcheck source=scripts/common.sh
source "$(dirname "$0")/../scripts/common.sh"
cd "$ROOT"
root=$ROOT
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/game"
make_patchable_library "$work/game/gamex86.dll"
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

archive=$(release_archive)
archive=${archive#"$root/"}
for made in build/release/bin/gameapi-patch build/win32-release/bin/gameapi-patch.exe \
    "$archive" "$archive.sha256"; do
    [[ -f $root/$made ]] || { echo "FAIL: scripts/build made no $made"; exit 1; }
    grep -qxF -e "built: $root/$made" -e "up to date: $root/$made" "$work/said" ||
        { echo "FAIL: scripts/build does not say where $made lies"; exit 1; }
done

command=$(grep -m 1 -E '^\(cd build/win32-release && sha256sum -c ' README.md || true)
[[ -n $command ]] || { echo "FAIL: the README shows no checksum command"; exit 1; }
verified=$(bash -c "$command") ||
    { echo "FAIL: the README's checksum command fails: $command"; exit 1; }
[[ $verified == *": OK" ]] || { echo "FAIL: the README's checksum command says [$verified]"; exit 1; }
echo "ok: scripts/build, run beside a gamex86.dll, left it as it was and named what it made;" \
    "the README's checksum command says: $verified"

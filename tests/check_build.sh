#!/usr/bin/env bash
# Checks scripts/build as a packager runs it: from a folder that holds a
# patchable gamex86.dll, which must stay as it was, with nothing added
# beside it; it must name the native tool, the Windows program, the release
# archive and its checksum, each of which must be there; the README's
# checksum command must verify the archive, run as written from the
# clone's root; and the README's install command must install the native
# tool, its manual page and its licence, and nothing else, the page clean
# by mandoc's lint, with the tool's six lines on it and its version in the
# footer. Status 2 where scripts/build
# could not build.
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

status=0
(cd "$work/game" && "$root/scripts/build") >"$work/said" || status=$?
((status == 0)) || { echo "scripts/build could not build (status $status): $(cat "$work/said")"; exit 2; }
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
# In the C locale, whose words are read here: sha256sum says Réussi for OK
# in French.
verified=$(LC_ALL=C bash -c "$command") ||
    { echo "FAIL: the README's checksum command fails: $command"; exit 1; }
[[ $verified == *": OK" ]] || { echo "FAIL: the README's checksum command says [$verified]"; exit 1; }

# The README's install command as written, with a home of the test's own,
# so that its ~ names a prefix here.
install=$(grep -m 1 -E '^cmake --install build/release --prefix ' README.md || true)
[[ -n $install ]] || { echo "FAIL: the README shows no install command"; exit 1; }
mkdir "$work/home"
HOME=$work/home bash -c "$install" >"$work/installed" ||
    { echo "FAIL: the README's install command fails: $install: $(cat "$work/installed")"; exit 1; }
prefix=$(sed -n 's|^-- Installing: \(.*\)/bin/gameapi-patch$|\1|p' "$work/installed")
[[ $prefix == "$work/home/"* ]] ||
    { echo "FAIL: the README's install command installed no bin/gameapi-patch in the home: $install"; exit 1; }
installed=$(cd "$prefix" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort | paste -sd' ')
[[ $installed == "bin/gameapi-patch share/doc/gameapi-patch/LICENSE share/man/man1/gameapi-patch.1" ]] ||
    { echo "FAIL: the install put [$installed] in $prefix"; exit 1; }
cmp -s "$prefix/bin/gameapi-patch" build/release/bin/gameapi-patch && [[ -x $prefix/bin/gameapi-patch ]] ||
    { echo "FAIL: the installed bin/gameapi-patch is not the program built"; exit 1; }
page=$prefix/share/man/man1/gameapi-patch.1
lint=$(mandoc -Tlint -W warning "$page" 2>&1) || { echo "FAIL: mandoc's lint of the page: $lint"; exit 1; }
cmp -s "$prefix/share/doc/gameapi-patch/LICENSE" LICENSE || { echo "FAIL: the installed LICENSE is not the licence"; exit 1; }
# The page's footer names the tool and the version that project() gives.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/release/CMakeCache.txt)
footer=$(mandoc -Tascii "$page" | tail -n 1)
[[ -n $version && $footer == "gameapi-patch $version "* ]] ||
    { echo "FAIL: the page's footer [$footer] does not show gameapi-patch $version"; exit 1; }
# The native tool prints no key prompt, in either language: every other
# line, Japanese and English, is on the page.
while IFS=$'\t' read -r name text; do
    [[ $name == MSG_PRESS_ANY_KEY* ]] || grep -qF -- "$text" "$page" ||
        { echo "FAIL: the page does not give $name, $text"; exit 1; }
done <tests/messages.txt
echo "ok: scripts/build, run beside a gamex86.dll, left it as it was and named what it made;" \
    "the README's checksum command says: $verified; its install command installs $installed," \
    "the page clean by mandoc -Tlint -W warning, with the tool's lines"

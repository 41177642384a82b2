#!/usr/bin/env bash
# Checks scripts/build as a packager runs it: from a folder that holds a
# patchable gamex86.dll, which must stay as it was, with nothing added
# beside it; it must name the native tool, the Windows program, the release
# archive and its checksum, each of which must be there; the README's
# checksum command must verify the archive, run as written from the
# clone's root; and the README's install command must install the native
# tool, the library check, their manual pages and the licence, and nothing
# else, the licence where a distribution's settings put it or nowhere, the
# pages clean by mandoc's lint, the tool's with its six lines on
# it and its version in the footer, the version in each program as the
# page shows it read, the check answering as the clone's
# wherever the installed tree is moved. Status 2 where scripts/build could
# not build.
#
#   check_build.sh
set -euo pipefail
# shellcheck source=tests/support/check_common.sh
source "$(dirname "$0")/support/check_common.sh"
# The README's install command, run here, goes where it says, whatever
# DESTDIR a developer exported.
clear_build_environment
cd "$ROOT"
root=$ROOT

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
[[ $installed == "bin/gameapi-check bin/gameapi-patch share/doc/gameapi-patch/LICENSE share/gameapi-patch/check_library.py share/man/man1/gameapi-check.1 share/man/man1/gameapi-patch.1" ]] ||
    { echo "FAIL: the install put [$installed] in $prefix"; exit 1; }
cmp -s "$prefix/bin/gameapi-patch" build/release/bin/gameapi-patch && [[ -x $prefix/bin/gameapi-patch ]] ||
    { echo "FAIL: the installed bin/gameapi-patch is not the program built"; exit 1; }
# Where a distribution's settings put the licence, in a build of the tool
# alone, reconfigured for each: setting | the licence's path in the staging
# folder, "none" for none.
licence_rows=(
    "-DGAMEAPI_PATCH_INSTALL_LICENSE=ON|usr/share/doc/gameapi-patch/LICENSE"
    "-DGAMEAPI_PATCH_INSTALL_LICENSE=OFF|none"
    "-DGAMEAPI_PATCH_INSTALL_LICENSE=ON -DGAMEAPI_PATCH_LICENSE_DIR=share/licenses/gameapi-patch|usr/share/licenses/gameapi-patch/LICENSE"
)
cmake -S . -B "$work/licence" -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=/usr >"$work/log" &&
    cmake --build "$work/licence" --target gameapi-patch >>"$work/log" ||
    { cat "$work/log"; echo "scripts/build's tool alone could not be built"; exit 2; }
for row in "${licence_rows[@]}"; do
    IFS='|' read -r settings wanted <<<"$row"
    rm -rf "$work/staging"
    # shellcheck disable=SC2086 # the settings are words
    cmake -S . -B "$work/licence" $settings >"$work/log" &&
        DESTDIR=$work/staging cmake --install "$work/licence" >>"$work/log" ||
        { cat "$work/log"; echo "FAIL: the install with $settings fails"; exit 1; }
    licences=$(cd "$work/staging" && find . -name LICENSE | sed 's|^\./||' | paste -sd' ')
    [[ ${licences:-none} == "$wanted" ]] ||
        { echo "FAIL: the install with $settings put the licence at [$licences], not [$wanted]"; exit 1; }
done
page=$prefix/share/man/man1/gameapi-patch.1
lint=$(mandoc -Tlint -W warning "$page" 2>&1) || { echo "FAIL: mandoc's lint of the page: $lint"; exit 1; }
cmp -s "$prefix/share/doc/gameapi-patch/LICENSE" LICENSE || { echo "FAIL: the installed LICENSE is not the licence"; exit 1; }
# The page's footer names the tool and the version that project() gives.
version=$(configured_version release)
footer=$(mandoc -Tascii "$page" | tail -n 1)
[[ $footer == "gameapi-patch $version "* ]] ||
    { echo "FAIL: the page's footer [$footer] does not show gameapi-patch $version"; exit 1; }
# Each program carries its name and the version that project() gives, as
# a what(1) line: the page's example reads the installed tool's, and the
# Windows program's is read likewise.
example=$(sed -n '/^\$ strings /{s/^\$ //;p;q}' "$page")
[[ -n $example ]] || { echo "FAIL: the page shows no strings command for the version"; exit 1; }
for program in installed windows; do
    if [[ $program == installed ]]; then
        shown=$(PATH=$prefix/bin:$PATH bash -c "$example") || true
        wanted="@(#)gameapi-patch $version"
    else
        shown=$(strings build/win32-release/bin/gameapi-patch.exe | grep '@(#)') || true
        wanted="@(#)gameapi-patch $(configured_version win32-release)"
    fi
    [[ $shown == "$wanted" ]] ||
        { echo "FAIL: the $program program's version line is [$shown], not [$wanted]"; exit 1; }
done
# The native tool prints no key prompt, in either language: every other
# line, Japanese and English, is on the page.
while IFS=$'\t' read -r name text; do
    [[ $name == MSG_PRESS_ANY_KEY* ]] || grep -qF -- "$text" "$page" ||
        { echo "FAIL: the page does not give $name, $text"; exit 1; }
done <tests/messages.txt

# The installed library check, run from a copy of the installed tree in
# another folder (as root, with the clone hidden under an empty folder),
# against the clone's scripts/check-library: libraries of each status,
# given by their folder and by their path, a folder with none, and command
# lines that ask for the usage or are refused. Both must give the same
# status and the same words, the command's name aside. Its page clean by
# mandoc's lint, its version filled in.
moved=$work/moved
cp -a "$prefix" "$moved"
mkdir "$work/check"
"$(check_python)" -I bench/check_library_bench.py write "$work/check" ordinary \
    many_names,_no_GetGameAPI 64_GiB_sparse
mkdir "$work/check/no_pe"
make_patchable_library "$work/check/no_pe/gamex86.dll"
out_of_the_clone() { with_covered tmpfs "$ROOT" "$@"; }
calls=()
for kind in ordinary many_names,_no_GetGameAPI 64_GiB_sparse no_pe; do
    calls+=("$work/check/$kind" "$work/check/$kind/gamex86.dll")
done
# The last, no PATH at all, in the ordinary library's folder, where each
# call runs.
calls+=("$work/check/nowhere" "--help" "--version" "--no-such-option" "")
statuses=()
for call in "${calls[@]}"; do
    for command in clone installed; do
        status=0
        if [[ $command == clone ]]; then
            (cd "$work/check/ordinary" && "$ROOT/scripts/check-library" ${call:+"$call"}) \
                >"$work/out.$command" 2>"$work/err.$command" || status=$?
        else
            (cd "$work/check/ordinary" && out_of_the_clone "$moved/bin/gameapi-check" ${call:+"$call"}) \
                >"$work/out.$command" 2>"$work/err.$command" || status=$?
            # The command's name, where the lines give it; the page's stays.
            sed -Ei 's/^(usage: |       )?gameapi-check([: ])/\1scripts\/check-library\2/' \
                "$work/out.$command" "$work/err.$command"
        fi
        echo "$status" >>"$work/out.$command"
    done
    cmp -s "$work/out.clone" "$work/out.installed" && cmp -s "$work/err.clone" "$work/err.installed" ||
        { echo "FAIL: the installed gameapi-check ${call:-(no PATH)} answers otherwise than scripts/check-library:" \
            "$(cat "$work/out.installed" "$work/err.installed")"; exit 1; }
    statuses+=("$(tail -n 1 "$work/out.clone")")
done
[[ ${statuses[*]} == "0 0 1 1 2 2 2 2 2 0 0 2 0" ]] ||
    { echo "FAIL: scripts/check-library's statuses: ${statuses[*]}"; exit 1; }
# Its version is the one that project() gives, as the pages' footers.
check_version=$("$moved/bin/gameapi-check" --version)
[[ $check_version == "gameapi-check $version" ]] ||
    { echo "FAIL: gameapi-check --version says [$check_version], not gameapi-check $version"; exit 1; }
check_page=$prefix/share/man/man1/gameapi-check.1
lint=$(mandoc -Tlint -W warning "$check_page" 2>&1) ||
    { echo "FAIL: mandoc's lint of gameapi-check's page: $lint"; exit 1; }
! grep -q @ "$check_page" || { echo "FAIL: gameapi-check's page holds $(grep @ "$check_page")"; exit 1; }
echo "ok: scripts/build, run beside a gamex86.dll, left it as it was and named what it made;" \
    "the README's checksum command says: $verified; its install command installs $installed," \
    "the pages clean by mandoc -Tlint -W warning, with the tool's lines; the programs'" \
    "version lines $wanted; the installed" \
    "gameapi-check, moved, answers as scripts/check-library, statuses ${statuses[*]}"

#!/usr/bin/env bash
# Builds the Windows program and its release archive twice from clean
# copies of the working tree, in two different folders, and checks that
# both programs, and both archives, are the same bytes. The two build in
# time zones nine hours apart, as packagers in two countries would. The
# second build runs with Wine hidden (as root, in a mount namespace of its
# own), as on a machine that only builds: the program and the archive must
# not need it.
set -euo pipefail
# shellcheck source=tests/support/check_common.sh
source "$(dirname "$0")/support/check_common.sh"
cd "$ROOT"
# The copies have no history: both archives take the last commit's time,
# as a build from the repository does. A tree without one (a release
# tarball) has no such time: there both take SOURCE_DATE_EPOCH where it is
# set, else the newest file's time.
if [[ -e .git || -z ${SOURCE_DATE_EPOCH:-} ]]; then
    SOURCE_DATE_EPOCH=$(source_time)
    [[ -e .git ]] || echo "note: no repository and no SOURCE_DATE_EPOCH: both builds take the" \
        "newest file's time, $SOURCE_DATE_EPOCH"
fi
export SOURCE_DATE_EPOCH

# Runs the command with the wine command replaced by a file that is not a
# program, where this user may mount; else as it is, saying so.
without_wine() {
    local wine
    wine=$(command -v wine || true)
    if [[ -z $wine ]]; then
        "$@"
    elif may_mount; then
        : >"$work/not-wine"
        with_covered "$work/not-wine" "$wine" "$@"
    else
        echo "note: Wine stays visible to the second build (hiding it needs root)" >&2
        "$@"
    fi
}

# The copy's own build, with the copy's shared helper.
build() (
    source scripts/common.sh
    build_preset win32-release "$ROOT/build.log"
)

declare -a images archives
for copy in "$work/first" "$work/second/elsewhere"; do
    mkdir -p "$copy"
    source_files | tar --null --files-from=- -c | tar -x -C "$copy"
    cd "$copy"
    if [[ $copy == "$work/first" ]]; then
        TZ=UTC0 build
    else
        export -f build
        TZ=JST-9 without_wine bash -c build
        ! grep -q '^GAMEAPI_PATCH_WINE' build/win32-release/CMakeCache.txt ||
            fail "the build without tests looked for Wine"
    fi
    cd - >/dev/null
    images+=("$copy/build/win32-release/bin/gameapi-patch.exe")
    archives+=("$(compgen -G "$copy/build/win32-release/gameapi-patch-*-win32.zip")")
done

for pair in "images" "archives"; do
    declare -n files=$pair
    if ! cmp "${files[0]}" "${files[1]}"; then
        echo "FAIL: the builds in $work/first and $work/second/elsewhere give different $pair"
        exit 1
    fi
done
echo "ok: two builds in two time zones, the second without Wine, give the same program and the" \
    "same archive:" \
    "$(sha256sum <"${images[0]}" | cut -d' ' -f1), $(sha256sum <"${archives[0]}" | cut -d' ' -f1)"

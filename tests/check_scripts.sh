#!/usr/bin/env bash
# The scripts under a user's shell: -h, --help and unknown options to
# every script, odd folder names (one named -), options and locales, a
# CDPATH, shell options (noclobber, failglob, and SHELLOPTS and BASHOPTS
# exported) and a printing BASH_ENV from the environment, PYTHON* variables,
# umask 077, closed or full output, a failed install, a check of a missing
# library with no Python, a symbolic link to a script, a clone in a folder
# whose path holds glob brackets and a space, its release archive listed,
# moved, or built twice at once, a copy whose build folder another clone
# made, a tree without .git, an archive of an older version, the commit
# time of another user's repository, read as root for the archive, what
# scripts/bench and scripts/screenshot refuse; a release cut from a
# committed repository, both archives verified by their checksums, cut
# again in a clone under another umask, time zone and user's git settings
# to the same bytes, built from its source archive, which holds the files
# git tracks, and refused from a tree with a change or an untracked file,
# news without its version, or no repository; and what a run cut short
# leaves: a suite without CTest's summary, without tests or in colour, an
# interrupt, two scripts/test at once, a Wine server of another program, a
# half-made Wine prefix, too low a limit on open files, and a temporary
# folder in which no folder can be made. Each row runs one
# command and checks its status, words of its standard output and error,
# and that the patchable library it may meet is as the row says (patched or
# as it was).
#
#   check_scripts.sh
set -euo pipefail
# shellcheck source=tests/support/check_common.sh
source "$(dirname "$0")/support/check_common.sh"
work_for_other_users
cd "$ROOT"
failures=0

patched=$(sed -n 's/^MSG_PATCHED\t//p' tests/messages.txt | iconv -f UTF-8 -t CP932)

# Copies the clone's files (no build/, no history) into a folder.
copy_clone() {
    mkdir -p "$1"
    source_files | tar --null --files-from=- -c | tar -x -C "$1"
}

# A copy in a folder whose path holds glob brackets and a space.
brackets="$work/game[1] dir/clone"
copy_clone "$brackets"

# Lists the release archive in a build folder, where it holds what CPack
# staged for it.
cat >"$work/list_archive.sh" <<'EOF_LIST'
cd "$1" || exit 2
listed=$(cmake -E tar tf gameapi-patch-*-win32.zip | LC_ALL=C sort) || exit 2
staged=$(cd _CPack_Packages/*/ZIP && find . -mindepth 2 ! -type d | sed 's|^\./||' | LC_ALL=C sort)
[[ $listed == "$staged" ]] || { echo "the archive holds [$listed], not what was staged: [$staged]"; exit 1; }
echo "$listed"
EOF_LIST

# A copy, a repository of its own, whose native build folder another clone
# made, as a copy of a clone with its build/ is.
copy_clone "$work/copied"
git -C "$work/copied" init -q
mkdir -p "$work/copied/build/native"
printf 'CMAKE_HOME_DIRECTORY:INTERNAL=%s\n' "$work/elsewhere" >"$work/copied/build/native/CMakeCache.txt"

# The scripts alone, with the check's reading and the project's version
# that check-library takes, where the unprivileged user may run them, and
# folders it may not read or enter; their permissions set, whatever the
# umask and the clone's own.
chmod 755 "$work"
mkdir -p "$work/theirs" "$work/closed" "$work/bin"
cp -R scripts check CMakeLists.txt "$work/theirs/"
chmod -R a+rX "$work/theirs"
make_patchable_library "$work/closed/gamex86.dll"
chmod 000 "$work/closed"
mkdir "$work/unreadable"
chmod 755 "$work/unreadable"
make_patchable_library "$work/unreadable/gamex86.dll"
chmod 000 "$work/unreadable/gamex86.dll"
ln -s "$ROOT/scripts/check-library" "$work/bin/check-library"

# A Turkish locale, where upper case of i is İ and sha256sum's OK is
# Tamam, made here as the test locales are.
mkdir "$work/locales"
localedef --inputfile=tr_TR --charmap=UTF-8 "$work/locales/tr_TR.UTF-8" || true
[[ -f $work/locales/tr_TR.UTF-8/LC_CTYPE ]] || { echo "FAIL: cannot make a Turkish locale"; exit 1; }

# Every package of every set, named missing: the probes are moved under a
# folder that does not exist. Each set entry of common.sh names one
# package, some in more sets than one.
cat >"$work/all_sets.sh" <<'EOF_SETS'
source "$ROOT/scripts/common.sh"
sets=(build check_library release sign windows_build test windows_test screenshot)
for set in "${sets[@]}"; do
    declare -n entries=${set}_requirements
    entries=("${entries[@]/\// /nonexistent/}")
    unset -n entries
done
missing_packages "${sets[@]}"
EOF_SETS
package_count=$(sed -n 's/^    "\([^ ]*\)  *\/.*"$/\1/p' scripts/common.sh | sort -u | wc -l)

# A copy without .git, as a release tarball or a downloaded zip unpacks,
# with a build folder whose sources no check may take for the clone's; and
# the files as the scripts list them, in the clone given, sorted.
copy_clone "$work/unpacked"
mkdir -p "$work/unpacked/build/native"
printf 'int  main( ) {}\n' >"$work/unpacked/build/native/unformatted.cpp"
cat >"$work/list_files.sh" <<'EOF_FILES'
source "$1/scripts/common.sh" && source_files | LC_ALL=C sort -z
EOF_FILES

# A python3 first on PATH without its site packages, as a user's own
# Python may be.
mkdir "$work/bare-python"
printf '#!/bin/sh\nexec /usr/bin/python3 -S "$@"\n' >"$work/bare-python/python3"
chmod +x "$work/bare-python/python3"

# A BASH_ENV that prints, and a python3 first on PATH that is a bash script,
# as the shims of a Python version manager are.
printf 'echo "printed by BASH_ENV"\n' >"$work/printing_env"
mkdir "$work/bash-python"
printf '#!/usr/bin/env bash\nexec /usr/bin/python3 "$@"\n' >"$work/bash-python/python3"
chmod +x "$work/bash-python/python3"

# Such a shim that writes down the shell options it runs with, and those
# of a bash that inherits none.
mkdir "$work/options-python"
printf '#!/usr/bin/env bash\nprintf "%%s %%s\\n" "$SHELLOPTS" "$BASHOPTS" >>"$game/options"\nexec /usr/bin/python3 "$@"\n' \
    >"$work/options-python/python3"
chmod +x "$work/options-python/python3"
default_options=$(env -u SHELLOPTS -u BASHOPTS bash -c 'printf "%s %s\n" "$SHELLOPTS" "$BASHOPTS"')

# A Python path whose sitecustomize stops every Python that reads it, and
# the checks that start a Python of their own: the archive's entry times,
# the image's facts and the odd libraries' edits.
mkdir "$work/failing-site"
printf 'raise SystemExit("sitecustomize from PYTHONPATH ran")\n' >"$work/failing-site/sitecustomize.py"
cat >"$work/python_checks.sh" <<'EOF_PYTHON'
source "$ROOT/scripts/common.sh" && cd "$ROOT" &&
    bash tests/check_archive.sh "$(release_archive)" &&
    ctest --preset win32 -R '^(image_check|check_library)$'
EOF_PYTHON

# Runs the command with no Python to be found, and an apt-get that fails
# (as root, Debian's Python hidden in a mount namespace of its own); else as
# it is.
without_python() {
    if may_mount; then
        PATH="$work/failing:/usr/sbin:/usr/bin:/sbin:/bin" \
            with_covered /dev/null "$(readlink -f /usr/bin/python3)" "$@"
    else
        "$@"
    fi
}

# Commands that fail as a package manager would, and a Wine that fails
# every run, as one whose prefix another user owns does.
mkdir "$work/failing" "$work/failing-wine"
printf '#!/bin/sh\nexit 100\n' >"$work/failing/apt-get"
printf '#!/bin/sh\nexit 1\n' >"$work/failing-wine/wine"
chmod +x "$work/failing/apt-get" "$work/failing-wine/wine"

# Runs scripts/bench with its temporary folder in the game folder; fails
# where it leaves its libraries there.
bench_in_game() {
    local status=0
    mkdir "$game/tmp"
    TMPDIR=$game/tmp "$ROOT/scripts/bench" "$@" || status=$?
    ! compgen -G "$game/tmp/gameapi-patch-bench-*" >/dev/null || { echo "libraries left" >&2; return 1; }
    return "$status"
}

# An archive of an older version, as a build before a version bump left it.
old_archive=$ROOT/build/win32-release/gameapi-patch-0.0.1-win32.zip

# Another user's repository, whose commit time the archive must take all
# the same.
mkdir "$work/their-clone"
git -C "$work/their-clone" init -q
git -C "$work/their-clone" -c user.name=them -c user.email=them@example.org commit -q \
    --allow-empty -m "their commit"
their_time=$(git -C "$work/their-clone" log -1 --format=%ct)
chown -R nobody "$work/their-clone" 2>/dev/null || true
sed "s|@PROJECT_SOURCE_DIR@|$work/their-clone|g" dist/archive_date.cmake.in >"$work/archive_date.cmake"
printf 'include(%s)\nmessage("epoch: $ENV{SOURCE_DATE_EPOCH}")\n' "$work/archive_date.cmake" \
    >"$work/show_archive_date.cmake"

# A repository of the clone's files, committed, from which releases are
# cut; a clone of it is cut again with other settings, and there made dirty.
# A user's git settings that would change an archive's bytes: the entries'
# modes from the umask, text files with CR LF.
release_repo=$work/release
copy_clone "$release_repo"
git -C "$release_repo" init -q
git -C "$release_repo" add -A
git -C "$release_repo" -c user.name=maintainer -c user.email=maintainer@example.org commit -q -m release
again=$work/release-again
mkdir "$work/git-home"
printf '[tar]\n\tumask = user\n[core]\n\tautocrlf = true\n' >"$work/git-home/.gitconfig"
version=$(configured_version release)
source_archive=build/win32-release/gameapi-patch-$version.tar.gz
windows_archive=build/win32-release/gameapi-patch-$version-win32.zip
# What the release rows do in a clone, each printing one line: verify, the
# verdicts of sha256sum on both checksums; compare OTHER, whether both
# archives are the same bytes as OTHER's; unpack FOLDER, the source archive
# unpacked into FOLDER, whose files must be those git tracks; commit.
{
    printf 'archives=(%q %q)\n' "$source_archive" "$windows_archive"
    cat <<'EOF_RELEASE'
set -euo pipefail
cd "$2"
case $1 in
verify)
    cd "$(dirname "${archives[0]}")"
    names=("${archives[@]##*/}")
    LC_ALL=C sha256sum --strict --check "${names[@]/%/.sha256}" | paste -sd' '
    ;;
compare)
    for made in "${archives[@]}"; do
        cmp "$made" "$3/$made"
        echo "same $made"
    done | paste -sd' '
    ;;
unpack)
    mkdir "$3"
    tar -xzf "${archives[0]}" -C "$3"
    cmp <(cd "$3"/* && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort) <(git ls-files | LC_ALL=C sort) >&2
    ;;
commit) git -c user.name=maintainer -c user.email=maintainer@example.org commit -q -a -m again ;;
esac
EOF_RELEASE
} >"$work/release.sh"

# Runs the command as a user whom permissions bind: nobody, where this is
# root, which permissions do not bind.
as_nobody() {
    if (($(id -u) == 0)); then
        setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"
    else
        "$@"
    fi
}

# A copy whose native suite is a small project of CTest's own, with the
# tests that FIXTURE_TESTS lists (by commas): one that passes, one that
# skips, one that interrupts CTest as an interrupt would (which the workflow
# ends with status 0 and no summary), the suite's full-disk mount with the
# suite's own cleanup step, one that leaves a process running, as a
# lasting Wine server outlives its suite, and one that terminates the whole
# process group, which the row starts with setsid.
fixture=$work/fixture-clone
copy_clone "$fixture"
cat >"$fixture/CMakeLists.txt" <<'EOF_FIXTURE'
cmake_minimum_required(VERSION 3.25)
project(fixture NONE)
enable_testing()
set(full_disk_dir ${CMAKE_BINARY_DIR}/tests/full-disk)
string(REPLACE "," ";" tests "$ENV{FIXTURE_TESTS}")
foreach(test IN LISTS tests)
    if(test STREQUAL "passes")
        add_test(NAME passes COMMAND true)
    elseif(test STREQUAL "skips")
        add_test(NAME skips COMMAND sh -c "exit 77")
        set_tests_properties(skips PROPERTIES SKIP_RETURN_CODE 77)
    elseif(test STREQUAL "interrupts")
        add_test(NAME interrupts COMMAND sh -c "kill -INT $PPID; sleep 10")
    elseif(test STREQUAL "mounts")
        add_test(NAME full_disk_mount COMMAND ${CMAKE_COMMAND} -DACTION=mount
            -DDIR=${full_disk_dir} -P ${CMAKE_SOURCE_DIR}/tests/full_disk.cmake)
        add_test(NAME full_disk_unmount COMMAND ${CMAKE_COMMAND} -DACTION=unmount
            -DDIR=${full_disk_dir} -P ${CMAKE_SOURCE_DIR}/tests/full_disk.cmake)
        set_tests_properties(full_disk_mount PROPERTIES FIXTURES_SETUP environment)
        set_tests_properties(full_disk_unmount PROPERTIES FIXTURES_CLEANUP environment)
    elseif(test STREQUAL "lingers")
        add_test(NAME lingers COMMAND sh -c "sleep 600 </dev/null >/dev/null 2>&1 & echo $! >lingering.pid")
    elseif(test STREQUAL "terminates")
        add_test(NAME terminates COMMAND sh -c "kill -TERM 0; sleep 10")
        set_tests_properties(terminates PROPERTIES FIXTURES_REQUIRED environment)
    endif()
endforeach()
EOF_FIXTURE
cat >"$fixture/CMakePresets.json" <<'EOF_PRESETS'
{
    "version": 6,
    "configurePresets": [{"name": "native", "binaryDir": "${sourceDir}/build/native"}],
    "testPresets": [{"name": "native", "configurePreset": "native"}],
    "workflowPresets": [{"name": "native", "steps": [{"type": "configure", "name": "native"},
        {"type": "test", "name": "native"}]}]
}
EOF_PRESETS
# Runs the copy's scripts/test, in a process group of its own, with its
# temporary folder in the game folder and the tests named; fails where it
# leaves there a file other than the output it names, or names one it did
# not keep, or leaves the full-disk tmpfs mounted, which it unmounts.
fixture_test() {
    local status=0 mount="$fixture/build/native/tests/full-disk" kept left
    rm -rf "$fixture/build"
    mkdir "$game/tmp"
    setsid -w env TMPDIR="$game/tmp" FIXTURE_TESTS="$1" "$fixture/scripts/test" \
        >"$game/out" 2>"$game/err" || status=$?
    cat "$game/out" && cat "$game/err" >&2
    if mountpoint -q "$mount"; then
        umount "$mount"
        echo "left mounted: $mount"
        return 3
    fi
    kept=$(sed -n 's/.*; its output: \(.*\); passed: .*/\1/p' "$game/out")
    [[ -z $kept || -f $kept ]] || { echo "named an output it did not keep: $kept"; return 3; }
    left=$(find "$game/tmp" -mindepth 1 ! -path "$kept")
    [[ -z $left ]] || { echo "left in TMPDIR: $left"; return 3; }
    return "$status"
}

# A Wine that makes half a prefix and fails, as it does below its limit
# on open files; and a cpack that terminates the process group of the build
# that runs it, as an interrupt would.
mkdir "$work/half-wine" "$work/terminating-cpack"
printf '#!/bin/sh\nmkdir -p "$WINEPREFIX/drive_c"\nexit 53\n' >"$work/half-wine/wine"
printf '#!/bin/sh\n[ "$1" = --list-presets ] && exec /usr/bin/cpack "$@"\nkill -TERM 0\nsleep 10\n' \
    >"$work/terminating-cpack/cpack"
# And a slow rm, so that a build that ended before its step's clean-up did
# shows it every time, not only on a busy machine.
printf '#!/bin/sh\nsleep 1\nexec %q "$@"\n' "$(command -v rm)" >"$work/terminating-cpack/rm"
chmod +x "$work/half-wine/wine" "$work/terminating-cpack/cpack" "$work/terminating-cpack/rm"

# Runs a command in the Windows suite's Wine prefix.
in_suite_prefix() {
    (quiet_wine "$ROOT/build/win32/wine-prefix" && "$@")
}

# Runs scripts/test in the copy whose build folder another clone made,
# while this holds the clone's lock: it must say that it waits and begin no
# stage until the lock is let go.
test_beside_test() {
    local said=$game/said waiter begun status=0
    exec 8>>"$work/copied/build/test.lock"
    flock 8
    "$work/copied/scripts/test" >"$said" 2>&1 8>&- &
    waiter=$!
    until grep -q waiting "$said" || ! kill -0 "$waiter" 2>/dev/null; do
        sleep 0.1
    done
    begun=$(grep -c '^==' "$said" || true)
    exec 8>&-
    wait "$waiter" || status=$?
    cat "$said"
    ((begun == 0)) || { echo "$begun stages begun while it waited"; return 3; }
    return "$status"
}

# name | command | status | words of standard output | words of standard
# error | the library afterwards: "same", "patched" or "-" (none). The
# command runs in bash, from the clone's root, beside a fresh game folder
# $game holding a patchable library. For an output, "~" stands for none,
# "-" for any, and "=TEXT" for exactly the line TEXT.
rows=(
    "empty_folder_run|scripts/run ''|2|~|the folder's name is empty|same"
    "empty_folder_check|scripts/check-library ''|2|~|the PATH is empty|same"
    "double_dash|scripts/check-library -- \"\$game\"|2|gamex86.dll: not a Windows library|~|same"
    "file_for_folder|scripts/run \"\$game/gamex86.dll\"|2|~|not a folder|same"
    "two_folders|scripts/check-library \"\$game\" \"\$game\"|2|~|one PATH at most, not 2|same"
    "cdpath_check|cd \"\$game\" && CDPATH=. \"\$ROOT/scripts/check-library\"|2|=gamex86.dll: not a Windows library (no PE image in it)|~|same"
    "cdpath_run|cd \"\$game\" && CDPATH=. \"\$ROOT/scripts/run\"|0|=$patched|-|patched"
    "cdpath_build|CDPATH=. scripts/build --native|0|=up to date: $ROOT/build/release/bin/gameapi-patch|~|same"
    "closed_output_check|scripts/check-library \"\$game\" >&-|2|~|~|same"
    "full_output_check|scripts/check-library \"\$game\" >/dev/full|2|~|~|same"
    "closed_error_run|scripts/run \"\$game\" 2>&-|2|~|~|same"
    "closed_output_build|scripts/build --native >&-|2|~|-|same"
    "line_feed_in_folder|d=\"\$game\"/\$'a\\nb' && mkdir \"\$d\" && cp \"\$game/gamex86.dll\" \"\$d\" && scripts/check-library \"\$d\"|2|=$work/rows/line_feed_in_folder/a\\x0ab/gamex86.dll: not a Windows library (no PE image in it)|~|same"
    "python_without_site_first|PATH=\"\$work/bare-python:\$PATH\" scripts/check-library \"\$game\"|2|gamex86.dll: not a Windows library|~|same"
    "symbolic_link|\"\$work/bin/check-library\" \"\$game\"|2|gamex86.dll: not a Windows library|~|same"
    "turkish_locale|LC_ALL=C bash \"\$work/all_sets.sh\" >\"\$game/c\" && cmp <(LC_ALL=tr_TR.UTF-8 LOCPATH=\"\$work/locales\" bash \"\$work/all_sets.sh\") \"\$game/c\" && wc -l <\"\$game/c\"|0|=$package_count|~|same"
    "unknown_package_set|bash -c 'source scripts/common.sh && missing_packages build windoze'|2|~|no package set named windoze|same"
    "failed_install|PATH=\"\$work/failing:\$PATH\" bash -c 'source scripts/common.sh && build_requirements=(\"no-such-package /no/such/file\") && require_packages build'|2|~|no-such-package|same"
    "unreadable_library|as_nobody \"\$work/theirs/scripts/check-library\" \"\$work/unreadable\"|2|may not be read (permission denied)|~|-"
    "folder_not_entered_check|as_nobody \"\$work/theirs/scripts/check-library\" \"\$work/closed\"|2|a folder on its path may not be entered|~|-"
    "folder_not_entered_run|as_nobody \"\$work/theirs/scripts/run\" \"\$work/closed\"|2|~|cannot enter|-"
    "brackets_in_the_clone|\"$brackets/scripts/build\" --native|0|=built: $brackets/build/release/bin/gameapi-patch|~|same"
    "two_builds_at_once|rm -rf \"$brackets/build\" && { \"$brackets/scripts/build\" --native & \"$brackets/scripts/build\" --native; second=\$?; wait \$!; exit \$((\$? + second)); }|0|$brackets/build/release/bin/gameapi-patch|~|same"
    "first_build_under_failglob|rm -rf \"$brackets/build\" && env BASHOPTS=failglob \"$brackets/scripts/build\"|0|built: $brackets/build/win32-release/bin/gameapi-patch.exe|~|same"
    "archive_in_brackets_and_spaces|\"$brackets/scripts/build\" >/dev/null && bash \"\$work/list_archive.sh\" \"$brackets/build/win32-release\"|0|/gameapi-patch.exe|~|same"
    "workflow_in_brackets|cd \"$brackets\" && cmake --workflow --preset win32-release|1|-|CPack would pack nothing|same"
    "moved_clone|mv \"$brackets\" \"\$work/moved\" && \"\$work/moved/scripts/build\" --native|2|~|remove $work/moved/build and run again|same"
    "older_archive|: >\"$old_archive\" && scripts/build && [[ ! -e \"$old_archive\" ]]|0|removed: $old_archive|~|same"
    "their_clone_archive_time|cmake -P \"\$work/show_archive_date.cmake\"|0|~|epoch: $their_time|same"
    "folder_named_dash|cd \"\$game\" && mkdir ./- && cp gamex86.dll ./-/ && cd \"\$game\" && \"\$ROOT/scripts/run\" -|0|=$patched|-|same"
    "noclobber_build|env SHELLOPTS=noclobber scripts/build --native|0|=up to date: $ROOT/build/release/bin/gameapi-patch|~|same"
    "noclobber_run|env SHELLOPTS=noclobber scripts/run \"\$game\"|0|=$patched|-|patched"
    "printing_bash_env_and_shim|env BASH_ENV=\"\$work/printing_env\" PATH=\"\$work/bash-python:\$PATH\" scripts/check-library \"\$game\"|2|gamex86.dll: not a Windows library|~|same"
    "python_inspect|env PYTHONINSPECT=1 scripts/check-library \"\$game\" </dev/null|2|gamex86.dll: not a Windows library|~|same"
    "without_python_check|without_python scripts/check-library \"\$game/nowhere\" 2>&1|2|=scripts/check-library: needs Python 3.6 or later (on Debian: apt-get install python3-minimal)|~|same"
    "check_version|scripts/check-library --version|0|=scripts/check-library $(project_version)|~|same"
    "set_up_failure_test|\"\$work/copied/scripts/test\"|2|could not set up the native suite|was made for the clone in|same"
    "shell_options_exported|set -euo pipefail && shopt -s failglob && export SHELLOPTS BASHOPTS && ! PATH=\"\$work/options-python:\$PATH\" scripts/check-library \"\$game\" >/dev/null && sort -u \"\$game/options\"|0|=$default_options|~|same"
    "python_path_with_failing_site|env PYTHONPATH=\"\$work/failing-site\" bash \"\$work/python_checks.sh\"|0|100% tests passed|~|same"
    "umask_077_drop_to_nobody|umask 077 && mkdir \"\$game/bin\" && cp build/native/bin/patch_run_test build/native/bin/gameapi-patch \"\$game/bin\" && \"\$game/bin/patch_run_test\" --gtest_filter=PatchRun.LibraryThatMayNotBeWritten|0|[  PASSED  ] 1 test.|-|same"
    "turkish_locale_archive|LC_ALL=tr_TR.UTF-8 LOCPATH=\"\$work/locales\" bash tests/check_build.sh|0|ok: scripts/build, run beside a gamex86.dll|-|same"
    "tree_without_git|cmp <(bash \"\$work/list_files.sh\" \"\$work/unpacked\") <(bash \"\$work/list_files.sh\" \"\$ROOT\")|0|~|~|same"
    "bench_runs_out_of_range|bench_in_game 4294967296|2|~|RUNS is a count of runs from 1 to 100000, not 4294967296|same"
    "bench_runs_count_beyond_int|build/release/bin/bench_runs build/release/bin/gameapi-patch build/release/bin/bench_floor 4294967296|2|~|RUNS: a count from 1 to|same"
    "bench_full_output|bench_in_game 1 >/dev/full|2|~|the table could not be written|same"
    "bench_failing_wine|PATH=\"\$work/failing-wine:\$PATH\" bench_in_game 1|2|1 run each, all sizes|: status 1, not status 0|same"
    # The names of its work folder and file, its own and those it once took
    # from the environment, set there: the file it writes without FILE is
    # still its own, which the scripts alone (no docs/) refuse at once.
    "screenshot_variables_from_environment|env SCREENSHOT_WORK=\"\$game/work\" work=\"\$game/work\" OUT=\"\$game/out.png\" out=\"\$game/out.png\" \"\$work/theirs/scripts/screenshot\"; status=\$?; [[ ! -e \"\$game/work\" && ! -e \"\$game/out.png\" ]] && exit \$status|2|~|no folder $work/theirs/docs to write into|same"
    "release_makes_both|\"$release_repo/scripts/build\" --release >/dev/null && bash \"\$work/release.sh\" verify \"$release_repo\"|0|=${source_archive##*/}: OK ${windows_archive##*/}: OK|~|same"
    "release_same_bytes_elsewhere|git clone -q \"$release_repo\" \"$again\" && cd \"$again\" && umask 077 && HOME=\"\$work/git-home\" TZ=JST-9 scripts/build --release >/dev/null && bash \"\$work/release.sh\" compare \"$again\" \"$release_repo\"|0|=same $source_archive same $windows_archive|~|same"
    "release_source_archive_builds|bash \"\$work/release.sh\" unpack \"$release_repo\" \"\$game/unpacked\" && \"\$game/unpacked/gameapi-patch-$version/scripts/build\"|0|built: $work/rows/release_source_archive_builds/unpacked/gameapi-patch-$version/$windows_archive|~|same"
    "release_older_source_archive|cd \"$again\" && : >build/win32-release/gameapi-patch-0.0.1.tar.gz && scripts/build --release && [[ ! -e build/win32-release/gameapi-patch-0.0.1.tar.gz ]]|0|removed: $again/build/win32-release/gameapi-patch-0.0.1.tar.gz|~|same"
    "release_changed_file|cd \"$again\" && echo >>README.md && scripts/build --release|2|~|=scripts/build: the tree differs from its commit (git status lists 1): a release is cut from a commit|same"
    "release_untracked_file|cd \"$again\" && git checkout -q README.md && : >new.cpp && scripts/build --release|2|~|=scripts/build: the tree differs from its commit (git status lists 1): a release is cut from a commit|same"
    "release_news_of_another_version|cd \"$again\" && rm new.cpp && sed -i '0,/^## /s/^## .*/## 0.0.1 (2000-01-01)/' NEWS.md && bash \"\$work/release.sh\" commit . && scripts/build --release|2|-|=scripts/build: NEWS.md's newest entry is 0.0.1 (2000-01-01), not $version's: add it first|same"
    "release_native_only|scripts/build --release --native|2|~|--native builds no Windows archive to release|same"
    "release_without_git|cd \"\$work/unpacked\" && scripts/build --release|2|~|=scripts/build: $work/unpacked is no git repository, from whose commit a release is made|same"
    "screenshot_into_folder|scripts/screenshot \"\$game\"|2|~|$work/rows/screenshot_into_folder is a folder, not a file|same"
)
# What a suite that ends early counts, one scripts/test at a time, what an
# interrupt leaves, Wine's prefix and its limit on open files, and the
# temporary folder.
rows+=(
    "suite_cut_short|fixture_test passes,interrupts|1|the native suite ended without CTest's summary|~|same"
    "suite_without_tests|fixture_test ''|1|the native suite ran no test|-|same"
    "suite_in_colour|CLICOLOR_FORCE=1 fixture_test passes,skips|1|passed: format check; native suite, 1 tests passed and 1 skipped|-|same"
    "interrupted_test|fixture_test mounts,terminates|143|interrupted in the native suite|-|same"
    "lock_not_kept_by_what_lingers|fixture_test passes,lingers >/dev/null 2>&1; flock --nonblock \"\$fixture/build/test.lock\" true; status=\$?; kill \$(cat \"\$fixture/build/native/lingering.pid\"); exit \$status|0|~|~|same"
    "test_beside_test|test_beside_test|2|waiting for the scripts/test that runs in $work/copied|~|same"
    "foreign_wine_server|in_suite_prefix wineserver --persistent && { timeout 600 bash tests/check_signing.sh; status=\$?; in_suite_prefix wineserver --kill; exit \$status; }|2|~|a Wine server runs in build/win32/wine-prefix already|same"
    "half_made_prefix|WINEPREFIX=\"\$game/prefix\" cmake -DACTION=prefix -DWINE=\"\$work/half-wine/wine\" -DLOG=\"\$game/log\" -P tests/wineserver.cmake; status=\$?; if compgen -G \"\$game/prefix*\"; then exit 3; fi; exit \$status|1|~|wine could not make its prefix|same"
    "low_file_limit|ulimit -n 64 && \"\$work/copied/scripts/test\"|2|-|the limit on open files (ulimit -n) is 64, too low for Wine, which needs 1024: raise it (ulimit -n 1024)|same"
    "interrupted_build|mkdir \"\$game/tmp\" && setsid -w env TMPDIR=\"\$game/tmp\" PATH=\"\$work/terminating-cpack:\$PATH\" scripts/build; status=\$?; if [[ -n \$(ls -A \"\$game/tmp\") ]]; then exit 3; fi; exit \$status|143|-|-|same"
    "missing_temporary_folder_build|TMPDIR=\"\$game/missing\" scripts/build --native|2|~|=scripts/build: no folder can be made in the temporary folder $work/rows/missing_temporary_folder_build/missing (No such file or directory); set TMPDIR to a folder you may write in|same"
    "missing_temporary_folder_test|TMPDIR=\"\$game/missing\" \"\$work/copied/scripts/test\"|2|~|no folder can be made in the temporary folder $work/rows/missing_temporary_folder_test/missing (No such file or directory)|same"
    "closed_temporary_folder_build|mkdir -m 555 \"\$game/tmp\" && as_nobody env TMPDIR=\"\$game/tmp\" \"\$work/theirs/scripts/build\" --native|2|~|no folder can be made in the temporary folder $work/rows/closed_temporary_folder_build/tmp (Permission denied)|same"
)
# -h and --help print the usage and run nothing; an unknown option is
# refused with the usage.
for script in build run test check-library screenshot bench; do
    rows+=(
        "short_help_$script|scripts/$script -h|0|usage: scripts/$script|~|same"
        "long_help_$script|scripts/$script --help|0|usage: scripts/$script|~|same"
        "unknown_option_$script|scripts/$script --no-such-option|2|~|usage: scripts/$script|same"
    )
done

# A developer's build environment: the scripts' builds take nothing from
# it (a copy of the clone builds the programs of the clone, byte for byte,
# under another compiler and flags, a toolchain file and a DESTDIR, and
# remakes a cache made with another toolchain), nor does the install
# command that the release archive's check runs; a tree without .git gives
# the same archive again once its files were read (their access times
# changed, as a signed build between the two changes them), and says so
# where SOURCE_DATE_EPOCH, which it keeps, sets the archive's time; the
# distribution build under clang; a TMPDIR that only root may enter, for
# the checks' work folder and the native suite.
settings=$work/settings
copy_clone "$settings"
toolchain=$settings/cmake/i686-w64-mingw32.cmake
rows+=(
    "flags_from_environment|env CC=clang CXX=clang++ CFLAGS=-g CXXFLAGS=-fno-inline LDFLAGS=-s DESTDIR=\"\$game/staging\" \"$settings/scripts/build\" >/dev/null && cmp \"$settings/build/release/bin/gameapi-patch\" build/release/bin/gameapi-patch && cmp \"$settings/build/release/bin/bench_floor\" build/release/bin/bench_floor && cmp \"$settings/build/win32-release/bin/gameapi-patch.exe\" build/win32-release/bin/gameapi-patch.exe && echo same|0|=same|~|same"
    "archive_without_repository|\"$settings/scripts/build\" >/dev/null && find \"$settings/build/win32-release\" -type f -exec touch -a -d 2001-02-03 {} + && \"$settings/scripts/build\"|0|up to date: $settings/build/win32-release/gameapi-patch-|~|same"
    "source_date_epoch_said|env SOURCE_DATE_EPOCH=1000000000 \"$settings/scripts/build\"|0|from the environment: SOURCE_DATE_EPOCH=1000000000, the archive's entries' time|~|same"
    "toolchain_file_from_environment|rm -rf \"$settings/build/release\" && env CMAKE_TOOLCHAIN_FILE=\"$toolchain\" \"$settings/scripts/build\" --native|0|=built: $settings/build/release/bin/gameapi-patch|~|same"
    "cache_of_another_toolchain|rm -rf \"$settings/build/release\" && (cd \"$settings\" && env CMAKE_TOOLCHAIN_FILE=\"$toolchain\" cmake --preset release >/dev/null) && \"$settings/scripts/build\" --native|0|=built: $settings/build/release/bin/gameapi-patch|configuring it afresh|same"
    "destdir_install_command|env DESTDIR=\"\$game/staging\" bash tests/check_build.sh|0|ok: scripts/build, run beside a gamex86.dll|-|same"
    "clang_distribution_build|env CC=clang CXX=clang++ bash tests/check_distribution.sh|0|ok: built by Debian clang|~|same"
    "distribution_build_in_colour|grep -c 'ctest: [0-9][0-9]* tests, all passed' <(env CLICOLOR_FORCE=1 bash tests/check_distribution.sh)|0|=1|~|same"
    "private_tmpdir_work_for_nobody|mkdir -m 700 \"\$game/private\" && TMPDIR=\"\$game/private\" bash -c 'source tests/support/check_common.sh && work_for_other_users && chmod 755 \"\$work\" && as_nobody test -x \"\$work\" && echo entered'|0|=entered|~|same"
    "private_tmpdir_drop_to_nobody|mkdir -m 700 \"\$game/private\" && TMPDIR=\"\$game/private\" build/native/bin/patch_run_test --gtest_filter=PatchRun.LibraryThatMayNotBeWritten|0|[  PASSED  ] 1 test.|-|same"
)

# Rows that hide a program under a mount of their own: where no mount
# namespace can be made (not root, or in a chroot, whose root is no mount
# point), they are skipped, saying why, since the program would be found.
needs_mount=" without_python_check "
for row in "${rows[@]}"; do
    IFS='|' read -r name command want_status want_out want_err want_library <<<"$row"
    if [[ $needs_mount == *" $name "* ]] && ! may_mount; then
        echo "skipped: $name: no mount namespace can be made here, to hide Python in"
        continue
    fi
    game=$work/rows/$name
    mkdir -p "$game"
    make_patchable_library "$game/gamex86.dll"
    cp "$game/gamex86.dll" "$work/before.dll"
    status=0
    (export -f as_nobody without_python bench_in_game fixture_test in_suite_prefix quiet_wine \
        test_beside_test may_mount with_covered && export ROOT work game fixture && bash -c "$command") \
        >"$work/out" 2>"$work/err" || status=$?
    said="status $status; out [$(head -n 1 "$work/out")]; err [$(head -n 1 "$work/err")]"
    row_failures=0
    fail() {
        echo "FAIL: $name: $1: $said"
        row_failures=$((row_failures + 1))
    }
    [[ $status == "$want_status" ]] || fail "wanted status $want_status"
    for stream in out err; do
        want=want_$stream
        want=${!want}
        case $want in
        "~") [[ ! -s $work/$stream ]] || fail "wanted nothing on std$stream" ;;
        -) ;;
        =*) [[ $(cat "$work/$stream"; echo .) == "${want#=}"$'\n.' ]] ||
            fail "wanted exactly [${want#=}] on std$stream" ;;
        *) LC_ALL=C grep -qF -- "$want" "$work/$stream" || fail "wanted [$want] on std$stream" ;;
        esac
    done
    if [[ $want_library == same ]]; then
        cmp -s "$work/before.dll" "$game/gamex86.dll" || fail "the library changed"
    elif [[ $want_library == patched ]]; then
        ! cmp -s "$work/before.dll" "$game/gamex86.dll" || fail "the library was not patched"
    fi
    ((row_failures > 0)) || echo "ok: $name: $said"
    failures=$((failures + row_failures))
done

((failures == 0))

#!/usr/bin/env bash
# Builds the native tool as a Debian package's build does, and checks that
# it passes: configured as debhelper configures a CMake project (build type
# None, prefix /usr, Debian's hardening flags from dpkg-buildflags with
# CPPFLAGS folded into CFLAGS and CXXFLAGS, the compilers of CC and CXX
# where they are set), built with the compiler's warnings as warnings (of
# which there must be none), tested with ctest, and installed into a
# staging folder. A second configure, with BUILD_TESTING off and GoogleTest
# out of reach, as a package built without its tests, must need no
# GoogleTest.
# Status 1 where a check failed, 2 where a step could not be run.
#
#   check_distribution.sh
set -euo pipefail
# shellcheck source=tests/support/check_common.sh
source "$(dirname "$0")/support/check_common.sh"
cd "$ROOT"
build=build/distribution
check_build_folder distribution

# Of a developer's build environment, the compilers of CC and CXX stay, as
# debhelper passes them on; the flags are dpkg-buildflags' alone.
cc=${CC-} cxx=${CXX-}
clear_build_environment
# The steps' logs are read, in which CMake's and CTest's colours would
# split the words looked for.
unset CLICOLOR_FORCE
[[ -z $cc ]] || export CC=$cc
[[ -z $cxx ]] || export CXX=$cxx

# The flags debhelper hands a CMake build: dpkg-buildflags' own, with
# CPPFLAGS added to the compilers' flags, since CMake reads no CPPFLAGS.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)" ||
    trouble "dpkg-buildflags gave no flags"
[[ $CPPFLAGS == *-D_FORTIFY_SOURCE=* ]] || trouble "dpkg-buildflags gave no _FORTIFY_SOURCE: [$CPPFLAGS]"
export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS" LDFLAGS
unset CPPFLAGS
debhelper_options=(-G "Unix Makefiles" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr
    -DCMAKE_VERBOSE_MAKEFILE=ON -DCMAKE_INSTALL_SYSCONFDIR=/etc -DCMAKE_INSTALL_LOCALSTATEDIR=/var
    -DCMAKE_EXPORT_NO_PACKAGE_REGISTRY=ON -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    -DFETCHCONTENT_FULLY_DISCONNECTED=ON -DCMAKE_INSTALL_RUNSTATEDIR=/run
    -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON)

# Each step's output in a log, shown where the step fails.
step() {
    local what=$1 status=0
    shift
    "$@" >"$work/log" 2>&1 || status=$?
    ((status == 0)) && return 0
    tail -n 60 "$work/log"
    fail "$what (status $status): $*"
}

# Afresh, as a package's build starts: the compiler is the one of CC and
# CXX, as debhelper passes them on, not one an earlier run left in the
# cache.
step "the configure as debhelper does it" cmake --fresh -S . -B "$build" "${debhelper_options[@]}"
compiler=$("$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")" --version | head -n 1)
# In the C locale, whose compiler says "warning:" in English.
step "the build with Debian's flags" env LC_ALL=C cmake --build "$build" --clean-first --parallel 2
# Every compile line carries the distribution's flags, and none -Werror;
# and what Debian's flags make the compiler warn of (a result that
# _FORTIFY_SOURCE wants checked) is mended in the sources, not left to
# the packager's log.
grep -q -- '-D_FORTIFY_SOURCE=' "$work/log" || fail "the build's lines lack Debian's CPPFLAGS"
! grep -qE -- '-Werror( |$)' "$work/log" || fail "a plain configure makes warnings errors"
! grep -E 'warning:' "$work/log" || fail "the build with Debian's flags warns"
step "the tests of the build with Debian's flags" ctest --test-dir "$build" --output-on-failure
tested=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\)$/\1/p' "$work/log")
step "the install into a staging folder" env DESTDIR="$work/staging" cmake --install "$build"
[[ -x $work/staging/usr/bin/gameapi-patch ]] || fail "the install put no usr/bin/gameapi-patch"

# Runs the command with the paths given (a string of them) hidden, as on a
# machine without them (as root, in a mount namespace of its own): a folder
# under an empty one, a program under a file that is not one. Where this
# user cannot, status 3, before the command runs; with none, it runs as
# it is.
with_hidden() {
    local paths=$1
    shift
    [[ -n $paths ]] || { "$@"; return; }
    (($(id -u) == 0)) && unshare --mount true 2>/dev/null || return 3
    unshare --mount --propagation private bash -c 'for path in $1; do
            if [[ -d $path ]]; then mount -t tmpfs none "$path"; else mount --bind /dev/null "$path"; fi ||
                exit 3
        done
        shift && exec "$@"' - "$paths" "$@"
}

# What the tests need beyond the build and Debian's essential packages,
# hidden in turn: with the tests on, configure stops on one line that names
# it. missing | the line's words
needs_rows=(
    "/usr/share/i18n/charmaps|The tests cannot make the locale ja_JP.EUC-JP: localedef says character map file \`EUC-JP' not found"
    "/usr/share/i18n/locales|The tests cannot make the locale ja_JP.EUC-JP: localedef says cannot open locale definition file \`ja_JP'"
    "/usr/bin/localedef|The tests make their locales with localedef, which is not installed"
)
needs_checked=0
for row in "${needs_rows[@]}"; do
    IFS='|' read -r missing words <<<"$row"
    rm -rf "$work/needs"
    status=0
    with_hidden "$missing" cmake -S . -B "$work/needs" "${debhelper_options[@]}" >"$work/log" 2>&1 ||
        status=$?
    if ((status == 3)); then
        echo "note: configure with $missing missing is not tried (hiding it needs root and a mount namespace of its own)"
        continue
    fi
    ((status != 0)) || fail "configure with $missing missing goes on"
    said=$(grep -A 2 '^CMake Error at tests/CMakeLists.txt' "$work/log" | tail -n +2) || true
    said=${said#"${said%%[! ]*}"}
    [[ $said == "$words"* && $said != *$'\n'* ]] ||
        fail "configure with $missing missing does not say [$words] on one line: [$said]"
    needs_checked=$((needs_checked + 1))
done

# Without its tests, a configure looks for no GoogleTest and no locales, so
# it builds on a machine that has none.
test_needs=$(for row in "${needs_rows[@]}"; do echo "${row%%|*}"; done)
status=0
with_hidden "$test_needs" true || status=$?
((status == 0)) || test_needs=
[[ -n $test_needs ]] || echo "note: the configure without tests sees the locales (hiding them needs root and a mount namespace of its own)"
step "the configure without tests" with_hidden "$test_needs" cmake -S . -B "$work/no-tests" \
    "${debhelper_options[@]}" -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
! grep -qE '^(GTest_DIR|GTEST_[A-Z_]*)[:=]' "$work/no-tests/CMakeCache.txt" || fail "BUILD_TESTING=OFF still looks for GoogleTest"
step "the build without tests" cmake --build "$work/no-tests" --parallel 2

echo "ok: built by $compiler with Debian's flags ($CXXFLAGS; $LDFLAGS), no -Werror; ctest: $tested tests," \
    "all passed; installed into a staging folder; with the tests on, $needs_checked missing" \
    "needs each stop the configure on one line; BUILD_TESTING=OFF needs no GoogleTest and no" \
    "locales"

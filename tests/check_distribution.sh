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

# Without its tests, a configure looks for no GoogleTest, so it builds on a
# machine that has none.
step "the configure without tests" cmake -S . -B "$work/no-tests" "${debhelper_options[@]}" \
    -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
! grep -qE '^(GTest_DIR|GTEST_[A-Z_]*)[:=]' "$work/no-tests/CMakeCache.txt" || fail "BUILD_TESTING=OFF still looks for GoogleTest"
step "the build without tests" cmake --build "$work/no-tests" --parallel 2

echo "ok: built by $compiler with Debian's flags ($CXXFLAGS; $LDFLAGS), no -Werror; ctest: $tested tests," \
    "all passed; installed into a staging folder; BUILD_TESTING=OFF needs no GoogleTest"

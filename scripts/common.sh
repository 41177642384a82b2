# What the scripts share, sourced first by each of them and by the tests'
# shell checks: where the clone lies, the command line of a script that
# takes a folder, one exit status for trouble (2), building a preset, the
# quiet Wine settings, a patchable library, and the Debian packages that
# each script needs. Its messages go to standard error.
#
#   source "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/common.sh"
#
# (readlink, so that a symbolic link to a script finds it too).

# A CDPATH from the user's shell would make cd print the folder it enters.
unset CDPATH
# The user's shell options reach a script through SHELLOPTS and BASHOPTS:
# those that change what a redirection or a glob does take bash's defaults.
set +o noclobber +o noglob
shopt -u failglob nullglob nocaseglob nocasematch
# Exported, they would also hand the script's own set -euo pipefail, and the
# user's options, to every bash that it starts: a python3 shim, a test's
# shell check under CTest, a command of the tests' tables.
export -n SHELLOPTS BASHOPTS
# A BASH_ENV would run in every bash script that the scripts start (a
# python3 shim on PATH among them) and could print into the output they
# read.
unset BASH_ENV
# The clone's root, whatever the working folder.
ROOT=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.." && pwd)
# The script, as its messages name it.
SCRIPT=scripts/$(basename -- "$0")

# Trouble is status 2 in every script, as in grep: a command that failed
# under set -e (a line that could not be written, a failed install) ends the
# script with 2, never with a status that means something else. A script
# that ends with another status on purpose says so with exec or its own
# trap.
trap 'status=$?; ((status == 0)) || exit 2' EXIT

# A name for a message: as it is, or, where it holds a line feed or another
# control character, as the shell would read it back, so that the message
# stays one line.
quoted() {
    if [[ $1 == *[[:cntrl:]]* ]]; then
        printf '%q' "$1"
    else
        printf '%s' "$1"
    fi
}

# Says what is wrong, on standard error; status 2.
trouble() {
    echo "$SCRIPT: $*" >&2
    exit 2
}

# Names what is wrong with the command line, then the script's usage (its
# own function); status 2.
refuse() {
    echo "$SCRIPT: $*" >&2
    usage >&2
    exit 2
}

# The command line of a script that takes one operand at most, a NOUN such
# as "folder": -h or --help prints the usage, "--" ends the options,
# another option is refused. Sets OPERANDS to the operand given, if any.
OPERANDS=()
take_operand() {
    local noun=$1
    shift
    OPERANDS=()
    while (($# > 0)); do
        case $1 in
        -h | --help)
            usage
            exit 0
            ;;
        --)
            shift
            OPERANDS+=("$@")
            break
            ;;
        -?*) refuse "unknown option $(quoted "$1")" ;;
        *) OPERANDS+=("$1") ;;
        esac
        shift
    done
    ((${#OPERANDS[@]} <= 1)) || refuse "one $noun at most, not ${#OPERANDS[@]}"
}

# The command line of a script that takes one folder at most, as
# take_operand reads it; an empty name is refused. Sets FOLDER to the
# folder given, or to nothing.
FOLDER=
take_folder_argument() {
    take_operand folder "$@"
    if ((${#OPERANDS[@]} == 1)); then
        [[ -n ${OPERANDS[0]} ]] || refuse "the folder's name is empty"
        FOLDER=${OPERANDS[0]}
    fi
}

# Refuses, with the remedy, a build folder of the preset that CMake made for
# a clone elsewhere (this one moved, or its build/ copied), which CMake
# would refuse in the middle of the build. A preset's folder configured
# with another toolchain file than the preset's (one exported in
# CMAKE_TOOLCHAIN_FILE, which the cache keeps) loses its cache, so that
# the next configure starts afresh, and says so.
check_build_folder() {
    local folder=$ROOT/build/$1 made_for cached wanted
    [[ -f $folder/CMakeCache.txt ]] || return 0
    made_for=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$folder/CMakeCache.txt")
    [[ $made_for == "$ROOT" ]] ||
        trouble "build/$1 was made for the clone in $(quoted "$made_for"); remove" \
            "$(quoted "$ROOT/build") and run again"
    # Not a preset's folder where CMake knows no such preset.
    wanted=$(cd "$ROOT" && clear_build_environment && cmake --preset "$1" -N 2>/dev/null) || return 0
    wanted=$(sed -n 's/^  CMAKE_TOOLCHAIN_FILE:[A-Z]*="\(.*\)"$/\1/p' <<<"$wanted")
    cached=$(sed -n 's/^CMAKE_TOOLCHAIN_FILE:[A-Z]*=//p' "$folder/CMakeCache.txt")
    [[ $cached != "$wanted" ]] || return 0
    echo "$SCRIPT: build/$1 was configured with the toolchain file $(quoted "${cached:-(none)}")," \
        "not the preset's $(quoted "${wanted:-(none)}"): configuring it afresh" >&2
    rm -rf -- "$folder/CMakeCache.txt" "$folder/CMakeFiles"
}

# What CMake takes from the environment that would change what a preset
# builds (the toolchain file, the compilers and their flags) or where an
# install goes, cleared for the presets, whose builds are the same whoever
# runs them: a distributor who wants their own compiler or flags runs CMake
# directly. SOURCE_DATE_EPOCH stays, and scripts/build says so where it is
# set.
build_environment=(CMAKE_TOOLCHAIN_FILE DESTDIR CC CXX CFLAGS CXXFLAGS LDFLAGS)
clear_build_environment() {
    unset -v "${build_environment[@]}"
}

# Refuses, in one line, a temporary folder (TMPDIR, else /tmp) in which no
# folder can be made, before anything is built: the scripts' mktemp would
# fail only once the build is done.
check_temporary_folder() {
    local made
    made=$(mktemp -d 2>&1) ||
        trouble "no folder can be made in the temporary folder $(quoted "${TMPDIR:-/tmp}")" \
            "(${made##*: }); set TMPDIR to a folder you may write in"
    rmdir -- "$made"
}

# Builds a preset as its workflow does, with the output in LOG, shown when
# the build fails; further arguments go to its cpack. One build of a preset
# at a time: a second waits for the first.
build_preset() {
    local preset=$1 log=$2
    shift 2
    check_build_folder "$preset"
    mkdir -p "$ROOT/build"
    {
        flock 9
        if ! (cd "$ROOT" && clear_build_environment && preset_steps "$preset" "$@") >|"$log" 2>&1; then
            cat "$log" >&2
            trouble "the $preset build failed; its log: $(quoted "$log")"
        fi
    } 9>>"$ROOT/build/$preset.lock"
}

# The steps of a preset's workflow that has no tests: configure and build,
# then package where the preset packages, through a link from a temporary
# folder, with further arguments for cpack. CPack finds the files it packs
# with a glob over the path of its staging folder, which takes a [, ], * or
# ? in the clone's path for a pattern and packs nothing.
preset_steps() {
    local preset=$1 packages links status=0
    shift
    cmake --preset "$preset" && cmake --build --preset "$preset" || return
    packages=$(cpack --list-presets) || return
    grep -qE "^  \"$preset\"( |\$)" <<<"$packages" || return 0
    links=$(mktemp -d) || return
    # This runs in a subshell of its own, whose trap removes the folder
    # where an interrupt ends it; the name is expanded now, since the
    # variable is gone once the function has returned.
    # shellcheck disable=SC2064
    trap "rm -rf -- $(printf '%q' "$links")" EXIT
    if [[ $links == *[][*?]* ]]; then
        echo "the temporary folder $(quoted "$links") holds [, ], * or ?; set TMPDIR to one without"
        status=1
    else
        ln -s "$ROOT/build/$preset" "$links/build" &&
            cpack --preset "$preset" -B "$links/build" "$@" || status=$?
    fi
    rm -rf -- "$links"
    return "$status"
}

# The clone's files that match the given patterns (all where none is
# given), as paths from its root, each followed by a NUL: in a repository
# those git tracks or does not ignore; in a tree without one (a release
# tarball, a downloaded zip) those on disk, outside .git and build/.
source_files() {
    if [[ -e $ROOT/.git ]]; then
        git -C "$ROOT" ls-files -z --cached --others --exclude-standard -- "$@"
        return
    fi
    local match=() pattern
    for pattern in "$@"; do
        match+=(${match[@]+-o} -name "$pattern")
    done
    ((${#match[@]} == 0)) || match=(\( "${match[@]}" \))
    (cd "$ROOT" && find . \( -path ./.git -o -path ./build \) -prune -o ! -type d "${match[@]}" \
        -printf '%P\0')
}

# The project's version, as the configured build of the preset knows it
# from project().
configured_version() {
    local version
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$ROOT/build/$1/CMakeCache.txt")
    [[ -n $version ]] || trouble "build/$1 holds no configured build"
    echo "$version"
}

# The project's version as CMakeLists.txt's project() gives it, for what
# runs from the clone without a configured build (scripts/check-library).
project_version() {
    local version
    version=$(sed -n '/^project(/,/)/s/^ *VERSION \([0-9][0-9.]*\)$/\1/p' "$ROOT/CMakeLists.txt")
    [[ -n $version ]] || trouble "CMakeLists.txt's project() gives no VERSION"
    echo "$version"
}

# The release archive that the configured win32-release build makes: its
# name holds the project's version.
release_archive() {
    local version
    version=$(configured_version win32-release) || exit
    echo "$ROOT/build/win32-release/gameapi-patch-$version-win32.zip"
}

# Wine as the tests and the scripts run it: in PREFIX, with no words of its
# own and no offer to install Mono or Gecko. Debian 13's Wine 10 crashes,
# wine and wineserver alike, wherever TMPDIR is set: a script that wants
# TMPDIR for itself takes it before.
quiet_wine() {
    export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
    unset TMPDIR
}

# Writes a library that the tool patches: 8 KiB of zero bytes, with the
# entry point's decorated name 500 bytes before its end.
make_patchable_library() {
    head -c 8192 /dev/zero >"$1"
    printf '_GetGameAPI\0' | dd of="$1" bs=1 seek=7692 conv=notrunc status=none
}

# What the scripts need, as Debian packages, each with a file that shows it
# is installed, in sets: building the native tool, reading a library's
# exports, signing and building the Windows program, testing each, and
# taking the picture of the console window.

# package  probe
build_requirements=(
    "cmake         /usr/bin/cmake"
    "g++           /usr/bin/g++"
    "make          /usr/bin/make"
)

# Reading a library's export table (scripts/check-library): Python's
# standard library alone.
check_library_requirements=(
    "python3-minimal  /usr/bin/python3"
)

# A release's source archive, made by git archive from the commit.
release_requirements=(
    "git  /usr/bin/git"
)

# A distributor's Authenticode signature on the Windows program, and the
# check of its certificate and key.
sign_requirements=(
    "osslsigncode  /usr/bin/osslsigncode"
    "openssl       /usr/bin/openssl"
)

# The 32-bit Windows program and its release archive.
windows_build_requirements=(
    "g++-mingw-w64-i686-posix  /usr/bin/i686-w64-mingw32-g++-posix"
    "binutils-mingw-w64-i686   /usr/bin/i686-w64-mingw32-windres"
    "icoutils                  /usr/bin/icotool"
)

test_requirements=(
    "libgtest-dev  /usr/include/gtest/gtest.h"
    "clang-format  /usr/bin/clang-format"
    "libc-bin      /usr/bin/iconv"
    "git           /usr/bin/git"
    "strace        /usr/bin/strace"
    "locales       /usr/share/i18n/charmaps/EUC-JP.gz"
    "mandoc        /usr/bin/mandoc"
    "dpkg-dev      /usr/bin/dpkg-buildflags"
    "openssl       /usr/bin/openssl"
    "clang         /usr/bin/clang++"
)

# GoogleTest's sources for the cross build, Wine to run the tests, an X
# server for the console windows they open, the manifest's reader, and
# pefile for the image's facts.
windows_test_requirements=(
    "googletest     /usr/src/googletest/CMakeLists.txt"
    "wine           /usr/bin/wine"
    "wine32:i386    /usr/lib/i386-linux-gnu/wine/i386-windows"
    "libxml2-utils  /usr/bin/xmllint"
    "xvfb           /usr/bin/Xvfb"
    "python3-pefile /usr/lib/python3/dist-packages/pefile.py"
)

# A Japanese font and locale for the console window, and the screen grab.
screenshot_requirements=(
    "wine                  /usr/bin/wine"
    "wine32:i386           /usr/lib/i386-linux-gnu/wine/i386-windows"
    "xvfb                  /usr/bin/Xvfb"
    "fonts-ipafont-gothic  /usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"
    "x11-apps              /usr/bin/xwd"
    "x11-utils             /usr/bin/xwininfo"
    "imagemagick           /usr/bin/convert"
    "locales               /usr/share/i18n/locales/ja_JP"
)

# Lists the missing packages of the named sets (build, check_library,
# release, sign, windows_build, test, windows_test, screenshot), each once.
missing_packages() {
    local set entry package probe
    package_sets_known "$@"
    for set in "$@"; do
        local -n requirements="${set}_requirements"
        for entry in "${requirements[@]}"; do
            read -r package probe <<<"$entry"
            [[ -e $probe ]] || echo "$package"
        done
    done | LC_ALL=C sort -u
}

# Refuses a set name that names no set, which would otherwise ask for
# nothing.
package_sets_known() {
    local set
    for set in "$@"; do
        declare -p "${set}_requirements" >/dev/null 2>&1 ||
            trouble "no package set named $(quoted "$set")"
    done
}

# True where missing packages can be installed: Debian, as root.
can_install() {
    [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null
}

# Installs the missing packages of the named sets where it can; elsewhere
# lists them and exits with status 2.
require_packages() {
    local missing
    package_sets_known "$@"
    mapfile -t missing < <(missing_packages "$@")
    ((${#missing[@]} == 0)) && return 0

    if ! can_install; then
        echo "missing: ${missing[*]}" >&2
        echo "install them (on Debian, as root: dpkg --add-architecture i386; apt-get update;" \
            "apt-get install ${missing[*]}) and run again" >&2
        exit 2
    fi
    echo "== installing ${missing[*]}" >&2
    if [[ " ${missing[*]}" == *":i386"* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
        dpkg --add-architecture i386 || trouble "could not add the i386 architecture"
    fi
    apt-get update >&2 && DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}" >&2 ||
        trouble "could not install ${missing[*]}"
}

# Prints the Python 3 that runs the given statement in isolated mode (-I,
# as scripts/check-library runs it, deaf to the user's PYTHON* variables):
# the one on PATH where it can, else Debian's; fails where neither can.
python_that_runs() {
    local python
    for python in python3 /usr/bin/python3; do
        if command -v "$python" >/dev/null && "$python" -I -c "$1" >/dev/null 2>&1; then
            command -v "$python"
            return 0
        fi
    done
    return 1
}

# The Python of scripts/check-library, which needs its standard library
# alone (3.6 for its f-strings); and the one of the image checks, which
# read with pefile.
check_python() { python_that_runs 'import sys; assert sys.version_info >= (3, 6)'; }
pefile_python() { python_that_runs 'import pefile'; }

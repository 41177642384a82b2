# What the scripts need, as Debian packages, each with a file that shows it
# is installed. Sourced by scripts/test and scripts/run.

# package  probe
NATIVE_REQUIREMENTS=(
    "cmake         /usr/bin/cmake"
    "g++           /usr/bin/g++"
    "make          /usr/bin/make"
    "libgtest-dev  /usr/include/gtest/gtest.h"
    "clang-format  /usr/bin/clang-format"
    "libc-bin      /usr/bin/iconv"
    "git           /usr/bin/git"
    "strace        /usr/bin/strace"
)

# The 32-bit Windows build, Wine to run its tests and an X server for the
# console windows they open.
WINDOWS_REQUIREMENTS=(
    "g++-mingw-w64-i686-posix  /usr/bin/i686-w64-mingw32-g++-posix"
    "binutils-mingw-w64-i686   /usr/bin/i686-w64-mingw32-objdump"
    "googletest                /usr/src/googletest/CMakeLists.txt"
    "wine                      /usr/bin/wine"
    "wine32:i386               /usr/lib/i386-linux-gnu/wine/i386-windows"
    "icoutils                  /usr/bin/wrestool"
    "libxml2-utils             /usr/bin/xmllint"
    "xvfb                      /usr/bin/Xvfb"
)

# Lists the missing packages of the named sets (native, windows).
missing_packages() {
    local set entry package probe
    for set in "$@"; do
        local -n requirements="${set^^}_REQUIREMENTS"
        for entry in "${requirements[@]}"; do
            read -r package probe <<<"$entry"
            [[ -e $probe ]] || echo "$package"
        done
    done
}

# Installs the missing packages of the named sets as root on Debian;
# elsewhere lists them and exits with status 2.
require_packages() {
    local missing
    mapfile -t missing < <(missing_packages "$@")
    ((${#missing[@]} == 0)) && return 0

    if [[ $(id -u) -ne 0 ]] || ! command -v apt-get >/dev/null; then
        echo "missing: ${missing[*]}" >&2
        echo "install them (on Debian, as root: dpkg --add-architecture i386; apt-get update;" \
            "apt-get install ${missing[*]}) and run again" >&2
        exit 2
    fi
    echo "== installing ${missing[*]}"
    if [[ " ${missing[*]}" == *":i386"* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
        dpkg --add-architecture i386
    fi
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
}

# What the scripts need, as Debian packages, each with a file that shows it
# is installed, in sets: building the native tool, reading a library's
# exports, building the Windows program, testing each, and taking the
# picture of the console window.
# Sourced by the scripts; what they print goes to standard error.

# package  probe
BUILD_REQUIREMENTS=(
    "cmake         /usr/bin/cmake"
    "g++           /usr/bin/g++"
    "make          /usr/bin/make"
)

# Reading a library's export table (scripts/check-library), and the image
# checks of the tests.
CHECK_LIBRARY_REQUIREMENTS=(
    "python3-pefile  /usr/lib/python3/dist-packages/pefile.py"
)

# The 32-bit Windows program and its release archive.
WINDOWS_BUILD_REQUIREMENTS=(
    "g++-mingw-w64-i686-posix  /usr/bin/i686-w64-mingw32-g++-posix"
    "binutils-mingw-w64-i686   /usr/bin/i686-w64-mingw32-windres"
    "icoutils                  /usr/bin/icotool"
)

TEST_REQUIREMENTS=(
    "libgtest-dev  /usr/include/gtest/gtest.h"
    "clang-format  /usr/bin/clang-format"
    "libc-bin      /usr/bin/iconv"
    "git           /usr/bin/git"
    "strace        /usr/bin/strace"
    "locales       /usr/share/i18n/charmaps/EUC-JP.gz"
)

# GoogleTest's sources for the cross build, Wine to run the tests, an X
# server for the console windows they open, and the manifest's reader.
WINDOWS_TEST_REQUIREMENTS=(
    "googletest     /usr/src/googletest/CMakeLists.txt"
    "wine           /usr/bin/wine"
    "wine32:i386    /usr/lib/i386-linux-gnu/wine/i386-windows"
    "libxml2-utils  /usr/bin/xmllint"
    "xvfb           /usr/bin/Xvfb"
)

# A Japanese font for the console window, and the screen grab.
SCREENSHOT_REQUIREMENTS=(
    "wine                  /usr/bin/wine"
    "wine32:i386           /usr/lib/i386-linux-gnu/wine/i386-windows"
    "xvfb                  /usr/bin/Xvfb"
    "fonts-ipafont-gothic  /usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"
    "x11-apps              /usr/bin/xwd"
    "x11-utils             /usr/bin/xwininfo"
    "imagemagick           /usr/bin/convert"
)

# Lists the missing packages of the named sets (build, check_library,
# windows_build, test, windows_test, screenshot), each once.
missing_packages() {
    local set entry package probe
    for set in "$@"; do
        local -n requirements="${set^^}_REQUIREMENTS"
        for entry in "${requirements[@]}"; do
            read -r package probe <<<"$entry"
            [[ -e $probe ]] || echo "$package"
        done
    done | sort -u
}

# True where missing packages can be installed: Debian, as root.
can_install() {
    [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null
}

# Installs the missing packages of the named sets where it can; elsewhere
# lists them and exits with status 2.
require_packages() {
    local missing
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
        dpkg --add-architecture i386
    fi
    apt-get update >&2
    DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}" >&2
}

# Prints the Python 3 that can import pefile: the one on PATH where it can,
# else Debian's; fails where neither can.
pefile_python() {
    local python
    for python in python3 /usr/bin/python3; do
        if command -v "$python" >/dev/null && "$python" -c 'import pefile' 2>/dev/null; then
            command -v "$python"
            return 0
        fi
    done
    return 1
}

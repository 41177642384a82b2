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
)

# Installs the missing packages of the named sets (native) as root
# on Debian; elsewhere lists them and exits with status 2.
require_packages() {
    local missing=() set entry package probe
    for set in "$@"; do
        local -n requirements="${set^^}_REQUIREMENTS"
        for entry in "${requirements[@]}"; do
            read -r package probe <<<"$entry"
            [[ -e $probe ]] || missing+=("$package")
        done
    done
    ((${#missing[@]} == 0)) && return 0

    if [[ $(id -u) -ne 0 ]] || ! command -v apt-get >/dev/null; then
        echo "missing: ${missing[*]}" >&2
        echo "install them (on Debian: sudo apt-get install ${missing[*]}) and run again" >&2
        exit 2
    fi
    echo "== installing ${missing[*]}"
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

#!/usr/bin/env bash
# Times scripts/check-library on an ordinary library, one of 1 GiB, one of
# 64 GiB (both sparse), two of 1 MiB that hold 24 million export names,
# one with GetGameAPI, one without, and one whose 2^20 names are one of
# 256 MiB, each run REPEATS times (default 20), and
# its reading alone as often, and prints the median times and the reading's
# peak memory. bench/check_library_bench.py writes the libraries into a
# folder of its own, removed at the end.
set -euo pipefail
# shellcheck source=scripts/common.sh
source "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/../scripts/common.sh"

repeats=${1:-20}
[[ $repeats =~ ^[1-9][0-9]*$ ]] || trouble "REPEATS is a count of runs, not $(quoted "$repeats")"
require_packages check_library
# The Python that check-library takes, for its reading alone as well.
python=$(check_python) || trouble "no Python 3.6 or later"
work=$(mktemp -d)
trap 'status=$?; rm -rf "$work"; ((status == 0)) || exit 2' EXIT
"$python" "$ROOT/bench/check_library_bench.py" write "$work/libraries"
"$python" "$ROOT/bench/check_library_bench.py" time "$ROOT/scripts/check-library" "$work/libraries" "$repeats"

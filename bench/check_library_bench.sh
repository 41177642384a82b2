#!/usr/bin/env bash
# Times scripts/check-library on an ordinary library, one of 1 GiB, one of
# 64 GiB (both sparse) and one of 1 MiB that holds 24 million export names,
# each run REPEATS times (default 20), and prints the median time and the
# peak memory of a run. bench/check_library_bench.py writes the libraries
# into a folder of its own, removed at the end.
set -euo pipefail
# shellcheck source=scripts/common.sh
source "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/../scripts/common.sh"

repeats=${1:-20}
[[ $repeats =~ ^[1-9][0-9]*$ ]] || trouble "REPEATS is a count of runs, not $(quoted "$repeats")"
require_packages check_library
work=$(mktemp -d)
trap 'status=$?; rm -rf "$work"; ((status == 0)) || exit 2' EXIT
python3 "$ROOT/bench/check_library_bench.py" "$ROOT/scripts/check-library" "$work" "$repeats"

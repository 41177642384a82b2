#!/usr/bin/env bash
# Checks scripts/build --sign as a distributor runs it, with a throwaway
# self-signed code-signing certificate made here: a certificate that is not
# there is refused before anything is built, a signature that fails (a
# time-stamping server that does not answer) leaves no archive, and a
# signature that succeeds gives an archive whose checksum verifies, whose
# program osslsigncode verifies against the certificate with SHA-256, and
# which still patches a library under Wine. The next build without --sign
# gives back the archive of before, byte for byte. Runs after the Windows
# suite, in its Wine prefix, on a Wine server of its own, and after
# scripts/build.
#
#   check_signing.sh
set -euo pipefail
# shellcheck source=scripts/common.sh
source "$(dirname "$0")/../scripts/common.sh"
cd "$ROOT"
work=$(mktemp -d)
trap 'status=$?; rm -rf "$work"; exit $status' EXIT

fail() {
    echo "FAIL: $*"
    exit 1
}

archive=$(release_archive)
[[ -f $archive ]] || trouble "no release archive to compare with; run scripts/build first"
[[ -f build/win32/wine-prefix/system.reg ]] || trouble "no Wine prefix; run the Windows suite first"
unsigned=$(sha256sum <"$archive")

# Runs a command in the suite's Wine prefix, the rest of the check keeping
# its TMPDIR.
in_prefix() {
    (quiet_wine "$ROOT/build/win32/wine-prefix" && "$@")
}
# A lasting server of the check's own, the one it runs on, ends, and waits
# for: a server that runs in the prefix already is another program's (a
# suite cut short, scripts/bench), which it neither uses nor waits on. Its
# wait is bounded, since a wait that hangs says nothing.
in_prefix wineserver --persistent ||
    trouble "a Wine server runs in build/win32/wine-prefix already (wineserver status $?);" \
        "let it end (WINEPREFIX=$ROOT/build/win32/wine-prefix wineserver --kill) and run again"
end_server() {
    in_prefix wineserver --kill || true
    in_prefix timeout 60 wineserver --wait && return
    echo "$SCRIPT: the Wine server of build/win32/wine-prefix did not end within a minute" >&2
    return 2
}
trap 'status=$?; end_server || status=2; rm -rf "$work"; exit $status' EXIT

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=gameapi-patch test distributor" \
    -addext "extendedKeyUsage=codeSigning" -keyout "$work/key.pem" -out "$work/cert.pem" \
    2>"$work/openssl.log" || trouble "openssl made no certificate: $(cat "$work/openssl.log")"

status=0
scripts/build --sign "$work/missing.pem" "$work/key.pem" >"$work/said" 2>&1 || status=$?
[[ $status == 2 && $(cat "$work/said") == *"missing.pem: not a file that may be read"* ]] ||
    fail "a missing certificate: status $status, [$(cat "$work/said")]"
[[ $(sha256sum <"$archive") == "$unsigned" ]] || fail "a refused --sign changed the archive"

# Port 9 (discard) on the loopback: nothing answers there.
status=0
scripts/build --sign "$work/cert.pem" "$work/key.pem" --timestamp http://127.0.0.1:9/ \
    >"$work/said" 2>&1 || status=$?
((status == 2)) || fail "a signature that could not be time-stamped: status $status"
[[ ! -e $archive && ! -e $archive.sha256 ]] || fail "a failed signature left an archive"

scripts/build --sign "$work/cert.pem" "$work/key.pem" >"$work/said" ||
    fail "scripts/build --sign: $(cat "$work/said")"
grep -qxF "signed: the program in $archive" "$work/said" || fail "no signed: line in [$(cat "$work/said")]"
(cd "$(dirname "$archive")" && sha256sum --check --strict --quiet "$archive.sha256") ||
    fail "the .sha256 does not verify the signed archive"
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$archive")
program=$(echo "$work"/unpacked/*/gameapi-patch.exe)
cmp -s "$program" build/win32-release/bin/gameapi-patch.exe && fail "the archive's program is not signed"
osslsigncode verify -in "$program" -CAfile "$work/cert.pem" >"$work/verified" 2>&1 ||
    fail "osslsigncode verify: $(cat "$work/verified")"
grep -qiE '^Message digest algorithm *: *SHA256' "$work/verified" ||
    fail "the signature's digest is not SHA-256: $(grep -i 'digest algorithm' "$work/verified")"

mkdir "$work/game"
make_patchable_library "$work/game/gamex86.dll"
status=0
(cd "$work/game" && in_prefix wine "$program" >"$work/line") || status=$?
expected=$(awk -F'\t' '$1 == "MSG_PATCHED" { print $2 }' tests/messages.txt | iconv -f UTF-8 -t CP932)
[[ $status == 0 && $(tr -d '\r' <"$work/line") == "$expected" ]] ||
    fail "the signed program under Wine: status $status, [$(iconv -f CP932 -t UTF-8 <"$work/line")]"
! grep -qa _GetGameAPI "$work/game/gamex86.dll" || fail "the signed program left the library unpatched"

scripts/build >"$work/said" || fail "scripts/build after --sign: $(cat "$work/said")"
[[ $(sha256sum <"$archive") == "$unsigned" ]] ||
    fail "without --sign, the archive is not the one of before"
echo "ok: scripts/build --sign refused a missing certificate and left no archive where the" \
    "signature failed; its archive verifies, its program's SHA-256 signature verifies against" \
    "the certificate and patches under Wine; without --sign, the archive of before"

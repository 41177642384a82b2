#!/usr/bin/env bash
# Checks scripts/build --sign as a distributor runs it, with a throwaway
# self-signed code-signing certificate made here: a certificate that is not
# there is refused before anything is built, a signature that fails (a
# time-stamping server that does not answer) leaves no archive, and a
# signature that succeeds gives an archive whose checksum verifies, whose
# program osslsigncode verifies against the certificate with SHA-256, and
# which still patches a library under Wine. The next build without --sign
# gives back the archive of before, byte for byte. Runs after the Windows
# suite, in its Wine prefix, and after scripts/build.
#
#   check_signing.sh
set -euo pipefail
# shellcheck source=tests/support/check_common.sh
source "$(dirname "$0")/support/check_common.sh"
cd "$ROOT"

archive=$(release_archive)
[[ -f $archive ]] || trouble "no release archive to compare with; run scripts/build first"
[[ -f build/win32/wine-prefix/system.reg ]] || trouble "no Wine prefix; run the Windows suite first"
unsigned=$(sha256sum <"$archive")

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
quiet_wine "$ROOT/build/win32/wine-prefix"
status=0
(cd "$work/game" && wine "$program" >"$work/line") || status=$?
# The prefix's server lingers a few seconds after the run; it is let end
# here, so that the scripts' test, next, finds the prefix as it was.
wineserver --wait || trouble "the Wine server of build/win32/wine-prefix did not end"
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

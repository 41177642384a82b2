#!/usr/bin/env bash
# Checks scripts/build --sign as a distributor runs it, with no terminal,
# with throwaway certificates, keys and pass phrases made here: what it
# refuses before anything is built (a missing file, files swapped or
# missing, a certificate expired, not yet valid or not for code signing,
# another certificate's key, a pass phrase not given or another one), each
# with one line, status 2 and no archive left; the signatures that fail (a
# time-stamping server that does not answer, a chain without its root),
# with status 2 and no archive left; and the forms that sign (PEM, an
# encrypted PEM key, PKCS#12 with and without a pass phrase, in RC2, a
# chain whose certificate names a CRL), each giving an archive whose
# checksum verifies, whose program osslsigncode verifies against the
# certificate with SHA-256 and the commit's signing time (or
# SOURCE_DATE_EPOCH's), and which holds the same bytes as the archive of
# the same certificate and time signed before; traced, no program that a
# signature runs has the pass phrase in its arguments. The signed program
# still patches a library under Wine, and the next build without --sign
# gives back the archive of before, byte for byte. Runs after the Windows
# suite, in its Wine prefix, on a Wine server of its own, and after
# scripts/build.
#
#   check_signing.sh
set -euo pipefail
# shellcheck source=tests/support/check_common.sh
source "$(dirname "$0")/support/check_common.sh"
cd "$ROOT"

archive=$(release_archive)
[[ -f $archive ]] || trouble "no release archive to compare with; run scripts/build first"
[[ -f build/win32/wine-prefix/system.reg ]] || trouble "no Wine prefix; run the Windows suite first"
cp -p "$archive" "$work/unsigned.zip"
cp -p "$archive.sha256" "$work/unsigned.zip.sha256"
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
trap 'status=$?
    end_server || status=2
    [[ ! -f $work/unsigned.zip.sha256 ]] ||
        { cp -p "$work/unsigned.zip" "$archive" && cp -p "$work/unsigned.zip.sha256" "$archive.sha256"; }
    rm -rf "$work"
    exit $status' EXIT

# The fixtures, made by a script of their own (where set -e holds), in a
# folder where the rows name them.
fixtures=$work/fixtures
mkdir "$fixtures"
cat >"$work/fixtures.sh" <<'EOF_FIXTURES'
set -euo pipefail
cd "$1"
mkdir ca
touch ca/index.txt
cat >ca/ca.cnf <<'EOF_CA'
[ca]
default_ca = fixtures
[fixtures]
database = index.txt
new_certs_dir = .
default_md = sha256
policy = any
unique_subject = no
rand_serial = yes
[any]
commonName = supplied
EOF_CA

# Makes the certificate OUT of the key KEY, valid from START to END (as
# date reads them), with the extensions EXTENSIONS (lines of an openssl
# extension file), issued by ISSUER with ISSUER_KEY, or by itself: openssl
# ca, since req -x509 of Debian 12's openssl sets no start.
make_certificate() {
    local out=$1 key=$PWD/$2 start=$3 end=$4 extensions=$5 issuer=(-selfsign -keyfile "$PWD/$2")
    (($# < 7)) || issuer=(-cert "$PWD/$6" -keyfile "$PWD/$7")
    printf '%b\n' "$extensions" >ca/extensions
    (cd ca &&
        openssl req -new -key "$key" -subj "/CN=gameapi-patch test ${out%.pem}" -out request.csr &&
        openssl ca -batch -config ca.cnf "${issuer[@]}" -in request.csr -notext \
            -startdate "$(date -u -d "$start" +%Y%m%d%H%M%SZ)" \
            -enddate "$(date -u -d "$end" +%Y%m%d%H%M%SZ)" -extfile extensions -out "../$out")
}

# The pass phrases, secrets as any distributor's: never shown.
(umask 077 && openssl rand -base64 24 >pass && openssl rand -base64 24 >other_pass)
# The pass phrase is the file's first line, whatever follows.
(umask 077 && cat pass - >pass_noted <<<"the pass phrase of key_encrypted.pem")
for key in key other_key root_key leaf_key; do
    openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out $key.pem
done
openssl pkey -in key.pem -aes-256-cbc -passout file:pass -out key_encrypted.pem
signing="extendedKeyUsage=codeSigning\nkeyUsage=critical,digitalSignature"
make_certificate good.pem key.pem "-1 hour" "+2 days" "$signing"
make_certificate expired.pem key.pem "-3 days" "-1 day" "$signing"
make_certificate future.pem key.pem "+1 day" "+3 days" "$signing"
make_certificate server.pem key.pem "-1 hour" "+2 days" "extendedKeyUsage=serverAuth"
make_certificate root.pem root_key.pem "-1 hour" "+2 days" \
    "basicConstraints=critical,CA:true\nkeyUsage=critical,keyCertSign,cRLSign"
# A CRL's address, as a CA's certificates name one, where nothing answers:
# signing, and its verification, need no network.
make_certificate leaf.pem leaf_key.pem "-1 hour" "+2 days" \
    "$signing\ncrlDistributionPoints=URI:http://127.0.0.1:9/crl" root.pem root_key.pem
cat leaf.pem root.pem >chain.pem
openssl pkcs12 -export -in good.pem -inkey key.pem -passout pass: -out good.p12
openssl pkcs12 -export -in good.pem -inkey key.pem -passout file:pass -out good_pass.p12
openssl pkcs12 -export -legacy -in good.pem -inkey key.pem -passout file:pass -out good_legacy.p12
openssl pkcs12 -export -nokeys -in good.pem -passout pass: -out certificate_alone.p12
openssl pkcs12 -export -nocerts -inkey key.pem -passout pass: -out key_alone.p12
openssl pkcs12 -export -in leaf.pem -certfile root.pem -inkey leaf_key.pem -passout pass: \
    -out chain.p12
EOF_FIXTURES
bash "$work/fixtures.sh" "$fixtures" >"$work/openssl.log" 2>&1 ||
    trouble "openssl made no fixtures: $(cat "$work/openssl.log")"

# osslsigncode 2.9 fetches the CRLs that a certificate names unless told
# not to; 2.5 fetches none and knows no such option.
offline=()
! osslsigncode --help 2>&1 | grep -q -- -ignore-crl || offline=(-ignore-crl)

# Runs scripts/build with the row's arguments in the fixtures' folder,
# with no terminal and nothing on its standard input, in the environment
# that env makes of the words in environment, under the command in tracer,
# if any; its status in status, its words in said.
environment=() tracer=()
build() {
    status=0
    (cd "$fixtures" && setsid -w "${tracer[@]}" env "${environment[@]}" "$ROOT/scripts/build" "$@" \
        </dev/null >"$work/said" 2>&1) || status=$?
}

# Each refused on one line before the build (line), or by the signature,
# with the build's log (log); port 9 (discard) on the loopback, where
# nothing answers.
# name | where | what it says | arguments
refused=(
    "a missing certificate|line|missing.pem: not a file that may be read|--sign missing.pem key.pem"
    "the key where the certificate goes|line|key.pem: holds no PEM certificate|--sign key.pem good.pem"
    "the certificate where the key goes|line|good.pem: holds no PEM private key|--sign good.pem good.pem"
    "a PEM certificate without its key|line|good.pem: a PEM file; --sign takes a PEM certificate with its key|--sign good.pem"
    "an expired certificate|line|expired.pem: the certificate expired on|--sign expired.pem key.pem"
    "a certificate not yet valid|line|future.pem: the certificate is valid only from|--sign future.pem key.pem"
    "a certificate for TLS servers|line|server.pem: the certificate is not for code signing (its extended key usage: TLS Web Server Authentication)|--sign server.pem key.pem"
    "another certificate's key|line|other_key.pem: not the key of the certificate in good.pem|--sign good.pem other_key.pem"
    "an encrypted key without its pass phrase|line|key_encrypted.pem: an encrypted key; give its pass phrase with --pass-file|--sign good.pem key_encrypted.pem"
    "an encrypted key with another pass phrase|line|key_encrypted.pem: not a PEM private key that the pass phrase in other_pass opens|--sign good.pem key_encrypted.pem --pass-file other_pass"
    "a PKCS#12 file with a pass phrase, without it|line|good_pass.p12: cannot be opened as PKCS#12 without a pass phrase|--sign good_pass.p12"
    "a PKCS#12 file with another pass phrase|line|good_pass.p12: cannot be opened as PKCS#12 with the pass phrase in other_pass|--sign good_pass.p12 --pass-file other_pass"
    "a PKCS#12 file of a certificate alone|line|certificate_alone.p12: holds no private key|--sign certificate_alone.p12"
    "a PKCS#12 file of a key alone|line|key_alone.p12: holds no certificate of its key|--sign key_alone.p12"
    "a time-stamping server that does not answer|log|could not sign|--sign good.pem key.pem --timestamp http://127.0.0.1:9/"
    "a chain without its root|log|does not verify against|--sign leaf.pem leaf_key.pem"
)
for row in "${refused[@]}"; do
    IFS='|' read -r name where words arguments <<<"$row"
    cp -p "$work/unsigned.zip" "$archive"
    cp -p "$work/unsigned.zip.sha256" "$archive.sha256"
    # shellcheck disable=SC2086 # the arguments are words without spaces
    build $arguments
    [[ $status == 2 && $(cat "$work/said") == *"$words"* ]] &&
        [[ $where == log || $(wc -l <"$work/said") == 1 ]] ||
        fail "$name: status $status, [$(cat "$work/said")]"
    [[ ! -e $archive && ! -e $archive.sha256 ]] || fail "$name: an archive is left"
done

# The time that a signature made without SOURCE_DATE_EPOCH carries, the
# archive's entries' own: the last commit's, or in a tree without a
# repository its newest file's.
commit_time=$(source_time)
# name | the certificate that verifies it | SOURCE_DATE_EPOCH, or - | arguments
signed=(
    "a PEM certificate and its key|good.pem|-|--sign good.pem key.pem"
    "the key encrypted, with its pass phrase|good.pem|-|--sign good.pem key_encrypted.pem --pass-file pass"
    "the key encrypted, with a pass file of two lines|good.pem|-|--sign good.pem key_encrypted.pem --pass-file pass_noted"
    "a PKCS#12 file without a pass phrase|good.pem|-|--sign good.p12"
    "a PKCS#12 file with a pass phrase|good.pem|-|--sign good_pass.p12 --pass-file pass"
    "a PKCS#12 file in RC2, as older Windows exports one|good.pem|-|--sign good_legacy.p12 --pass-file pass"
    "a PEM certificate at SOURCE_DATE_EPOCH's time|good.pem|1700000000|--sign good.pem key.pem"
    "a PKCS#12 file at SOURCE_DATE_EPOCH's time|good.pem|1700000000|--sign good.p12"
    "a certificate with its root, naming a CRL|chain.pem|-|--sign chain.pem leaf_key.pem"
    "a PKCS#12 file with the root, naming a CRL|chain.pem|-|--sign chain.p12"
)
declare -A first
for row in "${signed[@]}"; do
    IFS='|' read -r name certificate epoch arguments <<<"$row"
    environment=(-u SOURCE_DATE_EPOCH)
    if [[ $epoch == - ]]; then
        epoch=$commit_time
    else
        environment=("SOURCE_DATE_EPOCH=$epoch")
    fi
    # shellcheck disable=SC2086 # the arguments are words without spaces
    build $arguments
    [[ $status == 0 ]] || fail "$name: status $status, [$(cat "$work/said")]"
    grep -qxF "signed: the program in $archive" "$work/said" ||
        fail "$name: no signed: line in [$(cat "$work/said")]"
    (cd "$(dirname "$archive")" && sha256sum --check --strict --quiet "$archive.sha256") ||
        fail "$name: the .sha256 does not verify the signed archive"
    rm -rf "$work/unpacked"
    mkdir "$work/unpacked"
    (cd "$work/unpacked" && cmake -E tar xf "$archive")
    program=$(echo "$work"/unpacked/*/gameapi-patch.exe)
    cmp -s "$program" build/win32-release/bin/gameapi-patch.exe && fail "$name: the program is not signed"
    osslsigncode verify -in "$program" -CAfile "$fixtures/$certificate" "${offline[@]}" \
        >"$work/verified" 2>&1 || fail "$name: osslsigncode verify: $(cat "$work/verified")"
    grep -qiE '^Message digest algorithm *: *SHA256' "$work/verified" ||
        fail "$name: the digest is not SHA-256: $(grep -i 'digest algorithm' "$work/verified")"
    signing_time=$(sed -n 's/^[[:space:]]*Signing time: //p' "$work/verified")
    [[ -n $signing_time && $(date -u -d "$signing_time" +%s) == "$epoch" ]] ||
        fail "$name: signed at [$signing_time], not at $(date -u -d "@$epoch")"
    key=$certificate@$epoch
    if [[ -z ${first[$key]:-} ]]; then
        first[$key]=$work/signed-${certificate%.pem}-$epoch.zip
        cp "$archive" "${first[$key]}"
    else
        cmp -s "$archive" "${first[$key]}" || fail "$name: not the archive signed before with $key"
    fi
done

# The pass phrase passes through no program's arguments: those of every
# program that a signature with it runs, traced whole.
if strace -f -qq -e trace=execve -o /dev/null true 2>/dev/null; then
    tracer=(strace -f -qq -e trace=execve -s 65536 -o "$work/trace")
    for arguments in "--sign good.pem key_encrypted.pem --pass-file pass" \
        "--sign good_pass.p12 --pass-file pass"; do
        # shellcheck disable=SC2086 # the arguments are words without spaces
        build $arguments
        [[ $status == 0 ]] || fail "$arguments, traced: status $status, [$(cat "$work/said")]"
        grep -q '^[0-9]* *execve("[^"]*/osslsigncode", \[.*"sign"' "$work/trace" ||
            fail "$arguments, traced: no osslsigncode sign in the trace"
        ! grep -qFf "$fixtures/pass" "$work/trace" ||
            fail "$arguments: the pass phrase is in a program's arguments"
    done
    tracer=()
else
    echo "skipped: the pass phrase's absence from the programs' arguments: strace cannot trace here"
fi

mkdir "$work/game"
make_patchable_library "$work/game/gamex86.dll"
rm -rf "$work/unpacked"
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "${first[good.pem@$commit_time]}")
program=$(echo "$work"/unpacked/*/gameapi-patch.exe)
status=0
(cd "$work/game" && in_prefix wine "$program" >"$work/line") || status=$?
expected=$(awk -F'\t' '$1 == "MSG_PATCHED" { print $2 }' tests/messages.txt | iconv -f UTF-8 -t CP932)
[[ $status == 0 && $(tr -d '\r' <"$work/line") == "$expected" ]] ||
    fail "the signed program under Wine: status $status, [$(iconv -f CP932 -t UTF-8 <"$work/line")]"
! grep -qa _GetGameAPI "$work/game/gamex86.dll" || fail "the signed program left the library unpatched"

scripts/build >"$work/said" || fail "scripts/build after --sign: $(cat "$work/said")"
[[ $(sha256sum <"$archive") == "$unsigned" ]] ||
    fail "without --sign, the archive is not the one of before"
echo "ok: scripts/build --sign refused each certificate, key and pass phrase of its table with" \
    "one line and left no archive, nor where a signature failed; each form signed, verifying" \
    "against its certificate at the commit's (or SOURCE_DATE_EPOCH's) time, the same bytes for" \
    "the same certificate; the signed program patches under Wine; without --sign, the archive of" \
    "before"

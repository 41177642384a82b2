# The distributor's signature as scripts/build asks for it, sourced after
# common.sh: the files that --sign names are checked with openssl before
# anything is built, so that a certificate that Windows would not take, or
# a key that is not its own, is refused with one line; then the arguments
# that hand them to dist/sign.cmake through cpack. A pass phrase passes
# through no command line and no message: openssl reads it from its file
# (-passin file:), dist/sign.cmake hands it to osslsigncode through a pipe.
#
#   signing_arguments CERT KEY PASS_FILE   (KEY empty: CERT is a PKCS#12
#                                           file; PASS_FILE empty: none)

# Sets SIGNING to cpack's -D arguments for a signature with these files, or
# ends the script with status 2 and the reason, on one line.
SIGNING=()
signing_arguments() {
    local certificate=$1 key=$2 pass_file=$3 file passin leaf public_key chain
    for file in "$certificate" ${key:+"$key"} ${pass_file:+"$pass_file"}; do
        [[ -f $file && -r $file ]] || trouble "$(quoted "$file"): not a file that may be read"
    done
    # An empty pass phrase where none is given: openssl asks for none then,
    # at a terminal or not.
    passin=(-passin pass:)
    [[ -z $pass_file ]] || passin=(-passin "file:$(realpath -- "$pass_file")")

    if [[ -n $key ]]; then
        leaf=$(openssl x509 -in "$certificate" 2>/dev/null) ||
            trouble "$(quoted "$certificate"): holds no PEM certificate"
        if ! public_key=$(openssl pkey -in "$key" -pubout "${passin[@]}" 2>/dev/null); then
            [[ -z $pass_file ]] || trouble "$(quoted "$key"): not a PEM private key that the" \
                "pass phrase in $(quoted "$pass_file") opens"
            ! grep -qE '^(-----BEGIN ENCRYPTED PRIVATE KEY-----|Proc-Type: 4,ENCRYPTED)' "$key" ||
                trouble "$(quoted "$key"): an encrypted key; give its pass phrase with --pass-file FILE"
            trouble "$(quoted "$key"): holds no PEM private key"
        fi
        SIGNING=(-D "GAMEAPI_PATCH_SIGN_CERT=$(realpath -- "$certificate")"
            -D "GAMEAPI_PATCH_SIGN_KEY=$(realpath -- "$key")")
    else
        ! grep -q -- '-----BEGIN' "$certificate" ||
            trouble "$(quoted "$certificate"): a PEM file; --sign takes a PEM certificate with its" \
                "key (--sign CERT KEY), or a PKCS#12 file"
        # Its certificates, for the checks and osslsigncode's verification.
        # -legacy: a file exported with RC2 (as older Windows does), which
        # osslsigncode reads, as well as those of today.
        signing_folder=$(mktemp -d) || trouble "no temporary folder for the certificates"
        trap 'status=$?; rm -rf -- "$signing_folder"; ((status == 0)) || exit 2' EXIT
        chain=$signing_folder/chain.pem
        if ! openssl pkcs12 -legacy -in "$certificate" -nokeys "${passin[@]}" -out "$chain" \
            2>/dev/null; then
            [[ -n $pass_file ]] || trouble "$(quoted "$certificate"): cannot be opened as PKCS#12" \
                "without a pass phrase; give it with --pass-file FILE"
            trouble "$(quoted "$certificate"): cannot be opened as PKCS#12 with the pass phrase" \
                "in $(quoted "$pass_file")"
        fi
        # The private key passes through a pipe only.
        public_key=$(openssl pkcs12 -legacy -in "$certificate" -nocerts -noenc "${passin[@]}" \
            2>/dev/null | openssl pkey -pubout 2>/dev/null) ||
            trouble "$(quoted "$certificate"): holds no private key"
        leaf=$(openssl pkcs12 -legacy -in "$certificate" -clcerts -nokeys "${passin[@]}" 2>/dev/null |
            openssl x509 2>/dev/null) || trouble "$(quoted "$certificate"): holds no certificate of its key"
        SIGNING=(-D "GAMEAPI_PATCH_SIGN_PKCS12=$(realpath -- "$certificate")"
            -D "GAMEAPI_PATCH_SIGN_CHAIN=$chain")
    fi

    check_certificate "$certificate" "$leaf"
    [[ $(openssl x509 -noout -pubkey <<<"$leaf") == "$public_key" ]] ||
        trouble "$(quoted "${key:-$certificate}"): not the key of the certificate in" \
            "$(quoted "$certificate")"
    [[ -z $pass_file ]] || SIGNING+=(-D "GAMEAPI_PATCH_SIGN_PASS_FILE=$(realpath -- "$pass_file")")
}

# Refuses a certificate (PEM, in LEAF) that Windows would not take for the
# program's signature today: expired, not yet valid, or with an extended
# key usage that leaves out code signing. FILE names it.
check_certificate() {
    local file=$1 leaf=$2 key_usage
    openssl x509 -noout -checkend 0 <<<"$leaf" >/dev/null ||
        trouble "$(quoted "$file"): the certificate expired on $(certificate_date enddate "$leaf")"
    (($(date -d "$(certificate_date startdate "$leaf")" +%s) <= $(date +%s))) ||
        trouble "$(quoted "$file"): the certificate is valid only from" \
            "$(certificate_date startdate "$leaf")"
    # Without the extension, a certificate is for any use.
    key_usage=$(openssl x509 -noout -ext extendedKeyUsage <<<"$leaf" 2>/dev/null | sed -n '2s/^ *//p')
    [[ -z $key_usage || ", $key_usage," == *", Code Signing,"* ]] ||
        trouble "$(quoted "$file"): the certificate is not for code signing (its extended key" \
            "usage: $key_usage)"
}

# The certificate's startdate or enddate, as 2027-01-05 00:01:30Z.
certificate_date() {
    openssl x509 -noout "-$1" -dateopt iso_8601 <<<"$2" | sed 's/^[^=]*=//'
}

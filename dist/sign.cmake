# Run by CPack before it packs, where the distributor asked for a
# signature (scripts/build --sign, which checked the certificate and key
# and passes these as cpack -D): signs the staged program with
# Authenticode, SHA-256, through osslsigncode, and verifies the signature
# against the certificate's chain, so that the archive, and the checksum
# made of it, hold a signed program that verifies.
#
#   GAMEAPI_PATCH_SIGN_CERT       the certificate and its chain up to the
#                                 root, PEM
#   GAMEAPI_PATCH_SIGN_KEY        its private key, PEM
#   GAMEAPI_PATCH_SIGN_PKCS12     or both, in a PKCS#12 file
#   GAMEAPI_PATCH_SIGN_CHAIN      with it, its certificates, PEM
#   GAMEAPI_PATCH_SIGN_PASS_FILE  a file whose first line is the pass
#                                 phrase of the key, if it has one
#   GAMEAPI_PATCH_SIGN_TIMESTAMP  an RFC 3161 time-stamping server, if any
#
# Without them the archive holds the program as the linker made it.
if(DEFINED GAMEAPI_PATCH_SIGN_PKCS12)
    if(NOT DEFINED GAMEAPI_PATCH_SIGN_CHAIN)
        message(FATAL_ERROR "A PKCS#12 file's signature needs its certificates in "
            "GAMEAPI_PATCH_SIGN_CHAIN, to verify with.")
    endif()
    set(signer -pkcs12 "${GAMEAPI_PATCH_SIGN_PKCS12}")
    set(chain "${GAMEAPI_PATCH_SIGN_CHAIN}")
elseif(DEFINED GAMEAPI_PATCH_SIGN_CERT)
    set(signer -certs "${GAMEAPI_PATCH_SIGN_CERT}" -key "${GAMEAPI_PATCH_SIGN_KEY}")
    set(chain "${GAMEAPI_PATCH_SIGN_CERT}")
else()
    return()
endif()
find_program(osslsigncode osslsigncode)
if(NOT osslsigncode)
    message(FATAL_ERROR "Signing needs osslsigncode, which is not installed.")
endif()
set(program "${CPACK_TEMPORARY_DIRECTORY}/${CPACK_PACKAGE_NAME}.exe")
# The pass phrase reaches osslsigncode through a pipe, never its command
# line: the file's first line without its line feed, as openssl reads it
# for scripts/build's check (osslsigncode would take all the file's lines).
# Its standard input is otherwise empty, so that it asks nothing.
set(pass_phrase)
if(DEFINED GAMEAPI_PATCH_SIGN_PASS_FILE)
    set(pass_phrase COMMAND head -n 1 -- "${GAMEAPI_PATCH_SIGN_PASS_FILE}" COMMAND tr -d "\\n")
    list(APPEND signer -readpass /dev/stdin)
endif()
# The signing time is the archive entries' (archive_date.cmake): an RSA
# signature holds nothing random, so the same commit, certificate and key
# give the same signed program.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    list(APPEND signer -time "$ENV{SOURCE_DATE_EPOCH}")
endif()
if(GAMEAPI_PATCH_SIGN_TIMESTAMP)
    list(APPEND signer -ts "${GAMEAPI_PATCH_SIGN_TIMESTAMP}")
endif()
# Into a file beside it, which replaces the program only once it is whole
# and verifies.
set(signed "${program}.signed")
execute_process(
    ${pass_phrase}
    COMMAND "${osslsigncode}" sign ${signer} -h sha256 -n "${CPACK_PACKAGE_NAME}"
            -in "${program}" -out "${signed}"
    INPUT_FILE /dev/null OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    file(REMOVE "${signed}")
    message(FATAL_ERROR "osslsigncode could not sign ${program} (status ${status}): ${said}")
endif()
# osslsigncode 2.9 fetches the CRLs that a certificate names unless told
# not to, and fails offline; 2.5 fetches none and knows no such option.
execute_process(COMMAND "${osslsigncode}" --help OUTPUT_VARIABLE help ERROR_VARIABLE help)
set(offline)
if(help MATCHES "-ignore-crl")
    set(offline -ignore-crl)
endif()
execute_process(
    COMMAND "${osslsigncode}" verify -in "${signed}" -CAfile "${chain}" ${offline}
    INPUT_FILE /dev/null OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    file(REMOVE "${signed}")
    message(FATAL_ERROR "The signature of ${program} does not verify against ${chain} "
        "(status ${status}): ${said}")
endif()
file(RENAME "${signed}" "${program}")
message(STATUS "Signed ${program}")

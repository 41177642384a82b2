# Run by CPack before it packs, where the distributor asked for a
# signature (scripts/build --sign, which passes these as cpack -D): signs
# the staged program with Authenticode, SHA-256, through osslsigncode, so
# that the archive, and the checksum made of it, hold the signed program.
#
#   GAMEAPI_PATCH_SIGN_CERT       the certificate (and its chain), PEM
#   GAMEAPI_PATCH_SIGN_KEY        its private key, PEM
#   GAMEAPI_PATCH_SIGN_TIMESTAMP  an RFC 3161 time-stamping server, if any
#
# Without them the archive holds the program as the linker made it.
if(NOT DEFINED GAMEAPI_PATCH_SIGN_CERT)
    return()
endif()
find_program(osslsigncode osslsigncode)
if(NOT osslsigncode)
    message(FATAL_ERROR "Signing needs osslsigncode, which is not installed.")
endif()
set(program "${CPACK_TEMPORARY_DIRECTORY}/${CPACK_PACKAGE_NAME}.exe")
set(timestamp)
if(GAMEAPI_PATCH_SIGN_TIMESTAMP)
    set(timestamp -ts "${GAMEAPI_PATCH_SIGN_TIMESTAMP}")
endif()
# Into a file beside it, which replaces the program only once it is whole.
execute_process(
    COMMAND "${osslsigncode}" sign -certs "${GAMEAPI_PATCH_SIGN_CERT}"
            -key "${GAMEAPI_PATCH_SIGN_KEY}" -h sha256 -n "${CPACK_PACKAGE_NAME}" ${timestamp}
            -in "${program}" -out "${program}.signed"
    OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    file(REMOVE "${program}.signed")
    message(FATAL_ERROR "osslsigncode could not sign ${program} (status ${status}): ${said}")
endif()
file(RENAME "${program}.signed" "${program}")
message(STATUS "Signed ${program} with ${GAMEAPI_PATCH_SIGN_CERT}")

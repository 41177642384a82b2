# Mounts (ACTION=mount) or unmounts (ACTION=unmount) a small tmpfs at DIR for
# the test of a write-back that a full disk refuses. Where mounting is
# refused (no root, a container without the privilege) the reason goes to
# DIR.refused instead, and the test skips with it.
#
#   cmake -DACTION=mount -DDIR=dir -P full_disk.cmake

set(refused "${DIR}.refused")

# A mount left by a run that was stopped goes first.
execute_process(COMMAND mountpoint -q "${DIR}" RESULT_VARIABLE not_mounted
    OUTPUT_QUIET ERROR_QUIET)
if(not_mounted EQUAL 0)
    execute_process(COMMAND umount "${DIR}" RESULT_VARIABLE status ERROR_VARIABLE error)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "cannot unmount ${DIR}: ${error}")
    endif()
endif()
file(REMOVE "${refused}")
if(NOT ACTION STREQUAL "mount")
    file(REMOVE_RECURSE "${DIR}")
    return()
endif()

file(MAKE_DIRECTORY "${DIR}")
execute_process(COMMAND mount -t tmpfs -o size=64k gameapi-patch-full-disk "${DIR}"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE error)
if(NOT status EQUAL 0)
    string(STRIP "${status} ${output}${error}" reason)
    file(WRITE "${refused}" "mounting a tmpfs was refused: ${reason}")
    message(STATUS "skipping: mounting a tmpfs was refused: ${reason}")
endif()

# Starts (ACTION=start) or stops (ACTION=stop) the wineserver of the prefix
# that WINEPREFIX names. A started server lasts until it is stopped, so that
# every test program of the suite meets a running one.
#
#   cmake -DACTION=start -DWINE=wine -DLOG=file -P wineserver.cmake

find_program(WINESERVER wineserver REQUIRED)

# A server left by an earlier step lingers for a few seconds; replace it.
execute_process(COMMAND ${WINESERVER} --kill OUTPUT_QUIET ERROR_QUIET)
execute_process(COMMAND ${WINESERVER} --wait OUTPUT_QUIET ERROR_QUIET)
if(NOT ACTION STREQUAL "start")
    return()
endif()

# The prefix may not exist yet (the test programs were listed earlier and
# need not be listed again); wineboot makes it under the lasting server.
file(MAKE_DIRECTORY "$ENV{WINEPREFIX}")

# The server and the prefix's system processes, which wineboot starts,
# outlive this script; they write to the log, not to the test runner's
# pipes, which they would otherwise hold open.
execute_process(COMMAND ${WINESERVER} --persistent
    INPUT_FILE /dev/null OUTPUT_FILE ${LOG} ERROR_FILE ${LOG}
    RESULT_VARIABLE status)
if(status EQUAL 0)
    execute_process(COMMAND ${WINE} wineboot --init
        INPUT_FILE /dev/null OUTPUT_FILE ${LOG} ERROR_FILE ${LOG}
        RESULT_VARIABLE status)
endif()
if(NOT status EQUAL 0)
    message(FATAL_ERROR "wine did not start (see ${LOG})")
endif()

# Starts (ACTION=start) or stops (ACTION=stop) what the Windows suite runs
# on: an X server (Xvfb) at display DISPLAY_NUMBER, the wineserver of the
# prefix that WINEPREFIX names, and the prefix's system processes. The
# desktop process among them draws the console windows on that display, so
# it must be started with it. A started server lasts until it is stopped, so
# that every test program of the suite meets a running one. ACTION=prefix
# only makes the prefix, as the build does, with Wine's words in the log;
# ACTION=limit only checks that the limit on open files is enough for Wine.
#
#   cmake -DACTION=start -DWINE=wine -DXVFB=Xvfb -DDISPLAY_NUMBER=n -DLOG=file
#         -P wineserver.cmake
#   cmake -DACTION=prefix -DWINE=wine -DLOG=file -P wineserver.cmake
#   cmake -DACTION=limit -P wineserver.cmake

# The least limit on open files (ulimit -n) that Wine is given: the usual
# one, at which the suite runs; docs/testing.md says what lower ones did.
# Stopping needs no more than there is.
set(wine_file_limit 1024)
execute_process(COMMAND sh -c "ulimit -n" OUTPUT_VARIABLE file_limit
    OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT ACTION STREQUAL "stop" AND file_limit MATCHES "^[0-9]+$"
        AND file_limit LESS wine_file_limit)
    message(FATAL_ERROR "the limit on open files (ulimit -n) is ${file_limit}, too low for "
        "Wine, which needs ${wine_file_limit}: raise it (ulimit -n ${wine_file_limit}) and run again")
endif()
if(ACTION STREQUAL "limit")
    return()
endif()
find_program(WINESERVER wineserver REQUIRED)

# The prefix is made aside and moved into place once wineboot has made it
# and its server has ended, so that a set-up that fails leaves no half-made
# prefix for the next run to trip on, nor its processes.
if(ACTION STREQUAL "prefix")
    set(prefix "$ENV{WINEPREFIX}")
    set(aside "${prefix}.making")
    set(ENV{WINEPREFIX} "${aside}")
    execute_process(COMMAND ${WINESERVER} --kill OUTPUT_QUIET ERROR_QUIET TIMEOUT 60)
    file(REMOVE_RECURSE "${aside}")
    execute_process(COMMAND ${WINE} wineboot --init
        INPUT_FILE /dev/null OUTPUT_FILE ${LOG} ERROR_FILE ${LOG}
        RESULT_VARIABLE status TIMEOUT 600)
    if(status EQUAL 0)
        execute_process(COMMAND ${WINESERVER} --wait RESULT_VARIABLE status TIMEOUT 60)
    endif()
    if(NOT status EQUAL 0 OR NOT EXISTS "${aside}/system.reg")
        execute_process(COMMAND ${WINESERVER} --kill OUTPUT_QUIET ERROR_QUIET TIMEOUT 60)
        file(REMOVE_RECURSE "${aside}")
        file(READ ${LOG} said)
        message(FATAL_ERROR "wine could not make its prefix (${status}): ${said}")
    endif()
    file(REMOVE_RECURSE "${prefix}")
    file(RENAME "${aside}" "${prefix}")
    return()
endif()

set(xvfb_pid_file "${LOG}.xvfb-pid")
set(x_socket "/tmp/.X11-unix/X${DISPLAY_NUMBER}")

# Waits up to ten seconds for the X server's socket to appear (present ON)
# or to go (OFF).
function(wait_for_x_socket present)
    foreach(attempt RANGE 100)
        set(there OFF)
        if(EXISTS "${x_socket}")
            set(there ON)
        endif()
        if(there STREQUAL present)
            return()
        endif()
        execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 0.1)
    endforeach()
endfunction()

# What an earlier step left goes first: a server lingers for a few seconds.
execute_process(COMMAND ${WINESERVER} --kill OUTPUT_QUIET ERROR_QUIET TIMEOUT 60)
execute_process(COMMAND ${WINESERVER} --wait OUTPUT_QUIET ERROR_QUIET TIMEOUT 60)
if(EXISTS "${xvfb_pid_file}")
    file(READ "${xvfb_pid_file}" xvfb_pid)
    string(STRIP "${xvfb_pid}" xvfb_pid)
    execute_process(COMMAND kill ${xvfb_pid} OUTPUT_QUIET ERROR_QUIET)
    file(REMOVE "${xvfb_pid_file}")
    wait_for_x_socket(OFF)
endif()
if(NOT ACTION STREQUAL "start")
    return()
endif()

# The X server outlives this script; it writes to the log, not to the test
# runner's pipes, which it would otherwise hold open.
if(EXISTS "${x_socket}")
    message(FATAL_ERROR "display :${DISPLAY_NUMBER} is taken; configure with "
        "-DGAMEAPI_PATCH_TEST_DISPLAY=<another number>")
endif()
execute_process(COMMAND sh -c "\"$0\" :$1 -nolisten tcp </dev/null >\"$2\" 2>&1 & echo $! >\"$3\""
        ${XVFB} ${DISPLAY_NUMBER} ${LOG}.xvfb ${xvfb_pid_file}
    RESULT_VARIABLE status)
wait_for_x_socket(ON)
if(NOT status EQUAL 0 OR NOT EXISTS "${x_socket}")
    message(FATAL_ERROR "Xvfb did not start on :${DISPLAY_NUMBER} (see ${LOG}.xvfb)")
endif()
set(ENV{DISPLAY} ":${DISPLAY_NUMBER}")

# The prefix may not exist yet (the test programs were listed earlier and
# need not be listed again); wineboot makes it under the lasting server.
file(MAKE_DIRECTORY "$ENV{WINEPREFIX}")

# The server and the prefix's system processes, which wineboot starts,
# outlive this script too.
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

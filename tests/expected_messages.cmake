# Turns the UTF-8 texts of messages.txt into the Shift_JIS bytes the tool must
# print, with glibc's iconv, as a header of string_view constants named
# EXPECTED_<id>. The tool spells its bytes by hand; this is the independent
# account of them. EXPECTED_TEXT_<id> holds the text itself in UTF-8, without
# the line feed: what a console shows. EXPECTED_EUC_JP_TEXT_<id> is the same
# text in EUC-JP, what a terminal in such a locale shows. EXPECTED_LINES lists
# every EXPECTED_<id>.
#
#   cmake -DICONV=iconv -DINPUT=messages.txt -DOUTPUT=expected_messages.h -P expected_messages.cmake

file(STRINGS "${INPUT}" lines ENCODING UTF-8)
set(all_lines "")
get_filename_component(work "${OUTPUT}" DIRECTORY)
set(header "// Made from tests/messages.txt (and iconv); do not edit.\n")
string(APPEND header "#pragma once\n\n#include <string_view>\n\n")
foreach(line IN LISTS lines)
    if(NOT line MATCHES "^(MSG_[A-Z_]+)\t(.+)$")
        message(FATAL_ERROR "${INPUT}: not an id, a tab and a text: '${line}'")
    endif()
    set(id "${CMAKE_MATCH_1}")
    set(text "${CMAKE_MATCH_2}")
    file(WRITE "${work}/${id}.text" "${text}")
    file(WRITE "${work}/${id}.utf8" "${text}\n")
    foreach(conversion IN ITEMS "utf8;CP932;cp932" "text;EUC-JP;eucjp")
        list(GET conversion 0 from)
        list(GET conversion 1 charset)
        list(GET conversion 2 to)
        execute_process(
            COMMAND "${ICONV}" -f UTF-8 -t ${charset} "${work}/${id}.${from}"
            OUTPUT_FILE "${work}/${id}.${to}"
            RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "iconv could not convert ${id} to ${charset}")
        endif()
    endforeach()
    foreach(form IN ITEMS cp932 text eucjp)
        file(READ "${work}/${id}.${form}" hex HEX)
        string(LENGTH "${hex}" digits)
        math(EXPR size "${digits} / 2")
        string(REGEX REPLACE "(..)" "\\\\x\\1" escaped "${hex}")
        set(${form}_literal "{\"${escaped}\", ${size}}")
    endforeach()
    string(APPEND header "inline constexpr std::string_view EXPECTED_${id}${cp932_literal};\n")
    string(APPEND all_lines "    EXPECTED_${id},\n")
    string(APPEND header "inline constexpr std::string_view EXPECTED_TEXT_${id}${text_literal};\n")
    string(APPEND header
        "inline constexpr std::string_view EXPECTED_EUC_JP_TEXT_${id}${eucjp_literal};\n")
endforeach()
string(APPEND header "inline constexpr std::string_view EXPECTED_LINES[] = {\n${all_lines}};\n")
file(WRITE "${OUTPUT}" "${header}")

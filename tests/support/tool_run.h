// What the tests expect of a run of the tool, and where to find it.
#pragma once

#include "expected_messages.h"
#include "platform.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// The tool's contract as the tests hold it, independent of the tool's code.
// The names include their terminating zero byte.
inline constexpr std::string_view LIBRARY{"gamex86.dll"};
inline constexpr std::size_t WINDOW = 2232;
inline constexpr std::string_view NAME{"_GetGameAPI", sizeof "_GetGameAPI"};
inline constexpr std::string_view PATCHED_NAME{"GetGameAPI", sizeof "GetGameAPI"};

struct outcome {
    std::string_view message;
    int status;
};

inline constexpr outcome PATCHED{EXPECTED_MSG_PATCHED, 0};
inline constexpr outcome NOT_PATCHED{EXPECTED_MSG_NOT_PATCHED, 1};
inline constexpr outcome OPEN_FAILED{EXPECTED_MSG_OPEN_FAILED, 2};
inline constexpr outcome TOO_SMALL{EXPECTED_MSG_TOO_SMALL, 2};
inline constexpr outcome READ_FAILED{EXPECTED_MSG_READ_FAILED, 2};
inline constexpr outcome WRITE_FAILED{EXPECTED_MSG_WRITE_FAILED, 2};

// The built tool, which lies beside the test programs.
std::filesystem::path tool();

// Copies the tool into dir, an existing directory, for any user to start;
// returns the copy.
std::filesystem::path copy_tool_into(const std::filesystem::path& dir);

// What the tool prints for a message: its bytes, with the platform's line
// end (text-mode output makes the line feed CR LF on Windows).
std::string printed(std::string_view message);

// One message on standard output, nothing on standard error, the status.
void expect_outcome(const child_result& result, const outcome& want);

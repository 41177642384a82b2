#include "tool_run.h"

#include <gtest/gtest.h>

std::filesystem::path tool()
{
    return own_directory() / GAMEAPI_PATCH_EXE_NAME;
}

std::filesystem::path copy_tool_into(const std::filesystem::path& dir)
{
    namespace fs = std::filesystem;
    const fs::path copy = dir / tool().filename();
    fs::copy_file(tool(), copy);
    // Any user may start the copy: a tool built under umask 077 is the
    // builder's alone, and so is the copy, which keeps its permissions.
    fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    return copy;
}

std::string printed(std::string_view message)
{
#ifdef _WIN32
    // Only a final line feed is converted: "a\n" becomes "a\r\n".
    if (!message.empty() && message.back() == '\n')
        return std::string{message.substr(0, message.size() - 1)} + "\r\n";
#endif
    return std::string{message};
}

void expect_outcome(const child_result& result, const outcome& want)
{
    // Stops here if nothing ran, as the other fields would then hold only defaults.
    ASSERT_TRUE(result.started);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.out, printed(want.message));
    EXPECT_EQ(result.exit_status, want.status);
    EXPECT_EQ(result.err, "");
}

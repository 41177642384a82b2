// The messages as the tool spells them by hand, against the tests' own
// account of them (tests/messages.txt, through iconv): both lines of each,
// also those that no run can be made to show in a console window.

#include "expected_messages.h"
#include "messages.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

struct message_row {
    const char* name;
    const message& tool;
    std::string_view shift_jis;
    std::string_view english;
};

TEST(Messages, BothLinesAsTheTestsSpellThem)
{
    const message_row table[] = {
        {"patched", MSG_PATCHED, EXPECTED_MSG_PATCHED, EXPECTED_MSG_PATCHED_ENGLISH},
        {"not_patched", MSG_NOT_PATCHED, EXPECTED_MSG_NOT_PATCHED,
         EXPECTED_MSG_NOT_PATCHED_ENGLISH},
        {"open_failed", MSG_OPEN_FAILED, EXPECTED_MSG_OPEN_FAILED,
         EXPECTED_MSG_OPEN_FAILED_ENGLISH},
        {"too_small", MSG_TOO_SMALL, EXPECTED_MSG_TOO_SMALL, EXPECTED_MSG_TOO_SMALL_ENGLISH},
        {"read_failed", MSG_READ_FAILED, EXPECTED_MSG_READ_FAILED,
         EXPECTED_MSG_READ_FAILED_ENGLISH},
        {"write_failed", MSG_WRITE_FAILED, EXPECTED_MSG_WRITE_FAILED,
         EXPECTED_MSG_WRITE_FAILED_ENGLISH},
        {"press_any_key", MSG_PRESS_ANY_KEY, EXPECTED_MSG_PRESS_ANY_KEY,
         EXPECTED_MSG_PRESS_ANY_KEY_ENGLISH},
    };
    for (const message_row& row : table) {
        EXPECT_EQ(std::string_view(row.tool.shift_jis), row.shift_jis) << row.name;
        EXPECT_EQ(std::string_view(row.tool.english), row.english) << row.name;
    }
}

} // namespace

// The messages as the tool spells them by hand, against the tests' own
// account of them (tests/messages.txt, through iconv): both lines of each,
// also those that no run can be made to show in a console window.

#include "expected_messages.h"
#include "messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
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

// The counts of the tool's own Shift_JIS lines, the line feed included:
// those of the patch run's three messages are the ones the tool is known by.
TEST(Messages, ShiftJisByteCounts)
{
    const struct {
        const char* name;
        const message& tool;
        std::size_t size;
    } table[] = {{"patched", MSG_PATCHED, 25},
                 {"not_patched", MSG_NOT_PATCHED, 31},
                 {"open_failed", MSG_OPEN_FAILED, 30},
                 {"too_small", MSG_TOO_SMALL, 34},
                 {"read_failed", MSG_READ_FAILED, 34},
                 {"write_failed", MSG_WRITE_FAILED, 34},
                 {"press_any_key", MSG_PRESS_ANY_KEY, 37}};
    for (const auto& row : table) {
        const std::string_view line{row.tool.shift_jis};
        EXPECT_EQ(line.size(), row.size) << row.name;
        EXPECT_TRUE(line.ends_with('\n')) << row.name;
    }
}

// MESSAGE_SIZE_MAX sizes the buffers of a line in another form; it is taken
// from MESSAGES, which must hold every line the tests know, each fitting.
TEST(Messages, EveryLineIsListedAndFitsTheBuffers)
{
    for (const std::string_view expected : EXPECTED_LINES) {
        const bool listed =
            std::any_of(std::begin(MESSAGES), std::end(MESSAGES), [&](const message* tool) {
                return expected == tool->shift_jis || expected == tool->english;
            });
        EXPECT_TRUE(listed) << "not in MESSAGES: " << expected;
        EXPECT_LE(expected.size() + 1, MESSAGE_SIZE_MAX) << expected;
    }
}

} // namespace

// rewrite_api_name over hand-made windows. Each window is a heap block of
// exactly TAIL_WINDOW_SIZE bytes, so that the sanitizers catch any access
// past either end.

#include "api_name.h"

#include "case_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_view_literals;

constexpr auto PATTERN = "_GetGameAPI\0"sv;
constexpr auto REPLACEMENT = "GetGameAPI\0"sv;

struct placement {
    std::size_t at;
    std::string_view bytes;
};

// Filler that is neither all zeros nor free of underscores, so that the
// candidate test at 0x5F is exercised everywhere.
std::vector<unsigned char> filler_window()
{
    std::vector<unsigned char> window(TAIL_WINDOW_SIZE);
    for (std::size_t i = 0; i < window.size(); ++i)
        window[i] = i % 37 == 0 ? '_' : static_cast<unsigned char>('A' + i % 26);
    return window;
}

// Copies bytes in at the given position, cut off at the end of the window.
void place(std::vector<unsigned char>& window, const placement& p)
{
    const std::size_t n = std::min(p.bytes.size(), window.size() - p.at);
    std::copy_n(p.bytes.begin(), n, window.begin() + static_cast<std::ptrdiff_t>(p.at));
}

struct window_case {
    const char* name;
    std::vector<placement> placed;
    std::optional<std::size_t> rewritten_at;
    bool zero_filled = false;
};

std::ostream& operator<<(std::ostream& out, const window_case& c)
{
    return out << c.name;
}

class RewriteApiName : public testing::TestWithParam<window_case> {};

TEST_P(RewriteApiName, RewritesOnlyTheLastWholeNameAndNothingElse)
{
    const window_case& c = GetParam();
    std::vector<unsigned char> window =
        c.zero_filled ? std::vector<unsigned char>(TAIL_WINDOW_SIZE) : filler_window();
    for (const placement& p : c.placed)
        place(window, p);
    std::vector<unsigned char> expected = window;
    if (c.rewritten_at)
        place(expected, {*c.rewritten_at, REPLACEMENT});

    const bool rewritten = rewrite_api_name(tail_window{window.data(), TAIL_WINDOW_SIZE});

    EXPECT_EQ(rewritten, c.rewritten_at.has_value());
    EXPECT_EQ(window, expected);
}

INSTANTIATE_TEST_SUITE_P(
    TailWindows, RewriteApiName,
    testing::Values(
        window_case{"once_in_the_middle", {{1000, PATTERN}}, 1000},
        window_case{"twice_the_later_one_only", {{100, PATTERN}, {2000, PATTERN}}, 2000},
        window_case{"at_position_0_is_not_visited", {{0, PATTERN}}, std::nullopt},
        window_case{"at_position_1_the_lowest_visited", {{1, PATTERN}}, 1},
        window_case{"last_position_where_it_fits",
                    {{TAIL_WINDOW_SIZE - 12, PATTERN}},
                    TAIL_WINDOW_SIZE - 12},
        window_case{
            "no_room_for_the_zero", {{TAIL_WINDOW_SIZE - 11, "_GetGameAPI"sv}}, std::nullopt},
        window_case{"longer_name", {{500, "_GetGameAPIEx\0"sv}}, std::nullopt},
        window_case{"decorated_with_argument_size", {{500, "_GetGameAPI@4\0"sv}}, std::nullopt},
        window_case{"lower_case", {{500, "_getgameapi\0"sv}}, std::nullopt},
        window_case{"last_letter_differs", {{500, "_GetGameAPJ\0"sv}}, std::nullopt},
        window_case{"already_rewritten", {{500, "GetGameAPI\0\0"sv}}, std::nullopt},
        window_case{"double_underscore_keeps_the_first", {{499, "__GetGameAPI\0"sv}}, 500},
        window_case{"later_longer_name_does_not_hide_an_earlier_match",
                    {{100, PATTERN}, {2000, "_GetGameAPIx\0"sv}},
                    100},
        window_case{"all_zero_bytes", {}, std::nullopt, true},
        window_case{"no_underscore_at_all", {{700, "GetGameAPI\0"sv}}, std::nullopt, true}),
    case_name<window_case>);

// The pattern, or as much of it as fits, at every position of the window:
// catches an off-by-one at either end of the scan and any read past it.
TEST(RewriteApiNameSweep, EveryPosition)
{
    for (std::size_t at = 0; at < TAIL_WINDOW_SIZE; ++at) {
        SCOPED_TRACE(testing::Message() << "pattern at " << at);
        std::vector<unsigned char> window(TAIL_WINDOW_SIZE);
        place(window, {at, PATTERN});
        std::vector<unsigned char> expected = window;
        const bool fits = at + PATTERN.size() <= TAIL_WINDOW_SIZE;
        const bool should_rewrite = at >= 1 && fits;
        if (should_rewrite)
            place(expected, {at, REPLACEMENT});

        const bool rewritten = rewrite_api_name(tail_window{window.data(), TAIL_WINDOW_SIZE});

        ASSERT_EQ(rewritten, should_rewrite);
        ASSERT_EQ(window, expected);
    }
}

} // namespace

// When the tool waits for a key: only in a console window made for this run
// alone. The facts are gathered on Windows; the rule is judged here from
// each of them in turn, and the Windows console test starts the tool for
// real in the ways a player or a script does.

#include "console.h"

#include "case_name.h"

#include <gtest/gtest.h>

namespace {

// A double-click in Explorer: a new console, with a window that is shown,
// for this process alone, in a user's session, its standard handles that
// console.
constexpr console_facts DOUBLE_CLICK{.attached_processes = 1,
                                     .has_window = true,
                                     .started_hidden = false,
                                     .input_is_own_console = true,
                                     .output_is_own_console = true,
                                     .session_can_be_seen = true,
                                     .window_station_visible = true,
                                     .window_can_be_seen = true};

struct facts_case {
    const char* name;
    console_facts facts;
    bool waits;
};

std::ostream& operator<<(std::ostream& out, const facts_case& c)
{
    return out << c.name;
}

class ConsoleRule : public testing::TestWithParam<facts_case> {};

TEST_P(ConsoleRule, WaitsOnlyInAWindowOfItsOwn)
{
    EXPECT_EQ(should_wait_for_key(GetParam().facts), GetParam().waits);
}

// Each row departs from the double-click in one fact.
constexpr console_facts with(console_facts facts, void (*change)(console_facts&))
{
    change(facts);
    return facts;
}

INSTANTIATE_TEST_SUITE_P(
    Starts, ConsoleRule,
    testing::Values(
        facts_case{"double_click", DOUBLE_CLICK, true},
        facts_case{"command_prompt_shares_the_console",
                   with(DOUBLE_CLICK, [](console_facts& f) { f.attached_processes = 2; }), false},
        facts_case{"batch_file_and_its_prompt",
                   with(DOUBLE_CLICK, [](console_facts& f) { f.attached_processes = 3; }), false},
        facts_case{"process_list_unknown",
                   with(DOUBLE_CLICK, [](console_facts& f) { f.attached_processes = 0; }), false},
        facts_case{"console_without_a_window",
                   with(DOUBLE_CLICK, [](console_facts& f) { f.has_window = false; }), false},
        facts_case{"started_hidden",
                   with(DOUBLE_CLICK, [](console_facts& f) { f.started_hidden = true; }), false},
        facts_case{"input_redirected_or_another_console",
                   with(DOUBLE_CLICK, [](console_facts& f) { f.input_is_own_console = false; }),
                   false},
        facts_case{"output_redirected_or_another_console",
                   with(DOUBLE_CLICK, [](console_facts& f) { f.output_is_own_console = false; }),
                   false},
        facts_case{"services_session",
                   with(DOUBLE_CLICK, [](console_facts& f) { f.session_can_be_seen = false; }),
                   false},
        facts_case{"services_window_station",
                   with(DOUBLE_CLICK, [](console_facts& f) { f.window_station_visible = false; }),
                   false},
        facts_case{"window_hidden_by_its_maker",
                   with(DOUBLE_CLICK, [](console_facts& f) { f.window_can_be_seen = false; }),
                   false}),
    case_name<facts_case>);

} // namespace

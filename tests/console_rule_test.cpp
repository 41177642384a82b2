// When the tool waits for a key: only in a console window made for this run
// alone, and which keys end the wait. The facts are gathered on Windows; the
// rule is judged here from each of them in turn, and the Windows console
// test starts the tool for real in the ways a player or a script does.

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
                                     .window_visible = true,
                                     .window_is_pseudo_console = false,
                                     .window_has_owner = false,
                                     .terminal_handshake_passed = false};

// A start's facts, from another's with a change.
constexpr console_facts with(console_facts facts, void (*change)(console_facts&))
{
    change(facts);
    return facts;
}

// The same double-click handed to Windows Terminal on Windows 11, before
// the terminal's tab has connected: the pseudo-console's window is hidden
// and has no owner yet.
constexpr console_facts DOUBLE_CLICK_IN_A_TERMINAL = with(DOUBLE_CLICK, [](console_facts& f) {
    f.window_visible = false;
    f.window_is_pseudo_console = true;
});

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

// Each row departs from a double-click in one fact, or in the facts its name
// gives.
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
                   with(DOUBLE_CLICK, [](console_facts& f) { f.window_visible = false; }), false},
        // A classic console window is judged by its visibility alone,
        // whatever the time and its owner.
        facts_case{"shown_window_past_the_handshake_time",
                   with(DOUBLE_CLICK, [](console_facts& f) { f.terminal_handshake_passed = true; }),
                   true},
        facts_case{"hidden_window_with_an_owner",
                   with(DOUBLE_CLICK,
                        [](console_facts& f) {
                            f.window_visible = false;
                            f.window_has_owner = true;
                        }),
                   false},
        // A pseudo-console's window, before the handshake time: whatever
        // the terminal has sent so far.
        facts_case{"pseudo_console_hidden_unowned", DOUBLE_CLICK_IN_A_TERMINAL, true},
        facts_case{
            "pseudo_console_shown",
            with(DOUBLE_CLICK_IN_A_TERMINAL, [](console_facts& f) { f.window_visible = true; }),
            true},
        facts_case{
            "pseudo_console_owned",
            with(DOUBLE_CLICK_IN_A_TERMINAL, [](console_facts& f) { f.window_has_owner = true; }),
            true},
        // Past it: only what a terminal that shows the run has sent.
        facts_case{"pseudo_console_shown_past_the_handshake_time",
                   with(DOUBLE_CLICK_IN_A_TERMINAL,
                        [](console_facts& f) {
                            f.window_visible = true;
                            f.terminal_handshake_passed = true;
                        }),
                   true},
        facts_case{"pseudo_console_owned_past_the_handshake_time",
                   with(DOUBLE_CLICK_IN_A_TERMINAL,
                        [](console_facts& f) {
                            f.window_has_owner = true;
                            f.terminal_handshake_passed = true;
                        }),
                   true},
        // A headless conhost, which no terminal shows.
        facts_case{"pseudo_console_unclaimed_past_the_handshake_time",
                   with(DOUBLE_CLICK_IN_A_TERMINAL,
                        [](console_facts& f) { f.terminal_handshake_passed = true; }),
                   false},
        // The other facts hold for a pseudo-console as for any console.
        facts_case{
            "pseudo_console_shared_with_a_shell",
            with(DOUBLE_CLICK_IN_A_TERMINAL, [](console_facts& f) { f.attached_processes = 2; }),
            false}),
    case_name<facts_case>);

// --- Which keys answer the prompt, by Windows' virtual-key codes. --------

struct key_case {
    const char* name;
    unsigned virtual_key;
    bool answers;
};

std::ostream& operator<<(std::ostream& out, const key_case& c)
{
    return out << c.name;
}

class PromptKey : public testing::TestWithParam<key_case> {};

TEST_P(PromptKey, OnlyAKeyAPlayerMeansAnswers)
{
    EXPECT_EQ(key_answers_prompt(GetParam().virtual_key), GetParam().answers);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PromptKey,
    testing::Values(
        // Pressed on the way to something else.
        key_case{"shift", 0x10, false}, key_case{"ctrl", 0x11, false}, key_case{"alt", 0x12, false},
        key_case{"left_shift", 0xA0, false}, key_case{"right_shift", 0xA1, false},
        key_case{"left_ctrl", 0xA2, false}, key_case{"right_ctrl", 0xA3, false},
        key_case{"left_alt", 0xA4, false}, key_case{"right_alt", 0xA5, false},
        key_case{"left_windows", 0x5B, false}, key_case{"right_windows", 0x5C, false},
        key_case{"caps_lock", 0x14, false}, key_case{"num_lock", 0x90, false},
        key_case{"scroll_lock", 0x91, false}, key_case{"kana", 0x15, false},
        key_case{"ime_on", 0x16, false}, key_case{"ime_off", 0x1A, false},
        key_case{"kanji", 0x19, false}, key_case{"convert", 0x1C, false},
        key_case{"nonconvert", 0x1D, false}, key_case{"eisu", 0xF0, false},
        key_case{"katakana", 0xF1, false}, key_case{"hiragana", 0xF2, false},
        key_case{"hankaku", 0xF3, false}, key_case{"zenkaku", 0xF4, false},
        key_case{"romaji_on", 0xF5, false}, key_case{"romaji_off", 0xF6, false},
        key_case{"input_method_processing", 0xE5, false},
        // Answers.
        key_case{"letter_a", 0x41, true}, key_case{"digit_0", 0x30, true},
        key_case{"enter", 0x0D, true}, key_case{"space", 0x20, true},
        key_case{"escape", 0x1B, true}, key_case{"backspace", 0x08, true},
        key_case{"tab", 0x09, true}, key_case{"f1", 0x70, true}, key_case{"f12", 0x7B, true},
        key_case{"left_arrow", 0x25, true}, key_case{"down_arrow", 0x28, true},
        key_case{"menu_key", 0x5D, true}, key_case{"numpad_0", 0x60, true},
        key_case{"no_key_code", 0x00, true}),
    case_name<key_case>);

} // namespace

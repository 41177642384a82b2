// The tool and the console it may run in. A Windows console or a terminal
// gets the messages as characters, files and pipes get their bytes. On
// Windows a console window that exists for this run alone waits for a key
// before it closes, so that the player who started the tool with a
// double-click can read its line; elsewhere nothing waits.
#pragma once

#include "messages.h"

// Prints one message of messages.h on standard output; tells whether all of
// it was delivered. A Windows console gets its Shift_JIS line's characters,
// so that they read alike whatever the console's code page, and, where the
// user's language is not Japanese, its English line under them; a terminal
// gets the characters in the character set of its locale, where that set
// holds them. Files and pipes get the Shift_JIS line's bytes alone.
bool print_message(const message& message);

// What decides whether a player looks at a console window made for this run
// alone.
struct console_facts {
    unsigned long attached_processes; // 0 when it cannot be told
    bool has_window;
    bool started_hidden;
    // The standard handles lead to the console of this process's own
    // window, not to a file, a pipe or another program's console.
    bool input_is_own_console;
    bool output_is_own_console;
    // Not session 0 of Windows Vista and later, which services have to
    // themselves and no user sees.
    bool session_can_be_seen;
    // The window station has display surfaces (WSF_VISIBLE), as a user's
    // has and a service's has not.
    bool window_station_visible;
    // The console's window is shown.
    bool window_visible;
    // The window is a pseudo-console's (ConPTY): hidden, and shown instead
    // by the terminal that made the pseudo-console, if any.
    bool window_is_pseudo_console;
    // The window has an owner: the terminal's own window, once the
    // terminal has said which that is.
    bool window_has_owner;
    // Long enough has passed since the prompt for a terminal that shows the
    // run to have given the pseudo-console's window its owner and its
    // visibility.
    bool terminal_handshake_passed;
};

// True only when this process alone is attached to a console whose window
// can be seen, the process was not started hidden, and both standard input
// and standard output are that console: a double-click in Explorer. A
// command prompt, a batch file, another program's console (also when it is
// handed over beside a new console of the tool's own), a hidden start, a
// console without a window or with a hidden one, a service's session or
// window station and any redirection all say no. A pseudo-console's window
// counts as seen until the terminal's handshake time has passed, and then
// only while it is shown or owned. Asked at the start and again during the
// wait.
bool should_wait_for_key(const console_facts& facts);

// Whether a key pressed at the prompt, by its Windows virtual-key code,
// answers it. A modifier, a lock or a key that switches a Japanese input
// method's mode, pressed alone, does not: a player presses them on the way
// to something else (Alt+Tab gives the console its Alt first).
bool key_answers_prompt(unsigned virtual_key);

// The facts of this process's console as it was given to the tool; where
// the platform has no such consoles, facts under which nothing waits.
console_facts console_facts_at_start();

// Shows MSG_PRESS_ANY_KEY and waits for a key pressed after it on the
// console. An error, the end of the console's input, or the window no
// longer to be seen by the facts at_start with the window's present ones
// ends the wait too. A console's control event during the wait (Ctrl+C,
// Ctrl+Break, the window closed, logoff, shutdown) ends the tool with
// run_status, the exit status of the run, which is over.
void wait_for_key(const console_facts& at_start, int run_status);

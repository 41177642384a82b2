// gameapi-patch: run in a game's folder, it rewrites the _GetGameAPI nearest
// the end of gamex86.dll, within the window at its end (TAIL_WINDOW_SIZE), as
// GetGameAPI. Where that is the export's name, the game then finds its entry
// point; it can be a symbol table's copy instead.
// Arguments are ignored, and so is the environment, but for the locale's
// settings (LANG, LC_*, and glibc's LOCPATH), which choose a terminal's
// character set (console_posix.cpp).

#include "console.h"
#include "patch_run.h"
#include "signals.h"

// The tool takes no options, so no --version can ask for its version: the
// program carries it as a what(1) line instead, which strings(1) finds too.
// Kept by the compiler although no code reads it.
[[gnu::used]] static const char version_line[] = "@(#)" GAMEAPI_PATCH_NAME_AND_VERSION;

int main()
{
    // Before anything is written, so that a refused write fails and the run
    // reports it. signal() fails only for a signal the system does not know,
    // so no message is kept for that.
    if (!ignore_write_signals())
        return EXIT_TROUBLE;
    // Judged before the run, while the console is as it was given to the
    // tool: a program that attaches to it later to read it changes nothing.
    const console_facts console = console_facts_at_start();
    const int status = run_patch();
    // All work is done: closing the window instead of pressing a key loses
    // nothing, and the status stays the run's.
    if (should_wait_for_key(console))
        wait_for_key(console, status);
    return status;
}

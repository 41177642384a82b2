#include "console.h"

#include <cstdio>

bool print_message_bytes(const char* message)
{
    return std::fputs(message, stdout) != EOF && std::fflush(stdout) != EOF;
}

bool should_wait_for_key(const console_facts& facts)
{
    return facts.attached_processes == 1 && facts.has_window && !facts.started_hidden &&
           facts.input_is_own_console && facts.output_is_own_console && facts.session_can_be_seen &&
           facts.window_station_visible && facts.window_can_be_seen;
}

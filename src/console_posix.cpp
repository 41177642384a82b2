// Consoles where there is no Windows: a terminal takes the bytes, and its
// window belongs to the shell, which outlives the run.

#include "console.h"

bool print_message(const char* message)
{
    return print_message_bytes(message);
}

bool console_is_ours_alone()
{
    return false;
}

void wait_for_key() {}

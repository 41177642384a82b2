/*
 * Writes and flushes together, since buffered text can still fail after fputs succeeds.
 */
#include "message_bytes.h"

#include <cstdio>

bool print_message_bytes(const char* message)
{
    return std::fputs(message, stdout) != EOF && std::fflush(stdout) != EOF;
}

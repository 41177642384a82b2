/*
 * Ignores both signals for the whole process; if SIGPIPE fails, SIGXFSZ is left untouched.
 */
#include "signals.h"

#include <csignal>

bool ignore_write_signals()
{
    return std::signal(SIGPIPE, SIG_IGN) != SIG_ERR && std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR;
}

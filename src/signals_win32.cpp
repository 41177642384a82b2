// Windows has neither signal: a write it refuses fails, and the tool goes on.

#include "signals.h"

bool ignore_write_signals()
{
    return true;
}

#include "message_bytes.h"

#include <cstdio>

namespace {

// Set once, before the stream's first output, as the C library asks.
bool buffering_chosen = false;

} // namespace

bool print_message_bytes(const char* message)
{
    // Fully buffered and flushed whole, the line leaves in one write. The C
    // library leaves the stream of a character device (NUL, a serial port, a
    // printer) unbuffered, and would hand it the line a byte at a time, so
    // that whoever reads it may get a character's two bytes apart.
    if (!buffering_chosen) {
        buffering_chosen = true;
        if (std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ) != 0)
            return false;
    }
    return std::fputs(message, stdout) != EOF && std::fflush(stdout) != EOF;
}

// Consoles where there is no Windows: a terminal gets the message's
// characters in its own character set, files and pipes get its bytes, and
// nothing waits, since a terminal's window belongs to the shell, which
// outlives the run.

#include "console.h"

#include "messages.h"

#include <iconv.h>
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstddef>
#include <cstring>

namespace {

// iconv's name for the messages' own encoding, Windows code page 932.
constexpr char MESSAGE_CHARSET[] = "CP932";

// The most bytes that one byte of a message becomes in any character set
// (a half-width katakana byte takes three in UTF-8, four in GB18030).
constexpr std::size_t BYTES_PER_MESSAGE_BYTE_MAX = 4;

// Converts message into text, a NUL-terminated string in the character set
// that the locale gives the terminal. False where that set cannot hold the
// characters (the C locale's ASCII) or iconv knows no conversion.
bool to_terminal_charset(const char* message, char* text, std::size_t text_size)
{
    if (std::setlocale(LC_CTYPE, "") == nullptr)
        return false;
    const iconv_t converter = iconv_open(nl_langinfo(CODESET), MESSAGE_CHARSET);
    if (converter == reinterpret_cast<iconv_t>(-1))
        return false;
    // iconv takes its input through a pointer to non-const; it does not
    // write there.
    char* in = const_cast<char*>(message);
    std::size_t in_left = std::strlen(message);
    char* out = text;
    std::size_t out_left = text_size - 1;
    // Zero: every character converted exactly, none replaced.
    const bool converted = iconv(converter, &in, &in_left, &out, &out_left) == 0 &&
                           iconv(converter, nullptr, nullptr, &out, &out_left) == 0;
    const bool closed = iconv_close(converter) == 0;
    *out = '\0';
    return converted && closed;
}

} // namespace

bool print_message(const char* message)
{
    if (isatty(STDOUT_FILENO) != 1)
        return print_message_bytes(message);
    char text[MESSAGE_SIZE_MAX * BYTES_PER_MESSAGE_BYTE_MAX];
    if (!to_terminal_charset(message, text, sizeof text))
        return print_message_bytes(message);
    return print_message_bytes(text);
}

bool console_is_ours_alone()
{
    return false;
}

void wait_for_key() {}

// Consoles where there is no Windows: a terminal gets the characters of the
// message's Shift_JIS line, in its locale's character set where that set
// holds them and in UTF-8 where it names none that does; files and pipes
// get its bytes. The English line is for Windows consoles alone.
// Nothing waits, since a terminal's window belongs to the shell, which
// outlives the run.

#include "console.h"

#include "message_bytes.h"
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

// What a terminal gets where its locale names no character set that holds
// the characters, or cannot be loaded: the C locale of containers and ssh
// sessions names ASCII only because it names nothing, and the terminals
// around it read UTF-8.
constexpr char TERMINAL_CHARSET_FALLBACK[] = "UTF-8";

// The most bytes that one byte of a message becomes in any character set
// (a half-width katakana byte takes three in UTF-8, four in GB18030).
constexpr std::size_t BYTES_PER_MESSAGE_BYTE_MAX = 4;

// Converts message into text, a NUL-terminated string in charset. False
// where that set cannot hold every character exactly or iconv knows no
// such conversion.
bool convert(const char* message, const char* charset, char* text, std::size_t text_size)
{
    const iconv_t converter = iconv_open(charset, MESSAGE_CHARSET);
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

// The locale's character set, or null where the locale cannot be loaded.
const char* locale_charset()
{
    if (std::setlocale(LC_CTYPE, "") == nullptr)
        return nullptr;
    return nl_langinfo(CODESET);
}

} // namespace

bool print_message(const message& message)
{
    const char* line = message.shift_jis;
    if (isatty(STDOUT_FILENO) != 1)
        return print_message_bytes(line);
    char text[MESSAGE_SIZE_MAX * BYTES_PER_MESSAGE_BYTE_MAX];
    const char* charset = locale_charset();
    if ((charset != nullptr && convert(line, charset, text, sizeof text)) ||
        convert(line, TERMINAL_CHARSET_FALLBACK, text, sizeof text))
        return print_message_bytes(text);
    return print_message_bytes(line);
}

console_facts console_facts_at_start()
{
    return {};
}

void wait_for_key(const console_facts&, int) {}

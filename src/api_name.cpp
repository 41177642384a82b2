#include "api_name.h"

#include <cstring>

bool rewrite_api_name(tail_window window)
{
    constexpr std::size_t pattern_size = sizeof DECORATED_API_NAME;

    // Backwards, so that the name nearest the end of the file wins. A match
    // must fit whole, terminator included, so the scan starts at the last
    // position where one can; it ends at 1, leaving position 0 out.
    for (std::size_t p = TAIL_WINDOW_SIZE - pattern_size; p >= 1; --p) {
        unsigned char* candidate = window.data() + p;
        if (*candidate != DECORATED_API_NAME[0] ||
            std::memcmp(candidate, DECORATED_API_NAME, pattern_size) != 0)
            continue;
        // The old terminator at p + 11 stays: the name ends in two zeros.
        std::memcpy(candidate, API_NAME, sizeof API_NAME);
        return true;
    }
    return false;
}

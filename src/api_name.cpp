#include "api_name.h"

#include <algorithm>
#include <iterator>

bool rewrite_api_name(tail_window window)
{
    constexpr std::size_t pattern_size = sizeof DECORATED_API_NAME;

    // Scan backwards so that the name nearest the end of the file wins; a
    // match must fit whole, terminator included, so the scan starts at the
    // last position where it can, and ends at 1: position 0 is left out.
    for (std::size_t p = TAIL_WINDOW_SIZE - pattern_size; p >= 1; --p) {
        if (window[p] != static_cast<unsigned char>(DECORATED_API_NAME[0]))
            continue;
        const auto candidate = window.subspan(p, pattern_size);
        if (!std::equal(candidate.begin(), candidate.end(), std::begin(DECORATED_API_NAME),
                        [](unsigned char byte, char want) {
                            return byte == static_cast<unsigned char>(want);
                        }))
            continue;
        // The old terminator at p + 11 stays: the name ends in two zeros.
        std::copy(std::begin(API_NAME), std::end(API_NAME), candidate.begin());
        return true;
    }
    return false;
}

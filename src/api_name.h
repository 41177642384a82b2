// Finding and rewriting the decorated entry-point name in the library's tail.
#pragma once

#include <cstddef>
#include <span>

// The name is looked for in this many of the library's last bytes alone: an
// export name that lies before them is not found, and a copy of the name
// within them that is no export (a symbol table's) is rewritten all the
// same.
inline constexpr std::size_t TAIL_WINDOW_SIZE = 2232;

// Both names are searched and written with their terminating zero byte, which
// sizeof counts: 12 and 11 bytes.
inline constexpr char DECORATED_API_NAME[] = "_GetGameAPI";
inline constexpr char API_NAME[] = "GetGameAPI";

using tail_window = std::span<unsigned char, TAIL_WINDOW_SIZE>;

// Rewrites the occurrence of DECORATED_API_NAME nearest the end of the window
// as API_NAME, in place, and tells whether it did. Window position 0 is never
// a match. Without a match the window is left untouched.
bool rewrite_api_name(tail_window window);

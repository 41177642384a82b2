// What the stdio fault library and the tests that preload it share.
#pragma once

// Every byte that the grow fault appends to the library.
inline constexpr char STDIO_FAULT_GROWN_BYTE = 'G';

// The tool's one run: patch LIBRARY_NAME in the working directory and report.
#pragma once

// Exit statuses, as cmp and grep have them.
inline constexpr int EXIT_PATCHED = 0;
inline constexpr int EXIT_NOT_PATCHED = 1;
inline constexpr int EXIT_TROUBLE = 2;

// Opens the library, rewrites the entry-point name in its tail, writes the
// tail back, closes it and prints one message; returns the exit status.
int run_patch();

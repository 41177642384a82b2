// A message's bytes as they are, for whatever is no console or terminal.
#pragma once

// The message's own bytes through the C library's standard output, which in
// text mode ends the line as the platform does; tells whether all of them
// were delivered.
bool print_message_bytes(const char* message);

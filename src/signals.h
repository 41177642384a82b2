// The signals by which a platform ends a process for a write it refuses.
#pragma once

// Ignores SIGPIPE and SIGXFSZ where the platform has them, so that a pipe
// whose reader has gone and a file-size limit (ulimit -f) fail the write
// (EPIPE, EFBIG) and the run reports it, instead of ending the tool with no
// line: after the library is patched, or with the window written up to the
// limit. Tells whether it could.
bool ignore_write_signals();

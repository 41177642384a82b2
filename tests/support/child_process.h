// Running the tool as a child process, the way a user runs it: in a chosen
// working directory, with its output captured. One implementation per
// platform; the tests above it are the same everywhere.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct child_options {
    std::filesystem::path working_dir = {};
    std::vector<std::string> args = {};
    // Added to the inherited environment, as NAME=VALUE.
    std::vector<std::string> extra_env = {};
    // Standard output goes to this file instead of being captured.
    std::filesystem::path stdout_file = {};
    // Run as an unprivileged user, so that file permissions hold even when
    // the tests run as root. Only where can_drop_privileges() says so.
    bool unprivileged = false;
};

struct child_result {
    bool started = false;
    bool timed_out = false;
    int exit_status = -1; // -1 when the child did not exit normally
    std::string out;
    std::string err;
};

// The child is killed when it has not ended within this many seconds.
inline constexpr int CHILD_TIMEOUT_SECONDS = 20;

child_result run_child(const std::filesystem::path& program, const child_options& options);

bool can_drop_privileges();

// Makes a named pipe; false where the platform has none.
bool make_fifo(const std::filesystem::path& path);

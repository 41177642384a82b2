// What the tests need of the platform, above all running the tool as a
// child process, the way a user runs it: in a chosen working directory,
// with its output captured. One implementation per platform; the tests
// above it are the same everywhere.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct child_options {
    std::filesystem::path working_dir = {};
    std::vector<std::string> args = {};
    // Taken out of the inherited environment, by name.
    std::vector<std::string> removed_env = {};
    // Added to the inherited environment, as NAME=VALUE.
    std::vector<std::string> extra_env = {};
    // Standard output goes to this file instead of being captured.
    std::filesystem::path stdout_file = {};
    // Standard output is a terminal, whose output is captured; where there
    // are pseudo-terminals only.
    bool stdout_terminal = false;
    // Standard output is a pipe whose reading end is closed before the
    // child starts, as when the command it feeds has ended.
    bool stdout_reader_gone = false;
    // The largest file the child may write, in bytes, as ulimit -f sets it;
    // where there are such limits only.
    std::optional<std::uint64_t> file_size_limit = std::nullopt;
    // Run as an unprivileged user, so that file permissions hold for the
    // child. Only where privileges_override_permissions() is true.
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

// True when the tests run with privileges that ignore file permissions
// (root), which the child then has to drop.
bool privileges_override_permissions();

// The directory of the running test program, where the programs it runs
// are built.
std::filesystem::path own_directory();

// A path on the machine that runs the tests, as this process names it: the
// same path natively, its DOS name under Wine; empty where there is no such
// machine to reach.
std::filesystem::path host_path(const std::string& path);

// Makes a named pipe; false where the platform has none.
bool make_fifo(const std::filesystem::path& path);

// Runs body while this process holds the file open and lets nobody else
// write it, as a running game holds its library on Windows. False, without
// running body, where the platform has no such share modes.
bool while_held_against_writers(const std::filesystem::path& path,
                                const std::function<void()>& body);

// Whether this process can open the file for writing, whatever its
// permissions say.
bool can_write(const std::filesystem::path& path);

/*
 * Runs a child by fork and exec and collects what it prints, beside small answers to the other
 * platform questions. run_child makes the channels, the forked copy sets itself up in exec_child
 * and becomes the program, and the parent drains both channels before it reaps the child. drain
 * takes over the reading ends and closes them. The parent drops its own writing ends right after
 * the fork, or the reads would not end with the child.
 */
#include "platform.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uid_t NOBODY = 65534;

// In the forked child: everything here must end in exec or _exit.
[[noreturn]] void exec_child(const std::filesystem::path& program, const child_options& options,
                             int out_fd, int err_fd)
{
    const int null_fd = open("/dev/null", O_RDONLY);
    // _exit, unlike exit, does not flush the stdio buffers copied from the test runner, whose text
    // could then appear twice. Status 126 marks a setup step that failed.
    if (null_fd < 0 || dup2(null_fd, STDIN_FILENO) < 0)
        _exit(126);
    if (!options.stdout_file.empty()) {
        // Opened before the chdir and the change of user, so a relative path counts from the
        // runner's directory and the runner's rights apply. Without O_CREAT the file must exist.
        out_fd = open(options.stdout_file.c_str(), O_WRONLY);
        if (out_fd < 0)
            _exit(126);
    }
    if (dup2(out_fd, STDOUT_FILENO) < 0 || dup2(err_fd, STDERR_FILENO) < 0)
        _exit(126);
    // An empty working_dir ends the child here, since chdir refuses an empty path. A relative
    // program path is resolved by execv from this new directory.
    if (chdir(options.working_dir.c_str()) != 0)
        _exit(126);
    // A broken pipe, or a write beyond the file-size limit, ends a program,
    // as a shell starts it, unless the program says otherwise; whatever the
    // test runner set, the child starts with that.
    if (signal(SIGPIPE, SIG_DFL) == SIG_ERR || signal(SIGXFSZ, SIG_DFL) == SIG_ERR)
        _exit(126);
    if (options.file_size_limit) {
        const rlimit limit{*options.file_size_limit, *options.file_size_limit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(126);
    }
    for (const std::string& name : options.removed_env)
        if (unsetenv(name.c_str()) != 0)
            _exit(126);
    // putenv keeps the pointer itself; the string stays valid because options lives in this
    // process until exec replaces it.
    for (const std::string& setting : options.extra_env)
        if (putenv(const_cast<char*>(setting.c_str())) != 0)
            _exit(126);
    // The groups go first: once setuid has given up root, setgroups and setgid would be refused.
    if (options.unprivileged &&
        (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0))
        _exit(126);

    std::vector<char*> argv;
    std::string program_name = program.string();
    argv.push_back(program_name.data());
    std::vector<std::string> args = options.args;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(program_name.c_str(), argv.data());
    // Reached when execv fails; the parent sees 127 as a normal exit, with started true.
    _exit(127);
}

double seconds_now()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Reads both pipes to their ends, or until the deadline; closes them. An
// out_fd of -1 is no pipe.
bool drain(int out_fd, int err_fd, child_result& result, double deadline)
{
    // poll skips a negative descriptor and leaves its revents zero, so -1 serves both for no pipe
    // and for one already closed.
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = out_fd < 0 ? 1 : 2;
    bool complete = true;
    while (open_count > 0) {
        const double left = deadline - seconds_now();
        // The added millisecond keeps a short remainder from becoming a zero timeout and a busy
        // loop: 0.0004 s left gives 0 + 1 = 1 ms. On a timeout poll returns 0, and a later round
        // finds the deadline passed.
        const int ready = left <= 0 ? -1 : poll(fds, 2, static_cast<int>(left * 1000) + 1);
        if (ready < 0 && (left <= 0 || errno != EINTR)) {
            complete = false;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // Zero is the end of a pipe; a terminal whose child end is closed gives EIO on
                // Linux instead, so an error other than EINTR counts as the end too.
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    for (const pollfd& p : fds)
        if (p.fd >= 0)
            close(p.fd);
    return complete;
}

// A pipe, or a pseudo-terminal whose output side is the child's end: the
// reading end first, both closed on exec.
bool make_channel(int ends[2], bool terminal)
{
    if (!terminal)
        return pipe2(ends, O_CLOEXEC) == 0;
    if (openpty(&ends[0], &ends[1], nullptr, nullptr, nullptr) != 0)
        return false;
    if (fcntl(ends[0], F_SETFD, FD_CLOEXEC) == 0 && fcntl(ends[1], F_SETFD, FD_CLOEXEC) == 0)
        return true;
    close(ends[0]);
    close(ends[1]);
    return false;
}

} // namespace

child_result run_child(const std::filesystem::path& program, const child_options& options)
{
    child_result result;
    int out_pipe[2];
    int err_pipe[2];
    if (!make_channel(out_pipe, options.stdout_terminal))
        return result;
    if (!make_channel(err_pipe, false)) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return result;
    }

    // Closed before the child exists, so that its first write finds no
    // reader.
    if (options.stdout_reader_gone) {
        close(out_pipe[0]);
        out_pipe[0] = -1;
    }

    const pid_t pid = fork();
    if (pid == 0)
        exec_child(program, options, out_pipe[1], err_pipe[1]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (pid < 0) {
        if (out_pipe[0] >= 0)
            close(out_pipe[0]);
        close(err_pipe[0]);
        return result;
    }
    result.started = true;

    const double deadline = seconds_now() + CHILD_TIMEOUT_SECONDS;
    if (!drain(out_pipe[0], err_pipe[0], result, deadline)) {
        result.timed_out = true;
        kill(pid, SIGKILL);
    }

    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return result;
    // A child ended by a signal, the SIGKILL above included, keeps the -1.
    if (WIFEXITED(status))
        result.exit_status = WEXITSTATUS(status);
    return result;
}

bool privileges_override_permissions()
{
    return geteuid() == 0;
}

std::filesystem::path host_path(const std::string& path)
{
    return path;
}

bool make_fifo(const std::filesystem::path& path)
{
    return mkfifo(path.c_str(), 0644) == 0;
}

std::filesystem::path own_directory()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

bool while_held_against_writers(const std::filesystem::path&, const std::function<void()>&)
{
    return false;
}

bool can_write(const std::filesystem::path& path)
{
    // Without O_CREAT or O_TRUNC the probe neither makes a missing file nor alters an existing
    // one.
    const int fd = open(path.c_str(), O_RDWR);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// Times whole runs of the tool, as processes, on sparse libraries from 8 KiB
// to 4 GiB, beside the floor program, which makes only the system calls that
// a run needs (docs/benchmark.md lists the ten more that the tool makes).
// Prints one row per size: median wall time per run, its ratio to the
// floor's and to the smallest library's, and the peak resident memory of a
// run. With an emulator (Wine), both programs are Windows programs run by
// it, and the libraries stop below 2 GiB: under Wine the Windows program
// refuses the 4 GiB one (docs/design.md has the sizes measured). The
// libraries lie in a folder of their own in the temporary folder (TMPDIR),
// removed at the end. Exit status 0 the table was written; 2 a run failed or
// gave a status other than its own, or the table could not be written.
//
//   bench_runs [--emulator PROGRAM] TOOL FLOOR [RUNS]

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct sample {
    double seconds;
    long peak_kib;
};

double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// One run in dir, through the emulator unless it is empty, standard output
// discarded. False, said on standard error, where it could not be made or
// its status is not the one wanted: a run that fails, as a Wine that cannot
// start the program does, times nothing.
bool run_once(const std::string& emulator, const std::string& program,
              const std::filesystem::path& dir, int wanted_status, sample& result)
{
    const double start = now();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        return false;
    }
    if (pid == 0) {
        // Debian 13's Wine 10 crashes wherever TMPDIR is set; the
        // libraries' folder is bench_runs' own business.
        const int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd < 0 || dup2(null_fd, STDOUT_FILENO) < 0 || chdir(dir.c_str()) != 0 ||
            (!emulator.empty() && unsetenv("TMPDIR") != 0))
            _exit(126);
        if (emulator.empty())
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        else
            execlp(emulator.c_str(), emulator.c_str(), program.c_str(),
                   static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) < 0) {
        std::perror("wait4");
        return false;
    }
    const double elapsed = now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != wanted_status) {
        std::fprintf(stderr, "bench_runs: %s%s%s in %s: %s %d, not status %d\n", emulator.c_str(),
                     emulator.empty() ? "" : " ", program.c_str(), dir.c_str(),
                     WIFEXITED(status) ? "status" : "signal",
                     WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status), wanted_status);
        return false;
    }
    result = {elapsed, usage.ru_maxrss};
    return true;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

static const char decorated_name[] = "_GetGameAPI";
static const char patched_name[] = "GetGameAPI\0";
// Where the name lies, counted back from the library's end.
constexpr long long name_from_end = 1000;

// A sparse library: only the name near its end takes disk space.
bool make_library(const std::filesystem::path& path, long long size)
{
    const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    if (fd < 0 || ftruncate(fd, size) != 0 ||
        pwrite(fd, decorated_name, sizeof decorated_name, size - name_from_end) !=
            static_cast<ssize_t>(sizeof decorated_name) ||
        close(fd) != 0) {
        std::perror(path.c_str());
        return false;
    }
    return true;
}

// True where the tool's first run rewrote the library's name, as it must
// for the runs after it to time the tool's work and not a failure.
bool was_patched(const std::filesystem::path& path, long long size)
{
    char name[sizeof patched_name] = {};
    const int fd = open(path.c_str(), O_RDONLY);
    const bool read_all = fd >= 0 && pread(fd, name, sizeof name, size - name_from_end) ==
                                         static_cast<ssize_t>(sizeof name);
    if (fd >= 0 && close(fd) != 0)
        return false;
    if (!read_all || std::memcmp(name, patched_name, sizeof name) != 0) {
        std::fprintf(stderr, "bench_runs: the first run left %s unpatched\n", path.c_str());
        return false;
    }
    return true;
}

// RUNS, a decimal count from 1 to what an int holds; false for anything
// else.
bool parse_runs(const char* text, int& runs)
{
    if (*text < '1' || *text > '9')
        return false;
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || value > INT_MAX)
        return false;
    runs = static_cast<int>(value);
    return true;
}

// One size's libraries and what their runs measured.
struct series {
    const char* label;
    long long size;
    std::filesystem::path dir = {};
    std::vector<double> tool_times = {};
    std::vector<double> floor_times = {};
    long tool_peak = 0;
    long floor_peak = 0;
};

// Makes the libraries in dir, runs the rounds and prints the table; the
// exit status, 2 where a run failed or the table could not be written.
int bench(const std::string& emulator, const std::string& tool, const std::string& floor, int runs,
          const std::filesystem::path& dir, std::vector<series>& sizes)
{
    for (series& s : sizes) {
        s.dir = dir / s.label;
        if (mkdir(s.dir.c_str(), 0755) != 0) {
            std::perror(s.dir.c_str());
            return 2;
        }
        if (!make_library(s.dir / "gamex86.dll", s.size))
            return 2;
    }

    // Round after round over every size, so that the machine drifting over
    // the minutes of a bench shows in every size alike and not as a size's
    // cost. The tool's first run on a library rewrites its name (0); every
    // later one finds none (1), as the floor says 1 after its write.
    for (int i = 0; i < runs; ++i) {
        for (series& s : sizes) {
            sample t{};
            sample f{};
            if (!run_once(emulator, tool, s.dir, i == 0 ? 0 : 1, t) ||
                (i == 0 && !was_patched(s.dir / "gamex86.dll", s.size)) ||
                !run_once(emulator, floor, s.dir, 1, f))
                return 2;
            s.tool_times.push_back(t.seconds);
            s.floor_times.push_back(f.seconds);
            s.tool_peak = std::max(s.tool_peak, t.peak_kib);
            s.floor_peak = std::max(s.floor_peak, f.peak_kib);
        }
    }

    std::printf("%d run%s each, all sizes, tool and floor interleaved%s%s\n\n", runs,
                runs == 1 ? "" : "s", emulator.empty() ? "" : ", under ", emulator.c_str());
    std::printf(
        "| library | tool median | floor median | ratio to floor | ratio to 8 KiB | tool peak "
        "RSS | floor peak RSS |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    const double smallest_median = median(sizes[0].tool_times);
    for (const series& s : sizes) {
        const double tool_median = median(s.tool_times);
        const double floor_median = median(s.floor_times);
        std::printf("| %s | %.0f µs | %.0f µs | %.2fx | %.2fx | %ld KiB | %ld KiB |\n", s.label,
                    tool_median * 1e6, floor_median * 1e6, tool_median / floor_median,
                    tool_median / smallest_median, s.tool_peak, s.floor_peak);
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::perror("bench_runs: the table could not be written");
        return 2;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string emulator;
    if (argc > 2 && std::string{argv[1]} == "--emulator") {
        emulator = argv[2];
        argc -= 2;
        argv += 2;
    }
    int runs = 400;
    if (argc < 3 || argc > 4 || (argc == 4 && !parse_runs(argv[3], runs))) {
        std::fprintf(stderr,
                     "usage: bench_runs [--emulator PROGRAM] TOOL FLOOR [RUNS]\n"
                     "RUNS: a count from 1 to %d\n",
                     INT_MAX);
        return 2;
    }
    const std::string tool = std::filesystem::absolute(argv[1]).string();
    const std::string floor = std::filesystem::absolute(argv[2]).string();

    std::vector<series> sizes = {
        {"8 KiB", 8LL << 10}, {"1 MiB", 1LL << 20}, {"256 MiB", 256LL << 20}, {"4 GiB", 4LL << 30}};
    if (!emulator.empty())
        std::erase_if(sizes, [](const series& s) { return s.size >= 2LL << 30; });

    std::error_code error;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    if (error) {
        std::fprintf(stderr, "bench_runs: no temporary folder: %s\n", error.message().c_str());
        return 2;
    }
    std::string dir_template = (temporary / "gameapi-patch-bench-XXXXXX").string();
    if (mkdtemp(dir_template.data()) == nullptr) {
        std::perror(dir_template.c_str());
        return 2;
    }
    const std::filesystem::path dir = dir_template;
    const int status = bench(emulator, tool, floor, runs, dir, sizes);
    std::filesystem::remove_all(dir, error);
    if (error) {
        std::fprintf(stderr, "bench_runs: %s could not be removed: %s\n", dir.c_str(),
                     error.message().c_str());
        return 2;
    }
    return status;
}

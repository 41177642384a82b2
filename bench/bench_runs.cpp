// Times whole runs of the tool, as processes, on sparse libraries from 8 KiB
// to 4 GiB, beside the floor program that makes only the same system calls.
// Prints one row per size: median wall time per run, its ratio to the
// floor's and to the smallest library's, and the peak resident memory of a
// run. With an emulator (Wine), both programs are Windows programs run by
// it, and the libraries stop below 2 GiB: under Wine the Windows program
// refuses the 4 GiB one (docs/design.md has the sizes measured).
//
//   bench_runs [--emulator PROGRAM] TOOL FLOOR [RUNS]

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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
// discarded; a failed start aborts the bench.
sample run_once(const std::string& emulator, const std::string& program,
                const std::filesystem::path& dir)
{
    const double start = now();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        std::exit(2);
    }
    if (pid == 0) {
        const int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd < 0 || dup2(null_fd, STDOUT_FILENO) < 0 || chdir(dir.c_str()) != 0)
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
        std::exit(2);
    }
    const double elapsed = now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
        std::fprintf(stderr, "%s failed in %s\n", program.c_str(), dir.c_str());
        std::exit(2);
    }
    return {elapsed, usage.ru_maxrss};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A sparse library: only the name near its end takes disk space.
void make_library(const std::filesystem::path& path, long long size)
{
    static const char name[] = "_GetGameAPI";
    const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    if (fd < 0 || ftruncate(fd, size) != 0 ||
        pwrite(fd, name, sizeof name, size - 1000) != static_cast<ssize_t>(sizeof name) ||
        close(fd) != 0) {
        std::perror(path.c_str());
        std::exit(2);
    }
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
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_runs [--emulator PROGRAM] TOOL FLOOR [RUNS]\n");
        return 2;
    }
    const std::string tool = std::filesystem::absolute(argv[1]).string();
    const std::string floor = std::filesystem::absolute(argv[2]).string();
    const int runs = argc > 3 ? std::atoi(argv[3]) : 400;

    struct series {
        const char* label;
        long long size;
        std::filesystem::path dir = {};
        std::vector<double> tool_times = {};
        std::vector<double> floor_times = {};
        long tool_peak = 0;
        long floor_peak = 0;
    };
    std::vector<series> sizes = {
        {"8 KiB", 8LL << 10}, {"1 MiB", 1LL << 20}, {"256 MiB", 256LL << 20}, {"4 GiB", 4LL << 30}};
    if (!emulator.empty())
        std::erase_if(sizes, [](const series& s) { return s.size >= 2LL << 30; });

    char dir_template[] = "/tmp/gameapi-patch-bench-XXXXXX";
    if (mkdtemp(dir_template) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    const std::filesystem::path dir = dir_template;
    for (series& s : sizes) {
        s.dir = dir / s.label;
        if (!std::filesystem::create_directory(s.dir)) {
            std::perror(s.dir.c_str());
            return 2;
        }
        make_library(s.dir / "gamex86.dll", s.size);
    }

    // Round after round over every size, so that the machine drifting over
    // the minutes of a bench shows in every size alike and not as a size's
    // cost.
    for (int i = 0; i < runs; ++i) {
        for (series& s : sizes) {
            const sample t = run_once(emulator, tool, s.dir);
            const sample f = run_once(emulator, floor, s.dir);
            s.tool_times.push_back(t.seconds);
            s.floor_times.push_back(f.seconds);
            s.tool_peak = std::max(s.tool_peak, t.peak_kib);
            s.floor_peak = std::max(s.floor_peak, f.peak_kib);
        }
    }

    std::printf("%d runs each, all sizes, tool and floor interleaved%s%s\n\n", runs,
                emulator.empty() ? "" : ", under ", emulator.c_str());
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
    std::filesystem::remove_all(dir);
    return 0;
}

// The tool as a user meets it: the built executable, run in a directory of
// the test's own, judged only by what it printed, its exit status and what
// it left in the directory.

#include "case_name.h"
#include "library_file.h"
#include "platform.h"
#include "stdio_faults.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

class PatchRun : public TempDirTest {
  protected:
    fs::path library() const
    {
        return dir / LIBRARY;
    }

    child_result run(child_options options = {}) const
    {
        if (options.working_dir.empty())
            options.working_dir = dir;
        return run_child(tool(), options);
    }
};

// A library of the given size, the name placed that many bytes before its
// end, when given.
bytes make_library(std::size_t size, std::optional<std::size_t> name_from_end)
{
    bytes content = library_bytes(size);
    if (name_from_end)
        put_bytes(content, size - *name_from_end, NAME);
    return content;
}

bytes patched_at(bytes content, std::size_t name_from_end)
{
    put_bytes(content, content.size() - name_from_end, PATCHED_NAME);
    return content;
}

// --- Libraries the tool reads: what it prints and what it leaves. -------

struct library_case {
    const char* name;
    std::size_t size;
    std::optional<std::size_t> name_from_end;
    outcome want;
    std::vector<std::string> args = {};
};

std::ostream& operator<<(std::ostream& out, const library_case& c)
{
    return out << c.name;
}

class PatchRunOnLibrary : public PatchRun, public testing::WithParamInterface<library_case> {};

TEST_P(PatchRunOnLibrary, PrintsTheOutcomeAndLeavesTheExpectedBytes)
{
    const library_case& c = GetParam();
    const bytes before = make_library(c.size, c.name_from_end);
    write_file(library(), before);

    expect_outcome(run({.args = c.args}), c.want);

    const bytes after = read_file(library());
    if (c.want.status == PATCHED.status)
        EXPECT_EQ(after, patched_at(before, *c.name_from_end));
    else
        EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, PatchRunOnLibrary,
    testing::Values(
        library_case{"name_near_the_end", 64 * 1024, 500, PATCHED},
        library_case{"name_ending_at_the_last_byte", 8192, 12, PATCHED},
        library_case{"name_at_the_first_byte_scanned", 8192, WINDOW - 1, PATCHED},
        library_case{"exactly_the_window_name_inside", WINDOW, 700, PATCHED},
        library_case{"exactly_the_window_name_at_its_start", WINDOW, WINDOW, NOT_PATCHED},
        library_case{"name_only_before_the_window", 8192, WINDOW + 100, NOT_PATCHED},
        library_case{"name_across_the_window_start", 8192, WINDOW + 6, NOT_PATCHED},
        library_case{"no_name", 8192, std::nullopt, NOT_PATCHED},
        library_case{"one_byte_short_of_the_window", WINDOW - 1, 100, TOO_SMALL},
        library_case{"empty", 0, std::nullopt, TOO_SMALL},
        library_case{"arguments_are_ignored", 8192, 500, PATCHED, {"other.dll", "--help", "/?"}}),
    case_name<library_case>);

TEST_F(PatchRun, SecondRunChangesNothing)
{
    const bytes before = make_library(8192, 300);
    write_file(library(), before);
    expect_outcome(run(), PATCHED);

    expect_outcome(run(), NOT_PATCHED);
    EXPECT_EQ(read_file(library()), patched_at(before, 300));
}

TEST_F(PatchRun, RewritesOnlyTheLastOfTwoNames)
{
    bytes before = make_library(8192, 1500);
    put_bytes(before, before.size() - 200, NAME);
    write_file(library(), before);

    expect_outcome(run(), PATCHED);
    EXPECT_EQ(read_file(library()), patched_at(before, 200));
}

// Windows file names ignore case; elsewhere the name must match exactly.
TEST_F(PatchRun, LetterCaseOfTheNameFollowsThePlatform)
{
    const fs::path upper_case = dir / "GAMEX86.DLL";
    const bytes before = make_library(8192, 500);
    write_file(upper_case, before);

    const child_result result = run();

#ifdef _WIN32
    expect_outcome(result, PATCHED);
    EXPECT_EQ(read_file(upper_case), patched_at(before, 500));
#else
    expect_outcome(result, OPEN_FAILED);
    EXPECT_EQ(read_file(upper_case), before);
#endif
    // Found or not, the file keeps its name.
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<fs::path>{"GAMEX86.DLL"});
}

// --- What the tool reads and writes of the library, as the system calls
// on its descriptor show it.

#ifdef STRACE_PROGRAM
struct byte_range {
    std::size_t begin;
    std::size_t end;
    bool operator==(const byte_range&) const = default;
};

std::ostream& operator<<(std::ostream& out, const byte_range& r)
{
    return out << "[" << r.begin << ", " << r.end << ")";
}

struct library_access {
    std::vector<byte_range> read;
    std::vector<byte_range> written;
};

// The calls that strace -y records on the library's descriptor, followed
// through the file position. A call on it that moves bytes in another way
// fails the test.
library_access accesses_in_trace(const fs::path& trace)
{
    static const std::regex call{R"(^(\w+)\(\d+<([^>]*)>, (.*)\) += (-?\d+))"};
    static const std::regex last_number{R"((\d+)$)"};
    library_access access;
    std::size_t position = 0;
    std::ifstream in(trace);
    EXPECT_TRUE(in) << "no trace at " << trace;
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, call) || fs::path(m[2].str()).filename() != LIBRARY)
            continue;
        const std::string name = m[1];
        const std::string args = m[3];
        const long long result = std::stoll(m[4]);
        if (result < 0) {
            ADD_FAILURE() << "a failed call: " << line;
            continue;
        }
        const auto moved = static_cast<std::size_t>(result);
        if (name == "lseek") {
            position = moved;
        } else if (name == "read" || name == "write") {
            (name == "read" ? access.read : access.written).push_back({position, position + moved});
            position += moved;
        } else if (name == "pread64" || name == "pwrite64") {
            std::smatch offset;
            if (!std::regex_search(args, offset, last_number)) {
                ADD_FAILURE() << "no offset in " << line;
                continue;
            }
            const auto at = static_cast<std::size_t>(std::stoull(offset[1]));
            (name == "pread64" ? access.read : access.written).push_back({at, at + moved});
        } else {
            ADD_FAILURE() << "a call the test does not follow: " << line;
        }
    }
    return access;
}
#endif

TEST_F(PatchRun, ReadsAndWritesOnlyTheWindow)
{
#ifndef STRACE_PROGRAM
    GTEST_SKIP() << "strace traces Linux system calls only";
#else
    if (std::string_view{STRACE_PROGRAM}.empty())
        GTEST_SKIP() << "strace is not installed";
    // Not a multiple of any block size, so that a buffered read from the
    // block boundary before the window shows.
    const std::size_t size = 64 * 1024 + 1000;
    const bytes before = make_library(size, 500);
    write_file(library(), before);
    const fs::path trace = dir / "trace";

    const child_result result = run_child(
        STRACE_PROGRAM,
        {.working_dir = dir,
         .args = {"-qq", "-y", "-o", trace.string(), "-e",
                  "trace=read,write,lseek,pread64,pwrite64,readv,writev,preadv,pwritev,preadv2,"
                  "pwritev2,mmap,sendfile,splice,copy_file_range",
                  tool().string()},
         // LeakSanitizer cannot run under a tracer.
         .extra_env = {"ASAN_OPTIONS=detect_leaks=0"}});
    // The tool writes nothing on standard error; strace does when it cannot
    // trace (a sandbox that forbids ptrace).
    if (result.err.starts_with("strace:"))
        GTEST_SKIP() << "strace cannot trace here: " << result.err;
    expect_outcome(result, PATCHED);
    EXPECT_EQ(read_file(library()), patched_at(before, 500));

    const library_access access = accesses_in_trace(trace);
    const std::vector<byte_range> window{{size - WINDOW, size}};
    EXPECT_EQ(access.read, window);
    EXPECT_EQ(access.written, window);
#endif
}

// --- Libraries the tool cannot open. ------------------------------------

TEST_F(PatchRun, NoLibraryCreatesNoFile)
{
    expect_outcome(run(), OPEN_FAILED);
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(PatchRun, DirectoryOfThatName)
{
    ASSERT_TRUE(fs::create_directory(library()));
    expect_outcome(run(), OPEN_FAILED);
    EXPECT_TRUE(fs::is_directory(library()));
    EXPECT_TRUE(fs::is_empty(library()));
}

// Whether a user who is neither the owner nor of the group may enter the
// folder: every folder on its path lets others search it.
bool others_may_enter(const fs::path& folder)
{
    for (fs::path on_path = fs::absolute(folder);; on_path = on_path.parent_path()) {
        std::error_code error;
        const fs::perms permissions = fs::status(on_path, error).permissions();
        if (error || (permissions & fs::perms::others_exec) == fs::perms::none)
            return false;
        if (on_path == on_path.parent_path())
            return true;
    }
}

// The tool run on a read-only library in FOLDER, as another user where this
// one is root.
void run_on_read_only_library(const fs::path& folder)
{
    const fs::path read_only = folder / LIBRARY;
    const bytes before = make_library(8192, 500);
    write_file(read_only, before);
    fs::permissions(read_only,
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::path program = tool();
    child_options options{.working_dir = folder};
    if (privileges_override_permissions()) {
        // Root writes the file regardless: the tool runs as another user,
        // from a copy that user can reach wherever the build lies.
        const auto readable_dir = fs::perms::owner_all | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read |
                                  fs::perms::others_exec;
        fs::permissions(folder, readable_dir);
        ASSERT_TRUE(fs::create_directory(folder / "bin"));
        fs::permissions(folder / "bin", readable_dir);
        program = copy_tool_into(folder / "bin");
        options.unprivileged = true;
    } else if (can_write(read_only)) {
        GTEST_SKIP() << "read-only files stay writable for this user here, as under Wine run "
                        "as root; LibraryHeldByAnotherProgram covers Windows";
    }

    expect_outcome(run_child(program, options), OPEN_FAILED);
    EXPECT_EQ(read_file(read_only), before);
}

TEST_F(PatchRun, LibraryThatMayNotBeWritten)
{
    // The folders themselves are opened to others by the run.
    if (!privileges_override_permissions() || others_may_enter(dir.parent_path())) {
        run_on_read_only_library(dir);
        return;
    }
    // A TMPDIR that only its owner may enter (as libpam-tmpdir makes root's)
    // keeps the other user out of the test's folder: the run goes to one of
    // the test's own in the system's temporary folder.
    const fs::path system_temp = P_tmpdir;
    if (!others_may_enter(system_temp))
        GTEST_SKIP() << "neither TMPDIR, " << dir.parent_path() << ", nor " << system_temp
                     << " lets another user in, as whom root must run the tool";
    const fs::path shared = make_temp_dir(system_temp);
    ASSERT_FALSE(shared.empty());
    run_on_read_only_library(shared);
    remove_temp_dir(shared);
}

TEST_F(PatchRun, LibraryHeldByAnotherProgram)
{
    const bytes before = make_library(8192, 500);
    write_file(library(), before);
    child_result result;

    if (!while_held_against_writers(library(), [&] { result = run(); }))
        GTEST_SKIP() << "this platform has no share modes: a file that another program holds "
                        "open stays writable";

    expect_outcome(result, OPEN_FAILED);
    EXPECT_EQ(read_file(library()), before);
}

TEST_F(PatchRun, LibraryBesideTheToolButNotInTheWorkingDirectory)
{
    const fs::path tool_dir = dir / "tool";
    const fs::path work_dir = dir / "work";
    ASSERT_TRUE(fs::create_directory(tool_dir));
    ASSERT_TRUE(fs::create_directory(work_dir));
    const fs::path tool_copy = copy_tool_into(tool_dir);
    const bytes before = make_library(8192, 500);
    write_file(tool_dir / LIBRARY, before);

    expect_outcome(run_child(tool_copy, {.working_dir = work_dir}), OPEN_FAILED);
    EXPECT_EQ(read_file(tool_dir / LIBRARY), before);
    EXPECT_TRUE(fs::is_empty(work_dir));
}

// --- Streams that open but cannot be read as a library. ------------------

TEST_F(PatchRun, PipeOfThatNameEndsTheRun)
{
    if (!make_fifo(library()))
        GTEST_SKIP() << "this platform has no named pipes";
    expect_outcome(run(), READ_FAILED);
}

// --- Standard output that takes no line: the library is patched all the
// same, and the status says that the line was not delivered.

struct lost_output_case {
    const char* name;
    child_options options;
};

std::ostream& operator<<(std::ostream& out, const lost_output_case& c)
{
    return out << c.name;
}

class PatchRunLosingTheLine : public PatchRun,
                              public testing::WithParamInterface<lost_output_case> {};

TEST_P(PatchRunLosingTheLine, IsTroubleAndStillPatches)
{
    const child_options& options = GetParam().options;
    if (!options.stdout_file.empty() && !fs::exists(options.stdout_file))
        GTEST_SKIP() << "this platform has no " << options.stdout_file;
    const bytes before = make_library(8192, 500);
    write_file(library(), before);

    const child_result result = run(options);
    ASSERT_TRUE(result.started);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_file(library()), patched_at(before, 500));
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, PatchRunLosingTheLine,
    testing::Values(lost_output_case{"full_device", {.stdout_file = "/dev/full"}},
                    lost_output_case{"pipe_whose_reader_has_gone", {.stdout_reader_gone = true}}),
    case_name<lost_output_case>);

// --- A file-size limit (ulimit -f) below the library's size: the
// write-back fails as on a full disk, and the library keeps its length.

struct size_limit_case {
    const char* name;
    std::size_t limit_from_end; // the limit, this many bytes before the end
    // The name's 12 bytes afterwards: the patched window's up to the limit,
    // the library's own from there on.
    std::string_view name_left;
};

// The name 500 bytes before the end, rewritten up to a limit 5 bytes into it.
constexpr std::string_view HALF_PATCHED_NAME{"GetGaameAPI", sizeof "GetGaameAPI"};
// Rewritten whole: the new name and both zeros.
constexpr std::string_view WHOLLY_PATCHED_NAME{"GetGameAPI\0", sizeof "GetGameAPI\0"};

std::ostream& operator<<(std::ostream& out, const size_limit_case& c)
{
    return out << c.name;
}

class PatchRunUnderASizeLimit : public PatchRun,
                                public testing::WithParamInterface<size_limit_case> {};

TEST_P(PatchRunUnderASizeLimit, FailsTheWriteAndKeepsTheLength)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no file-size limit for a process";
#else
    const size_limit_case& c = GetParam();
    const std::size_t size = 8192;
    const std::size_t name_from_end = 500;
    const bytes before = make_library(size, name_from_end);
    write_file(library(), before);

    expect_outcome(run({.file_size_limit = size - c.limit_from_end}), WRITE_FAILED);

    bytes want = before;
    put_bytes(want, size - name_from_end, c.name_left);
    EXPECT_EQ(read_file(library()), want);

    // Without the limit, a name left whole is rewritten; one rewritten in
    // part is found no more, which only the backup mends.
    expect_outcome(run({}), c.name_left == NAME ? PATCHED : NOT_PATCHED);
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Limits, PatchRunUnderASizeLimit,
    testing::Values(size_limit_case{"below_the_window", WINDOW + 1000, NAME},
                    size_limit_case{"inside_the_window_before_the_name", 1000, NAME},
                    size_limit_case{"at_the_names_start", 500, NAME},
                    size_limit_case{"inside_the_name", 495, HALF_PATCHED_NAME},
                    size_limit_case{"inside_the_window_after_the_name", 100, WHOLLY_PATCHED_NAME}),
    case_name<size_limit_case>);

// --- Where the line goes: a terminal gets characters, in the locale's
// character set where it holds them and in UTF-8 where the locale names
// none that does or cannot be loaded; files and pipes get the bytes.

#ifndef TEST_LOCALE_DIR
#define TEST_LOCALE_DIR "" // made natively alone, where these rows run
#endif

// The locales made for the tests, which no system need have installed.
constexpr char TEST_LOCALES[] = "LOCPATH=" TEST_LOCALE_DIR;

enum class line_form { shift_jis_bytes, utf8, euc_jp };

struct output_case {
    const char* name;
    bool terminal;
    // The locale's settings, the only ones the child has.
    std::vector<std::string> locale;
    line_form form;
};

std::ostream& operator<<(std::ostream& out, const output_case& c)
{
    return out << c.name;
}

class PatchRunOutput : public PatchRun, public testing::WithParamInterface<output_case> {};

TEST_P(PatchRunOutput, TerminalsGetCharactersPipesGetBytes)
{
#ifdef _WIN32
    GTEST_SKIP() << "the Windows program reads no locale settings: its pipes get the bytes in "
                    "every other test here, and the console test covers its consoles";
#else
    const output_case& c = GetParam();
    write_file(library(), make_library(8192, 500));

    const child_result result = run({.removed_env = {"LANG", "LC_ALL", "LC_CTYPE", "LOCPATH"},
                                     .extra_env = c.locale,
                                     .stdout_terminal = c.terminal});

    const std::string_view shift_jis = PATCHED.message.substr(0, PATCHED.message.size() - 1);
    std::string want{c.form == line_form::utf8     ? EXPECTED_TEXT_MSG_PATCHED
                     : c.form == line_form::euc_jp ? EXPECTED_EUC_JP_TEXT_MSG_PATCHED
                                                   : shift_jis};
    // A terminal ends the line as terminals do.
    want += c.terminal ? "\r\n" : "\n";
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.out, want);
    EXPECT_EQ(result.exit_status, PATCHED.status);
    EXPECT_EQ(result.err, "");
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, PatchRunOutput,
    testing::Values(
        // Locales whose character set holds the line: that set.
        output_case{"utf8_terminal", true, {"LANG=C.UTF-8"}, line_form::utf8},
        output_case{
            "utf8_terminal_by_lc_ctype", true, {"LANG=C", "LC_CTYPE=C.UTF-8"}, line_form::utf8},
        output_case{
            "euc_jp_terminal", true, {TEST_LOCALES, "LANG=ja_JP.EUC-JP"}, line_form::euc_jp},
        // Locales that name no set that holds it, or none at all: UTF-8.
        output_case{
            "latin1_terminal", true, {TEST_LOCALES, "LANG=en_US.ISO-8859-1"}, line_form::utf8},
        output_case{"c_locale_terminal", true, {"LC_ALL=C"}, line_form::utf8},
        output_case{"posix_locale_terminal", true, {"LC_ALL=POSIX"}, line_form::utf8},
        output_case{"no_locale_settings_terminal", true, {}, line_form::utf8},
        // Named, not installed; its name says EUC-JP, which it does not load.
        output_case{"locale_not_installed_terminal", true, {"LANG=ja_XX.eucJP"}, line_form::utf8},
        // Pipes: the bytes, whatever the locale.
        output_case{"utf8_pipe", false, {"LANG=C.UTF-8"}, line_form::shift_jis_bytes},
        output_case{"c_locale_pipe", false, {"LC_ALL=C"}, line_form::shift_jis_bytes},
        output_case{
            "euc_jp_pipe", false, {TEST_LOCALES, "LANG=ja_JP.EUC-JP"}, line_form::shift_jis_bytes}),
    case_name<output_case>);

// --- Faults that no file provokes, made by failing one stdio call. The
// same library checks, on every path, that the library is closed before the
// message is printed.

struct fault_case {
    const char* name;
    const char* fault;
    outcome want;
    bool leaves_patched; // else the old bytes
    std::size_t library_size = 8192;
};

std::ostream& operator<<(std::ostream& out, const fault_case& c)
{
    return out << c.name;
}

class PatchRunWithFaults : public PatchRun {
  protected:
    // A run with the fault library preloaded, watching the library.
    child_result run_with_fault(const std::string& fault) const
    {
        child_options options;
#ifdef STDIO_FAULTS_LIBRARY
        options.extra_env = {"LD_PRELOAD=" STDIO_FAULTS_LIBRARY,
                             "STDIO_FAULT_FILE=" + std::string{LIBRARY}, "STDIO_FAULT=" + fault,
                             // The sanitizer runtime need not come first: the
                             // fault library wraps the calls before it.
                             "ASAN_OPTIONS=verify_asan_link_order=0"};
#else
        (void)fault;
#endif
        return run(options);
    }
};

class PatchRunFault : public PatchRunWithFaults, public testing::WithParamInterface<fault_case> {};

#ifndef STDIO_FAULTS_LIBRARY
#define SKIP_WITHOUT_STDIO_FAULTS()                                                                \
    GTEST_SKIP() << "stdio calls can be made to fail only through a preloaded library"
#else
#define SKIP_WITHOUT_STDIO_FAULTS() (void)0
#endif

TEST_P(PatchRunFault, ReportsAfterClosingAndNeverGrowsTheLibrary)
{
    SKIP_WITHOUT_STDIO_FAULTS();
    const fault_case& c = GetParam();
    const bytes before = make_library(c.library_size, 500);
    write_file(library(), before);

    expect_outcome(run_with_fault(c.fault), c.want);

    const bytes after = read_file(library());
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(after, c.leaves_patched ? patched_at(before, 500) : before);
}

INSTANTIATE_TEST_SUITE_P(
    StdioFaults, PatchRunFault,
    testing::Values(fault_case{"none_patched", "none:0", PATCHED, true},
                    fault_case{"none_too_small", "none:0", TOO_SMALL, false, WINDOW - 1},
                    fault_case{"unbuffering", "setvbuf:1", READ_FAILED, false},
                    fault_case{"positioning_for_the_read", "fseek:1", READ_FAILED, false},
                    fault_case{"read", "fread:1", READ_FAILED, false},
                    fault_case{"positioning_for_the_write_back", "fseek:2", WRITE_FAILED, false},
                    fault_case{"write", "fwrite:1", WRITE_FAILED, false},
                    fault_case{"close", "fclose:1", WRITE_FAILED, true}),
    case_name<fault_case>);

// Another program changes the library's length between the read and the
// write-back: the window no longer belongs where the tail now is, so
// nothing is written and the library stays as the other program left it.
constexpr std::size_t LENGTH_CHANGE = 100;

struct length_change_case {
    const char* name;
    const char* fault; // grow or shrink, by LENGTH_CHANGE bytes
    // The library as the other program leaves it, from the one the tool read.
    bytes (*changed)(bytes);
};

std::ostream& operator<<(std::ostream& out, const length_change_case& c)
{
    return out << c.name;
}

class PatchRunLengthChange : public PatchRunWithFaults,
                             public testing::WithParamInterface<length_change_case> {};

TEST_P(PatchRunLengthChange, WritesNothingAndSaysSo)
{
    SKIP_WITHOUT_STDIO_FAULTS();
    const length_change_case& c = GetParam();
    const bytes before = make_library(8192, 500);
    write_file(library(), before);

    std::string fault{c.fault};
    fault += ':';
    fault += std::to_string(LENGTH_CHANGE);
    expect_outcome(run_with_fault(fault), WRITE_FAILED);
    EXPECT_EQ(read_file(library()), c.changed(before));
}

INSTANTIATE_TEST_SUITE_P(AnotherProgram, PatchRunLengthChange,
                         testing::Values(length_change_case{"grows_the_library", "grow",
                                                            [](bytes content) {
                                                                content.insert(
                                                                    content.end(), LENGTH_CHANGE,
                                                                    STDIO_FAULT_GROWN_BYTE);
                                                                return content;
                                                            }},
                                         length_change_case{"shrinks_the_library", "shrink",
                                                            [](bytes content) {
                                                                content.erase(content.end() -
                                                                                  LENGTH_CHANGE,
                                                                              content.end());
                                                                return content;
                                                            }}),
                         case_name<length_change_case>);

} // namespace

// The Windows program as players, programs and scripts start it: in a
// console window of its own (a double-click), minimised, hidden, without a
// window, in a console it shares, in one whose maker hid it or left it, on a
// service's window station, with its output in a file. The test reads the
// console's screen back as characters and types into it, attached to it as
// a second process. Windows only; under Wine it needs an X display for the
// console windows.

#include "case_name.h"
#include "library_file.h"
#include "platform.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr DWORD ENDS_WITHIN_MS = CHILD_TIMEOUT_SECONDS * 1000;
// How long a tool that waits for a key must still be running.
constexpr DWORD STILL_RUNNING_MS = 3000;
constexpr std::size_t NAME_FROM_END = 500;

std::wstring wide(std::string_view utf8)
{
    std::wstring text(utf8.size(), L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                      text.data(), static_cast<int>(text.size()));
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return text;
}

// With them, in_console makes this process a console of its own, or leaves
// it with none.
constexpr DWORD NEW_CONSOLE = 0;
constexpr DWORD NO_CONSOLE = 0xFFFFFFF0;

// Runs body while this process is attached to the console of process pid,
// to a new console of its own or to none, and gives it back its own
// standard handles afterwards, which a console replaces. False when it
// found no console.
bool in_console(DWORD pid, const std::function<void()>& body)
{
    const HANDLE own[] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                          GetStdHandle(STD_ERROR_HANDLE)};
    FreeConsole();
    const bool ready = pid == NO_CONSOLE    ? true
                       : pid == NEW_CONSOLE ? AllocConsole() != 0
                                            : AttachConsole(pid) != 0;
    if (ready) {
        body();
        FreeConsole();
    }
    SetStdHandle(STD_INPUT_HANDLE, own[0]);
    SetStdHandle(STD_OUTPUT_HANDLE, own[1]);
    SetStdHandle(STD_ERROR_HANDLE, own[2]);
    return ready;
}

// CONIN$ or CONOUT$ of the attached console, inheritable when asked.
HANDLE open_console(const wchar_t* name, bool inheritable = false)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, inheritable};
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherit, OPEN_EXISTING, 0, nullptr);
}

// The rows of the attached console's screen up to its cursor, as
// characters, without their trailing blanks.
std::vector<std::wstring> screen_rows()
{
    std::vector<std::wstring> rows;
    const HANDLE screen = open_console(L"CONOUT$");
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (screen == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(screen, &info)) {
        ADD_FAILURE() << "cannot read the console's screen: error " << GetLastError();
        return rows;
    }
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        std::wstring row(static_cast<std::size_t>(info.dwSize.X), L' ');
        DWORD got = 0;
        ReadConsoleOutputCharacterW(screen, row.data(), static_cast<DWORD>(row.size()), COORD{0, y},
                                    &got);
        row.resize(got);
        row.erase(row.find_last_not_of(L' ') + 1);
        rows.push_back(row);
    }
    CloseHandle(screen);
    return rows;
}

// A key pressed and let go in the attached console: the space bar, or the
// Enter key.
void press_a_key(WORD virtual_key = VK_SPACE)
{
    const HANDLE keyboard = open_console(L"CONIN$");
    INPUT_RECORD key[2]{};
    for (int i = 0; i < 2; ++i) {
        key[i].EventType = KEY_EVENT;
        key[i].Event.KeyEvent.bKeyDown = i == 0;
        key[i].Event.KeyEvent.wRepeatCount = 1;
        key[i].Event.KeyEvent.wVirtualKeyCode = virtual_key;
        key[i].Event.KeyEvent.uChar.UnicodeChar = virtual_key == VK_RETURN ? L'\r' : L' ';
    }
    DWORD written = 0;
    EXPECT_TRUE(keyboard != INVALID_HANDLE_VALUE && WriteConsoleInputW(keyboard, key, 2, &written))
        << "cannot type into the console: error " << GetLastError();
    CloseHandle(keyboard);
}

// The console that the host, this process, is in when it starts the tool.
enum class host_console {
    as_it_is,    // whatever the suite gave this process
    none,        // none at all, as a program without a console (Explorer)
    new_visible, // one it made, with its window shown
    new_hidden,  // one it made and hid
};

// How the tool is started: who starts it from where, CreateProcess's flags
// and what it is handed.
struct start {
    const char* name;
    DWORD creation_flags;
    host_console host = host_console::as_it_is;
    // STARTUPINFO's show command, when it gives one.
    std::optional<WORD> show = std::nullopt;
    bool output_to_file = false;
    // Handles of the host's console as standard handles: what a program
    // hands over that gives the tool a console of its own but keeps its
    // input and output on its own console.
    bool hosts_console_handles = false;
    // The host detaches from its console once the tool is started, before
    // the tool looks at it, as a program or a batch file that ends does.
    bool host_leaves = false;
    // An Enter key press lies in the console's input before the tool starts.
    bool key_typed_ahead = false;
    // STARTUPINFO's window station and desktop.
    const wchar_t* desktop = nullptr;
};

std::ostream& operator<<(std::ostream& out, const start& how)
{
    return out << how.name;
}

// What a service's programs get under Wine: a window station that nobody
// sees.
constexpr wchar_t SERVICE_DESKTOP[] = L"__wineservice_winstation\\Default";

class ConsoleRun : public TempDirTest {
  protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        if (HasFatalFailure())
            return;
        before = library_bytes(8192);
        put_bytes(before, before.size() - NAME_FROM_END, NAME);
        write_file(dir / LIBRARY, before);
    }

    void TearDown() override
    {
        if (process.hProcess != nullptr) {
            if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(process.hProcess, 255);
            WaitForSingleObject(process.hProcess, INFINITE);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
        TempDirTest::TearDown();
    }

    // Starts the tool as how says. in_hosts_console runs after the start,
    // while the host is still in the console it gave the tool, when it made
    // one and stays.
    void start_tool(
        const start& how, const std::function<void()>& in_hosts_console = [] {})
    {
        switch (how.host) {
        case host_console::as_it_is:
            create_tool_process(how);
            return;
        case host_console::none:
            ASSERT_TRUE(in_console(NO_CONSOLE, [&] { create_tool_process(how); }));
            return;
        case host_console::new_visible:
        case host_console::new_hidden:
            ASSERT_TRUE(in_console(NEW_CONSOLE, [&] {
                const HWND window = GetConsoleWindow();
                if (how.host == host_console::new_hidden && window != nullptr)
                    ShowWindow(window, SW_HIDE);
                if (how.key_typed_ahead)
                    press_a_key(VK_RETURN);
                create_tool_process(how);
                if (!how.host_leaves && process.hProcess != nullptr)
                    in_hosts_console();
            }));
            return;
        }
    }

    bool ends_within(DWORD ms) const
    {
        return WaitForSingleObject(process.hProcess, ms) == WAIT_OBJECT_0;
    }

    int exit_status() const
    {
        DWORD code = 0;
        return GetExitCodeProcess(process.hProcess, &code) ? static_cast<int>(code) : -1;
    }

    bool library_patched() const
    {
        bytes patched = before;
        put_bytes(patched, patched.size() - NAME_FROM_END, PATCHED_NAME);
        return read_file(dir / LIBRARY) == patched;
    }

    bool waits_until_patched() const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!library_patched()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    bytes before;
    PROCESS_INFORMATION process{};

  private:
    // CreateProcess in the host's present console.
    void create_tool_process(const start& how)
    {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (how.show) {
            startup.dwFlags |= STARTF_USESHOWWINDOW;
            startup.wShowWindow = *how.show;
        }
        std::wstring desktop = how.desktop != nullptr ? how.desktop : L"";
        if (how.desktop != nullptr)
            startup.lpDesktop = desktop.data();
        HANDLE output = nullptr;
        if (how.output_to_file) {
            SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
            output = CreateFileW((dir / "output.txt").wstring().c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ, &inherit, CREATE_NEW, 0, nullptr);
            ASSERT_NE(output, INVALID_HANDLE_VALUE);
            startup.dwFlags |= STARTF_USESTDHANDLES;
            startup.hStdOutput = output;
        }
        // Opened by name, since Wine's handles from AllocConsole follow
        // whichever console the process that uses them has; these, like
        // every console handle on Windows 8 and later, stay with this one.
        HANDLE handed[2] = {};
        if (how.hosts_console_handles) {
            handed[0] = open_console(L"CONIN$", true);
            handed[1] = open_console(L"CONOUT$", true);
            ASSERT_NE(handed[0], INVALID_HANDLE_VALUE);
            ASSERT_NE(handed[1], INVALID_HANDLE_VALUE);
            startup.dwFlags |= STARTF_USESTDHANDLES;
            startup.hStdInput = handed[0];
            startup.hStdOutput = handed[1];
            startup.hStdError = handed[1];
        }
        const BOOL inherit = how.output_to_file || how.hosts_console_handles;
        // Held until the host has left, so that the tool never sees it
        // attached.
        const DWORD suspended = how.host_leaves ? CREATE_SUSPENDED : 0;
        std::wstring command_line = L"\"" + tool().wstring() + L"\"";
        const BOOL started = CreateProcessW(tool().wstring().c_str(), command_line.data(), nullptr,
                                            nullptr, inherit, how.creation_flags | suspended,
                                            nullptr, dir.wstring().c_str(), &startup, &process);
        if (output != nullptr)
            CloseHandle(output);
        for (const HANDLE h : handed)
            if (h != nullptr && h != INVALID_HANDLE_VALUE)
                CloseHandle(h);
        ASSERT_TRUE(started) << "CreateProcess: error " << GetLastError();
        if (how.host_leaves) {
            FreeConsole();
            ASSERT_NE(ResumeThread(process.hThread), static_cast<DWORD>(-1));
        }
    }
};

// The rows of the tool's console up to its cursor, read from outside.
std::vector<std::wstring> rows_of_console(DWORD pid)
{
    std::vector<std::wstring> rows;
    EXPECT_TRUE(in_console(pid, [&] { rows = screen_rows(); })) << "cannot attach to its console";
    return rows;
}

// Whether the last rows above the cursor are the line and the prompt.
bool shows_line_and_prompt(const std::vector<std::wstring>& rows)
{
    const std::vector<std::wstring> want{wide(EXPECTED_TEXT_MSG_PATCHED),
                                         wide(EXPECTED_TEXT_MSG_PRESS_ANY_KEY)};
    return rows.size() > want.size() &&
           std::equal(want.begin(), want.end(), rows.end() - 1 - std::ssize(want)) &&
           rows.back().empty();
}

// A window that a player looks at: the tool shows the line and the prompt
// and waits for a key pressed after the prompt.
class ConsoleRunWaiting : public ConsoleRun, public testing::WithParamInterface<start> {};

TEST_P(ConsoleRunWaiting, ShowsTheLineAndWaitsForAKey)
{
    ASSERT_NO_FATAL_FAILURE(start_tool(GetParam()));
    ASSERT_TRUE(waits_until_patched());
    ASSERT_FALSE(ends_within(STILL_RUNNING_MS))
        << "the window closed by itself, status " << exit_status();

    const std::vector<std::wstring> rows = rows_of_console(process.dwProcessId);
    // The line on a row of its own, the prompt on the next; the cursor
    // after it.
    EXPECT_TRUE(shows_line_and_prompt(rows)) << testing::PrintToString(rows);
    EXPECT_FALSE(ends_within(0));

    ASSERT_TRUE(in_console(process.dwProcessId, [] { press_a_key(); }));
    ASSERT_TRUE(ends_within(ENDS_WITHIN_MS)) << "a key did not end the wait";
    EXPECT_EQ(exit_status(), PATCHED.status);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, ConsoleRunWaiting,
    testing::Values(
        // Explorer, which has no console, starts a console program so.
        start{.name = "double_click", .creation_flags = 0, .host = host_console::none},
        start{.name = "new_console", .creation_flags = CREATE_NEW_CONSOLE},
        start{.name = "new_console_minimised",
              .creation_flags = CREATE_NEW_CONSOLE,
              .show = WORD{SW_SHOWMINNOACTIVE}},
        // A batch file's or a program's console, shown, that it left to the
        // tool.
        start{.name = "visible_console_left_to_it",
              .creation_flags = 0,
              .host = host_console::new_visible,
              .host_leaves = true},
        start{.name = "visible_console_left_to_it_a_key_typed_ahead",
              .creation_flags = 0,
              .host = host_console::new_visible,
              .host_leaves = true,
              .key_typed_ahead = true}),
    case_name<start>);

// The window is hidden while the tool waits: nobody is left to press a key.
TEST_F(ConsoleRun, WindowHiddenDuringTheWaitEndsIt)
{
    ASSERT_NO_FATAL_FAILURE(
        start_tool({.name = "double_click", .creation_flags = 0, .host = host_console::none}));
    ASSERT_TRUE(waits_until_patched());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!shows_line_and_prompt(rows_of_console(process.dwProcessId))) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no prompt appeared";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(ends_within(0)) << "ended before its window was hidden";

    ASSERT_TRUE(in_console(process.dwProcessId, [] { ShowWindow(GetConsoleWindow(), SW_HIDE); }));
    ASSERT_TRUE(ends_within(ENDS_WITHIN_MS)) << "still waiting in a hidden window";
    EXPECT_EQ(exit_status(), PATCHED.status);
}

// Nobody looks at the window, or there is none: the tool ends by itself.
class ConsoleRunEndingByItself : public ConsoleRun, public testing::WithParamInterface<start> {};

TEST_P(ConsoleRunEndingByItself, NoPromptNoWait)
{
    const start& how = GetParam();
    ASSERT_NO_FATAL_FAILURE(start_tool(how));
    ASSERT_TRUE(ends_within(ENDS_WITHIN_MS)) << "still running: it waits for a key";
    EXPECT_EQ(exit_status(), PATCHED.status);
    EXPECT_TRUE(library_patched());
    if (how.output_to_file) {
        const std::string want = printed(PATCHED.message);
        EXPECT_EQ(read_file(dir / "output.txt"), bytes(want.begin(), want.end()));
    }
}

INSTANTIATE_TEST_SUITE_P(Starts, ConsoleRunEndingByItself,
                         testing::Values(start{.name = "new_console_hidden",
                                               .creation_flags = CREATE_NEW_CONSOLE,
                                               .show = WORD{SW_HIDE}},
                                         start{.name = "console_without_a_window",
                                               .creation_flags = CREATE_NO_WINDOW},
                                         start{.name = "new_console_output_to_a_file",
                                               .creation_flags = CREATE_NEW_CONSOLE,
                                               .output_to_file = true},
                                         start{.name = "detached_output_to_a_file",
                                               .creation_flags = DETACHED_PROCESS,
                                               .output_to_file = true},
                                         // A batch file run hidden, or a program, that hid its
                                         // console and left it to the tool.
                                         start{.name = "hidden_console_left_to_it",
                                               .creation_flags = 0,
                                               .host = host_console::new_hidden,
                                               .host_leaves = true},
                                         // A service's program, or a task run whether the user is
                                         // logged on or not.
                                         start{.name = "services_window_station",
                                               .creation_flags = CREATE_NEW_CONSOLE,
                                               .desktop = SERVICE_DESKTOP}),
                         case_name<start>);

// Another program's console: the line is there to read, once and in
// characters, and the tool does not wait. The host's console is hidden, so
// that a wait there is one nobody could end.
class ConsoleRunInHostsConsole : public ConsoleRun, public testing::WithParamInterface<start> {};

TEST_P(ConsoleRunInHostsConsole, ShowsTheLineThereAndEndsByItself)
{
    std::vector<std::wstring> rows;
    bool ended = false;
    ASSERT_NO_FATAL_FAILURE(start_tool(GetParam(), [&] {
        ended = ends_within(ENDS_WITHIN_MS);
        rows = screen_rows();
    }));
    ASSERT_TRUE(ended) << "still running: it waits for a key";
    EXPECT_EQ(exit_status(), PATCHED.status);
    EXPECT_TRUE(library_patched());
    const std::wstring line = wide(EXPECTED_TEXT_MSG_PATCHED);
    const std::wstring prompt = wide(EXPECTED_TEXT_MSG_PRESS_ANY_KEY);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), line), 1);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), prompt), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, ConsoleRunInHostsConsole,
    testing::Values(
        // A command prompt or a batch file: the tool shares the console.
        start{.name = "shared_console", .creation_flags = 0, .host = host_console::new_hidden},
        // A new, empty window of the tool's own, its standard handles the
        // host's console.
        start{.name = "new_console_with_the_hosts_handles",
              .creation_flags = CREATE_NEW_CONSOLE,
              .host = host_console::new_hidden,
              .hosts_console_handles = true}),
    case_name<start>);

} // namespace

// The Windows program as players, programs and scripts start it: in a
// console window of its own (a double-click), minimised, hidden, without a
// window, in a console it shares, in one whose maker hid it or left it, on a
// service's window station, with its output in a file. The test reads the
// console's screen back as characters and types into it, attached to it as
// a second process. Windows only; under Wine it needs an X display for the
// console windows. Built twice: SHOWS_ENGLISH says whether the user's
// language, under which it runs, is one in which a console shows each
// message's English line under its Japanese one.

#include "case_name.h"
#include "library_file.h"
#include "platform.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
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
const fs::file_time_type LONG_AGO = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);

std::wstring wide(std::string_view utf8)
{
    std::wstring text(utf8.size(), L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                      text.data(), static_cast<int>(text.size()));
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return text;
}

// A message as a console shows it: its text, and the English line that
// follows it where the user's language is not Japanese.
struct shown {
    std::string_view text;
    std::string_view english;
};

constexpr shown PATCHED_SHOWN{EXPECTED_TEXT_MSG_PATCHED, EXPECTED_TEXT_MSG_PATCHED_ENGLISH};
constexpr shown NOT_PATCHED_SHOWN{EXPECTED_TEXT_MSG_NOT_PATCHED,
                                  EXPECTED_TEXT_MSG_NOT_PATCHED_ENGLISH};
constexpr shown PROMPT_SHOWN{EXPECTED_TEXT_MSG_PRESS_ANY_KEY,
                             EXPECTED_TEXT_MSG_PRESS_ANY_KEY_ENGLISH};

// The console's rows of the messages, in order.
std::vector<std::wstring> rows_of(std::initializer_list<shown> messages)
{
    std::vector<std::wstring> rows;
    for (const shown& message : messages) {
        rows.push_back(wide(message.text));
        if (SHOWS_ENGLISH)
            rows.push_back(wide(message.english));
    }
    return rows;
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

// CONIN$ or CONOUT$ of the attached console, inheritable when asked, for
// reading and writing unless access says otherwise.
HANDLE open_console(const wchar_t* name, bool inheritable = false,
                    DWORD access = GENERIC_READ | GENERIC_WRITE)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, inheritable};
    return CreateFileW(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                       nullptr);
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

// A key as the console's input carries it: its virtual-key code, its
// character, if any, and the modifier and lock keys in effect.
struct key {
    const char* name;
    WORD virtual_key;
    wchar_t character = L'\0';
    DWORD control_keys = 0;
};

constexpr key SPACE{"space", VK_SPACE, L' '};
constexpr key ENTER{"enter", VK_RETURN, L'\r'};
constexpr key LETTER_A{"letter_a", 'A', L'a'};
// Ctrl+C typed, which a console with processed input takes for Ctrl+C's
// control event.
constexpr key CTRL_C{"ctrl_c", 'C', L'\x03', LEFT_CTRL_PRESSED};

// Keys that a player presses alone on the way to something else: switching
// windows, opening the Start menu, switching the input method's mode. The
// modifiers also by their left and right codes, which a program may write
// into a console's input as they are.
constexpr key KEYS_THAT_DO_NOT_ANSWER[] = {
    {"shift", VK_SHIFT, L'\0', SHIFT_PRESSED},
    {"ctrl", VK_CONTROL, L'\0', LEFT_CTRL_PRESSED},
    {"alt", VK_MENU, L'\0', LEFT_ALT_PRESSED},
    {"right_alt", VK_MENU, L'\0', RIGHT_ALT_PRESSED | ENHANCED_KEY},
    {"left_shift_code", VK_LSHIFT, L'\0', SHIFT_PRESSED},
    {"right_shift_code", VK_RSHIFT, L'\0', SHIFT_PRESSED},
    {"left_ctrl_code", VK_LCONTROL, L'\0', LEFT_CTRL_PRESSED},
    {"right_ctrl_code", VK_RCONTROL, L'\0', RIGHT_CTRL_PRESSED | ENHANCED_KEY},
    {"left_alt_code", VK_LMENU, L'\0', LEFT_ALT_PRESSED},
    {"right_alt_code", VK_RMENU, L'\0', RIGHT_ALT_PRESSED | ENHANCED_KEY},
    {"left_windows", VK_LWIN, L'\0', ENHANCED_KEY},
    {"right_windows", VK_RWIN, L'\0', ENHANCED_KEY},
    {"caps_lock", VK_CAPITAL, L'\0', CAPSLOCK_ON},
    {"num_lock", VK_NUMLOCK, L'\0', NUMLOCK_ON | ENHANCED_KEY},
    {"scroll_lock", VK_SCROLL, L'\0', SCROLLLOCK_ON},
    {"kana", VK_KANA},
    {"ime_on", 0x16},
    {"ime_off", 0x1A},
    {"kanji", VK_KANJI},
    {"convert", VK_CONVERT},
    {"nonconvert", VK_NONCONVERT},
    {"eisu", 0xF0},
    {"katakana", 0xF1},
    {"hiragana", 0xF2},
    {"hankaku", 0xF3},
    {"zenkaku", 0xF4},
    {"romaji_on", 0xF5},
    {"romaji_off", 0xF6},
    {"input_method_processing", VK_PROCESSKEY},
};

// A key pressed and let go in the attached console.
void press(const key& pressed)
{
    const HANDLE keyboard = open_console(L"CONIN$");
    INPUT_RECORD events[2]{};
    for (int i = 0; i < 2; ++i) {
        KEY_EVENT_RECORD& event = events[i].Event.KeyEvent;
        events[i].EventType = KEY_EVENT;
        event.bKeyDown = i == 0;
        event.wRepeatCount = 1;
        event.wVirtualKeyCode = pressed.virtual_key;
        event.uChar.UnicodeChar = pressed.character;
        event.dwControlKeyState = pressed.control_keys;
    }
    DWORD written = 0;
    EXPECT_TRUE(keyboard != INVALID_HANDLE_VALUE &&
                WriteConsoleInputW(keyboard, events, 2, &written))
        << "cannot type " << pressed.name << " into the console: error " << GetLastError();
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
    // The host's console as standard output, opened for writing only, as
    // cmd's >CON opens it; standard input the host's console as well.
    bool write_only_output = false;
    // The output code page that the host gives the console it makes.
    UINT code_page = 0;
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

// Whether done comes true within a while, looked at every 50 ms.
bool eventually(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Whether the process was created before the moment, or cannot be asked.
bool created_before(HANDLE process, const FILETIME& moment)
{
    FILETIME created{}, exited{}, kernel{}, user{};
    return GetProcessTimes(process, &created, &exited, &kernel, &user) == 0 ||
           CompareFileTime(&created, &moment) < 0;
}

// Waits for the processes that the tool started to end: the host of a
// console it made has the tool's folder as its working directory, which
// makes the folder undeletable while it runs, and outlives the tool (under
// Wine 8 by some 1.7 s after the close button). A process that names
// the tool's identifier as its parent but is older than the tool had a
// parent of that identifier before it.
void wait_for_processes_started_by(const PROCESS_INFORMATION& tool)
{
    FILETIME tool_created{}, exited{}, kernel{}, user{};
    ASSERT_TRUE(GetProcessTimes(tool.hProcess, &tool_created, &exited, &kernel, &user))
        << "cannot ask when the tool started: error " << GetLastError();
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE)
        << "cannot list the processes: error " << GetLastError();
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID != tool.dwProcessId)
            continue;
        const HANDLE child =
            OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, entry.th32ProcessID);
        if (child == nullptr) // ended since the snapshot
            continue;
        if (!created_before(child, tool_created)) {
            EXPECT_EQ(WaitForSingleObject(child, ENDS_WITHIN_MS), WAIT_OBJECT_0)
                << "a process the tool started still runs: " << fs::path(entry.szExeFile);
        }
        CloseHandle(child);
    }
    CloseHandle(snapshot);
}

class ConsoleRun : public TempDirTest {
  protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        if (HasFatalFailure())
            return;
        bytes library = library_bytes(8192);
        put_bytes(library, library.size() - NAME_FROM_END, NAME);
        put_library(library);
    }

    // The library the tool is started on, written long ago, so that the
    // tool's write-back, which happens in every run that reads it, shows.
    void put_library(const bytes& content)
    {
        before = content;
        write_file(dir / LIBRARY, before);
        fs::last_write_time(dir / LIBRARY, LONG_AGO);
        // As the file system keeps it, in its own precision.
        put_at = fs::last_write_time(dir / LIBRARY);
    }

    void TearDown() override
    {
        if (process.hProcess != nullptr) {
            if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(process.hProcess, 255);
            WaitForSingleObject(process.hProcess, INFINITE);
            wait_for_processes_started_by(process);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
        TempDirTest::TearDown();
    }

    // Starts the tool as how says. in_hosts_console, if given, runs after
    // the start, while the host is still in the console it gave the tool,
    // when it made one and stays.
    void start_tool(const start& how, const std::function<void()>& in_hosts_console = {})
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
                if (how.code_page != 0) {
                    ASSERT_TRUE(SetConsoleOutputCP(how.code_page))
                        << "no code page " << how.code_page << ": error " << GetLastError();
                }
                if (how.key_typed_ahead)
                    press(ENTER);
                create_tool_process(how);
                if (!how.host_leaves && process.hProcess != nullptr && in_hosts_console)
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

    // Once it has written the library back, the tool has taken its console's
    // facts: a process attached to its console no longer changes them.
    bool waits_until_written() const
    {
        return eventually([&] { return fs::last_write_time(dir / LIBRARY) != put_at; });
    }

    bool waits_until_patched() const
    {
        return eventually([&] { return library_patched(); });
    }

    // Until the tool's console shows the line and the prompt.
    void wait_for_the_prompt(const shown& line = PATCHED_SHOWN) const;

    bytes before;
    fs::file_time_type put_at;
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
        if (how.hosts_console_handles || how.write_only_output) {
            handed[0] = open_console(L"CONIN$", true);
            handed[1] = how.write_only_output ? open_console(L"CONOUT$", true, GENERIC_WRITE)
                                              : open_console(L"CONOUT$", true);
            ASSERT_NE(handed[0], INVALID_HANDLE_VALUE);
            ASSERT_NE(handed[1], INVALID_HANDLE_VALUE);
            startup.dwFlags |= STARTF_USESTDHANDLES;
            startup.hStdInput = handed[0];
            startup.hStdOutput = handed[1];
            startup.hStdError = handed[1];
        }
        const BOOL inherit =
            how.output_to_file || how.hosts_console_handles || how.write_only_output;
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
bool shows_line_and_prompt(const std::vector<std::wstring>& rows, const shown& line = PATCHED_SHOWN)
{
    const std::vector<std::wstring> want = rows_of({line, PROMPT_SHOWN});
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

    ASSERT_TRUE(in_console(process.dwProcessId, [] { press(SPACE); }));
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

void ConsoleRun::wait_for_the_prompt(const shown& line) const
{
    ASSERT_TRUE(waits_until_written()) << "the library was not written back";
    std::vector<std::wstring> rows;
    // Until the tool has made its console, there is none to attach to.
    ASSERT_TRUE(eventually([&] {
        return in_console(process.dwProcessId, [&] { rows = screen_rows(); }) &&
               shows_line_and_prompt(rows, line);
    })) << "no prompt appeared: "
        << testing::PrintToString(rows) << (ends_within(0) ? ", ended" : "");
}

// Explorer's start, as the tests of the wait itself have it.
const start EXPLORERS_START{
    .name = "double_click", .creation_flags = 0, .host = host_console::none};

// What lies in the folder, and what the window then shows above the prompt.
enum class folder_holds { library_with_the_name, library_without_it, no_library, short_library };

struct message_case {
    const char* name;
    folder_holds library;
    shown line;
    int status;
};

std::ostream& operator<<(std::ostream& out, const message_case& c)
{
    return out << c.name;
}

// Every result a double-click's window can show: its rows, each message's
// English under it where the user's language is not Japanese, and nothing
// else above the cursor.
class ConsoleRunShowingEachMessage : public ConsoleRun,
                                     public testing::WithParamInterface<message_case> {};

TEST_P(ConsoleRunShowingEachMessage, ShowsItsRowsAndThePrompt)
{
    const message_case& c = GetParam();
    switch (c.library) {
    case folder_holds::library_with_the_name:
        break;
    case folder_holds::library_without_it:
        put_library(library_bytes(8192));
        break;
    case folder_holds::no_library:
        ASSERT_TRUE(fs::remove(dir / LIBRARY));
        break;
    case folder_holds::short_library:
        put_library(library_bytes(WINDOW - 1));
        break;
    }
    ASSERT_NO_FATAL_FAILURE(start_tool(EXPLORERS_START));
    // Still running, it waits: it has taken its console's facts, which this
    // process, attached to its console, no longer changes.
    ASSERT_FALSE(ends_within(STILL_RUNNING_MS))
        << "the window closed by itself, status " << exit_status();
    std::vector<std::wstring> want = rows_of({c.line, PROMPT_SHOWN});
    want.emplace_back(); // the cursor's row
    std::vector<std::wstring> rows;
    EXPECT_TRUE(eventually([&] {
        return in_console(process.dwProcessId, [&] { rows = screen_rows(); }) && rows == want;
    })) << testing::PrintToString(rows);
    ASSERT_TRUE(in_console(process.dwProcessId, [] { press(ENTER); }));
    ASSERT_TRUE(ends_within(ENDS_WITHIN_MS)) << "Enter did not end the wait";
    EXPECT_EQ(exit_status(), c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Results, ConsoleRunShowingEachMessage,
    testing::Values(
        message_case{"patched", folder_holds::library_with_the_name, PATCHED_SHOWN, PATCHED.status},
        message_case{"not_patched", folder_holds::library_without_it, NOT_PATCHED_SHOWN,
                     NOT_PATCHED.status},
        message_case{"no_library",
                     folder_holds::no_library,
                     {EXPECTED_TEXT_MSG_OPEN_FAILED, EXPECTED_TEXT_MSG_OPEN_FAILED_ENGLISH},
                     OPEN_FAILED.status},
        message_case{"short_library",
                     folder_holds::short_library,
                     {EXPECTED_TEXT_MSG_TOO_SMALL, EXPECTED_TEXT_MSG_TOO_SMALL_ENGLISH},
                     TOO_SMALL.status}),
    case_name<message_case>);

// The window is hidden while the tool waits: nobody is left to press a key.
TEST_F(ConsoleRun, WindowHiddenDuringTheWaitEndsIt)
{
    ASSERT_NO_FATAL_FAILURE(start_tool(EXPLORERS_START));
    ASSERT_NO_FATAL_FAILURE(wait_for_the_prompt());
    ASSERT_FALSE(ends_within(0)) << "ended before its window was hidden";

    ASSERT_TRUE(in_console(process.dwProcessId, [] { ShowWindow(GetConsoleWindow(), SW_HIDE); }));
    ASSERT_TRUE(ends_within(ENDS_WITHIN_MS)) << "still waiting in a hidden window";
    EXPECT_EQ(exit_status(), PATCHED.status);
}

// How long the tool is given to end once it has a key that answers.
constexpr DWORD KEY_TAKEN_WITHIN_MS = 500;

// Keys pressed on the way to something else leave the line on the screen;
// a letter then ends the wait.
TEST_F(ConsoleRun, OnlyAKeyThatAPlayerMeansEndsTheWait)
{
    ASSERT_NO_FATAL_FAILURE(start_tool(EXPLORERS_START));
    ASSERT_NO_FATAL_FAILURE(wait_for_the_prompt());
    for (const key& alone : KEYS_THAT_DO_NOT_ANSWER) {
        ASSERT_TRUE(in_console(process.dwProcessId, [&] { press(alone); }));
        ASSERT_FALSE(ends_within(KEY_TAKEN_WITHIN_MS))
            << alone.name << " ended the wait, status " << exit_status();
    }
    ASSERT_TRUE(in_console(process.dwProcessId, [] { press(LETTER_A); }));
    ASSERT_TRUE(ends_within(ENDS_WITHIN_MS)) << "a letter did not end the wait";
    EXPECT_EQ(exit_status(), PATCHED.status);
}

// What ends a wait: a key, Ctrl+C or the window's close button. Each keeps
// the run's status, which a caller that waited for the tool reads.
enum class wait_end { letter, ctrl_c_event, ctrl_c_typed, close_button };

// How the tool may come to inherit Ctrl+C ignored, as a console then
// drops a typed one: started in a process group of its own, or by a
// parent that ignores Ctrl+C itself.
enum class ctrl_c_ignored { not_inherited, new_process_group, by_the_parent };

struct wait_end_case {
    const char* name;
    wait_end how;
    bool name_in_library;
    ctrl_c_ignored inherited = ctrl_c_ignored::not_inherited;
};

std::ostream& operator<<(std::ostream& out, const wait_end_case& c)
{
    return out << c.name;
}

// This process is in the tool's console when it sends Ctrl+C there, and
// gets the event too.
BOOL WINAPI ignore_control_event(DWORD)
{
    return TRUE;
}

// Done while attached to the tool's console.
void end_the_wait(wait_end how)
{
    switch (how) {
    case wait_end::letter:
        press(LETTER_A);
        return;
    case wait_end::ctrl_c_typed:
        press(CTRL_C);
        return;
    case wait_end::ctrl_c_event:
        EXPECT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0))
            << "cannot send Ctrl+C: error " << GetLastError();
        return;
    case wait_end::close_button:
        // What a click on the frame's × sends.
        EXPECT_TRUE(PostMessageW(GetConsoleWindow(), WM_SYSCOMMAND, SC_CLOSE, 0))
            << "cannot close the window: error " << GetLastError();
        return;
    }
}

// Wine's major version, from ntdll's own export; 0 on Windows, which has
// none.
int wine_major_version()
{
    using version_function = const char*(__cdecl*)();
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const FARPROC found = ntdll != nullptr ? GetProcAddress(ntdll, "wine_get_version") : nullptr;
    if (found == nullptr)
        return 0;
    return std::atoi(reinterpret_cast<version_function>(reinterpret_cast<void (*)()>(found))());
}

// The status that a closed window leaves. Windows sends the tool
// CTRL_CLOSE_EVENT, whose handler ends it with the run's status. Wine sends
// no event: up to Wine 8 the console stays about two seconds, and the
// tool's window check ends it first, with the run's status; from Wine 10 on
// the console's host ends at once, and the Wine server ends the tool with
// it, with status 0, before the tool can do anything.
int status_after_close_button(int run_status)
{
    return wine_major_version() >= 10 ? 0 : run_status;
}

class ConsoleRunEndingTheWait : public ConsoleRun,
                                public testing::WithParamInterface<wait_end_case> {};

TEST_P(ConsoleRunEndingTheWait, KeepsTheRunsStatus)
{
    const wait_end_case& c = GetParam();
    if (!c.name_in_library)
        put_library(library_bytes(8192));
    const outcome& run = c.name_in_library ? PATCHED : NOT_PATCHED;
    static const bool ignoring = SetConsoleCtrlHandler(ignore_control_event, TRUE) != 0;
    ASSERT_TRUE(ignoring);

    start how = EXPLORERS_START;
    if (c.inherited == ctrl_c_ignored::new_process_group)
        how.creation_flags |= CREATE_NEW_PROCESS_GROUP;
    // The host ignores Ctrl+C only while it starts the tool.
    const bool host_ignores = c.inherited == ctrl_c_ignored::by_the_parent;
    ASSERT_TRUE(!host_ignores || SetConsoleCtrlHandler(nullptr, TRUE));
    start_tool(how);
    ASSERT_TRUE(!host_ignores || SetConsoleCtrlHandler(nullptr, FALSE));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(
        wait_for_the_prompt(c.name_in_library ? PATCHED_SHOWN : NOT_PATCHED_SHOWN));
    ASSERT_TRUE(in_console(process.dwProcessId, [&] { end_the_wait(c.how); }));
    ASSERT_TRUE(ends_within(ENDS_WITHIN_MS)) << "still waiting";
    const bool closed = c.how == wait_end::close_button;
    EXPECT_EQ(exit_status(), closed ? status_after_close_button(run.status) : run.status);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ConsoleRunEndingTheWait,
    testing::Values(
        wait_end_case{"letter_after_nothing_to_rewrite", wait_end::letter, false},
        wait_end_case{"ctrl_c_after_a_patch", wait_end::ctrl_c_event, true},
        wait_end_case{"ctrl_c_after_nothing_to_rewrite", wait_end::ctrl_c_event, false},
        wait_end_case{"ctrl_c_typed_after_nothing_to_rewrite", wait_end::ctrl_c_typed, false},
        wait_end_case{"ctrl_c_typed_in_a_new_process_group_after_nothing_to_rewrite",
                      wait_end::ctrl_c_typed, false, ctrl_c_ignored::new_process_group},
        wait_end_case{"ctrl_c_typed_its_parent_ignoring_ctrl_c_after_nothing_to_rewrite",
                      wait_end::ctrl_c_typed, false, ctrl_c_ignored::by_the_parent},
        wait_end_case{"close_button_after_nothing_to_rewrite", wait_end::close_button, false}),
    case_name<wait_end_case>);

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
    // The line's rows once, together, and no prompt in either language.
    const std::vector<std::wstring> line = rows_of({PATCHED_SHOWN});
    const auto at = std::search(rows.begin(), rows.end(), line.begin(), line.end());
    ASSERT_NE(at, rows.end()) << testing::PrintToString(rows);
    EXPECT_EQ(std::search(at + 1, rows.end(), line.begin(), line.end()), rows.end())
        << testing::PrintToString(rows);
    for (const std::string_view prompt : {PROMPT_SHOWN.text, PROMPT_SHOWN.english})
        EXPECT_EQ(std::count(rows.begin(), rows.end(), wide(prompt)), 0) << prompt;
    EXPECT_EQ(std::count(rows.begin(), rows.end(), wide(PATCHED_SHOWN.english)),
              SHOWS_ENGLISH ? 1 : 0);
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
              .hosts_console_handles = true},
        // cmd's gameapi-patch >CON, where GetConsoleMode cannot read the
        // handle: the characters all the same, whatever the code page,
        // where bytes would show as code page 437's letters or split
        // characters.
        start{.name = "write_only_console_code_page_437",
              .creation_flags = 0,
              .host = host_console::new_hidden,
              .write_only_output = true,
              .code_page = 437},
        start{.name = "write_only_console_code_page_932",
              .creation_flags = 0,
              .host = host_console::new_hidden,
              .write_only_output = true,
              .code_page = 932}),
    case_name<start>);

} // namespace

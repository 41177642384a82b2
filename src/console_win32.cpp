// The Windows console: messages as characters, and the wait for a key in a
// window that closes with the run.

#include "console.h"

#include "library_function.h"
#include "message_bytes.h"
#include "messages.h"

#include <windows.h>

#include <cstring>

namespace {

constexpr UINT SHIFT_JIS = 932;

// The handle's console mode; false where the handle is no console.
bool console_mode(HANDLE handle, DWORD& mode)
{
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           GetConsoleMode(handle, &mode) != 0;
}

// Whether the handle leads to a console's screen. GetConsoleMode needs read
// access, which a handle opened for writing only lacks (cmd's >CON, a
// launcher's CONOUT$ opened with GENERIC_WRITE); WriteConsoleW needs write
// access alone, and, given no characters, writes nothing and fails where the
// handle is no console (NUL, a serial port).
bool is_console_output(HANDLE handle)
{
    DWORD mode = 0;
    if (console_mode(handle, mode))
        return true;
    // GetFileType says FILE_TYPE_UNKNOWN of a handle that is none.
    DWORD written = 0;
    return GetFileType(handle) == FILE_TYPE_CHAR &&
           WriteConsoleW(handle, L"", 0, &written, nullptr) != 0;
}

// Whether handle, a standard handle, is this process's own console: its
// input buffer (CONIN$) or its active screen buffer (CONOUT$), which are
// what its window shows and what its keyboard feeds. A program may hand the
// tool another console's handles beside a console of its own. A mode flag
// changed through the own console's name shows through the handle only
// when both are the same object; the flag is one whose brief change does
// no harm, and it is put back at once. False where it cannot be told.
bool is_own_console(HANDLE handle, const char* own_name, DWORD probe_flag)
{
    DWORD before = 0;
    if (!console_mode(handle, before))
        return false;
    const HANDLE own =
        CreateFileA(own_name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (own == INVALID_HANDLE_VALUE)
        return false;
    DWORD own_mode = 0;
    DWORD seen = 0;
    bool same = false;
    if (console_mode(own, own_mode) && own_mode == before &&
        SetConsoleMode(own, own_mode ^ probe_flag) != 0) {
        same = console_mode(handle, seen) && seen == (own_mode ^ probe_flag);
        if (SetConsoleMode(own, own_mode) == 0)
            same = false;
    }
    return CloseHandle(own) != 0 && same;
}

// The window class of the window that a pseudo-console (ConPTY) gives its
// programs. The terminal that made it (Windows Terminal, where Windows 11
// opens a double-click) shows the run; the window itself is made hidden and
// unowned, and a terminal that shows the run gives it an owner, its own
// window, and a visibility when its tab connects, which may be after the
// tool has started.
constexpr char PSEUDO_CONSOLE_WINDOW_CLASS[] = "PseudoConsoleWindow";

// How often a wait for a key looks again whether its window can be seen.
constexpr DWORD WINDOW_CHECK_INTERVAL_MS = 500;

// From the prompt, how long a terminal that shows a pseudo-console's run is
// given to have given its window an owner or a visibility; Windows Terminal
// 1.14 and later do both when the tab connects.
constexpr DWORD TERMINAL_HANDSHAKE_MS = 5000;

HWND console_window()
{
    using console_window_function = HWND(WINAPI*)();
    const auto window = library_function<console_window_function>(KERNEL32, "GetConsoleWindow");
    return window != nullptr ? window() : nullptr;
}

// From Windows Vista (NT 6) on, session 0 holds the services alone, and
// nobody sees its window station, interactive or not; before, it was also
// the first user's.
bool session_can_be_seen()
{
    using session_of_process_function = BOOL(WINAPI*)(DWORD, DWORD*);
    const auto session_of_process =
        library_function<session_of_process_function>(KERNEL32, "ProcessIdToSessionId");
    DWORD session = 0;
    if (session_of_process == nullptr || session_of_process(GetCurrentProcessId(), &session) == 0)
        return false;
    const DWORD version = GetVersion();
    const bool nt6_or_later = (version & 0x80000000) == 0 && LOBYTE(LOWORD(version)) >= 6;
    return session != 0 || !nt6_or_later;
}

bool window_station_visible()
{
    using process_window_station_function = HWINSTA(WINAPI*)();
    using object_information_function = BOOL(WINAPI*)(HANDLE, int, PVOID, DWORD, LPDWORD);
    const auto process_window_station =
        library_function<process_window_station_function>(USER32, "GetProcessWindowStation");
    const auto object_information =
        library_function<object_information_function>(USER32, "GetUserObjectInformationA");
    if (process_window_station == nullptr || object_information == nullptr)
        return false;
    const HWINSTA station = process_window_station();
    USEROBJECTFLAGS flags{};
    DWORD size = 0;
    return station != nullptr &&
           object_information(station, UOI_FLAGS, &flags, sizeof flags, &size) != 0 &&
           (flags.dwFlags & WSF_VISIBLE) != 0;
}

// The window's facts; none of them hold where user32 lacks a function.
void look_at_window(HWND window, console_facts& facts)
{
    using window_visible_function = BOOL(WINAPI*)(HWND);
    using class_name_function = int(WINAPI*)(HWND, LPSTR, int);
    using ancestor_function = HWND(WINAPI*)(HWND, UINT);
    const auto window_visible =
        library_function<window_visible_function>(USER32, "IsWindowVisible");
    const auto class_name = library_function<class_name_function>(USER32, "GetClassNameA");
    const auto ancestor = library_function<ancestor_function>(USER32, "GetAncestor");
    facts.window_visible = false;
    facts.window_is_pseudo_console = false;
    facts.window_has_owner = false;
    if (window == nullptr || window_visible == nullptr || class_name == nullptr ||
        ancestor == nullptr)
        return;
    facts.window_visible = window_visible(window) != 0;
    // Room for one character more than the class name, so that a longer
    // name is not taken for it.
    char name[sizeof PSEUDO_CONSOLE_WINDOW_CLASS + 1];
    facts.window_is_pseudo_console = class_name(window, name, sizeof name) > 0 &&
                                     std::strcmp(name, PSEUDO_CONSOLE_WINDOW_CLASS) == 0;
    const HWND root_owner = ancestor(window, GA_ROOTOWNER);
    facts.window_has_owner = root_owner != nullptr && root_owner != window;
}

// The run's exit status, set before the control handler is registered and
// never after, for the handler's thread to read.
int status_after_wait = 0;

// The run is over when the wait begins, so a console's control event loses
// nothing; it must not replace the run's status, which a caller that
// started the tool in a window of its own (start /wait) still reads.
BOOL WINAPI end_with_run_status(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        ExitProcess(static_cast<UINT>(status_after_wait));
    default:
        return FALSE;
    }
}

// The line's characters and CR LF on the console. A Shift_JIS byte never
// makes more than one UTF-16 unit; the English lines are ASCII, which code
// page 932 holds as it is.
bool print_console_line(HANDLE output, const char* text)
{
    int length = static_cast<int>(std::strlen(text));
    if (length > 0 && text[length - 1] == '\n')
        --length;
    wchar_t line[MESSAGE_SIZE_MAX + 1];
    const int converted = MultiByteToWideChar(SHIFT_JIS, MB_ERR_INVALID_CHARS, text, length, line,
                                              static_cast<int>(MESSAGE_SIZE_MAX) - 1);
    if (converted <= 0) // a Windows without the tables of code page 932
        return print_message_bytes(text);
    line[converted] = L'\r';
    line[converted + 1] = L'\n';
    const DWORD size = static_cast<DWORD>(converted) + 2;

    DWORD written = 0;
    if (WriteConsoleW(output, line, size, &written, nullptr) == 0)
        // Windows 9x has the function but no Unicode console behind it.
        return GetLastError() == ERROR_CALL_NOT_IMPLEMENTED && print_message_bytes(text);
    return written == size;
}

// Whether the language of the user's Windows, the one its menus and
// dialogs are in, is other than Japanese. That, not the console's code page,
// is what the player reads: a player of Japanese games often sets the
// system's locale, and with it the code page, to Japanese under a Windows
// in another language. False where Windows cannot tell (before Windows
// 2000), so that such a window stays as a Japanese Windows shows it.
bool user_reads_no_japanese()
{
    using ui_language_function = LANGID(WINAPI*)();
    const auto ui_language =
        library_function<ui_language_function>(KERNEL32, "GetUserDefaultUILanguage");
    return ui_language != nullptr && PRIMARYLANGID(ui_language()) != LANG_JAPANESE;
}

} // namespace

bool print_message(const message& message)
{
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!is_console_output(output))
        return print_message_bytes(message.shift_jis);
    return print_console_line(output, message.shift_jis) &&
           (!user_reads_no_japanese() || print_console_line(output, message.english));
}

console_facts console_facts_at_start()
{
    using console_process_list_function = DWORD(WINAPI*)(LPDWORD, DWORD);
    const auto console_process_list =
        library_function<console_process_list_function>(KERNEL32, "GetConsoleProcessList");
    if (console_process_list == nullptr)
        return {};

    // The list tells how many processes share the console even when their
    // identifiers do not fit.
    DWORD process_ids[1];
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    GetStartupInfoA(&startup);
    const HWND window = console_window();
    console_facts facts{
        .attached_processes = console_process_list(process_ids, 1),
        .has_window = window != nullptr,
        .started_hidden =
            (startup.dwFlags & STARTF_USESHOWWINDOW) != 0 && startup.wShowWindow == SW_HIDE,
        // Window events on the input and line wrapping on the screen: the
        // tool reads no events but key presses, and writes no line until
        // the modes are back.
        .input_is_own_console =
            is_own_console(GetStdHandle(STD_INPUT_HANDLE), "CONIN$", ENABLE_WINDOW_INPUT),
        .output_is_own_console =
            is_own_console(GetStdHandle(STD_OUTPUT_HANDLE), "CONOUT$", ENABLE_WRAP_AT_EOL_OUTPUT),
        .session_can_be_seen = session_can_be_seen(),
        // user32's facts are taken as ones that let the tool wait until the
        // others have had their say: a run from a prompt, a pipe or a
        // script never loads user32.
        .window_station_visible = true,
        .window_visible = true,
        .window_is_pseudo_console = false,
        .window_has_owner = false,
        .terminal_handshake_passed = false,
    };
    if (!should_wait_for_key(facts))
        return facts;
    facts.window_station_visible = window_station_visible();
    look_at_window(window, facts);
    return facts;
}

void wait_for_key(const console_facts& at_start, int run_status)
{
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    // Without the handler, Ctrl+C or the close button would end the tool
    // with a status of Windows' own: then rather no wait. A tool started
    // in a new process group, or by a parent that ignored Ctrl+C, inherits
    // the ignoring, under which a typed Ctrl+C reaches neither the handler
    // nor the input: it is turned off first.
    status_after_wait = run_status;
    if (SetConsoleCtrlHandler(nullptr, FALSE) == 0 ||
        SetConsoleCtrlHandler(end_with_run_status, TRUE) == 0)
        return;
    // Only a key pressed after the prompt answers it: one held while the
    // window opened, or typed ahead, would end the wait before the player
    // has read the line.
    if (FlushConsoleInputBuffer(input) == 0 || !print_message(MSG_PRESS_ANY_KEY))
        return;
    // The window is looked at again, at every event and at least every
    // interval: one hidden during the wait (by the program that made it),
    // or a pseudo-console's that no terminal has claimed in time, leaves
    // nobody to press a key.
    const HWND window = console_window();
    const DWORD prompted_at = GetTickCount();
    console_facts facts = at_start;
    for (;;) {
        const DWORD waited = WaitForSingleObject(input, WINDOW_CHECK_INTERVAL_MS);
        look_at_window(window, facts);
        facts.terminal_handshake_passed = GetTickCount() - prompted_at >= TERMINAL_HANDSHAKE_MS;
        if (!should_wait_for_key(facts))
            return;
        if (waited == WAIT_TIMEOUT)
            continue;
        // The A form: only the kind of event and the key matter here.
        INPUT_RECORD event{};
        DWORD count = 0;
        if (waited != WAIT_OBJECT_0 || ReadConsoleInputA(input, &event, 1, &count) == 0 ||
            count != 1)
            return;
        if (event.EventType == KEY_EVENT && event.Event.KeyEvent.bKeyDown &&
            key_answers_prompt(event.Event.KeyEvent.wVirtualKeyCode))
            return;
    }
}

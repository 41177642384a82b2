// The Windows console: messages as characters, and the wait for a key in a
// window that closes with the run.

#include "console.h"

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

bool is_console(HANDLE handle)
{
    DWORD mode = 0;
    return console_mode(handle, mode);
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

// Looked up rather than imported, so that a Windows older than the function
// still starts the tool.
template <typename Function>
Function kernel_function(const char* name)
{
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    const FARPROC found = kernel != nullptr ? GetProcAddress(kernel, name) : nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

} // namespace

bool print_message(const char* message)
{
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!is_console(output))
        return print_message_bytes(message);

    // The line without its line feed, converted; then CR LF. A Shift_JIS byte
    // never makes more than one UTF-16 unit.
    int length = static_cast<int>(std::strlen(message));
    if (length > 0 && message[length - 1] == '\n')
        --length;
    wchar_t line[MESSAGE_SIZE_MAX + 1];
    const int converted = MultiByteToWideChar(SHIFT_JIS, MB_ERR_INVALID_CHARS, message, length,
                                              line, static_cast<int>(MESSAGE_SIZE_MAX) - 1);
    if (converted <= 0) // a Windows without the tables of code page 932
        return print_message_bytes(message);
    line[converted] = L'\r';
    line[converted + 1] = L'\n';
    const DWORD size = static_cast<DWORD>(converted) + 2;

    DWORD written = 0;
    if (WriteConsoleW(output, line, size, &written, nullptr) == 0)
        // Windows 9x has the function but no Unicode console behind it.
        return GetLastError() == ERROR_CALL_NOT_IMPLEMENTED && print_message_bytes(message);
    return written == size;
}

bool console_is_ours_alone()
{
    using console_window_function = HWND(WINAPI*)();
    using console_process_list_function = DWORD(WINAPI*)(LPDWORD, DWORD);
    const auto console_window = kernel_function<console_window_function>("GetConsoleWindow");
    const auto console_process_list =
        kernel_function<console_process_list_function>("GetConsoleProcessList");
    if (console_window == nullptr || console_process_list == nullptr)
        return false;

    // The list tells how many processes share the console even when their
    // identifiers do not fit.
    DWORD process_ids[1];
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    GetStartupInfoA(&startup);
    const console_facts facts{
        .attached_processes = console_process_list(process_ids, 1),
        .has_window = console_window() != nullptr,
        .started_hidden =
            (startup.dwFlags & STARTF_USESHOWWINDOW) != 0 && startup.wShowWindow == SW_HIDE,
        // Window events on the input and line wrapping on the screen: the
        // tool reads no events but key presses, and writes no line until
        // the modes are back.
        .input_is_own_console =
            is_own_console(GetStdHandle(STD_INPUT_HANDLE), "CONIN$", ENABLE_WINDOW_INPUT),
        .output_is_own_console =
            is_own_console(GetStdHandle(STD_OUTPUT_HANDLE), "CONOUT$", ENABLE_WRAP_AT_EOL_OUTPUT),
    };
    return should_wait_for_key(facts);
}

void wait_for_key()
{
    if (!print_message(MSG_PRESS_ANY_KEY))
        return;
    // The A form: Windows 9x has no Unicode console input, and only the kind
    // of event matters here.
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    INPUT_RECORD event{};
    DWORD count = 0;
    while (ReadConsoleInputA(input, &event, 1, &count) != 0 && count == 1)
        if (event.EventType == KEY_EVENT && event.Event.KeyEvent.bKeyDown)
            return;
}

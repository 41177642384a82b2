/*
 * Runs a child through CreateProcessW and collects what it prints, beside the Windows answers to
 * the other platform questions. run_child builds the two strings that Windows wants, a quoted
 * command line and an environment block, and hands the child inheritable standard handles. One
 * thread per pipe reads the output while the main thread waits for the process, and the result is
 * complete once those threads are joined. The options stdout_terminal, file_size_limit and
 * unprivileged are not consulted here.
 */
#include "platform.h"

#include <windows.h>

#include <cwchar>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Quotes one argument the way the C runtime's command-line parser reads it
// back.
std::wstring quoted(const std::wstring& arg)
{
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special to the parser only in front of a quote, so only there are they
        // doubled, with one more to escape the quote itself: one backslash and a quote become
        // three backslashes and a quote, while the backslash in a\b stays single.
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    // A trailing run stands before the closing quote, which an undoubled backslash would turn into
    // a literal one.
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

std::wstring widened(const std::string& text)
{
    return std::filesystem::path(text).wstring();
}

// Whether entry, NAME=VALUE, sets one of the names; as Windows has them,
// regardless of case.
bool sets_one_of(const wchar_t* entry, const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        // The equals sign makes the whole name match: PATH= does not remove PATHEXT=.
        const std::wstring wide = widened(name) + L"=";
        if (_wcsnicmp(entry, wide.c_str(), wide.size()) == 0)
            return true;
    }
    return false;
}

// The inherited environment without the removed names, with the extra
// settings after it.
std::vector<wchar_t> environment_block(const std::vector<std::string>& removed,
                                       const std::vector<std::string>& extra)
{
    // The block is a row of zero-terminated entries closed by one more zero, so each entry is
    // copied together with its own terminator.
    std::vector<wchar_t> block;
    wchar_t* inherited = GetEnvironmentStringsW();
    for (const wchar_t* entry = inherited; entry != nullptr && *entry != L'\0';
         entry += std::wcslen(entry) + 1)
        if (!sets_one_of(entry, removed))
            block.insert(block.end(), entry, entry + std::wcslen(entry) + 1);
    if (inherited != nullptr)
        FreeEnvironmentStringsW(inherited);
    for (const std::string& setting : extra) {
        const std::wstring wide = widened(setting);
        block.insert(block.end(), wide.c_str(), wide.c_str() + wide.size() + 1);
    }
    block.push_back(L'\0');
    return block;
}

// Returns when ReadFile fails, as it does once the last write end is closed and the pipe is empty.
// The sink belongs to the reading thread until that is joined.
void read_all(HANDLE pipe, std::string& sink)
{
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0)
        sink.append(buffer, n);
}

bool make_pipe(HANDLE& read_end, HANDLE& write_end)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    if (!CreatePipe(&read_end, &write_end, &inherit, 0))
        return false;
    // Both ends start out inheritable. If the child also got the read end, closing ours would not
    // leave its output without a reader.
    return SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0) != 0;
}

} // namespace

child_result run_child(const std::filesystem::path& program, const child_options& options)
{
    child_result result;
    HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
    if (!make_pipe(out_read, out_write) || !make_pipe(err_read, err_write))
        return result;
    // Closed before the child exists, so that its first write finds no
    // reader.
    if (options.stdout_reader_gone) {
        CloseHandle(out_read);
        // Null now means that there is no reader thread to start and no handle to close at the
        // end.
        out_read = nullptr;
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE null_in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
    HANDLE out_file = nullptr;
    if (!options.stdout_file.empty())
        out_file =
            CreateFileW(options.stdout_file.wstring().c_str(), GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);

    std::wstring command_line = quoted(program.wstring());
    for (const std::string& arg : options.args)
        command_line += L" " + quoted(widened(arg));
    std::vector<wchar_t> environment = environment_block(options.removed_env, options.extra_env);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null_in;
    startup.hStdOutput = out_file != nullptr ? out_file : out_write;
    startup.hStdError = err_write;
    PROCESS_INFORMATION process{};
    const std::wstring working_dir = options.working_dir.wstring();
    // CreateProcessW may write to the command line, hence the mutable buffer. An empty working_dir
    // becomes null, which starts the child in this process's directory.
    result.started =
        CreateProcessW(program.wstring().c_str(), command_line.data(), nullptr, nullptr, TRUE,
                       CREATE_UNICODE_ENVIRONMENT, environment.data(),
                       working_dir.empty() ? nullptr : working_dir.c_str(), &startup, &process);
    // Only the child may hold the write ends now, so that the reads end
    // when it does.
    CloseHandle(out_write);
    CloseHandle(err_write);
    if (null_in != INVALID_HANDLE_VALUE)
        CloseHandle(null_in);
    if (out_file != nullptr && out_file != INVALID_HANDLE_VALUE)
        CloseHandle(out_file);

    if (result.started) {
        // Reading has to go on during the wait: a child that fills a pipe nobody empties would
        // block until the timeout.
        std::thread out_reader;
        if (out_read != nullptr)
            out_reader = std::thread(read_all, out_read, std::ref(result.out));
        std::thread err_reader(read_all, err_read, std::ref(result.err));
        if (WaitForSingleObject(process.hProcess, CHILD_TIMEOUT_SECONDS * 1000) != WAIT_OBJECT_0) {
            result.timed_out = true;
            TerminateProcess(process.hProcess, 255);
            // TerminateProcess returns before the process is gone, so its end is awaited.
            WaitForSingleObject(process.hProcess, INFINITE);
        }
        if (out_reader.joinable())
            out_reader.join();
        err_reader.join();
        DWORD code = 0;
        // After a timeout the 255 given above is not reported; exit_status stays -1.
        if (!result.timed_out && GetExitCodeProcess(process.hProcess, &code))
            result.exit_status = static_cast<int>(code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    if (out_read != nullptr)
        CloseHandle(out_read);
    CloseHandle(err_read);
    return result;
}

bool privileges_override_permissions()
{
    return false;
}

std::filesystem::path host_path(const std::string& path)
{
    // Wine's own kernel32 export; Windows has none.
    using dos_name_of = wchar_t*(__cdecl*)(const char*);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    // Looked up at run time, since a linked import that Windows lacks would keep the test program
    // from loading.
    const FARPROC found =
        kernel != nullptr ? GetProcAddress(kernel, "wine_get_dos_file_name") : nullptr;
    if (found == nullptr)
        return {};
    const auto dos_name = reinterpret_cast<dos_name_of>(reinterpret_cast<void (*)()>(found));
    wchar_t* name = dos_name(path.c_str());
    if (name == nullptr)
        return {};
    std::filesystem::path result{name};
    // The name was allocated on the process heap and is ours to free; result holds a copy.
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

bool make_fifo(const std::filesystem::path&)
{
    return false;
}

std::filesystem::path own_directory()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        // A path that does not fit returns the full buffer size, so n equal to the size means
        // truncated and the buffer doubles: 260, 520, 1040. When it fits, n leaves out the
        // terminating zero.
        if (n < path.size()) {
            path.resize(n);
            return std::filesystem::path(path).parent_path();
        }
        path.resize(path.size() * 2);
    }
}

bool while_held_against_writers(const std::filesystem::path& path,
                                const std::function<void()>& body)
{
    // Sharing only reading makes any later open for writing fail until the handle is closed. This
    // open itself fails if someone already has the file open for writing.
    const HANDLE held = CreateFileW(path.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE)
        return false;
    body();
    CloseHandle(held);
    return true;
}

bool can_write(const std::filesystem::path& path)
{
    // Fails while while_held_against_writers holds the file, whose handle does not share writing.
    // OPEN_EXISTING neither creates nor truncates.
    const HANDLE file = CreateFileW(path.wstring().c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

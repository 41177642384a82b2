#include "windows_folder.h"

#include "library_function.h"

#include <windows.h>

namespace {

// Room for any folder that Windows names for itself, which lies within
// MAX_PATH characters, and its terminating zero.
constexpr UINT FOLDER_SIZE = MAX_PATH + 1;

using folder_function = UINT(WINAPI*)(LPWSTR, UINT);
// Compares as the file system does, by the system's upper-case table, not
// by a language's rules: Windows Vista and later.
using ordinal_compare_function = int(WINAPI*)(LPCWSTR, int, LPCWSTR, int, BOOL);

// Whether the folder that name_folder names, where it names one, is path.
bool is_folder(const wchar_t* path, folder_function name_folder, ordinal_compare_function compare)
{
    wchar_t folder[FOLDER_SIZE];
    const UINT length = name_folder != nullptr ? name_folder(folder, FOLDER_SIZE) : 0;
    return length > 0 && length < FOLDER_SIZE && compare(path, -1, folder, -1, TRUE) == CSTR_EQUAL;
}

} // namespace

bool working_directory_is_windows_folder()
{
    const auto compare =
        library_function<ordinal_compare_function>(KERNEL32, "CompareStringOrdinal");
    wchar_t working[FOLDER_SIZE];
    const DWORD length = GetCurrentDirectoryW(FOLDER_SIZE, working);
    if (compare == nullptr || length == 0 || length >= FOLDER_SIZE)
        return false;
    // A 32-bit Windows names no SysWOW64.
    return is_folder(working, GetWindowsDirectoryW, compare) ||
           is_folder(working, GetSystemDirectoryW, compare) ||
           is_folder(working,
                     library_function<folder_function>(KERNEL32, "GetSystemWow64DirectoryW"),
                     compare);
}

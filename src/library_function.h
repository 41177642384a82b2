// Windows functions looked up at run time rather than imported, so that a
// Windows older than a function still starts the tool.
#pragma once

#include <windows.h>

inline constexpr char KERNEL32[] = "kernel32.dll";
inline constexpr char USER32[] = "user32.dll";

// The function, or null where the library or the function is missing. The
// library is loaded where it is not yet (user32, which only the wait for a
// key needs, so that the program imports nothing but KERNEL32 and msvcrt),
// and stays for the run, as an imported one would.
template <typename Function>
Function library_function(const char* library, const char* name)
{
    HMODULE module = GetModuleHandleA(library);
    if (module == nullptr)
        module = LoadLibraryA(library);
    const FARPROC found = module != nullptr ? GetProcAddress(module, name) : nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

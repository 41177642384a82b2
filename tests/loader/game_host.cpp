// Stands in for the game: loads gamex86.dll from the working directory, asks
// the loader for GetGameAPI by that name and calls it.
//
// Exit status: 0 the entry point works, 1 no GetGameAPI is exported,
// 2 the library does not load or the entry point misbehaves, 3 the lookup or
// the call faults.

#include "game_api.h"

#include <windows.h>

#include <cstdio>

namespace {

// A fault ends the host at once with its own status, rather than with
// Wine's crash report, or a hang where it faults inside the loader: the
// loader's lock may be held, which ExitProcess would wait for.
LONG WINAPI on_fault(EXCEPTION_POINTERS*)
{
    std::puts("GetGameAPI: faults");
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

// A loader that recurses, as on a forwarder that names itself, overflows the
// stack: the first handler to run, with the little stack left, ends the host
// at once, where on_fault would fault again and Wine would end the host with
// a status of its own.
LONG WINAPI on_stack_overflow(EXCEPTION_POINTERS* fault)
{
    if (fault->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW)
        TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_CONTINUE_SEARCH;
}

} // namespace

int main()
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(on_fault);
    if (AddVectoredExceptionHandler(1, on_stack_overflow) == nullptr) {
        std::puts("game_host: no exception handler");
        return 2;
    }
    // A path, so that the loader takes the working directory's library and
    // searches nowhere else.
    const HMODULE game = LoadLibraryA(".\\gamex86.dll");
    if (game == nullptr) {
        std::puts("gamex86.dll: does not load");
        return 2;
    }
    const FARPROC entry = GetProcAddress(game, "GetGameAPI");
    if (entry == nullptr) {
        std::puts("GetGameAPI: not exported");
        return 1;
    }
    auto* get_api = reinterpret_cast<get_game_api*>(reinterpret_cast<void (*)()>(entry));
    game_import import{GAME_API_VERSION};
    const game_export* exports = get_api(&import);
    if (exports == nullptr || exports->api_version != GAME_API_VERSION || exports->add(2, 3) != 5) {
        std::puts("GetGameAPI: wrong exports");
        return 2;
    }
    std::puts("GetGameAPI: works");
    return 0;
}

// A game library as the tool meets it in the field: its entry point,
// GetGameAPI, exported under the name that a .def file gives it, the
// decorated _GetGameAPI in decorated.def. Built without the C runtime, so
// that the file is small and the export names lie near its end.

#include "game_api.h"

namespace {

int add(int a, int b)
{
    return a + b;
}

game_export exports{GAME_API_VERSION, add};

} // namespace

extern "C" game_export* GetGameAPI(game_import* import)
{
    if (import == nullptr || import->api_version != GAME_API_VERSION)
        return nullptr;
    return &exports;
}

// Exported by with_init.def only, as a second entry point of a game's own.
extern "C" int Init()
{
    return 0;
}

extern "C" int __stdcall DllMainCRTStartup(void*, unsigned long, void*)
{
    return 1;
}

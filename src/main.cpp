// gameapi-patch: run in a game's folder, it renames the exported entry point
// _GetGameAPI of gamex86.dll to GetGameAPI, so that the game can load it.
// Arguments and environment are ignored.

#include "patch_run.h"

int main()
{
    return run_patch();
}

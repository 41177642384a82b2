// A system without Windows has no Windows folder, and starts no program in
// another directory than it was asked to: a working directory that cannot
// be entered fails the start (or, once deleted, the open).

#include "windows_folder.h"

bool working_directory_is_windows_folder()
{
    return false;
}

// The Windows folder, where a run lands that Wine could not start in its
// working directory.
#pragma once

// Whether the working directory is the Windows folder or one of its system
// folders (System32, SysWOW64), compared as Windows compares file names,
// regardless of case. No game keeps its library there: Wine starts a
// program whose working directory it cannot open (a path of about MAX_PATH
// characters or more) in the Windows folder instead, where a gamex86.dll
// would be no library the player meant. False where the working directory
// cannot be told, where it is longer than any folder Windows names, before
// Windows Vista (no CompareStringOrdinal), and where there is no Windows.
bool working_directory_is_windows_folder();

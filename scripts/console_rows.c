/*
 * For the screenshot: makes the console window of a running program ROWS
 * rows high, as a player can by dragging its border, since Wine opens
 * console windows at least 20 rows high whatever the settings say. It
 * attaches to the console of the first process named PROGRAM.
 *
 *   console_rows.exe PROGRAM ROWS
 */
#include <windows.h>

#include <tlhelp32.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static DWORD process_named(const char* name)
{
    PROCESSENTRY32 entry;
    DWORD found = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more && found == 0;
         more = Process32Next(snapshot, &entry))
        if (_stricmp(entry.szExeFile, name) == 0)
            found = entry.th32ProcessID;
    CloseHandle(snapshot);
    return found;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: console_rows PROGRAM ROWS\n");
        return 2;
    }
    const DWORD pid = process_named(argv[1]);
    const SHORT rows = (SHORT)atoi(argv[2]);
    if (pid == 0 || rows < 1) {
        fprintf(stderr, "console_rows: no process %s, or no rows\n", argv[1]);
        return 2;
    }
    FreeConsole();
    if (!AttachConsole(pid)) {
        fprintf(stderr, "console_rows: cannot attach to %s's console\n", argv[1]);
        return 2;
    }
    HANDLE screen = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (screen == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(screen, &info)) {
        fprintf(stderr, "console_rows: cannot read the console's screen\n");
        return 2;
    }
    /* The window first, then the screen behind it, which may not be
     * smaller than the window. */
    SMALL_RECT window = {0, 0, (SHORT)(info.dwSize.X - 1), (SHORT)(rows - 1)};
    COORD size = {info.dwSize.X, rows};
    if (!SetConsoleWindowInfo(screen, TRUE, &window) || !SetConsoleScreenBufferSize(screen, size)) {
        fprintf(stderr, "console_rows: the console refused %d rows\n", rows);
        return 2;
    }
    return CloseHandle(screen) ? 0 : 2;
}

#!/usr/bin/env bash
# Checks the shipped Windows image: a 32-bit console program whose DLLs and
# KERNEL32 functions Windows 98 and 2000 already had, with no link time
# stamp and no build path in it; its manifest (asInvoker, well-formed, taken by Wine's
# side-by-side loader without a complaint), its version information (the
# project's version, Japanese) and its icon group 101 (Japanese), one 32x32
# image at 4 bits. WINE... runs a Windows program.
#
#   check_image.sh EXE WRESTOOL ICOTOOL XMLLINT SOURCE_DIR BINARY_DIR VERSION WINE...
set -euo pipefail
exe=$1 wrestool=$2 icotool=$3 xmllint=$4 source_dir=$5 binary_dir=$6 version=$7
shift 7
wine=("$@")
failures=0

expect() { # what, wanted, got
    if [[ $2 == "$3" ]]; then
        echo "ok: $1"
    else
        echo "FAIL: $1: wanted [$2], got [$3]"
        failures=$((failures + 1))
    fi
}

# shellcheck source=tests/support/check_common.sh
source "$(dirname "$0")/support/check_common.sh"
python=$(pefile_python) || fail "no Python 3 with pefile"
facts=$("$python" -I "$(dirname "$0")/image_facts.py" "$exe")
expect "PE32 i386" "i386 PE32" \
    "$(awk '$1 == "machine" { m = $2 } $1 == "format" { f = $2 } END { print m, f }' <<<"$facts")"
expect "console subsystem" "3" "$(awk '$1 == "subsystem" { print $2 }' <<<"$facts")"
expect "imported DLLs" "KERNEL32.dll msvcrt.dll" \
    "$(awk '$1 == "import" { print $2 }' <<<"$facts" | sort -u | paste -sd' ')"
# Each of these was in KERNEL32 of Windows 98 and 2000 (WriteConsoleW and
# ReadConsoleInputA as well, though 98's WriteConsoleW does nothing). Newer
# ones, GetConsoleWindow, GetConsoleProcessList, ProcessIdToSessionId,
# GetUserDefaultUILanguage, and CompareStringOrdinal and
# GetSystemWow64DirectoryW for the Windows folder, are looked up at run
# time instead, as are user32's, where the wait for a key is in question.
kernel32_imports="CloseHandle CreateFileA DeleteCriticalSection EnterCriticalSection
ExitProcess FlushConsoleInputBuffer FreeLibrary GetConsoleMode GetCurrentDirectoryW
GetCurrentProcessId GetFileType GetLastError GetModuleHandleA GetProcAddress GetStartupInfoA
GetStdHandle GetSystemDirectoryW GetTickCount GetVersion GetWindowsDirectoryW
InitializeCriticalSection LeaveCriticalSection LoadLibraryA MultiByteToWideChar ReadConsoleInputA
SetConsoleCtrlHandler SetConsoleMode SetUnhandledExceptionFilter Sleep TlsGetValue VirtualProtect
VirtualQuery WaitForSingleObject WriteConsoleW"
expect "functions imported from KERNEL32.dll" "$(paste -sd' ' <<<"$kernel32_imports" | tr -s ' ')" \
    "$(awk '$1 == "import" && $2 == "KERNEL32.dll" { print $3 }' <<<"$facts" | sort |
        paste -sd' ')"
expect "imports of the functions looked up at run time" "0" \
    "$(grep -c -w -e GetConsoleWindow -e GetConsoleProcessList -e ProcessIdToSessionId \
        -e GetUserDefaultUILanguage -e IsWindowVisible -e GetUserObjectInformationA \
        -e GetProcessWindowStation -e GetClassNameA -e GetAncestor -e CompareStringOrdinal \
        -e GetSystemWow64DirectoryW \
        <<<"$facts" || true)"
# The COFF header follows the PE signature, whose offset is at 0x3C; its
# time stamp is the header's third field.
pe_offset=$(od -An -tu4 -j60 -N4 "$exe" | tr -d ' ')
expect "link time stamp" "00000000" "$(od -An -tx4 -j$((pe_offset + 8)) -N4 "$exe" | tr -d ' ')"
expect "build paths in the image" "0" \
    "$(grep -c -a -F -e "$source_dir" -e "$binary_dir" "$exe" || true)"

resources=$("$wrestool" --list "$exe")
expect "manifest" "--type=24 --name=1 --language=0" \
    "$(grep -o -- '--type=24 --name=[^ ]* --language=[^ ]*' <<<"$resources" | paste -sd'|')"
expect "version information" "--type=16 --name=1 --language=1041" \
    "$(grep -o -- '--type=16 --name=[^ ]* --language=[^ ]*' <<<"$resources" | paste -sd'|')"
expect "icon groups" "--type=14 --name=101 --language=1041" \
    "$(grep -o -- '--type=14 --name=[^ ]* --language=[^ ]*' <<<"$resources" | paste -sd'|')"
expect "icon images" "1" "$(grep -c -- '--type=3 ' <<<"$resources")"

"$wrestool" --extract --type=14 --name=101 --language=1041 --output="$work/group.ico" "$exe"
expect "icon group content" "--icon --index=1 --width=32 --height=32 --bit-depth=4 --palette-size=16" \
    "$("$icotool" --list "$work/group.ico" | paste -sd'|')"

"$wrestool" --extract --raw --type=24 --name=1 --output="$work/manifest.xml" "$exe"
expect "manifest is well-formed XML" "" "$("$xmllint" --noout "$work/manifest.xml" 2>&1)"
expect "requested execution level" "asInvoker uiAccess=false" "$("$xmllint" --xpath \
    "concat(//*[local-name()='requestedExecutionLevel']/@level, ' uiAccess=',
            //*[local-name()='requestedExecutionLevel']/@uiAccess)" "$work/manifest.xml")"
expect "trustInfo's namespace, declared once" "1" \
    "$(grep -c 'xmlns="urn:schemas-microsoft-com:asm.v3"' "$work/manifest.xml")"
expect "supported systems (Vista, 7, 8, 8.1, 10)" "5" \
    "$("$xmllint" --xpath "count(//*[local-name()='supportedOS'])" "$work/manifest.xml")"
expect "manifest's assembly version" "$version.0" "$("$xmllint" --xpath \
    "string(/*[local-name()='assembly']/*[local-name()='assemblyIdentity']/@version)" \
    "$work/manifest.xml")"
# Run where there is no library: whatever the tool says, the side-by-side
# loader must say nothing.
mkdir "$work/run"
expect "Wine's side-by-side loader on the manifest" "" \
    "$(cd "$work/run" && "${wine[@]}" "$exe" 2>&1 >/dev/null | grep ':actctx:' || true)"

"$wrestool" --extract --raw --type=16 --name=1 --language=1041 --output="$work/version.res" "$exe"
# VS_FIXEDFILEINFO follows its signature: the file version is two 32-bit
# words, major<<16|minor and patch<<16|tweak, after the structure version.
signature=$(LC_ALL=C grep -obUaP '\xbd\x04\xef\xfe' "$work/version.res" | head -1 | cut -d: -f1)
read -r minor major tweak patch < <(od -An -tu2 -j$((signature + 8)) -N8 "$work/version.res")
expect "file version" "$version.0" "$major.$minor.$patch.$tweak"
# The string table: keys and values as UTF-16 strings, one per line.
strings_of_version=$(iconv -f UTF-16LE -t UTF-8 "$work/version.res" | tr '\0' '\n' | grep -av '^$')
expect "FileVersion and ProductVersion" "$version $version" \
    "$(awk '/(File|Product)Version$/ { getline; print }' <<<"$strings_of_version" | paste -sd' ')"
expect "string table language and code page" "1" "$(grep -a -c '041103a4$' <<<"$strings_of_version")"

((failures == 0))

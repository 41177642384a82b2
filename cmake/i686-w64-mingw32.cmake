# Cross build for 32-bit Windows with Debian's MinGW-w64 (posix thread model),
# tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(GAMEAPI_PATCH_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${GAMEAPI_PATCH_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${GAMEAPI_PATCH_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${GAMEAPI_PATCH_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${GAMEAPI_PATCH_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Wine runs the test programs: quietly, with no offer to install Mono or
# Gecko, in a prefix of the build's own, and with no display, so that no
# window opens. The first run makes the prefix. Tests that need windows (a
# console window) take GAMEAPI_PATCH_WINE_SETTINGS with a display of their
# own.
find_program(GAMEAPI_PATCH_WINE wine REQUIRED)
set(GAMEAPI_PATCH_WINE_SETTINGS
    WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix
    WINEDEBUG=-all
    WINEDLLOVERRIDES=mscoree,mshtml=)
set(GAMEAPI_PATCH_WINE_ENV --unset=DISPLAY --unset=WAYLAND_DISPLAY ${GAMEAPI_PATCH_WINE_SETTINGS})
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_COMMAND} -E env ${GAMEAPI_PATCH_WINE_ENV} ${GAMEAPI_PATCH_WINE})

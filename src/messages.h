// The tool's only output: one of these lines per run, and the key prompt of a
// console window that closes with the run. They are Shift_JIS (code page
// 932), the console code page of the Japanese Windows the tool is made for,
// and end in one line feed that text-mode standard output turns into the
// platform's line end. Files and pipes get these bytes; a Windows console
// gets their characters (see console.h).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

// The library the tool patches, in the working directory.
inline constexpr char LIBRARY_NAME[] = "gamex86.dll";

// Joins two NUL-terminated strings at compile time, so that messages can
// begin with LIBRARY_NAME instead of spelling it again.
template <std::size_t N, std::size_t M>
consteval std::array<char, N + M - 1> join(const char (&head)[N], const char (&tail)[M])
{
    std::array<char, N + M - 1> joined{};
    for (std::size_t i = 0; i + 1 < N; ++i)
        joined[i] = head[i];
    for (std::size_t i = 0; i < M; ++i)
        joined[N - 1 + i] = tail[i];
    return joined;
}

// パッチ当てを完了しました (the patch is complete)
inline constexpr char MSG_PATCHED[] = "\x83\x70\x83\x62\x83\x60\x93\x96\x82\xc4\x82\xf0\x8a\xae"
                                      "\x97\xb9\x82\xb5\x82\xdc\x82\xb5\x82\xbd\n";

// パッチ当ては行われませんでした (no patch was applied)
inline constexpr char MSG_NOT_PATCHED[] = "\x83\x70\x83\x62\x83\x60\x93\x96\x82\xc4\x82\xcd\x8d\x73"
                                          "\x82\xed\x82\xea\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5"
                                          "\x82\xbd\n";

// gamex86.dllが開けませんでした (gamex86.dll failed to open)
inline constexpr auto MSG_OPEN_FAILED = join(
    LIBRARY_NAME, "\x82\xaa\x8a\x4a\x82\xaf\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\n");

// gamex86.dllのサイズが小さすぎます (gamex86.dll is too small)
inline constexpr auto MSG_TOO_SMALL = join(
    LIBRARY_NAME, "\x82\xcc\x83\x54\x83\x43\x83\x59\x82\xaa\x8f\xac\x82\xb3\x82\xb7\x82\xac\x82\xdc"
                  "\x82\xb7\n");

// gamex86.dllを読み込めませんでした (gamex86.dll could not be read)
inline constexpr auto MSG_READ_FAILED = join(
    LIBRARY_NAME, "\x82\xf0\x93\xc7\x82\xdd\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5"
                  "\x82\xbd\n");

// gamex86.dllに書き込めませんでした (gamex86.dll could not be written)
inline constexpr auto MSG_WRITE_FAILED = join(
    LIBRARY_NAME, "\x82\xc9\x8f\x91\x82\xab\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5"
                  "\x82\xbd\n");

// 終了するには何かキーを押してください (press any key to exit)
inline constexpr char MSG_PRESS_ANY_KEY[] =
    "\x8f\x49\x97\xb9\x82\xb7\x82\xe9\x82\xc9\x82\xcd\x89\xbd"
    "\x82\xa9\x83\x4c\x81\x5b\x82\xf0\x89\x9f\x82\xb5\x82\xc4"
    "\x82\xad\x82\xbe\x82\xb3\x82\xa2\n";

// The longest message in bytes, its terminating zero included: room for any
// of them in another form with no more units than bytes.
inline constexpr std::size_t MESSAGE_SIZE_MAX = std::max(
    {sizeof MSG_PATCHED, sizeof MSG_NOT_PATCHED, MSG_OPEN_FAILED.size(), MSG_TOO_SMALL.size(),
     MSG_READ_FAILED.size(), MSG_WRITE_FAILED.size(), sizeof MSG_PRESS_ANY_KEY});

// The tool's only output: one of these messages per run, and the key prompt
// of a console window that closes with the run. Each has a Shift_JIS line
// (code page 932, the console code page of the Japanese Windows the tool is
// made for) and an English one, both ending in one line feed that text-mode
// standard output turns into the platform's line end. Files and pipes get
// the Shift_JIS bytes alone; a Windows console gets their characters, and on
// a Windows whose language is not Japanese the English line under them (see
// console.h).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

// A message's two lines.
struct message {
    const char* shift_jis;
    const char* english;
};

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

// パッチ当てを完了しました
inline constexpr char PATCHED_SHIFT_JIS[] =
    "\x83\x70\x83\x62\x83\x60\x93\x96\x82\xc4\x82\xf0\x8a\xae"
    "\x97\xb9\x82\xb5\x82\xdc\x82\xb5\x82\xbd\n";
inline constexpr char PATCHED_ENGLISH[] = "The patch is complete.\n";
inline constexpr message MSG_PATCHED{PATCHED_SHIFT_JIS, PATCHED_ENGLISH};

// パッチ当ては行われませんでした
inline constexpr char NOT_PATCHED_SHIFT_JIS[] =
    "\x83\x70\x83\x62\x83\x60\x93\x96\x82\xc4\x82\xcd\x8d\x73"
    "\x82\xed\x82\xea\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5"
    "\x82\xbd\n";
inline constexpr char NOT_PATCHED_ENGLISH[] = "No patch was applied.\n";
inline constexpr message MSG_NOT_PATCHED{NOT_PATCHED_SHIFT_JIS, NOT_PATCHED_ENGLISH};

// gamex86.dllが開けませんでした
inline constexpr auto OPEN_FAILED_SHIFT_JIS = join(
    LIBRARY_NAME, "\x82\xaa\x8a\x4a\x82\xaf\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\n");
inline constexpr auto OPEN_FAILED_ENGLISH = join(LIBRARY_NAME, " could not be opened.\n");
inline constexpr message MSG_OPEN_FAILED{OPEN_FAILED_SHIFT_JIS.data(), OPEN_FAILED_ENGLISH.data()};

// gamex86.dllのサイズが小さすぎます
inline constexpr auto TOO_SMALL_SHIFT_JIS = join(
    LIBRARY_NAME, "\x82\xcc\x83\x54\x83\x43\x83\x59\x82\xaa\x8f\xac\x82\xb3\x82\xb7\x82\xac\x82\xdc"
                  "\x82\xb7\n");
inline constexpr auto TOO_SMALL_ENGLISH = join(LIBRARY_NAME, " is too small.\n");
inline constexpr message MSG_TOO_SMALL{TOO_SMALL_SHIFT_JIS.data(), TOO_SMALL_ENGLISH.data()};

// gamex86.dllを読み込めませんでした
inline constexpr auto READ_FAILED_SHIFT_JIS = join(
    LIBRARY_NAME, "\x82\xf0\x93\xc7\x82\xdd\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5"
                  "\x82\xbd\n");
inline constexpr auto READ_FAILED_ENGLISH = join(LIBRARY_NAME, " could not be read.\n");
inline constexpr message MSG_READ_FAILED{READ_FAILED_SHIFT_JIS.data(), READ_FAILED_ENGLISH.data()};

// gamex86.dllに書き込めませんでした
inline constexpr auto WRITE_FAILED_SHIFT_JIS = join(
    LIBRARY_NAME, "\x82\xc9\x8f\x91\x82\xab\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5"
                  "\x82\xbd\n");
inline constexpr auto WRITE_FAILED_ENGLISH = join(LIBRARY_NAME, " could not be written.\n");
inline constexpr message MSG_WRITE_FAILED{WRITE_FAILED_SHIFT_JIS.data(),
                                          WRITE_FAILED_ENGLISH.data()};

// 終了するには何かキーを押してください
inline constexpr char PRESS_ANY_KEY_SHIFT_JIS[] =
    "\x8f\x49\x97\xb9\x82\xb7\x82\xe9\x82\xc9\x82\xcd\x89\xbd"
    "\x82\xa9\x83\x4c\x81\x5b\x82\xf0\x89\x9f\x82\xb5\x82\xc4"
    "\x82\xad\x82\xbe\x82\xb3\x82\xa2\n";
inline constexpr char PRESS_ANY_KEY_ENGLISH[] = "Press any key to exit.\n";
inline constexpr message MSG_PRESS_ANY_KEY{PRESS_ANY_KEY_SHIFT_JIS, PRESS_ANY_KEY_ENGLISH};

// Every message, the key prompt included: MESSAGE_SIZE_MAX is taken from
// this list, which tests/messages_test.cpp holds to every line the tests
// know.
inline constexpr const message* MESSAGES[] = {
    &MSG_PATCHED,     &MSG_NOT_PATCHED,  &MSG_OPEN_FAILED,  &MSG_TOO_SMALL,
    &MSG_READ_FAILED, &MSG_WRITE_FAILED, &MSG_PRESS_ANY_KEY};

// The longest line of MESSAGES in bytes, its terminating zero included.
consteval std::size_t longest_line_size()
{
    std::size_t longest = 0;
    for (const message* listed : MESSAGES)
        longest = std::max({longest, std::char_traits<char>::length(listed->shift_jis) + 1,
                            std::char_traits<char>::length(listed->english) + 1});
    return longest;
}

// Room for any line in another form with no more units than bytes.
inline constexpr std::size_t MESSAGE_SIZE_MAX = longest_line_size();

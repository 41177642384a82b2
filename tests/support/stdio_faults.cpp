// Preloaded into the tool to make one stdio call on the library's stream
// fail, for the faults that no file on disk provokes.
//
//   STDIO_FAULT_FILE=gamex86.dll   the path, as passed to fopen, to watch
//   STDIO_FAULT=fseek:2            fail the 2nd fseek on that stream
//   STDIO_FAULT=grow:100           as another program would, append 100
//   STDIO_FAULT=shrink:100         bytes to the file or cut 100 off its end,
//                                  at the first call on the stream after
//                                  the first read
//
// setvbuf, fseek and fwrite fail without doing anything, fread delivers half
// of what was asked, and fclose closes the stream but reports failure, as a
// close that the system refuses would. With a fault that names no call
// (STDIO_FAULT=none:0) nothing fails.
//
// Whatever the fault, output to standard output while the watched stream is
// still open is reported on standard error: the tool must close the library
// before it prints its message.

// The functions below replace the C library's own: the inline wrappers
// that _FORTIFY_SOURCE puts in their place in the headers would be other
// definitions of the same functions, which clang refuses in C++.
#undef _FORTIFY_SOURCE

#include "stdio_faults.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::FILE* watched = nullptr;
const char* watched_path = nullptr;
unsigned calls = 0;
bool read_done = false;
bool length_changed = false;

template <typename Function>
Function* next_definition(const char* name)
{
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

// The number in STDIO_FAULT when the fault is of the given kind, else 0.
unsigned long fault_number(const char* kind)
{
    const char* fault = std::getenv("STDIO_FAULT");
    if (fault == nullptr)
        return 0;
    const char* colon = std::strchr(fault, ':');
    const std::size_t length = std::strlen(kind);
    if (colon == nullptr || static_cast<std::size_t>(colon - fault) != length ||
        std::strncmp(fault, kind, length) != 0)
        return 0;
    return std::strtoul(colon + 1, nullptr, 10);
}

// Counts the call if it is the chosen kind on the watched stream, and tells
// whether this is the one to fail.
bool fails_now(std::FILE* stream, const char* call)
{
    if (stream == nullptr || stream != watched)
        return false;
    const unsigned long nth = fault_number(call);
    return nth != 0 && ++calls == nth;
}

// Tells the test, on standard error, that the library did not meet the
// tool as it asked; a complaint that cannot reach the test ends the tool at
// once instead, so that the run fails either way.
template <std::size_t N>
void complain(const char (&complaint)[N])
{
    if (write(STDERR_FILENO, complaint, N - 1) != static_cast<ssize_t>(N - 1))
        std::abort();
}

// Through a descriptor of its own, as another program would: once, at the
// first call on the watched stream after the read.
void change_length_after_read(std::FILE* stream)
{
    if (stream == nullptr || stream != watched || !read_done || length_changed)
        return;
    length_changed = true;
    const unsigned long grow = fault_number("grow");
    const unsigned long shrink = fault_number("shrink");
    if (grow == 0 && shrink == 0)
        return;
    const int fd = open(watched_path, O_WRONLY | O_APPEND);
    bool changed = fd >= 0;
    for (unsigned long i = 0; changed && i < grow; ++i)
        changed = write(fd, &STDIO_FAULT_GROWN_BYTE, 1) == 1;
    if (changed && shrink != 0) {
        const off_t size = lseek(fd, 0, SEEK_END);
        changed = size >= static_cast<off_t>(shrink) &&
                  ftruncate(fd, size - static_cast<off_t>(shrink)) == 0;
    }
    if (fd >= 0 && close(fd) != 0)
        changed = false;
    if (!changed)
        complain("stdio_faults: cannot change the length\n");
}

void check_closed_before_output(std::FILE* stream)
{
    if (stream == stdout && watched != nullptr)
        complain("stdio_faults: output while the library is open\n");
}

std::FILE* watch(std::FILE* stream, const char* path)
{
    const char* file = std::getenv("STDIO_FAULT_FILE");
    if (stream != nullptr && file != nullptr && std::strcmp(path, file) == 0) {
        watched = stream;
        watched_path = file;
    }
    return stream;
}

} // namespace

extern "C" {

std::FILE* fopen(const char* path, const char* mode)
{
    static auto* real = next_definition<std::FILE*(const char*, const char*)>("fopen");
    return watch(real(path, mode), path);
}

std::FILE* fopen64(const char* path, const char* mode)
{
    static auto* real = next_definition<std::FILE*(const char*, const char*)>("fopen64");
    return watch(real(path, mode), path);
}

int setvbuf(std::FILE* stream, char* buffer, int mode, std::size_t size)
{
    static auto* real = next_definition<int(std::FILE*, char*, int, std::size_t)>("setvbuf");
    if (fails_now(stream, "setvbuf")) {
        errno = ENOMEM;
        return -1;
    }
    return real(stream, buffer, mode, size);
}

int fseek(std::FILE* stream, long offset, int whence)
{
    static auto* real = next_definition<int(std::FILE*, long, int)>("fseek");
    change_length_after_read(stream);
    if (fails_now(stream, "fseek")) {
        errno = EIO;
        return -1;
    }
    return real(stream, offset, whence);
}

std::size_t fread(void* buffer, std::size_t size, std::size_t count, std::FILE* stream)
{
    static auto* real =
        next_definition<std::size_t(void*, std::size_t, std::size_t, std::FILE*)>("fread");
    change_length_after_read(stream);
    const bool fail = fails_now(stream, "fread");
    const std::size_t got = real(buffer, size, fail ? count / 2 : count, stream);
    if (stream == watched)
        read_done = true;
    if (fail)
        errno = EIO;
    return got;
}

long ftell(std::FILE* stream)
{
    static auto* real = next_definition<long(std::FILE*)>("ftell");
    change_length_after_read(stream);
    return real(stream);
}

std::size_t fwrite(const void* buffer, std::size_t size, std::size_t count, std::FILE* stream)
{
    static auto* real =
        next_definition<std::size_t(const void*, std::size_t, std::size_t, std::FILE*)>("fwrite");
    check_closed_before_output(stream);
    change_length_after_read(stream);
    if (fails_now(stream, "fwrite")) {
        errno = EIO;
        return 0;
    }
    return real(buffer, size, count, stream);
}

int fputs(const char* text, std::FILE* stream)
{
    static auto* real = next_definition<int(const char*, std::FILE*)>("fputs");
    check_closed_before_output(stream);
    return real(text, stream);
}

int fclose(std::FILE* stream)
{
    static auto* real = next_definition<int(std::FILE*)>("fclose");
    change_length_after_read(stream);
    const bool fail = fails_now(stream, "fclose");
    if (stream == watched)
        watched = nullptr;
    const int closed = real(stream);
    if (fail) {
        errno = EIO;
        return EOF;
    }
    return closed;
}
}

// Preloaded into the tool to make one stdio call on the library's stream
// fail, for the faults that no file on disk provokes.
//
//   STDIO_FAULT_FILE=gamex86.dll   the path, as passed to fopen, to watch
//   STDIO_FAULT=fseek:2            fail the 2nd fseek on that stream
//
// fseek and fwrite fail without doing anything, fread delivers half of what
// was asked, and fclose closes the stream but reports failure, as an I/O
// error at the last flush would. With a fault that names no call
// (STDIO_FAULT=none:0) nothing fails.
//
// Whatever the fault, output to standard output while the watched stream is
// still open is reported on standard error: the tool must close the library
// before it prints its message.

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::FILE* watched = nullptr;
unsigned calls = 0;

template <typename Function>
Function* next_definition(const char* name)
{
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

// Counts the call if it is the chosen kind on the watched stream, and tells
// whether this is the one to fail.
bool fails_now(std::FILE* stream, const char* call)
{
    const char* fault = std::getenv("STDIO_FAULT");
    if (stream == nullptr || stream != watched || fault == nullptr)
        return false;
    const char* colon = std::strchr(fault, ':');
    const std::size_t length = std::strlen(call);
    if (colon == nullptr || static_cast<std::size_t>(colon - fault) != length ||
        std::strncmp(fault, call, length) != 0)
        return false;
    return ++calls == std::strtoul(colon + 1, nullptr, 10);
}

void check_closed_before_output(std::FILE* stream)
{
    static const char complaint[] = "stdio_faults: output while the library is open\n";
    if (stream == stdout && watched != nullptr)
        (void)write(STDERR_FILENO, complaint, sizeof complaint - 1);
}

std::FILE* watch(std::FILE* stream, const char* path)
{
    const char* file = std::getenv("STDIO_FAULT_FILE");
    if (stream != nullptr && file != nullptr && std::strcmp(path, file) == 0)
        watched = stream;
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

int fseek(std::FILE* stream, long offset, int whence)
{
    static auto* real = next_definition<int(std::FILE*, long, int)>("fseek");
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
    if (fails_now(stream, "fread")) {
        errno = EIO;
        return real(buffer, size, count / 2, stream);
    }
    return real(buffer, size, count, stream);
}

std::size_t fwrite(const void* buffer, std::size_t size, std::size_t count, std::FILE* stream)
{
    static auto* real =
        next_definition<std::size_t(const void*, std::size_t, std::size_t, std::FILE*)>("fwrite");
    check_closed_before_output(stream);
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

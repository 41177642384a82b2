#include "patch_run.h"

#include "api_name.h"
#include "console.h"
#include "messages.h"
#include "windows_folder.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// malloc, not new: the tool then needs no C++ runtime library at all, which
// is most of the cost of starting it.
constexpr auto free_block = [](unsigned char* block) { std::free(block); };
using window_block = std::unique_ptr<unsigned char, decltype(free_block)>;

// fseek takes a long; the window is far smaller than any long.
constexpr long TAIL_OFFSET = -static_cast<long>(TAIL_WINDOW_SIZE);

// The message is the run's only output; if it cannot be delivered the run
// is in trouble whatever happened to the library.
int report(const message& message, int status)
{
    return print_message(message) ? status : EXIT_TROUBLE;
}

// Asked only after positioning at the tail failed, to tell a short library
// from a stream that cannot be positioned at all (a pipe, a device).
bool is_shorter_than_window(std::FILE* library)
{
    if (std::fseek(library, 0, SEEK_END) != 0)
        return false;
    const long size = std::ftell(library);
    return size >= 0 && size < static_cast<long>(TAIL_WINDOW_SIZE);
}

} // namespace

int run_patch()
{
    // No game keeps its library in the Windows folder: a run lands there
    // only where Wine could not open the working directory it was given, and
    // a gamex86.dll there is not the one the player meant.
    if (working_directory_is_windows_folder())
        return report(MSG_OPEN_FAILED, EXIT_TROUBLE);

    // "r+b" opens only an existing file, never creates or truncates it, and
    // does no line-end translation.
    std::FILE* library = std::fopen(LIBRARY_NAME, "r+b");
    if (library == nullptr)
        return report(MSG_OPEN_FAILED, EXIT_TROUBLE);

    // The stream goes unbuffered before any other call on it, so that the C
    // library reads and writes the window and nothing around it: a buffered
    // stream reads from the block boundary before the window. The window is
    // the only buffer the run needs.
    const window_block block{static_cast<unsigned char*>(std::malloc(TAIL_WINDOW_SIZE))};
    if (!block || std::setvbuf(library, nullptr, _IONBF, 0) != 0) {
        (void)std::fclose(library); // nothing was read or written
        return report(MSG_READ_FAILED, EXIT_TROUBLE);
    }

    if (std::fseek(library, TAIL_OFFSET, SEEK_END) != 0) {
        const bool too_small = is_shorter_than_window(library);
        (void)std::fclose(library); // nothing was written; only the message matters
        return report(too_small ? MSG_TOO_SMALL : MSG_READ_FAILED, EXIT_TROUBLE);
    }
    // Where the window comes from, so that it goes back only there.
    const long window_offset = std::ftell(library);
    const tail_window window{block.get(), TAIL_WINDOW_SIZE};
    if (window_offset < 0 ||
        std::fread(window.data(), 1, window.size(), library) != window.size()) {
        (void)std::fclose(library);
        return report(MSG_READ_FAILED, EXIT_TROUBLE);
    }

    const bool patched = rewrite_api_name(window);

    // The write-back happens only at the tail, and only while the tail is
    // still where the window came from: were the positioning to fail, a
    // write at the stream's position, its end after the read, would grow the
    // library; had another program changed its length meanwhile, the window
    // would land over bytes it never held. Unbuffered, the stream hands the
    // window to the system within fwrite, so a write the system refuses (a
    // full disk) fails fwrite itself and leaves nothing for a flush.
    const bool written = std::fseek(library, TAIL_OFFSET, SEEK_END) == 0 &&
                         std::ftell(library) == window_offset &&
                         std::fwrite(window.data(), 1, window.size(), library) == window.size();
    const bool closed = std::fclose(library) == 0;
    if (!written || !closed)
        return report(MSG_WRITE_FAILED, EXIT_TROUBLE);

    if (patched)
        return report(MSG_PATCHED, EXIT_PATCHED);
    return report(MSG_NOT_PATCHED, EXIT_NOT_PATCHED);
}

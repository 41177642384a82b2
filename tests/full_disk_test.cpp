// The tool on a disk that is really full: the write-back needs a block the
// filesystem no longer has. Runs where CTest's fixture could mount a small
// tmpfs at FULL_DISK_DIR (as root), natively and under Wine.

#include "library_file.h"
#include "platform.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t PAGE = 4096;
// Far more than the tmpfs holds: filling stops long before.
constexpr std::size_t FILL_LIMIT = 1 << 20;

// Writes page after page of a new file until the filesystem refuses one;
// the bytes it took.
std::size_t fill(const fs::path& path)
{
    std::FILE* filler = std::fopen(path.string().c_str(), "wb");
    if (filler == nullptr)
        return 0;
    static const unsigned char page[PAGE] = {1};
    std::size_t taken = 0;
    while (taken < FILL_LIMIT && std::fwrite(page, 1, PAGE, filler) == PAGE &&
           std::fflush(filler) == 0)
        taken += PAGE;
    (void)std::fclose(filler);
    return taken;
}

// Writes content but for the page at hole_page, which stays a hole: the
// write after it starts past the end of the file. (Lengthening a file
// without writing does not do: Wine writes its last byte.)
void write_with_hole(const fs::path& path, const bytes& content, std::size_t hole_page)
{
    const auto chars = reinterpret_cast<const char*>(content.data());
    const std::size_t hole_end = hole_page + PAGE;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(chars, static_cast<std::streamsize>(hole_page));
    out.seekp(static_cast<std::streamoff>(hole_end));
    out.write(chars + hole_end, static_cast<std::streamsize>(content.size() - hole_end));
    out.close();
    ASSERT_TRUE(out) << "cannot write " << path;
}

class FullDisk : public testing::Test {
  protected:
    void SetUp() override
    {
        std::ifstream refused(host_path(FULL_DISK_DIR ".refused"));
        if (refused)
            GTEST_SKIP() << std::string(std::istreambuf_iterator<char>(refused), {});
        disk = host_path(FULL_DISK_DIR);
        if (disk.empty() || !fs::is_directory(disk))
            GTEST_SKIP() << "no full-disk mount at " FULL_DISK_DIR
                            ": CTest's full_disk fixture makes it";
        work = disk / "work";
        fs::remove_all(work);
        ASSERT_TRUE(fs::create_directory(work));
    }
    void TearDown() override
    {
        if (!work.empty())
            fs::remove_all(work);
    }

    fs::path disk;
    fs::path work;
};

TEST_F(FullDisk, RefusedWriteBackIsReportedAndNeverGrowsTheLibrary)
{
    // The window begins over a hole, so that writing it back needs a new
    // page; the name lies in the last page, which holds data.
    const std::size_t size = 3 * PAGE + 1000;
    const std::size_t hole_page = 2 * PAGE;
    const std::size_t name_from_end = 500;
    bytes before = library_bytes(size);
    std::fill_n(before.begin() + hole_page, PAGE, 0);
    put_bytes(before, size - name_from_end, NAME);
    const fs::path library = work / LIBRARY;
    write_with_hole(library, before, hole_page);
    bytes patched = before;
    put_bytes(patched, size - name_from_end, PATCHED_NAME);

    const std::size_t taken = fill(work / "filler");
    ASSERT_GT(taken, 0U) << "nothing could be written to " << disk;
    ASSERT_LT(taken, FILL_LIMIT) << disk << " did not fill up: not the small tmpfs";

    expect_outcome(run_child(tool(), {.working_dir = work}), WRITE_FAILED);

    const bytes after = read_file(library);
    EXPECT_EQ(after.size(), size);
    EXPECT_TRUE(after == before || after == patched)
        << "the library holds neither its old bytes nor its patched bytes";
}

} // namespace

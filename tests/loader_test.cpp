// The tool against a real loader: a game library that exports its entry
// point as _GetGameAPI, and a host that asks the loader for GetGameAPI.
// Windows only; under Wine on Linux.

#include "library_file.h"
#include "platform.h"
#include "tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Exit statuses of the host.
constexpr int HOST_WORKS = 0;
constexpr int HOST_FINDS_NO_ENTRY = 1;

class RealLoader : public TempDirTest {
  protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        if (HasFatalFailure())
            return;
        fs::copy_file(own_directory() / "game" / "decorated" / LIBRARY, dir / LIBRARY);
    }

    child_result run_host() const
    {
        return run_child(own_directory() / GAME_HOST_EXE_NAME, {.working_dir = dir});
    }
    child_result run_tool() const
    {
        return run_child(tool(), {.working_dir = dir});
    }
};

TEST_F(RealLoader, HostFindsGetGameAPIOnlyAfterThePatch)
{
    // The library is built so that the tool can reach the name.
    const bytes library = read_file(dir / LIBRARY);
    ASSERT_GE(library.size(), WINDOW);
    const auto tail = library.end() - static_cast<std::ptrdiff_t>(WINDOW);
    const auto found = std::search(tail + 1, library.end(), NAME.begin(), NAME.end());
    ASSERT_NE(found, library.end())
        << "the built library has no _GetGameAPI in its last " << WINDOW << " bytes";

    const child_result before = run_host();
    EXPECT_EQ(before.exit_status, HOST_FINDS_NO_ENTRY) << before.out;

    expect_outcome(run_tool(), PATCHED);
    const child_result after = run_host();
    EXPECT_EQ(after.exit_status, HOST_WORKS) << after.out;

    expect_outcome(run_tool(), NOT_PATCHED);
    const child_result again = run_host();
    EXPECT_EQ(again.exit_status, HOST_WORKS) << again.out;
    EXPECT_EQ(read_file(dir / LIBRARY).size(), library.size());
}

} // namespace

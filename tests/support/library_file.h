// Making and reading the library files the black-box tests run the tool on.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

using bytes = std::vector<unsigned char>;

// Deterministic content of the given length, with underscores scattered in
// it and no zero byte.
bytes library_bytes(std::size_t size);

// Overwrites bytes at the given offset; the caller keeps it inside.
void put_bytes(bytes& content, std::size_t offset, std::string_view text);

void write_file(const std::filesystem::path& path, const bytes& content);
bytes read_file(const std::filesystem::path& path);

// A new, empty directory of the test's own, in PARENT, removed with its
// content by remove_temp_dir, which fails the test where it cannot remove
// it.
std::filesystem::path
make_temp_dir(const std::filesystem::path& parent = std::filesystem::temp_directory_path());
void remove_temp_dir(const std::filesystem::path& dir);

// A test that runs in a new temporary directory of its own, dir.
class TempDirTest : public testing::Test {
  protected:
    void SetUp() override
    {
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override
    {
        remove_temp_dir(dir);
    }

    std::filesystem::path dir;
};

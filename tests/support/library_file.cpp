#include "library_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

bytes library_bytes(std::size_t size)
{
    bytes content(size);
    for (std::size_t i = 0; i < size; ++i)
        content[i] = i % 41 == 0 ? '_' : static_cast<unsigned char>(1 + (i * 7) % 251);
    return content;
}

void put_bytes(bytes& content, std::size_t offset, std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i)
        content.at(offset + i) = static_cast<unsigned char>(text[i]);
}

void write_file(const std::filesystem::path& path, const bytes& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()),
              static_cast<std::streamsize>(content.size()));
    out.close();
    ASSERT_TRUE(out) << "cannot write " << path;
}

bytes read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << path;
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::filesystem::path make_temp_dir(const std::filesystem::path& parent)
{
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto dir = parent / ("gameapi-patch-test-" + std::to_string(random()));
        std::error_code error;
        if (std::filesystem::create_directory(dir, error))
            return dir;
    }
    ADD_FAILURE() << "cannot make a temporary directory";
    return {};
}

void remove_temp_dir(const std::filesystem::path& dir)
{
    namespace fs = std::filesystem;
    if (dir.empty())
        return;
    // Permissions that a test took away go back first: a folder's, without
    // which its files cannot be listed, and a file's write permission, which
    // on Windows is the read-only attribute, under which it cannot be
    // removed. A link is left as it is, not whatever it leads to. A
    // permission that cannot be given back shows as the removal's failure.
    std::error_code ignored;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
    const fs::recursive_directory_iterator end;
    for (fs::recursive_directory_iterator entry{dir, ignored}; !ignored && entry != end;
         entry.increment(ignored)) {
        if (entry->is_symlink(ignored))
            continue;
        const fs::perms wanted =
            entry->is_directory(ignored) ? fs::perms::owner_all : fs::perms::owner_write;
        fs::permissions(entry->path(), wanted, fs::perm_options::add, ignored);
    }
    std::error_code error;
    fs::remove_all(dir, error);
    EXPECT_FALSE(error) << "cannot remove " << dir << ": " << error.message();
}

// A private temporary folder, removed with everything in it when the object dies.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kestrine::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // A path below the folder, as the engine takes it.
    std::u16string u16(std::string_view relative = {}) const;
    std::filesystem::path operator/(std::string_view relative) const { return path_ / relative; }

    // Writes a host file (creating parent folders) and returns its path.
    std::filesystem::path writeFile(std::string_view relative, std::string_view contents) const;
    std::filesystem::path writeFile(std::string_view relative,
                                    const std::vector<uint8_t>& contents) const;

private:
    std::filesystem::path path_;
};

std::vector<uint8_t> readWholeFile(const std::filesystem::path& path);
// The names in a host folder, sorted.
std::vector<std::string> folderListing(const std::filesystem::path& folder);
std::u16string u16(std::string_view utf8);
std::string u8(std::u16string_view text);

} // namespace kestrine::test

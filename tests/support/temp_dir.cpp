/*
 * Gives each test its own folder on the host and the small file helpers used around it. The
 * constructor creates the folder, relative names are resolved below it, and the destructor clears
 * it away without reporting errors. The free functions work on any host path or text.
 */
#include "support/temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "engine/host/host_files.h"

namespace kestrine::test {

TempDir::TempDir() {
    // mkdtemp replaces the six X characters in this buffer, so the string holds the real path
    // afterwards.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kestrine-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Tests may leave read-only items behind; make them removable first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // Changing permissions follows a symlink and could alter a file outside the folder. A
        // subfolder gets its rights before the iterator steps into it, so an unreadable one can
        // still be walked.
        if (!it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
}

std::u16string TempDir::u16(std::string_view relative) const {
    // An empty name gives the folder itself, without the trailing slash that joining an empty path
    // would add.
    return fromHostPath(relative.empty() ? path_.string() : (path_ / relative).string());
}

// The name must be relative, as an absolute one would replace the folder when joined. An existing
// file is overwritten.
std::filesystem::path TempDir::writeFile(std::string_view relative,
                                         std::string_view contents) const {
    auto target = path_ / relative;
    std::filesystem::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), std::streamsize(contents.size()));
    return target;
}

std::filesystem::path TempDir::writeFile(std::string_view relative,
                                         const std::vector<uint8_t>& contents) const {
    return writeFile(relative, std::string_view(reinterpret_cast<const char*>(contents.data()),
                                                contents.size()));
}

std::vector<uint8_t> readWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as empty.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> folderListing(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(folder))
        names.push_back(item.path().filename().string());
    // Directory iteration has no defined order, so sorting makes listings comparable.
    std::sort(names.begin(), names.end());
    return names;
}

std::u16string u16(std::string_view utf8) {
    return fromUtf8(utf8);
}
std::string u8(std::u16string_view text) {
    return toUtf8(text);
}

} // namespace kestrine::test

// Paths inside the image as the command line takes them: components separated
// by "\" or "/", an optional leading separator, and "\", "/" or the empty text
// for the root. Each component matches an entry's long name or its 8.3 name
// (decoded through the code page), ignoring case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrine {
struct DiskEntry;
struct DiskImage;
struct NamingOptions;
} // namespace kestrine

namespace kestrine::cli {

// The non-empty components of an image path, in order.
std::vector<std::u16string> splitImagePath(std::u16string_view path);

// The entry the path names below `root`, taking the first match in directory
// order at each level; nullptr when nothing matches.
DiskEntry* findImageEntry(DiskEntry& root, std::u16string_view path, const NamingOptions& naming);

// findImageEntry for a path given on the command line (UTF-8). Throws
// CommandFailure "%s is not in the image" with the path as given.
DiskEntry& requireImageEntry(DiskImage& image, const std::string& path);

// The same for a folder; a file fails with "%s is not a folder".
DiskEntry& requireImageFolder(DiskImage& image, const std::string& path);

// A path cut before its last component. `parent` is the text as given up to the
// last separator (empty for the root), `name` the last component (empty when
// the path names the root).
struct LastComponent {
    std::string parent;
    std::string name;
};
LastComponent splitLastComponent(const std::string& path);

} // namespace kestrine::cli

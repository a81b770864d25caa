// Copying entries out of the image into a host folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/disk_image.h"

namespace kestrine {

// The host name for an entry's name: "/", "\" and NUL become "_", and a
// name that is then empty, "." or ".." becomes "_", so a name read from an image
// can never lead outside the chosen folder.
std::u16string safeHostName(std::u16string_view shortName);

// Writes the entry (a folder with everything below it, depth first) into
// `hostFolder`, each item under hostNameFor(item, naming): its shown name made
// safe. Existing files are replaced, existing folders reused. Stops at the
// first failure: "Cannot create folder %s", "Cannot create %s", "Cannot write %s".
// Files get the entry's DOS stamp as their modification time where it is valid.
bool extractEntry(const DiskEntry& entry, const std::u16string& hostFolder, std::u16string& message,
                  const NamingOptions& naming = NamingOptions());

// Sets the host file's modification time from a DOS stamp; does nothing for a
// date of 0 or an invalid stamp. Never fails.
void stampHostFile(const std::u16string& path, uint16_t date, uint16_t time);

} // namespace kestrine

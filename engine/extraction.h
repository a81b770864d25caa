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
// `hostFolder`, which may itself be reached through a link, each item under
// hostNameFor(item, naming): its shown name made safe. Inside the folder every
// item is made relative to its folder's descriptor and no link is followed:
// existing files are replaced, existing real folders reused, and a link in the
// way stops the extraction with "%s is a link; not followed". Stops at the first
// failure: "Cannot create folder %s: REASON", "Cannot create %s: REASON",
// "Cannot write %s: REASON". Files get the entry's DOS stamp as their
// modification time where it is valid.
bool extractEntry(const DiskEntry& entry, const std::u16string& hostFolder, std::u16string& message,
                  const NamingOptions& naming = NamingOptions());

// Sets the host file's modification time from a DOS stamp; does nothing for a
// date of 0 or an invalid stamp. Never fails.
void stampHostFile(const std::u16string& path, uint16_t date, uint16_t time);

} // namespace kestrine

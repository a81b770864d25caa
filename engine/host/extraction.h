// Copying entries out of the image into a host folder.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "engine/fat/disk_image.h"
#include "engine/fat/file_bytes.h"

namespace kestrine {

// The host name for an entry's name: "/", "\" and NUL become "_", and a
// name that is then empty, "." or ".." becomes "_", so a name read from an image
// can never lead outside the chosen folder.
std::u16string safeHostName(std::u16string shortName);

// What becomes of a host file that is already where an entry is to be written.
enum class ExistingFileAction {
    Replace, // write over it
    Skip,    // leave it as it is and go on with the next item
    Stop,    // write nothing more; the extraction fails with "%s already exists"
};
// Asked with the full host path of each existing file (not folder) before it
// would be replaced. An empty function replaces every such file.
using ExistingFilePolicy = std::function<ExistingFileAction(const std::u16string& hostPath)>;

// Writes the entry (a folder with everything below it, depth first) into
// `hostFolder`, which may itself be reached through a link, each item under
// hostNameFor(item, naming): its shown name made safe. Inside the folder every
// item is made relative to its folder's descriptor and no link is followed:
// existing real folders are reused, existing files are replaced unless
// `onExisting` says otherwise, and a link in the way stops the extraction with
// "%s is a link; not followed". Stops at the first failure: "Cannot create
// folder %s: REASON", "Cannot create %s: REASON", "Cannot write %s: REASON", or
// "%s already exists" when the policy said Stop, "%s is not a regular file; not
// replaced" for a FIFO, socket or device in the way. Each file is written under
// no name and named only once complete and stamped, so a failure leaves no
// half-written file. Files, then folders after their contents, get the entry's
// DOS stamp as their modification time where it is valid. Entries of one folder
// whose host names come out the same get " (2)", " (3)" before the extension.
bool extractEntry(const DiskEntry& entry, const std::u16string& hostFolder, std::u16string& message,
                  const NamingOptions& naming = NamingOptions(),
                  const ExistingFilePolicy& onExisting = {});
// The same for several entries into one folder, their host names kept distinct
// among each other too.
bool extractEntries(std::span<const DiskEntry* const> entries, const std::u16string& hostFolder,
                    std::u16string& message, const NamingOptions& naming = NamingOptions(),
                    const ExistingFilePolicy& onExisting = {});

// Told the bytes written so far and the total of every file to extract, after
// each piece; returning false cancels the extraction, which then fails with an
// empty message and leaves no half-written file.
using ExtractionProgress = std::function<bool(uint64_t done, uint64_t total)>;

// The same for the entries of `image`, whose files may lie on its medium: each
// file is read in pieces (readFileBytes) and written as it is read, never held
// whole in memory. A read error of the medium stops it with that message.
bool extractEntries(const DiskImage& image, std::span<const DiskEntry* const> entries,
                    const std::u16string& hostFolder, std::u16string& message,
                    const NamingOptions& naming = NamingOptions(),
                    const ExistingFilePolicy& onExisting = {},
                    const ExtractionProgress& progress = {});

// The same with the files' bytes from `source` (a drag's copies of entries).
bool extractEntries(const FileSource& source, std::span<const DiskEntry* const> entries,
                    const std::u16string& hostFolder, std::u16string& message,
                    const NamingOptions& naming = NamingOptions(),
                    const ExistingFilePolicy& onExisting = {},
                    const ExtractionProgress& progress = {});

// The total size of the files in `entries` and below them.
uint64_t extractionBytes(std::span<const DiskEntry* const> entries);

// Sets the host file's modification time from a DOS stamp; does nothing for a
// date of 0 or an invalid stamp. Never fails.
void stampHostFile(const std::u16string& path, uint16_t date, uint16_t time);

} // namespace kestrine

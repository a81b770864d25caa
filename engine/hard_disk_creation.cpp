#include "engine/hard_disk_creation.h"

#include "engine/host/host_files.h"

namespace kestrine {

// Placeholder until the creator lands: the editor's dialog and the command
// line can be built against the call meanwhile.
bool parseDiskSize(std::u16string_view text, uint64_t& bytes, std::u16string& message) {
    (void)bytes;
    message = formatText(u"Not a size: %s (use a number with K, M, G or T)", text);
    return false;
}

bool createHardDiskImage(const std::u16string& path, const HardDiskOptions& options,
                         std::u16string& message) {
    (void)options;
    message = formatText(u"Cannot create %s: not available yet", path);
    return false;
}

} // namespace kestrine

// Making a new hard-disk image: an MBR disk with one active FAT partition that
// fills it, or a bare volume, raw or as a fixed VHD; the command line's
// `new --size` and the editor's File > New Hard Disk Image... both come here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrine {

struct HardDiskOptions {
    uint64_t sizeBytes = 0; // the disk, without a VHD footer
    unsigned fatType = 0;   // 12, 16 or 32; 0 chooses by size as mkfs.fat does
    bool partitioned = true;
    // DOS-compatible: the partition starts at sector 63 with CHS values of 16
    // (255 above 504 MB) heads of 63 sectors; otherwise at 1 MiB.
    enum class Alignment { Dos, MiB } alignment = Alignment::Dos;
    std::u16string label; // as typed; empty for none
    bool vhd = false;     // a fixed VHD: the raw disk followed by its footer
    // An existing regular file of the name is replaced (atomically, by rename)
    // rather than refused.
    bool replaceExisting = false;
};

// "64M", "2G", "1.5G", "512K", "100000000" (bytes); units of 1,024, either
// case; a fraction needs a unit and is cut to whole bytes. Message:
// "Not a size: %s (use a number with K, M, G or T)".
bool parseDiskSize(std::u16string_view text, uint64_t& bytes, std::u16string& message);

// Creates `path`, which must not exist yet, with a new empty disk: our boot code
// in the MBR (it boots the active partition) and in the volume's boot sector
// (it says there is nothing to boot). Only the metadata is written; the rest of
// the file is a hole. Messages: "%s already exists", the host's "Cannot create
// %s: REASON", "Cannot write %s: REASON", the label's refusals (setLabelText),
// and for options that make no disk: "A FAT%u volume cannot be %s (it holds %s
// to %s)", "A disk image must be at least %s", "A disk image can be at most
// %s", "A disk image must be a whole number of 512-byte sectors".
bool createHardDiskImage(const std::u16string& path, const HardDiskOptions& options,
                         std::u16string& message);

} // namespace kestrine

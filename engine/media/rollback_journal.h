// Writing ranges of an image file in place so that a kill or crash at any moment
// can be undone: a rollback journal, as databases keep one.
//
// A write goes in three steps. First the old contents of every range about to
// change are written to a journal file, which is fsynced and only then marked
// complete (its magic is written last and fsynced again, with its folder).
// Then the ranges are written into the image, its size set and the image
// fsynced. Last the journal is removed and its folder fsynced; that removal is
// the moment the write counts as done. A journal found later means the write
// may have stopped half way: the next open rolls the image back to what it was
// before, byte for byte, and removes the journal.
//
// Where the journal lives: beside the image, as ".kestrine-journal-INODE", when
// that folder takes a new file; else in $XDG_STATE_HOME/kestrine/journals/
// (~/.local/state when unset) as "DEVICE-INODE.journal". Readers look in both.
//
// The format, all numbers little-endian:
//   header, 64 bytes:
//     0  8  magic "KSTJRNL1"; zeros until the journal is complete
//     8  8  device of the image (st_dev)
//    16  8  inode of the image (st_ino)
//    24  8  size of the image before the write
//    32  8  FNV-1a 64 of the image's whole contents before the write
//    40  8  size the write gives the image
//    48  8  number of records
//    56  8  FNV-1a 64 of bytes 8-55
//   then one record per range, back to back:
//     0  8  offset in the image
//     8  8  length N (the old bytes; a range past the old end is cut there)
//    16  8  FNV-1a 64 of the N bytes
//    24  N  the old bytes
// A journal that is incomplete was written before any byte of the image was,
// so it is simply removed. One whose checksums fail is damaged; one whose image
// (device and inode, and the contents checksum once rolled back in memory) is
// not this file belongs to another file. Both are refused: the image is left as
// it is and not opened, and the journal stays for the user to look at.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kestrine {

class HostFileLock;

// The image file a journal protects: open for reading and writing, locked by
// the caller, with the descriptor of the folder it was found in and the path
// that names it in messages.
struct JournaledFile {
    int file = -1;
    int folder = -1;
    std::u16string shownPath;
};

// One range to write: `bytes` at `offset`.
struct ImageRange {
    uint64_t offset = 0;
    std::span<const uint8_t> bytes;
};

// Writes every range into the image and gives it `newSize` bytes, through a
// journal. On failure the image is put back as it was in this process (or, when
// even that fails, left with its journal for the next open to roll back).
// Messages: "Cannot write %s: REASON" (the image), "Cannot create journal %s:
// REASON", "Cannot write journal %s: REASON" (the journal's path).
//
// How a journal is known to belong to its image at the next open: by the
// checksum of the image's whole contents before the write (files of up to 256
// MiB, read whole anyway), or by the file's identity alone (device, inode and
// birth time where the file system keeps one), for a volume of gigabytes that
// is never read whole; such a journal starts with "KSTJRNL2" and its bytes
// 32-39 hold the birth time in nanoseconds (0: unknown) instead of a checksum.
enum class JournalIdentity { WholeContents, FileIdentity };
bool writeImageRanges(const JournaledFile& image, std::span<const ImageRange> ranges,
                      uint64_t newSize, std::u16string& message,
                      JournalIdentity identity = JournalIdentity::WholeContents);

enum class RollbackResult {
    None,       // no journal for this image
    RolledBack, // a journal was found and the image is as it was before that write
    Refused,    // a damaged journal or one of another file; `message` says which
    Failed,     // the roll-back itself failed; `message` says why
};
// Looks for a journal of the image and rolls it back. The caller holds the lock.
// Refused: "The rollback journal %s of %s is damaged; remove it to open the
// image as it is", "The rollback journal %s is not that of %s; remove it to open
// the image". Failed: "Cannot roll back %s: REASON".
RollbackResult rollBackImage(const JournaledFile& image, std::u16string& message);

// rollBackImage on the file a lock holds: true when the image may be read,
// with `notice` saying "%s: an interrupted save was rolled back" when one was
// (else empty); false with `message`.
bool recoverLockedImage(const HostFileLock& lock, std::u16string& notice, std::u16string& message);

// Whether a journal of the file `path` names (following links) may exist, by
// its name alone: cheap enough for every open.
bool hasRollbackJournal(const std::u16string& path);

// Before an image is read: when a journal for it exists, takes the lock (waiting
// a bounded time for a writer still at work) and rolls it back. True when the
// image may be read; `notice` then says "%s: an interrupted save was rolled
// back" when one was, else stays empty. False with `message` otherwise.
bool recoverImageFile(const std::u16string& path, std::u16string& notice, std::u16string& message);

} // namespace kestrine

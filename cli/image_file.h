// Reading an image file for a command and writing it back.
#pragma once

#include <string>

namespace kestrine {
struct DiskImage;
struct NamingOptions;
class HostFileLock;
} // namespace kestrine

namespace kestrine::cli {

// Reads the volume `partition` of `hostPath` (0: its only FAT volume) with every
// test of the reader into `image`, which names entries with `naming` from then
// on. A save that a killed run left half done is rolled back first ("%s: an
// interrupted save was rolled back" on standard error); what was skipped in a
// broken partition table is said there too. Throws CommandFailure with the
// opening's, the reader's or the journal's message.
void openImage(DiskImage& image, const std::string& hostPath, const NamingOptions& naming,
               unsigned partition);

// The image of a command that only reads it. It is never freed: the end of the
// process gives all its memory back at once, where freeing a full disk's
// thousands of entries one by one costs about as much as listing them.
DiskImage& imageKeptToTheEnd();

// Makes the command the image's one writer until `lock` is released: refuses a
// read-only file ("%s is read-only") and waits a bounded time for another writer
// ("%s is in use by another program"), saying "Waiting for %s (in use by
// another program)..." on standard error after a second. A missing file is not
// locked.
// Throws CommandFailure.
void lockImageFile(const std::string& hostPath, HostFileLock& lock);

// lockImageFile, then openImage on the locked file itself: the start of every
// command that changes an image. A hard-disk volume is read in place, its
// files left on the disk until a save asks for them.
void openImageForChange(DiskImage& image, const std::string& hostPath, HostFileLock& lock,
                        const NamingOptions& naming, unsigned partition);

// Sends what the command printed on its way, then lays the image out and replaces
// the file `lock` holds with it (or `hostPath` when the lock holds nothing: the
// file did not exist). When the output cannot be written ("Cannot write to
// standard output: REASON") or the writer fails, throws CommandFailure and the
// file is exactly as it was.
// On a terminal, a hard-disk volume's save of more than 8 MB shows a progress
// line ("Adding: ...", with `verb`), and Ctrl+C stops it with the image as it
// was (Interrupted).
void saveImage(const DiskImage& image, const std::string& hostPath, const HostFileLock& lock,
               const char* verb = "Saving");

// The same for a file that must not exist yet: "%s already exists" when another
// program made it meanwhile.
void createImage(const DiskImage& image, const std::string& hostPath);

// Flushes standard output; throws CommandFailure when it cannot be written.
void flushOutput();

} // namespace kestrine::cli

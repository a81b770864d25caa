// Reading an image file for a command and writing it back.
#pragma once

#include <string>

namespace kestrine {
struct DiskImage;
struct NamingOptions;
class HostFileLock;
} // namespace kestrine

namespace kestrine::cli {

// Reads `hostPath` with every test of the reader into `image`, which names
// entries with `naming` from then on. Throws CommandFailure with the reader's message.
void openImage(DiskImage& image, const std::string& hostPath, const NamingOptions& naming);

// Makes the command the image's one writer until `lock` is released: refuses a
// read-only file ("%s is read-only") and waits a bounded time for another writer
// ("%s is in use by another program"). A missing file is not locked.
// Throws CommandFailure.
void lockImageFile(const std::string& hostPath, HostFileLock& lock);

// lockImageFile, then openImage: the start of every command that changes an image.
void openImageForChange(DiskImage& image, const std::string& hostPath, HostFileLock& lock,
                        const NamingOptions& naming);

// Sends what the command printed on its way, then lays the image out and replaces
// `hostPath` with it. When the output cannot be written ("Cannot write to
// standard output: REASON") or the writer fails, throws CommandFailure and the
// file is exactly as it was.
void saveImage(const DiskImage& image, const std::string& hostPath);

// Flushes standard output; throws CommandFailure when it cannot be written.
void flushOutput();

} // namespace kestrine::cli

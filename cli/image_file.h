// Reading an image file for a command and writing it back.
#pragma once

#include <string>

namespace kestrine {
struct DiskImage;
struct NamingOptions;
} // namespace kestrine

namespace kestrine::cli {

// Reads `hostPath` with every test of the reader into `image`, which names
// entries with `naming` from then on. Throws CommandFailure with the reader's message.
void openImage(DiskImage& image, const std::string& hostPath, const NamingOptions& naming);

// Lays the image out and replaces `hostPath` atomically. Throws CommandFailure
// with the writer's message; the file is then exactly as it was.
void saveImage(const DiskImage& image, const std::string& hostPath);

} // namespace kestrine::cli

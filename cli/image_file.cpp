#include "cli/image_file.h"

#include "cli/cli_errors.h"
#include "engine/disk_image.h"
#include "engine/host_files.h"
#include "engine/image_reader.h"
#include "engine/image_writer.h"

namespace kestrine::cli {

void openImage(DiskImage& image, const std::string& hostPath, const NamingOptions& naming) {
    image.naming = naming;
    std::u16string message;
    if (!load(image, fromHostPath(hostPath), message))
        throw CommandFailure(message);
}

void saveImage(const DiskImage& image, const std::string& hostPath) {
    std::u16string message;
    if (!writeImageFile(image, fromHostPath(hostPath), message))
        throw CommandFailure(message);
}

} // namespace kestrine::cli

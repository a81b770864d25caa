// Feeds arbitrary bytes to the image reader: whatever they are, loading must end
// with the image loaded or with one message, within bounded time and memory.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "engine/fat/disk_image.h"
#include "engine/fat/image_reader.h"
#include "engine/fat/image_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kestrine::DiskImage image;
    std::u16string message;
    if (kestrine::loadFromBytes(image, std::span<const uint8_t>(data, size), u"fuzz.img",
                                message)) {
        // What loads must also lay out again (or fail with a message), and a
        // laid-out image must load back.
        std::vector<uint8_t> bytes;
        if (kestrine::layoutImage(image, bytes, message)) {
            kestrine::DiskImage again;
            if (!kestrine::loadFromBytes(again, bytes, u"again.img", message))
                __builtin_trap();
        }
    } else if (message.empty()) {
        __builtin_trap();
    }
    return 0;
}

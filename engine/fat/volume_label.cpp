/*
 * Turns typed text into the byte codes of a volume label and back, through the OEM code page of
 * the image. Setting a label checks, upper-cases and encodes the whole text before the image is
 * touched, so a refusal at any character leaves the old label in place.
 */
#include "engine/fat/volume_label.h"

#include "engine/fat/code_page.h"
#include "engine/fat/disk_image.h"
#include "engine/fat/text_case.h"
#include "engine/host/host_files.h"

namespace kestrine {

namespace {

constexpr std::u16string_view kLabelForbidden = u"*?.,;:/\\|+=<>[]\"";
constexpr size_t kMaxLabelChars = 11;

} // namespace

bool checkLabelText(std::u16string_view text, std::u16string& message) {
    for (char16_t c : text) {
        if (c < 0x20 || kLabelForbidden.find(c) != std::u16string_view::npos) {
            message = u"A label cannot contain control characters or any of "
                      u"* ? . , ; : / \\ | + = < > [ ] \"";
            return false;
        }
    }
    return true;
}

bool setLabelText(DiskImage& image, std::u16string_view text, std::u16string& message) {
    if (!checkLabelText(text, message))
        return false;
    const CodePage& page = image.naming.oemPage();
    std::u16string bytes;
    // Upper-casing comes before encoding, so it is the capital form that the code page must hold.
    for (char16_t c : toUpperText(text)) {
        const std::optional<uint8_t> byte = page.encode(c);
        if (!byte) {
            message = formatText(u"The character %s cannot be written in code page %u",
                                 std::u16string(1, c), page.number());
            return false;
        }
        bytes += char16_t(*byte);
    }
    image.setLabel(bytes);
    // Each character became one byte code, so this size is the length before the cut. The label is
    // read back from the image to show what was kept: ABCDEFGHIJKL is reported as ABCDEFGHIJK.
    if (bytes.size() > kMaxLabelChars)
        message = formatText(u"The label holds at most %zu characters; stored as %s",
                             kMaxLabelChars, shownLabel(image));
    return true;
}

std::u16string shownLabel(const DiskImage& image) {
    return image.naming.oemPage().decode(image.label);
}

} // namespace kestrine

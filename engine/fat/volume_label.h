// The volume label as people type and see it. DiskImage::label holds the
// bytes of the label (each character a byte code, 0-255); these functions
// check and encode typed text and decode the bytes through the image's code page.
#pragma once

#include <string>
#include <string_view>

namespace kestrine {

struct DiskImage;

// Refuses the characters that DOS and fsck.fat do not accept in a label
// (* ? . , ; : / \ | + = < > [ ] " and codes below 0x20) with "A label cannot
// contain control characters or any of * ? . , ; : / \ | + = < > [ ] \"".
bool checkLabelText(std::u16string_view text, std::u16string& message);

// Sets the label from typed text: checked as above, upper-cased, encoded through
// the code page of image.naming, then given to DiskImage::setLabel (which cuts it
// to 11 and stamps it when it changed). A character the page cannot hold fails
// with "The character %s cannot be written in code page %u". On failure the
// image is unchanged. The empty text clears the label. True with a non-empty
// `message` is a notice: "The label holds at most 11 characters; stored as %s".
bool setLabelText(DiskImage& image, std::u16string_view text, std::u16string& message);

// The label decoded through the code page of image.naming.
std::u16string shownLabel(const DiskImage& image);

} // namespace kestrine

// uniqueShortName finds a free tail from one pass over the siblings; this checks
// it against the plain definition (try ~1, ~2, ... against every sibling) on
// many small folders of look-alike names, including ones typed in lower case
// and ones that only resemble a tail.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "engine/fat/disk_image.h"
#include "engine/fat/short_names.h"
#include "support/temp_dir.h"

namespace kestrine::test {
namespace {

std::u16string referenceUniqueName(const DiskEntry& folder, std::u16string_view name) {
    const std::u16string candidate = makeShortName(name);
    auto taken = [&folder](std::u16string_view text) {
        for (const auto& child : folder.children) {
            if (sameNameIgnoringCase(child->shortName, text))
                return true;
        }
        return false;
    };
    if (!taken(candidate))
        return candidate;
    for (uint32_t n = 1; n <= kMaxNumericTail; ++n) {
        if (!taken(addNumericTail(candidate, n)))
            return addNumericTail(candidate, n);
    }
    return candidate;
}

TEST(UniqueShortName, AgreesWithTryingEveryTailInTurn) {
    const std::vector<std::u16string> wanted = {
        u"readme.txt", u"Long File Name.txt", u"ABCDEFGH", u"a~1.txt", u"x", u"notes.doc"};
    const std::vector<std::u16string> pieces = {
        u"README", u"readme", u"READM", u"LONGFI", u"longf",    u"ABCDEF",   u"ABCDE",
        u"A~1",    u"X",      u"NOTES", u"A",      u"LONGFILE", u"longfile", u"ABCDEFGH"};
    const std::vector<std::u16string> tails = {u"",    u"~1",  u"~2", u"~3",
                                               u"~10", u"~01", u"~9", u"~"};
    const std::vector<std::u16string> extensions = {u"", u".TXT", u".txt", u".DOC", u".TX"};
    std::mt19937 random(1234);
    auto pick = [&random](const auto& list) { return list[random() % list.size()]; };
    auto lowerSome = [&random](std::u16string text) {
        for (char16_t& c : text) {
            if (c >= u'A' && c <= u'Z' && random() % 3 == 0)
                c = char16_t(c + 32);
        }
        return text;
    };
    for (int round = 0; round < 3000; ++round) {
        const std::u16string name = pick(wanted);
        const std::u16string candidate = makeShortName(name);
        DiskEntry folder;
        folder.isFolder = true;
        const int siblings = int(random() % 14);
        for (int i = 0; i < siblings; ++i) {
            auto child = std::make_unique<DiskEntry>();
            switch (random() % 3) {
            case 0: // one of the name's tailed forms
                child->shortName = addNumericTail(candidate, uint32_t(1 + random() % 12));
                break;
            case 1: // a look-alike that is no tailed form of the name
                child->shortName = pick(pieces) + pick(tails) + pick(extensions);
                break;
            default: // the name itself
                child->shortName = candidate;
                break;
            }
            child->shortName = lowerSome(child->shortName);
            folder.children.push_back(std::move(child));
        }
        ASSERT_EQ(u8(uniqueShortName(folder, name, nullptr)), u8(referenceUniqueName(folder, name)))
            << "round " << round;
    }
}

} // namespace
} // namespace kestrine::test

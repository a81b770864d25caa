#include "engine/extraction.h"

#include <ctime>

#include "engine/disk_image.h"
#include "engine/host_files.h"

namespace kestrine {

std::u16string safeHostName(std::u16string_view shortName) {
    std::u16string name(shortName);
    for (char16_t& c : name) {
        if (c == u'/' || c == u'\\' || c == u'\0')
            c = u'_';
    }
    if (name.empty() || name == u"." || name == u"..")
        name = u"_";
    return name;
}

void stampHostFile(const std::u16string& path, uint16_t date, uint16_t time) {
    if (date == 0)
        return;
    std::time_t when = 0;
    if (!dosToLocalTime(date, time, when))
        return;
    setHostFileTime(path, when);
}

bool extractEntry(const DiskEntry& entry, const std::u16string& hostFolder,
                  std::u16string& message) {
    std::u16string target = hostFolder;
    if (!target.empty() && target.back() != u'/')
        target += u'/';
    target += safeHostName(entry.shortName);

    if (entry.isFolder) {
        if (createHostFolder(target) == CreateFolderResult::Failed) {
            message = formatText(u"Cannot create folder %s", target);
            return false;
        }
        for (const auto& child : entry.children) {
            if (!extractEntry(*child, target, message))
                return false;
        }
        return true;
    }
    if (!writeHostFile(target, entry.data.data(), entry.data.size(), message))
        return false;
    stampHostFile(target, entry.date, entry.time);
    return true;
}

} // namespace kestrine

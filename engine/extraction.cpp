#include "engine/extraction.h"

#include <ctime>
#include <optional>
#include <unordered_map>

#include "engine/disk_image.h"
#include "engine/entry_names.h"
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

namespace {

// The host time of a DOS stamp; nothing for a date of 0 or an invalid stamp,
// which leave a file with the time of writing.
std::optional<std::time_t> hostTimeOf(uint16_t date, uint16_t time) {
    std::time_t when = 0;
    if (date == 0 || !dosToLocalTime(date, time, when))
        return std::nullopt;
    return when;
}

// Host times for DOS stamps, each converted once per extraction: the conversion
// consults the time zone file on every call, and a disk's files often share a
// handful of stamps.
class StampTimes {
public:
    std::optional<std::time_t> hostTime(uint16_t date, uint16_t time) {
        auto [at, inserted] = converted_.try_emplace(uint32_t(date) << 16 | time);
        if (inserted)
            at->second = hostTimeOf(date, time);
        return at->second;
    }

private:
    std::unordered_map<uint32_t, std::optional<std::time_t>> converted_;
};

bool extractInto(const DiskEntry& entry, const std::u16string& hostFolder,
                 const NamingOptions& naming, StampTimes& stamps, std::u16string& message) {
    std::u16string target = hostFolder;
    if (!target.empty() && target.back() != u'/')
        target += u'/';
    target += hostNameFor(entry, naming);

    if (entry.isFolder) {
        if (createHostFolder(target) == CreateFolderResult::Failed) {
            message = formatText(u"Cannot create folder %s", target);
            return false;
        }
        for (const auto& child : entry.children) {
            if (!extractInto(*child, target, naming, stamps, message))
                return false;
        }
        return true;
    }
    return writeHostFile(target, entry.data.data(), entry.data.size(),
                         stamps.hostTime(entry.date, entry.time), message);
}

} // namespace

void stampHostFile(const std::u16string& path, uint16_t date, uint16_t time) {
    if (const std::optional<std::time_t> when = hostTimeOf(date, time))
        setHostFileTime(path, *when);
}

bool extractEntry(const DiskEntry& entry, const std::u16string& hostFolder, std::u16string& message,
                  const NamingOptions& naming) {
    StampTimes stamps;
    return extractInto(entry, hostFolder, naming, stamps, message);
}

} // namespace kestrine

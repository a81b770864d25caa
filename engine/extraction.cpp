#include "engine/extraction.h"

#include <ctime>
#include <optional>
#include <unordered_map>

#include "engine/disk_image.h"
#include "engine/entry_names.h"
#include "engine/host_files.h"
#include "engine/host_folder.h"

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

std::u16string joinHostPath(const std::u16string& folder, const std::u16string& name) {
    std::u16string path = folder;
    if (!path.empty() && path.back() != u'/')
        path += u'/';
    return path + name;
}

// Writes the entry into `folder`, which `folderPath` names in messages. Every
// item is made relative to the descriptor of its folder and never through a link
// found there, so nothing lands outside the folder the user chose.
bool extractInto(const DiskEntry& entry, HostFolder& folder, const std::u16string& folderPath,
                 const NamingOptions& naming, StampTimes& stamps,
                 const ExistingFilePolicy& onExisting, std::u16string& message) {
    const std::u16string name = hostNameFor(entry, naming);
    const std::u16string target = joinHostPath(folderPath, name);
    if (!entry.isFolder) {
        // Only a regular file found in place, never through a link, is the
        // policy's to decide; a link in the way is refused by the write itself.
        if (onExisting && folder.holdsRegularFile(name)) {
            switch (onExisting(target)) {
            case ExistingFileAction::Replace:
                break;
            case ExistingFileAction::Skip:
                return true;
            case ExistingFileAction::Stop:
                message = formatText(u"%s already exists", target);
                return false;
            }
        }
        return folder.writeFile(name, target, entry.data.data(), entry.data.size(),
                                stamps.hostTime(entry.date, entry.time), message);
    }
    HostFolder subfolder;
    switch (folder.openSubfolder(name, target, subfolder, message)) {
    case HostFolder::SubfolderResult::Failed:
        return false;
    case HostFolder::SubfolderResult::NotAFolder:
        // A file of that name counts as the folder; what would go into it cannot.
        if (entry.children.empty())
            return true;
        message = formatText(u"Cannot create %s: Not a directory",
                             joinHostPath(target, hostNameFor(*entry.children[0], naming)));
        return false;
    case HostFolder::SubfolderResult::Opened:
        break;
    }
    for (const auto& child : entry.children) {
        if (!extractInto(*child, subfolder, target, naming, stamps, onExisting, message))
            return false;
    }
    return true;
}

} // namespace

void stampHostFile(const std::u16string& path, uint16_t date, uint16_t time) {
    if (const std::optional<std::time_t> when = hostTimeOf(date, time))
        setHostFileTime(path, *when);
}

bool extractEntry(const DiskEntry& entry, const std::u16string& hostFolder, std::u16string& message,
                  const NamingOptions& naming, const ExistingFilePolicy& onExisting) {
    HostFolder folder;
    if (!folder.open(hostFolder)) {
        const std::u16string target = joinHostPath(hostFolder, hostNameFor(entry, naming));
        message =
            formatText(entry.isFolder ? u"Cannot create folder %s: %s" : u"Cannot create %s: %s",
                       target, hostErrorText(errno));
        return false;
    }
    StampTimes stamps;
    return extractInto(entry, folder, hostFolder, naming, stamps, onExisting, message);
}

} // namespace kestrine

#include "engine/host/extraction.h"

#include <ctime>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "engine/fat/disk_image.h"
#include "engine/fat/entry_names.h"
#include "engine/fat/file_bytes.h"
#include "engine/host/host_files.h"
#include "engine/host/host_folder.h"

namespace kestrine {

std::u16string safeHostName(std::u16string shortName) {
    std::u16string name = std::move(shortName);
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

// The host names given in one folder during one extraction: two entries whose
// names come out the same ("." and ".." both become "_", say) get distinct ones,
// the second with " (2)" before its extension, the next " (3)", and so on.
class TakenNames {
public:
    explicit TakenNames(size_t names) { taken_.reserve(names); }

    // The name to use; it stays valid as long as this object.
    const std::u16string& claim(std::u16string name) {
        const auto [given, inserted] = taken_.insert(std::move(name));
        if (inserted)
            return *given;
        const std::u16string& first = *given;
        // A leading dot starts a hidden name, not an extension.
        const size_t dot = first.rfind(u'.');
        const size_t split = dot == std::u16string::npos || dot == 0 ? first.size() : dot;
        for (unsigned n = 2;; ++n) {
            std::u16string candidate = first.substr(0, split) + u" (" +
                                       fromUtf8(std::to_string(n)) + u")" + first.substr(split);
            const auto [numbered, free] = taken_.insert(std::move(candidate));
            if (free)
                return *numbered;
        }
    }

private:
    std::unordered_set<std::u16string> taken_;
};

std::u16string joinHostPath(const std::u16string& folder, const std::u16string& name) {
    std::u16string path;
    path.reserve(folder.size() + 1 + name.size());
    path = folder;
    if (!path.empty() && path.back() != u'/')
        path += u'/';
    path += name;
    return path;
}

// Where the bytes come from and who is told how far the extraction got.
struct Extraction {
    const FileSource* source = nullptr; // null: every file's bytes are in memory
    const ExtractionProgress* progress = nullptr;
    uint64_t done = 0;
    uint64_t total = 0;
};

void tallyBytes(const DiskEntry& entry, uint64_t& total) {
    if (!entry.isFolder) {
        total += fileSize(entry);
        return;
    }
    for (const auto& child : entry.children)
        tallyBytes(*child, total);
}

// Writes the entry into `folder`, which `folderPath` names in messages. Every
// item is made relative to the descriptor of its folder and never through a link
// found there, so nothing lands outside the folder the user chose.
bool extractInto(const DiskEntry& entry, HostFolder& folder, const std::u16string& folderPath,
                 TakenNames& taken, const NamingOptions& naming, StampTimes& stamps,
                 const ExistingFilePolicy& onExisting, Extraction& run, std::u16string& message) {
    const std::u16string& name = taken.claim(hostNameFor(entry, naming));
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
        if (!run.source && !run.progress)
            return folder.writeFile(name, target, entry.data.data(), entry.data.size(),
                                    stamps.hostTime(entry.date, entry.time), message);
        const uint64_t doneBefore = run.done;
        const bool written = folder.writeFileFrom(
            name, target,
            [&](const HostFolder::FileSink& sink, std::u16string& readMessage) {
                auto piece = [&](std::span<const uint8_t> bytes) {
                    if (!sink(bytes))
                        return false;
                    run.done += bytes.size();
                    return !run.progress || !*run.progress || (*run.progress)(run.done, run.total);
                };
                if (!entry.dataOnMedium)
                    return piece(entry.data);
                return readFileBytes(run.source ? *run.source : FileSource(), entry, piece,
                                     readMessage);
            },
            stamps.hostTime(entry.date, entry.time), message);
        if (!written)
            run.done = doneBefore;
        return written;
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
    TakenNames takenHere(entry.children.size());
    for (const auto& child : entry.children) {
        if (!extractInto(*child, subfolder, target, takenHere, naming, stamps, onExisting, run,
                         message))
            return false;
    }
    // After everything inside: each file made in it changed the folder's time.
    if (const std::optional<std::time_t> when = stamps.hostTime(entry.date, entry.time))
        subfolder.setModified(*when);
    return true;
}

bool extractWith(Extraction& run, std::span<const DiskEntry* const> entries,
                 const std::u16string& hostFolder, std::u16string& message,
                 const NamingOptions& naming, const ExistingFilePolicy& onExisting);

} // namespace

void stampHostFile(const std::u16string& path, uint16_t date, uint16_t time) {
    if (const std::optional<std::time_t> when = hostTimeOf(date, time))
        setHostFileTime(path, *when);
}

bool extractEntry(const DiskEntry& entry, const std::u16string& hostFolder, std::u16string& message,
                  const NamingOptions& naming, const ExistingFilePolicy& onExisting) {
    const DiskEntry* const one[] = {&entry};
    return extractEntries(one, hostFolder, message, naming, onExisting);
}

bool extractEntries(std::span<const DiskEntry* const> entries, const std::u16string& hostFolder,
                    std::u16string& message, const NamingOptions& naming,
                    const ExistingFilePolicy& onExisting) {
    Extraction run;
    return extractWith(run, entries, hostFolder, message, naming, onExisting);
}

uint64_t extractionBytes(std::span<const DiskEntry* const> entries) {
    uint64_t total = 0;
    for (const DiskEntry* entry : entries)
        tallyBytes(*entry, total);
    return total;
}

bool extractEntries(const DiskImage& image, std::span<const DiskEntry* const> entries,
                    const std::u16string& hostFolder, std::u16string& message,
                    const NamingOptions& naming, const ExistingFilePolicy& onExisting,
                    const ExtractionProgress& progress) {
    return extractEntries(fileSourceOf(image), entries, hostFolder, message, naming, onExisting,
                          progress);
}

bool extractEntries(const FileSource& source, std::span<const DiskEntry* const> entries,
                    const std::u16string& hostFolder, std::u16string& message,
                    const NamingOptions& naming, const ExistingFilePolicy& onExisting,
                    const ExtractionProgress& progress) {
    Extraction run;
    run.source = &source;
    run.progress = &progress;
    run.total = extractionBytes(entries);
    return extractWith(run, entries, hostFolder, message, naming, onExisting);
}

namespace {

bool extractWith(Extraction& run, std::span<const DiskEntry* const> entries,
                 const std::u16string& hostFolder, std::u16string& message,
                 const NamingOptions& naming, const ExistingFilePolicy& onExisting) {
    if (entries.empty())
        return true;
    HostFolder folder;
    if (!folder.open(hostFolder)) {
        const DiskEntry& entry = *entries.front();
        const std::u16string target = joinHostPath(hostFolder, hostNameFor(entry, naming));
        message =
            formatText(entry.isFolder ? u"Cannot create folder %s: %s" : u"Cannot create %s: %s",
                       target, hostErrorText(errno));
        return false;
    }
    StampTimes stamps;
    TakenNames taken(entries.size());
    for (const DiskEntry* entry : entries) {
        if (!extractInto(*entry, folder, hostFolder, taken, naming, stamps, onExisting, run,
                         message))
            return false;
    }
    return true;
}

} // namespace

} // namespace kestrine

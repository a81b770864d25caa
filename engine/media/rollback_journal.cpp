/*
 * Makes an in-place save of an image undoable: the old bytes of whatever will change go into a
 * journal file before the image is touched, and removing the journal commits the save.
 * writeImageRanges creates, fills and syncs the journal, changes the image, then removes the
 * journal. If that is cut short, rollBackImage finds the journal by the image's inode, checks that
 * it is intact and belongs to the image, and writes the old bytes back. The recover functions wrap
 * this for callers that hold a lock or only a path. Creation and lookup must agree on names and
 * folders, and journalBytes and parseJournal on the layout.
 */
#include "engine/media/rollback_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "engine/host/host_file_lock.h"
#include "engine/host/host_files.h"
#include "engine/host/host_files_internal.h"

namespace kestrine {

using hostio::FileDescriptor;
using hostio::injectedFault;
using hostio::transferInPieces;
using hostio::withReason;

namespace {

constexpr char kMagic[8] = {'K', 'S', 'T', 'J', 'R', 'N', 'L', '1'};
constexpr char kIdentityMagic[8] = {'K', 'S', 'T', 'J', 'R', 'N', 'L', '2'};
// The eight-byte magic and seven eight-byte numbers: device, inode, old size, check, new size,
// record count and a checksum of the six before it.
constexpr size_t kHeaderBytes = 64;
// Three eight-byte numbers ahead of each record's data: offset in the image, length, and the
// checksum of the data.
constexpr size_t kRecordHeaderBytes = 24;
// A writer still at work finishes long before this; a reader waits for it.
constexpr std::chrono::seconds kRecoveryLockWait{10};

// 64-bit FNV-1a: it detects torn or mixed-up data, not deliberate changes. Empty input gives the
// starting value, not 0.
uint64_t fnv1a(std::span<const uint8_t> bytes, uint64_t hash = 0xcbf29ce484222325ull) {
    for (const uint8_t b : bytes) {
        hash ^= b;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Least significant byte first whatever the host's byte order: 0x0102 becomes 02 01 and six zeros.
// The caller must have made room for eight bytes at `at`.
void putNumber(std::vector<uint8_t>& out, size_t at, uint64_t value) {
    for (int i = 0; i < 8; ++i)
        out[at + size_t(i)] = uint8_t(value >> (8 * i));
}

uint64_t getNumber(std::span<const uint8_t> in, size_t at) {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value |= uint64_t(in[at + size_t(i)]) << (8 * i);
    return value;
}

// Named by inode rather than by file name, so the journal is still found after the image is
// renamed within its folder.
std::string besideName(const struct stat& image) {
    return ".kestrine-journal-" + std::to_string(uint64_t(image.st_ino));
}

// Nanoseconds since 1970 of the file's creation, or 0 where the file system
// keeps none: with the device and inode it tells a file from a later one that
// got the same inode.
uint64_t birthTime(int fd) {
    // An empty path with AT_EMPTY_PATH asks about the descriptor itself. The mask has to be
    // checked as well, since statx can succeed without supplying a creation time.
    struct statx info {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &info) != 0 || !(info.stx_mask & STATX_BTIME))
        return 0;
    // Seconds and nanoseconds in one number: 2 s and 5 ns give 2000000005.
    return uint64_t(info.stx_btime.tv_sec) * 1000000000u + info.stx_btime.tv_nsec;
}

// One state folder serves images from all file systems, and inode numbers repeat between them, so
// the device is part of the name here.
std::string stateName(const struct stat& image) {
    return std::to_string(uint64_t(image.st_dev)) + "-" + std::to_string(uint64_t(image.st_ino)) +
           ".journal";
}

// $XDG_STATE_HOME/kestrine/journals, or ~/.local/state/kestrine/journals; empty
// when there is no home to put it in.
std::string stateFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string base;
    // A relative or empty XDG_STATE_HOME is ignored, so the journal's place does not depend on the
    // working directory. HOME has to be absolute for the same reason.
    if (state && state[0] == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || *home != '/')
            return {};
        base = std::string(home) + "/.local/state";
    }
    return base + "/kestrine/journals";
}

// The path a folder descriptor stands for, to name a journal in messages.
std::string folderPath(int folder) {
    char buffer[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(folder);
    // readlink does not terminate what it writes, so the length it returns ends the string. If it
    // fails, "." stands in; journals are opened and removed through the folder descriptor, not
    // through this path.
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, size_t(n)) : std::string(".");
}

// The root folder already ends in a slash; the special case avoids "//name".
std::string joined(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Makes the folder and any missing folder above it, private to the user.
bool makeFolders(const std::string& path) {
    // Stops at each slash and at the end: "/a/b" makes "/a", then "/a/b". Starting at 1 keeps the
    // leading slash from giving an empty prefix.
    for (size_t end = 1; end <= path.size(); ++end) {
        if (end < path.size() && path[end] != '/')
            continue;
        const std::string prefix = path.substr(0, end);
        // EEXIST is the normal case for the upper folders. On any other error errno is left for
        // the caller's message.
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

void syncFolder(int folder) {
    // The folder is opened afresh because JournalPlace holds an O_PATH descriptor, which fsync
    // does not accept.
    FileDescriptor fd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid())
        ::fsync(fd.get());
}

// Where a journal is: the folder holding it (a descriptor), its name there and
// its whole path for messages.
struct JournalPlace {
    FileDescriptor folder;
    std::string name;
    std::string path;
};

bool readAt(int fd, uint8_t* data, size_t length, off_t offset) {
    return transferInPieces(length, [&](size_t done, size_t piece) {
        return ::pread(fd, data + done, piece, offset + off_t(done));
    });
}

// The fault check runs before each piece rather than once per call, so an injected failure can
// also strike with part of the range already written.
bool writeAt(int fd, const uint8_t* data, size_t length, off_t offset, const std::string& hook) {
    return transferInPieces(length, [&](size_t done, size_t piece) -> ssize_t {
        if (injectedFault(HostOperation::Write, hook))
            return -1;
        return ::pwrite(fd, data + done, piece, offset + off_t(done));
    });
}

bool readWhole(int fd, std::vector<uint8_t>& bytes) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return false;
    // The limit is checked before the buffer is allocated, as the whole file is held in memory.
    // EFBIG gives the caller's message a reason.
    if (uint64_t(info.st_size) > kMaxHostFileBytes * 4) {
        errno = EFBIG;
        return false;
    }
    bytes = zeroedBuffer(size_t(info.st_size));
    return readAt(fd, bytes.data(), bytes.size(), 0);
}

// Works in both directions: ftruncate cuts a longer file and extends a shorter one with zeros.
bool setSize(int fd, uint64_t size, const std::string& hook) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return false;
    // Some file systems refuse a truncation to the length a file already has.
    if (uint64_t(info.st_size) == size)
        return true;
    if (injectedFault(HostOperation::Truncate, hook))
        return false;
    return ::ftruncate(fd, off_t(size)) == 0;
}

// Once the name is gone the old bytes can no longer be restored, so callers come here only after
// the image has been synced, put back, or found never to have been touched.
bool removeJournal(const JournalPlace& place) {
    if (injectedFault(HostOperation::Remove, place.path))
        return false;
    if (::unlinkat(place.folder.get(), place.name.c_str(), 0) != 0)
        return false;
    // The removal is what makes the write final; it must outlive a crash too.
    syncFolder(place.folder.get());
    return true;
}

// A new journal file beside the image, or in the state folder when the image's
// folder takes no new file.
bool createJournal(const JournaledFile& image, const struct stat& info, JournalPlace& place,
                   FileDescriptor& journal, std::u16string& message) {
    // O_EXCL keeps an earlier journal from being overwritten: if one exists, creation fails with
    // EEXIST and the save stops before touching the image. Any pending rollback therefore has to
    // be done first.
    constexpr int kFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    place.name = besideName(info);
    place.path = joined(folderPath(image.folder), place.name);
    if (!injectedFault(HostOperation::Create, place.path)) {
        journal = FileDescriptor(::openat(image.folder, place.name.c_str(), kFlags, 0600));
        if (journal.valid()) {
            // `place` gets a descriptor of its own, as image.folder stays with the caller. O_PATH
            // is enough for the openat and unlinkat calls made through it.
            place.folder =
                FileDescriptor(::openat(image.folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
            return true;
        }
        // Only a folder that forbids new files sends the journal to the state folder. Other
        // errors, such as a full disk or an existing journal, end the save here.
        if (errno != EACCES && errno != EPERM && errno != EROFS) {
            message = withReason(u"Cannot create journal %s", fromHostPath(place.path), errno);
            return false;
        }
    }
    const std::string folder = stateFolder();
    place.name = stateName(info);
    // With no state folder the "~" path serves only the message below; nothing is opened under it.
    place.path = joined(folder.empty() ? "~/.local/state/kestrine/journals" : folder, place.name);
    if (folder.empty()) {
        message = withReason(u"Cannot create journal %s", fromHostPath(place.path), ENOENT);
        return false;
    }
    if (!makeFolders(folder)) {
        message = withReason(u"Cannot create journal %s", fromHostPath(place.path), errno);
        return false;
    }
    place.folder = FileDescriptor(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    journal =
        FileDescriptor(place.folder.valid() && !injectedFault(HostOperation::Create, place.path)
                           ? ::openat(place.folder.get(), place.name.c_str(), kFlags, 0600)
                           : -1);
    if (!journal.valid()) {
        message = withReason(u"Cannot create journal %s", fromHostPath(place.path), errno);
        return false;
    }
    return true;
}

// A view, not a copy: the buffer behind `bytes` must outlive the record.
struct Record {
    uint64_t offset;
    std::span<const uint8_t> bytes;
};

// The old bytes of every range that will change, and of the tail a shorter
// image loses; a range past the old end is cut there.
std::vector<Record> oldRecords(std::span<const uint8_t> old, std::span<const ImageRange> ranges,
                               uint64_t newSize) {
    // With 1000 old bytes, a new size of 800 and a 50-byte range at 700, this gives records (700,
    // 50) and (800, 200). Ranges may overlap: each record holds old contents, so the order of
    // putting them back does not matter.
    std::vector<Record> records;
    auto add = [&](uint64_t offset, uint64_t end) {
        end = std::min<uint64_t>(end, old.size());
        if (offset < end)
            records.push_back({offset, old.subspan(size_t(offset), size_t(end - offset))});
    };
    for (const ImageRange& range : ranges)
        add(range.offset, range.offset + range.bytes.size());
    // Adds nothing when the image keeps its size or grows, as the start is then not below the old
    // end.
    add(newSize, old.size());
    return records;
}

// The journal's bytes, all but the magic. `check` is the checksum of the old
// contents, or the birth time for a journal known by the file's identity.
std::vector<uint8_t> journalBytes(const struct stat& info, uint64_t oldSize, uint64_t check,
                                  std::span<const Record> records, uint64_t newSize) {
    // The header is reserved as zeros and filled in last; its first eight bytes stay zero, which
    // parseJournal takes for a journal never completed. One record of 100 bytes makes 64 + 24 +
    // 100 = 188 bytes.
    std::vector<uint8_t> out(kHeaderBytes, 0);
    for (const Record& record : records) {
        // An offset rather than a pointer, because resize and insert may move the buffer.
        const size_t at = out.size();
        out.resize(at + kRecordHeaderBytes);
        putNumber(out, at, record.offset);
        putNumber(out, at + 8, record.bytes.size());
        putNumber(out, at + 16, fnv1a(record.bytes));
        out.insert(out.end(), record.bytes.begin(), record.bytes.end());
    }
    putNumber(out, 8, uint64_t(info.st_dev));
    putNumber(out, 16, uint64_t(info.st_ino));
    putNumber(out, 24, oldSize);
    putNumber(out, 32, check);
    putNumber(out, 40, newSize);
    putNumber(out, 48, records.size());
    // Covers bytes 8 to 55: not the magic, which is written later, and not the checksum itself.
    putNumber(out, 56, fnv1a(std::span<const uint8_t>(out).subspan(8, 48)));
    return out;
}

// `complete` and `damaged` must be looked at before the other fields. The records point into the
// bytes given to parseJournal and are usable only while those live.
struct ParsedJournal {
    bool complete = false;
    bool byIdentity = false; // KSTJRNL2: `oldChecksum` is the birth time
    bool damaged = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t oldSize = 0;
    uint64_t oldChecksum = 0;
    std::vector<Record> records;
};

// Has three outcomes: not complete, complete but damaged, or complete with every record checked.
// Only the last may be written to an image.
ParsedJournal parseJournal(std::span<const uint8_t> bytes) {
    ParsedJournal parsed;
    if (bytes.size() < kHeaderBytes ||
        std::all_of(bytes.begin(), bytes.begin() + 8, [](uint8_t b) { return b == 0; }))
        return parsed; // never completed: the image was not touched
    parsed.complete = true;
    // Damage is assumed from here on, so each early return below reports it; only reaching the end
    // of the records can clear it.
    parsed.damaged = true;
    parsed.byIdentity = std::memcmp(bytes.data(), kIdentityMagic, sizeof kIdentityMagic) == 0;
    if ((!parsed.byIdentity && std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) ||
        getNumber(bytes, 56) != fnv1a(bytes.subspan(8, 48)))
        return parsed;
    parsed.device = getNumber(bytes, 8);
    parsed.inode = getNumber(bytes, 16);
    parsed.oldSize = getNumber(bytes, 24);
    parsed.oldChecksum = getNumber(bytes, 32);
    const uint64_t count = getNumber(bytes, 48);
    size_t at = kHeaderBytes;
    for (uint64_t i = 0; i < count; ++i) {
        // `at` never passes the end of the bytes, so the subtraction cannot wrap.
        if (bytes.size() - at < kRecordHeaderBytes)
            return parsed;
        const uint64_t offset = getNumber(bytes, at);
        const uint64_t length = getNumber(bytes, at + 8);
        const uint64_t checksum = getNumber(bytes, at + 16);
        at += kRecordHeaderBytes;
        // Compared by subtraction because offset + length could overflow. With an old size of 1000
        // and an offset of 900, a length of 100 passes and 101 is refused. This also keeps each
        // record inside the buffer rollBackImage resizes to the old size.
        if (length > bytes.size() - at || offset > parsed.oldSize ||
            length > parsed.oldSize - offset)
            return parsed;
        const std::span<const uint8_t> data = bytes.subspan(at, size_t(length));
        if (fnv1a(data) != checksum)
            return parsed;
        parsed.records.push_back({offset, data});
        at += size_t(length);
    }
    // The records must use up the bytes exactly; anything left over counts as damage.
    parsed.damaged = at != bytes.size();
    return parsed;
}

// The journal of the image, beside it or in the state folder; false when there is none.
bool findJournal(const JournaledFile& image, const struct stat& info, JournalPlace& place,
                 FileDescriptor& journal) {
    // The same two places and names as in createJournal, in the same order; a change to one needs
    // the same change in the other.
    place.name = besideName(info);
    journal = FileDescriptor(
        ::openat(image.folder, place.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (journal.valid()) {
        place.folder =
            FileDescriptor(::openat(image.folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
        place.path = joined(folderPath(image.folder), place.name);
        return true;
    }
    const std::string folder = stateFolder();
    if (folder.empty())
        return false;
    place.folder = FileDescriptor(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    place.name = stateName(info);
    place.path = joined(folder, place.name);
    journal = FileDescriptor(place.folder.valid() ? ::openat(place.folder.get(), place.name.c_str(),
                                                             O_RDONLY | O_NOFOLLOW | O_CLOEXEC)
                                                  : -1);
    return journal.valid();
}

// Puts the old bytes back and the old size, and fsyncs; false with errno set.
bool restore(int file, std::span<const Record> records, uint64_t oldSize, const std::string& hook) {
    // Writing before sizing covers both directions. If 1000 bytes were cut to 800, the tail record
    // brings the length back to 1000; if they grew to 1200, setSize cuts the excess. Repeating it
    // gives the same result, so an interrupted restore can start again as long as the journal is
    // there.
    for (const Record& record : records) {
        if (!writeAt(file, record.bytes.data(), record.bytes.size(), off_t(record.offset), hook))
            return false;
    }
    return setSize(file, oldSize, hook) && ::fsync(file) == 0;
}

} // namespace

// The order is what protects the image: read the old bytes, sync the complete journal, change and
// sync the image, remove the journal. A return of false normally means the old contents are back
// or the journal remains to restore them.
bool writeImageRanges(const JournaledFile& image, std::span<const ImageRange> ranges,
                      uint64_t newSize, std::u16string& message, JournalIdentity identity) {
    const std::string hook = toHostPath(image.shownPath);
    struct stat info {};
    std::vector<uint8_t> old;
    // Known by identity, only the ranges that change are read.
    std::vector<std::vector<uint8_t>> pieces;
    // Views into `old` or `pieces`; both live until the function returns because restore may need
    // them after a failed write.
    std::vector<Record> records;
    uint64_t oldSize = 0;
    uint64_t check = 0;
    const char* magic = kMagic;
    if (::fstat(image.file, &info) != 0) {
        message = withReason(u"Cannot read %s", image.shownPath, errno);
        return false;
    }
    oldSize = uint64_t(info.st_size);
    if (identity == JournalIdentity::WholeContents) {
        if (!readWhole(image.file, old)) {
            message = withReason(u"Cannot read %s", image.shownPath, errno);
            return false;
        }
        records = oldRecords(old, ranges, newSize);
        // Covers the whole old image, so that rollBackImage can prove that its result is exactly
        // these contents.
        check = fnv1a(old);
    } else {
        magic = kIdentityMagic;
        check = birthTime(image.file);
        auto add = [&](uint64_t offset, uint64_t end) {
            // Bytes past the old end have no old contents to save. A range wholly beyond it adds
            // no piece and still counts as success.
            end = std::min(end, oldSize);
            if (offset >= end)
                return true;
            pieces.emplace_back(size_t(end - offset));
            return readAt(image.file, pieces.back().data(), pieces.back().size(), off_t(offset));
        };
        // offsets[i] is where pieces[i] came from. An offset is added only when a piece was, or
        // the two lists would drift apart at the first range beyond the old end.
        std::vector<uint64_t> offsets;
        bool read = true;
        for (const ImageRange& range : ranges) {
            const size_t before = pieces.size();
            read = read && add(range.offset, range.offset + range.bytes.size());
            if (pieces.size() > before)
                offsets.push_back(range.offset);
        }
        // A shorter image loses its tail, which has to be saved although no range covers it.
        if (newSize < oldSize) {
            const size_t before = pieces.size();
            read = read && add(newSize, oldSize);
            if (pieces.size() > before)
                offsets.push_back(newSize);
        }
        if (!read) {
            message = withReason(u"Cannot read %s", image.shownPath, errno);
            return false;
        }
        for (size_t i = 0; i < pieces.size(); ++i)
            records.push_back({offsets[i], pieces[i]});
    }
    const std::vector<uint8_t> bytes = journalBytes(info, oldSize, check, records, newSize);
    JournalPlace place;
    FileDescriptor journal;
    if (!createJournal(image, info, place, journal, message))
        return false;
    // Until its magic is written the journal counts as never made; the magic goes
    // last, after everything else is on the disk.
    if (!writeAt(journal.get(), bytes.data(), bytes.size(), 0, place.path) ||
        ::fsync(journal.get()) != 0 ||
        !writeAt(journal.get(), reinterpret_cast<const uint8_t*>(magic), sizeof kMagic, 0,
                 place.path) ||
        ::fsync(journal.get()) != 0) {
        // The message is built before unlinkat, which could change errno. The image has not been
        // touched yet, so dropping the journal loses nothing.
        message = withReason(u"Cannot write journal %s", fromHostPath(place.path), errno);
        ::unlinkat(place.folder.get(), place.name.c_str(), 0);
        return false;
    }
    // Makes the journal's name durable before the first image byte changes; otherwise a crash
    // could leave a half-written image and no journal to be found.
    syncFolder(place.folder.get());
    journal.close();

    bool written = true;
    for (const ImageRange& range : ranges) {
        if (!writeAt(image.file, range.bytes.data(), range.bytes.size(), off_t(range.offset),
                     hook)) {
            written = false;
            break;
        }
    }
    // The image must be on the disk before the journal goes, since removing the journal gives up
    // the old bytes.
    written = written && setSize(image.file, newSize, hook) && ::fsync(image.file) == 0;
    if (written) {
        if (!removeJournal(place)) {
            // The image is complete, but while the journal is there the next open
            // takes the write back; better to say so now.
            message = withReason(u"Cannot write journal %s", fromHostPath(place.path), errno);
            return false;
        }
        return true;
    }
    // Saved because restore and removeJournal can overwrite errno, and the message should give the
    // reason the write failed.
    const int error = errno;
    // Put the old bytes back now; their blocks were there before, so this needs
    // no room that the failed write lacked. Should it fail too, the journal stays
    // for the next open.
    if (restore(image.file, records, oldSize, std::string()))
        removeJournal(place);
    message = withReason(u"Cannot write %s", image.shownPath, error);
    return false;
}

// Checks everything before writing anything. None means there was nothing to undo, Refused that a
// journal exists but must not be applied, and Failed that an operation went wrong; `message` is
// set for the last two.
RollbackResult rollBackImage(const JournaledFile& image, std::u16string& message) {
    const std::string hook = toHostPath(image.shownPath);
    struct stat info {};
    if (::fstat(image.file, &info) != 0) {
        message = withReason(u"Cannot roll back %s", image.shownPath, errno);
        return RollbackResult::Failed;
    }
    JournalPlace place;
    FileDescriptor journal;
    if (!findJournal(image, info, place, journal))
        return RollbackResult::None;
    std::vector<uint8_t> bytes;
    if (!readWhole(journal.get(), bytes)) {
        message = withReason(u"Cannot roll back %s", image.shownPath, errno);
        return RollbackResult::Failed;
    }
    // The records point into `bytes`, not into the file, so the descriptor is no longer needed.
    journal.close();
    const std::u16string journalPath = fromHostPath(place.path);
    const ParsedJournal parsed = parseJournal(bytes);
    if (!parsed.complete) {
        // Killed while the journal was written: the image was never touched.
        if (!removeJournal(place)) {
            message = withReason(u"Cannot roll back %s", image.shownPath, errno);
            return RollbackResult::Failed;
        }
        return RollbackResult::None;
    }
    // Neither file is changed: part of the old contents may be unusable, so the choice is left to
    // the user.
    if (parsed.damaged) {
        message = formatText(
            u"The rollback journal %s of %s is damaged; remove it to open the image as it is",
            journalPath, image.shownPath);
        return RollbackResult::Refused;
    }
    // The size limit of 2^40 bytes, 1 TiB, is applied before the old size is used to resize a
    // buffer below.
    bool matches = parsed.inode == uint64_t(info.st_ino) &&
                   parsed.device == uint64_t(info.st_dev) && parsed.oldSize <= (1ull << 40);
    if (matches && parsed.byIdentity) {
        const uint64_t born = birthTime(image.file);
        // A birth time of 0 means unknown, on either side; device and inode then have to suffice.
        // Two known times must be equal, which rules out a new file that was given an old inode
        // number.
        matches = parsed.oldChecksum == 0 || born == 0 || born == parsed.oldChecksum;
    } else if (matches) {
        // Rolled back in memory first: only a journal that gives back exactly
        // the contents it recorded is this image's.
        std::vector<uint8_t> contents;
        if (!readWhole(image.file, contents)) {
            message = withReason(u"Cannot roll back %s", image.shownPath, errno);
            return RollbackResult::Failed;
        }
        // Brings the contents to the old length: growth since the save is cut off, and a lost tail
        // is filled with zeros that its record then overwrites.
        contents.resize(size_t(parsed.oldSize), 0);
        for (const Record& record : parsed.records)
            std::copy(record.bytes.begin(), record.bytes.end(),
                      contents.begin() + ptrdiff_t(record.offset));
        matches = fnv1a(contents) == parsed.oldChecksum;
    }
    if (!matches) {
        message =
            formatText(u"The rollback journal %s is not that of %s; remove it to open the image",
                       journalPath, image.shownPath);
        return RollbackResult::Refused;
    }
    // The journal goes only after the restored image is synced. If either step fails, the next
    // attempt finds the journal and can repeat the work.
    if (!restore(image.file, parsed.records, parsed.oldSize, hook) || !removeJournal(place)) {
        message = withReason(u"Cannot roll back %s", image.shownPath, errno);
        return RollbackResult::Failed;
    }
    return RollbackResult::RolledBack;
}

// Tests only for existence, without opening or locking anything, so an incomplete or damaged
// journal counts too; rollBackImage judges it later.
bool hasRollbackJournal(const std::u16string& path) {
    const std::string hostPath = toHostPath(path);
    struct stat info {};
    if (::stat(hostPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    std::string target = hostPath;
    // Through a symbolic link, the journal lies beside the file the link leads to, not beside the
    // link. If the path cannot be resolved it is used as given.
    if (char* resolved = ::realpath(hostPath.c_str(), nullptr)) {
        target = resolved;
        std::free(resolved);
    }
    const hostio::HostPathParts parts = hostio::splitHostPath(target);
    struct stat journal {};
    if (::stat(joined(parts.folder, besideName(info)).c_str(), &journal) == 0)
        return true;
    const std::string folder = stateFolder();
    return !folder.empty() && ::stat(joined(folder, stateName(info)).c_str(), &journal) == 0;
}

// True means the image may be opened, whether or not something was undone; `notice` is filled only
// when it was. On false, `message` comes from rollBackImage.
bool recoverLockedImage(const HostFileLock& lock, std::u16string& notice, std::u16string& message) {
    notice.clear();
    // Uses the lock's own descriptors, so the lock must stay held until the rollback ends.
    const JournaledFile image{lock.fileDescriptor(), lock.folderDescriptor(), lock.shownPath()};
    switch (rollBackImage(image, message)) {
    case RollbackResult::None:
        return true;
    case RollbackResult::RolledBack:
        notice = formatText(u"%s: an interrupted save was rolled back", lock.shownPath());
        return true;
    case RollbackResult::Refused:
    case RollbackResult::Failed:
        break;
    }
    return false;
}

bool recoverImageFile(const std::u16string& path, std::u16string& notice, std::u16string& message) {
    notice.clear();
    // Looking first without the lock spares an image with no journal the wait for a writer.
    if (!hasRollbackJournal(path))
        return true;
    HostFileLock lock;
    std::u16string lockMessage;
    switch (lock.acquire(path, kRecoveryLockWait, lockMessage)) {
    case HostFileLock::Result::Locked:
        break;
    // The image is gone, so there is nothing left to recover.
    case HostFileLock::Result::Missing:
        return true;
    case HostFileLock::Result::Busy:
        message = lockMessage;
        return false;
    case HostFileLock::Result::Failed:
        message = lockMessage;
        return false;
    }
    // The journal is looked up again under the lock. If a writer finished and removed it during
    // the wait, rollBackImage returns None and this succeeds without a notice.
    return recoverLockedImage(lock, notice, message);
}

} // namespace kestrine

// The engine's one seam to the host file system, the message formatter and the
// error convention: operations that can fail return false (or nullptr) and put
// one English sentence without a final full stop into a caller-owned message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/media/image_buffer.h"

namespace kestrine {

struct DiskFormat;
class HostFileLock;

inline constexpr uint64_t kMaxHostFileBytes = 64ull * 1024 * 1024; // larger files are refused
inline constexpr size_t kHostIoPieceBytes = 1024 * 1024;           // bytes per system call
inline constexpr size_t kMaxMessageChars = 1023;

// One argument of formatText: a text (%s), an integer (%u %llu %zu %d) or a real (%.1f).
struct FormatArg {
    enum class Kind { Text, Unsigned, Signed, Real } kind;
    std::u16string_view text;
    unsigned long long unsignedValue = 0;
    long long signedValue = 0;
    double realValue = 0;

    FormatArg(std::u16string_view t) : kind(Kind::Text), text(t) {}
    FormatArg(const std::u16string& t) : kind(Kind::Text), text(t) {}
    FormatArg(const char16_t* t) : kind(Kind::Text), text(t) {}
    FormatArg(double v) : kind(Kind::Real), realValue(v) {}
    template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0> FormatArg(T v) {
        if constexpr (std::is_signed_v<T>) {
            kind = Kind::Signed;
            signedValue = v;
        } else {
            kind = Kind::Unsigned;
            unsignedValue = v;
        }
    }
};

// printf-style formatting over UTF-16 (%s %u %llu %zu %d %.1f %%); the result is
// cut to 1023 characters.
std::u16string formatTextArgs(std::u16string_view format, std::initializer_list<FormatArg> args);
template <typename... Args>
std::u16string formatText(std::u16string_view format, const Args&... args) {
    return formatTextArgs(format, {FormatArg(args)...});
}

// UTF-16 <-> the host's UTF-8 paths. Bytes that are not valid UTF-8 travel as
// the lone surrogates U+DC80..U+DCFF, so any host name survives a round trip.
std::string toHostPath(std::u16string_view path);
std::u16string fromHostPath(std::string_view path);
std::u16string fromUtf8(std::string_view text);
std::string toUtf8(std::u16string_view text);
void appendAsUtf8(std::string& out, std::u16string_view text);

// The system's text for an error number ("No space left on device").
std::u16string hostErrorText(int error);

// A zero-filled buffer of `size` bytes whose pages are mapped up front (one
// call instead of a page fault per page, which dominates on virtual machines).
std::vector<uint8_t> zeroedBuffer(size_t size);

// Reads a whole file (at most 64 MiB) in pieces of at most 1 MiB.
// Messages: "Cannot open %s: REASON", "%s is a folder", "%s is not a regular file",
// "%s is too large for a floppy image", "Cannot read %s: REASON", where REASON is
// the system's text for the error.
// Only regular files are read; a FIFO or device never blocks.
bool readHostFile(const std::u16string& path, std::vector<uint8_t>& bytes, std::u16string& message);
// The same into a buffer meant for a whole image.
bool readHostFile(const std::u16string& path, ImageBuffer& bytes, std::u16string& message);

// Creates or empties the file and writes the bytes in pieces of at most 1 MiB.
// Messages: "Cannot create %s: REASON", "Cannot write %s: REASON".
bool writeHostFile(const std::u16string& path, const uint8_t* data, size_t length,
                   std::u16string& message);
// The same, and when `modified` is given the file's modification time becomes it
// (the access time is left); a time the system refuses is no failure.
bool writeHostFile(const std::u16string& path, const uint8_t* data, size_t length,
                   std::optional<std::time_t> modified, std::u16string& message);

// Replaces `path` with `pieces`, one after the other, and keeps what the file
// is: its owner and group (when the process may set them), mode, extended
// attributes (ACLs among them), the chattr flags a user may set, and hard links.
// A symbolic link is followed: the file it names is replaced and the link stays.
// Two forms:
// - by rename: the bytes go to a temporary file beside the target that is given
//   the target's owner, group, mode, attributes and flags, fsynced and renamed
//   over the target; the folder is fsynced after. Used whenever that keeps
//   everything, and for a file that does not exist yet.
// - in place: when the file has several hard links, or the temporary file cannot
//   get the target's identity (someone else's file, attributes or flags the
//   process may not set), or the folder takes no new file (not writable, or
//   sticky), only the 512-byte blocks that change are written over the original
//   through a rollback journal (see rollback_journal.h): a failure puts the old
//   bytes back, and a kill leaves a journal the next open rolls back.
// On failure the old file is as it was and no temporary file is left. Temporary
// files are named ".kestrine-save-PID-XXXXXX" (within NAME_MAX for any name) and
// ones of that name left by a process killed more than ten minutes ago are removed.
// Messages: "%s is read-only" (no write bit at all), "%s is not a regular file",
// "Cannot create %s: REASON", "Cannot write %s: REASON" (with `path`), and the
// journal's messages.
bool replaceHostFile(const std::u16string& path, std::span<const std::span<const uint8_t>> pieces,
                     std::u16string& message);
bool replaceHostFile(const std::u16string& path, const uint8_t* data, size_t length,
                     std::u16string& message);

// The same for the file a lock holds, through the lock's folder descriptor and
// name: the file that was locked (and read) is the file that is saved. When the
// name no longer refers to it (another program renamed a file or a link over
// it), nothing is written: "%s was replaced by another program; not saved".
bool replaceLockedFile(const HostFileLock& lock, std::span<const std::span<const uint8_t>> pieces,
                       std::u16string& message);

// Creates `path`, which must not exist, with the bytes: they are written and
// fsynced under no name, then linked in, which fails when the name was taken
// meanwhile, so of several creators exactly one succeeds. Messages: "%s already
// exists", "Cannot create %s: REASON", "Cannot write %s: REASON".
bool createHostFileExclusively(const std::u16string& path,
                               std::span<const std::span<const uint8_t>> pieces,
                               std::u16string& message);

// Reads the whole file a lock holds (at most 64 MiB), from its start. Messages as
// readHostFile's.
bool readLockedFile(const HostFileLock& lock, ImageBuffer& bytes, std::u16string& message);

// Opens /dev/null on any of the descriptors 0, 1 and 2 that is closed, so that no
// file opened later gets a standard stream's number (and a program's output).
// Called first thing in main().
void openMissingStandardStreams();

// The last-write time of a file or folder as a local DOS stamp; 0x0021/0 on failure.
void hostFileDosDateTime(const std::u16string& path, uint16_t& date, uint16_t& time);

// Whether a file is an image, judged from its size and first sector only: a
// consistent FAT12 layout (see checkLayout) of exactly the file's size, with
// 55 AA at its end. The layout goes to `layout` when one is given.
bool probeImageFile(const std::u16string& path, DiskFormat* layout = nullptr);

enum class HostItemKind { Missing, File, Folder };
// What the path names, following symbolic links.
HostItemKind hostItemKind(const std::u16string& path);

// The absolute path without ".", ".." or symbolic links (realpath); the path
// as given when it cannot be resolved.
std::u16string hostRealPath(const std::u16string& path);

struct HostFolderItem {
    // Links are never followed into; Special is a FIFO, socket or device.
    enum class Kind { File, Folder, Link, Special };
    std::u16string name;
    Kind kind = Kind::File;
};
// The names in a host folder except "." and "..", unsorted. False when the folder
// cannot be enumerated.
bool enumerateHostFolder(const std::u16string& path, std::vector<HostFolderItem>& items);

enum class CreateFolderResult { Created, AlreadyExists, Failed };
CreateFolderResult createHostFolder(const std::u16string& path);

// Sets a file's modification time (its access time is left alone); false on failure.
bool setHostFileTime(const std::u16string& path, std::time_t when);

// DOS stamp <-> time_t through the local time zone. `dosToLocalTime` is false
// for a stamp that is no valid date and time.
bool dosToLocalTime(uint16_t date, uint16_t time, std::time_t& result);
bool localTimeToDos(std::time_t when, uint16_t& date, uint16_t& time);

// Fault injection for tests: when a hook is set and returns true for an
// operation on a host path, that operation fails as if the system had refused it,
// with the error number the hook left in errno (EIO when it left none).
enum class HostOperation {
    OpenRead,
    Read,
    Create,
    Write,
    Rename,
    CreateFolder,
    SetTime,
    Truncate,
    Remove
};
using HostFaultHook = std::function<bool(HostOperation, const std::string& path)>;
void setHostFaultHook(HostFaultHook hook);

} // namespace kestrine

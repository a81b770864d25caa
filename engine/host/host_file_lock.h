// Who may write an image file, and keeping two writers from losing each other's
// changes: the identity of a file, whether it is read-only, and an exclusive lock
// for a whole read-modify-write.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace kestrine {

// What a file is and when it last changed. Two identities differ when the file
// was replaced (another inode) or written since (time or size).
struct HostFileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t modifiedSeconds = 0;
    int64_t modifiedNanoseconds = 0;
    uint64_t size = 0;

    bool sameFile(const HostFileIdentity& other) const {
        return device == other.device && inode == other.inode;
    }
    bool operator==(const HostFileIdentity&) const = default;
};

// The identity of the file `path` names, following links; false when there is none.
bool hostFileIdentity(const std::u16string& path, HostFileIdentity& identity);

// True when the file exists and may not be replaced: it has no write bit at all,
// or this process may not write it, or its file system is mounted read-only.
bool hostFileIsReadOnly(const std::u16string& path);

// An exclusive lock on an image file, held until release or destruction. It is an
// open-file-description lock, so other programs that lock with fcntl or lockf see it,
// and closing some other descriptor of the same file does not drop it.
//
// The path is resolved once, when the lock is taken: a symbolic link the user
// named is followed then, and from there on the lock keeps the folder's
// descriptor and the locked file's descriptor. Reading and saving go through
// those, so a name swapped in the folder later (say a link to another file) can
// never become the file that is read or written.
class HostFileLock {
public:
    enum class Result { Locked, Missing, Busy, Failed };

    HostFileLock() = default;
    ~HostFileLock() { release(); }
    HostFileLock(const HostFileLock&) = delete;
    HostFileLock& operator=(const HostFileLock&) = delete;

    // Opens the file `path` names for writing and locks it, trying again until
    // `wait` has passed while another holds it. A save replaces the file by a
    // rename, so a lock on a file that `path` no longer names keeps no one out: it
    // is dropped and taken on the file the path names now.
    // Missing: no such file (nothing is locked, `message` untouched).
    // Busy: "%s is in use by another program". Failed: "Cannot open %s: REASON".
    Result acquire(const std::u16string& path, std::chrono::milliseconds wait,
                   std::u16string& message);
    void release();
    bool held() const { return fd_ >= 0; }

    // Valid while held: the locked file (open for reading and writing), the
    // folder it was found in (O_PATH), its name there, and the path as the
    // caller gave it (for messages).
    int fileDescriptor() const { return fd_; }
    int folderDescriptor() const { return folder_; }
    const std::string& name() const { return name_; }
    const std::u16string& shownPath() const { return shownPath_; }

    // True when the name in the folder still refers to the locked file itself
    // (not a link to it, not another file).
    bool stillNamed() const;

private:
    int fd_ = -1;
    int folder_ = -1;
    std::string name_;
    std::u16string shownPath_;
};

} // namespace kestrine

// A host folder held by its descriptor, for writing extracted items into it:
// every name is created inside the folder that was opened, and no name inside it
// is ever resolved through a symbolic link, so a link planted in the way cannot
// send a write elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace kestrine {

class HostFolder {
public:
    HostFolder() = default;
    ~HostFolder();
    HostFolder(HostFolder&& other) noexcept;
    HostFolder& operator=(HostFolder&& other) noexcept;
    HostFolder(const HostFolder&) = delete;
    HostFolder& operator=(const HostFolder&) = delete;

    // Opens the folder `path` names, following links: the user chose it.
    // Fails with errno set.
    bool open(const std::u16string& path);

    enum class SubfolderResult {
        Opened,     // a new or an existing real folder, now in `subfolder`
        NotAFolder, // a file or other item already has the name; nothing changed
        Failed,     // `message` says why
    };
    // Makes the folder `name` here, or opens the real folder already there.
    // `shownPath` names it in messages: "Cannot create folder %s: REASON",
    // "%s is a link; not followed".
    SubfolderResult openSubfolder(const std::u16string& name, const std::u16string& shownPath,
                                  HostFolder& subfolder, std::u16string& message);

    // Writes the bytes to a new file that takes the name `name` here only when it
    // is complete and `modified` (when given) is its modification time, replacing
    // a regular file of that name; a failure removes it. A file that has other
    // hard links is so replaced, not written into: the other names keep what they had.
    // Messages: "%s is a link; not followed", "%s is not a regular file; not
    // replaced", "Cannot create %s: REASON", "Cannot write %s: REASON" (with `shownPath`).
    bool writeFile(const std::u16string& name, const std::u16string& shownPath, const uint8_t* data,
                   size_t length, std::optional<std::time_t> modified, std::u16string& message);

    // Hands each piece of a file's bytes, in order, to the sink (which returns
    // false once a write has failed); false with `message` set when the bytes
    // cannot be had, or with it empty to cancel.
    using FileSink = std::function<bool(std::span<const uint8_t>)>;
    using FileContents = std::function<bool(const FileSink& sink, std::u16string& message)>;
    // As writeFile, with the bytes from `contents`; when that fails the file is
    // not made and `message` is what it said (empty for a cancel).
    bool writeFileFrom(const std::u16string& name, const std::u16string& shownPath,
                       const FileContents& contents, std::optional<std::time_t> modified,
                       std::u16string& message);

    // True when `name` here is a regular file itself, not a link to one.
    bool holdsRegularFile(const std::u16string& name) const;

    // Sets the folder's own modification time; a time the system refuses is no failure.
    void setModified(std::time_t when);

private:
    int fd_ = -1;
};

} // namespace kestrine

/*
 * Connects the engine to the host's files: it converts paths and text, formats messages, reads and
 * writes whole files, translates DOS stamps and lists folders. Paths go through toHostPath before
 * a system call, and listed names return through fromHostPath, which keeps invalid UTF-8 bytes so
 * that such a name still opens its file. Whole-file reads all end in readOpenFile, whether the
 * descriptor comes from a path or a held lock. Many operations first ask injectedFault, whose
 * shared hook can make them fail with errno set, as a failing system call would.
 */
#include "engine/host/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/fat/disk_image.h"
#include "engine/fat/disk_layout.h"
#include "engine/host/host_file_lock.h"
#include "engine/host/host_files_internal.h"

namespace kestrine {

namespace {

// A local static is built on first use, so the hook is ready even for code that runs during
// start-up.
HostFaultHook& faultHook() {
    static HostFaultHook hook;
    return hook;
}

using hostio::checkRegularFile;
using hostio::FileDescriptor;
using hostio::injectedFault;
using hostio::transferInPieces;
using hostio::withReason;

// Expects no surrogates; appendAsUtf8 has dealt with them before. Example: U+20AC takes the
// three-byte branch and gives E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

void appendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += char16_t(c);
    } else {
        // The 20 bits left after the subtraction are split into two tens. U+1F600 leaves 0xF600,
        // whose halves 0x3D and 0x200 give D83D DE00.
        c -= 0x10000;
        out += char16_t(0xD800 + (c >> 10));
        out += char16_t(0xDC00 + (c & 0x3FF));
    }
}

// Maps a large buffer's pages in one call instead of one page fault at a time;
// on virtual machines the per-fault cost dominates reading a whole image.
void prefault(std::vector<uint8_t>& buffer, size_t size) {
    constexpr size_t kWorthIt = 256 * 1024;
    if (size < kWorthIt)
        return;
    // Reserves without resizing: the later resize fills this same allocation, so the pages
    // prepared here are the ones used.
    buffer.reserve(size);
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    // madvise wants a page-aligned start, and no page shared with other data is touched. With
    // 4096-byte pages, a buffer at 0x1010 of 0x40000 bytes gives the range 0x2000 to 0x41000. The
    // result is ignored, since a kernel that refuses merely leaves the pages to be mapped on first
    // write.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(buffer.data()) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(buffer.data()) + size) & ~(page - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

} // namespace

std::vector<uint8_t> zeroedBuffer(size_t size) {
    std::vector<uint8_t> buffer;
    prefault(buffer, size);
    buffer.resize(size, 0);
    return buffer;
}

namespace hostio {

// Clearing `name` is how the owner keeps the file. The folder's descriptor must still be open when
// the guard goes.
TemporaryNameGuard::~TemporaryNameGuard() {
    if (!name.empty())
        ::unlinkat(folder, name.c_str(), 0);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    // Without this test, assigning an object to itself would close the descriptor it is meant to
    // keep.
    if (this != &other) {
        close();
        fd_ = other.release();
    }
    return *this;
}

bool FileDescriptor::close() {
    if (fd_ < 0)
        return true;
    const int rc = ::close(fd_);
    // Forgotten even when close fails: Linux has freed the number by then, and a second close
    // could hit a file opened since. For the same reason EINTR counts as success.
    fd_ = -1;
    return rc == 0 || errno == EINTR;
}

bool injectedFault(HostOperation operation, const std::string& path) {
    const HostFaultHook& hook = faultHook();
    if (!hook)
        return false;
    // Zeroed so that a code chosen by the hook can be told from none; a hook that sets none gets
    // EIO. With a hook set, errno is therefore changed even when no fault is injected, so an
    // earlier error must be read before this call.
    errno = 0;
    if (!hook(operation, path))
        return false;
    if (errno == 0)
        errno = EIO;
    return true;
}

bool faultHookSet() {
    return bool(faultHook());
}

// Writes at the descriptor's current position and moves it on, while writeAllAt names its offset
// for each piece and leaves the position alone.
bool writeAll(int fd, const uint8_t* data, size_t length, const std::string& hostPath) {
    return transferInPieces(length, [&](size_t done, size_t piece) -> ssize_t {
        if (injectedFault(HostOperation::Write, hostPath))
            return -1;
        return ::write(fd, data + done, piece);
    });
}

bool writeAllAt(int fd, const uint8_t* data, size_t length, uint64_t offset,
                const std::string& hostPath) {
    return transferInPieces(length, [&](size_t done, size_t piece) -> ssize_t {
        if (injectedFault(HostOperation::Write, hostPath))
            return -1;
        return ::pwrite(fd, data + done, piece, off_t(offset + done));
    });
}

bool checkRegularFile(const struct stat& info, const std::u16string& path,
                      std::u16string& message) {
    if (S_ISDIR(info.st_mode)) {
        message = formatText(u"%s is a folder", path);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        message = formatText(u"%s is not a regular file", path);
        return false;
    }
    return true;
}

// Takes the error as a number, so the caller's errno is captured before formatting can disturb it.
std::u16string withReason(std::u16string_view format, const std::u16string& path, int error) {
    return formatText(format, path) + u": " + hostErrorText(error);
}

} // namespace hostio

std::u16string hostErrorText(int error) {
    char buffer[256];
    // The GNU strerror_r returns the text, which need not be in the buffer.
    return fromUtf8(strerror_r(error, buffer, sizeof buffer));
}

void setHostFaultHook(HostFaultHook hook) {
    faultHook() = std::move(hook);
}

// Each conversion except %% uses up one argument, even if its kind does not fit and nothing is
// printed; a conversion with no argument left prints nothing. Flags, width and precision count for
// %f alone: "%.1f" shows 2.5 as 2.5, but "%5d" shows 42 without padding.
std::u16string formatTextArgs(std::u16string_view format, std::initializer_list<FormatArg> args) {
    std::u16string out;
    auto next = args.begin();
    auto appendAscii = [&out](const char* text) {
        for (; *text; ++text)
            out += char16_t(*text);
    };
    for (size_t i = 0; i < format.size(); ++i) {
        const char16_t c = format[i];
        // A lone % at the very end is ordinary text, so "50%" stays as it is.
        if (c != u'%' || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        // Collect the conversion: flags/precision/length up to the conversion letter.
        size_t j = i + 1;
        std::string flags;
        while (j < format.size() && std::u16string_view(u"0123456789.-+ #lhzj").find(format[j]) !=
                                        std::u16string_view::npos) {
            flags += char(format[j]);
            ++j;
        }
        // The format ended inside a conversion: the rest is copied as written, so "a%5" gives
        // "a%5".
        if (j >= format.size()) {
            out += format.substr(i);
            break;
        }
        const char16_t conversion = format[j];
        i = j;
        if (conversion == u'%') {
            out += u'%';
            continue;
        }
        if (next == args.end())
            continue;
        const FormatArg& arg = *next++;
        char buffer[64];
        switch (conversion) {
        case u's':
            if (arg.kind == FormatArg::Kind::Text)
                out += arg.text;
            break;
        case u'u':
        case u'd':
        case u'i': {
            // The stored kind decides, not the letter, so a signed -1 under %u prints -1, and a
            // 64-bit value needs no length prefix.
            if (arg.kind == FormatArg::Kind::Signed)
                std::snprintf(buffer, sizeof buffer, "%lld", arg.signedValue);
            else if (arg.kind == FormatArg::Kind::Unsigned)
                std::snprintf(buffer, sizeof buffer, "%llu", arg.unsignedValue);
            else
                buffer[0] = 0;
            appendAscii(buffer);
            break;
        }
        case u'f': {
            double value = arg.realValue;
            if (arg.kind == FormatArg::Kind::Unsigned)
                value = double(arg.unsignedValue);
            else if (arg.kind == FormatArg::Kind::Signed)
                value = double(arg.signedValue);
            const std::string pattern = "%" + flags + "f";
            std::snprintf(buffer, sizeof buffer, pattern.c_str(), value);
            appendAscii(buffer);
            break;
        }
        default:
            break;
        }
        if (out.size() > kMaxMessageChars)
            break;
    }
    // Plain characters skip the test inside the loop through their continue, so this cut is what
    // makes the limit hold.
    if (out.size() > kMaxMessageChars)
        out.resize(kMaxMessageChars);
    return out;
}

std::string toUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    appendAsUtf8(out, text);
    return out;
}

void appendAsUtf8(std::string& out, std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        // Runs of ASCII, all of most names, are copied in one step.
        size_t ascii = 0;
        while (i + ascii < text.size() && text[i + ascii] < 0x80)
            ++ascii;
        if (ascii > 0) {
            const size_t at = out.size();
            out.resize(at + ascii);
            for (size_t k = 0; k < ascii; ++k)
                out[at + k] = char(text[i + k]);
            // One less than the run, because the loop adds the last step: "abc" from 0 sets i to
            // 2, then 3.
            i += ascii - 1;
            continue;
        }
        char32_t c = text[i];
        // A full pair must be tried before the raw-byte range, since its second half can lie in
        // that range: D83D DC80 is U+1F480, not a stray byte 0x80.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xDC80 && c <= 0xDCFF) {
            out += char(c - 0xDC00); // a raw byte carried through from a host name
            continue;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // Half a pair has no UTF-8 form, so it becomes the replacement character and cannot be
            // converted back.
            c = 0xFFFD;
        }
        appendUtf8(out, c);
    }
}

// Never fails. A byte that starts no valid sequence becomes one unit, 0xDC00 plus its value, and
// decoding goes on at the next byte. A lone E9 becomes DCE9, which appendAsUtf8 turns back into
// E9, so any host name survives the way in and out.
std::u16string fromUtf8(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char b = bytes[i];
        size_t length = 0;
        char32_t c = 0;
        char32_t minimum = 0;
        if (b < 0x80) {
            out += char16_t(b);
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            length = 2, c = b & 0x1F, minimum = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            length = 3, c = b & 0x0F, minimum = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            length = 4, c = b & 0x07, minimum = 0x10000;
        }
        // The length is compared with the end before any following byte is read, so a sequence cut
        // off at the end is treated as raw bytes.
        bool valid = length > 0 && i + length <= n;
        for (size_t k = 1; valid && k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80)
                valid = false;
            else
                c = (c << 6) | (bytes[i + k] & 0x3F);
        }
        // The minimum refuses overlong forms. C0 AF would decode to 0x2F, a slash, though that
        // needs one byte; being below 0x80 it is kept as the two raw units DCC0 DCAF instead.
        valid = valid && c >= minimum && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
        if (!valid) {
            out += char16_t(0xDC00 + b);
            ++i;
            continue;
        }
        appendUtf16(out, c);
        i += length;
    }
    return out;
}

std::string toHostPath(std::u16string_view path) {
    return toUtf8(path);
}
std::u16string fromHostPath(std::string_view path) {
    return fromUtf8(path);
}

namespace {

// Checks the open file, asks `allocate` for a zeroed buffer of its size, and
// reads the file into it from its start.
template <typename Allocate>
bool readOpenFile(int fd, const std::u16string& path, Allocate allocate, std::u16string& message) {
    const std::string hostPath = toHostPath(path);
    struct stat info {};
    if (fstat(fd, &info) != 0)
        info.st_size = 0;
    if (!checkRegularFile(info, path, message))
        return false;
    const uint64_t size = info.st_size > 0 ? uint64_t(info.st_size) : 0;
    // Tested before `allocate`, so an oversized file costs no memory and leaves the caller's
    // buffer as it was.
    if (size > kMaxHostFileBytes) {
        message = formatText(u"%s is too large for a floppy image", path);
        return false;
    }
    // From here on the caller's old contents are gone; if the read then fails, the new buffer may
    // be only partly filled and holds nothing to use.
    uint8_t* const bytes = allocate(size_t(size));
    // An early end (EIO) means the file shrank while it was read.
    if (!transferInPieces(size_t(size), [&](size_t done, size_t piece) -> ssize_t {
            if (injectedFault(HostOperation::Read, hostPath))
                return -1;
            // The offset is given each time, so a locked descriptor can be read again from its
            // start, wherever its position stands.
            return ::pread(fd, bytes + done, piece, off_t(done));
        })) {
        message = withReason(u"Cannot read %s", path, errno);
        return false;
    }
    return true;
}

// Opens the file, then as readOpenFile.
template <typename Allocate>
bool readWholeHostFile(const std::u16string& path, Allocate allocate, std::u16string& message) {
    const std::string hostPath = toHostPath(path);
    // Non-blocking, so that opening a FIFO cannot wait for a writer.
    FileDescriptor fd(injectedFault(HostOperation::OpenRead, hostPath)
                          ? -1
                          : ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) {
        message = withReason(u"Cannot open %s", path, errno);
        return false;
    }
    return readOpenFile(fd.get(), path, allocate, message);
}

} // namespace

bool readHostFile(const std::u16string& path, std::vector<uint8_t>& bytes,
                  std::u16string& message) {
    return readWholeHostFile(
        path,
        [&bytes](size_t size) {
            bytes = zeroedBuffer(size);
            return bytes.data();
        },
        message);
}

bool readHostFile(const std::u16string& path, ImageBuffer& bytes, std::u16string& message) {
    return readWholeHostFile(
        path,
        [&bytes](size_t size) {
            bytes = ImageBuffer(size);
            return bytes.data();
        },
        message);
}

// The lock must be held. The bytes come from its descriptor, and its path serves only messages and
// the fault hook.
bool readLockedFile(const HostFileLock& lock, ImageBuffer& bytes, std::u16string& message) {
    return readOpenFile(
        lock.fileDescriptor(), lock.shownPath(),
        [&bytes](size_t size) {
            bytes = ImageBuffer(size);
            return bytes.data();
        },
        message);
}

// If one of these were closed, the next file opened would get its number, and text printed to
// stderr could land inside an image. This therefore belongs before other files are opened. Going
// upward matters: the lower numbers are already taken when a higher one is filled.
void openMissingStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number is the one just found closed.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd)
            ::close(opened);
    }
}

bool writeHostFile(const std::u16string& path, const uint8_t* data, size_t length,
                   std::u16string& message) {
    return writeHostFile(path, data, length, std::nullopt, message);
}

bool writeHostFile(const std::u16string& path, const uint8_t* data, size_t length,
                   std::optional<std::time_t> modified, std::u16string& message) {
    const std::string hostPath = toHostPath(path);
    // An existing file is emptied by the open itself, so a failure after this point leaves it
    // empty or partly written.
    FileDescriptor fd(
        injectedFault(HostOperation::Create, hostPath)
            ? -1
            : ::open(hostPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd.valid()) {
        message = withReason(u"Cannot create %s", path, errno);
        return false;
    }
    if (!hostio::writeAll(fd.get(), data, length, hostPath)) {
        message = withReason(u"Cannot write %s", path, errno);
        return false;
    }
    // Through the open file rather than by name: the path is not looked up again.
    if (modified && !injectedFault(HostOperation::SetTime, hostPath)) {
        // The access time is left alone. The stamp follows the last write, which would otherwise
        // set the time to now. Its result is ignored: a file without the stamp still counts as
        // written.
        const timespec times[2] = {{0, UTIME_OMIT}, {*modified, 0}};
        futimens(fd.get(), times);
    }
    // Some file systems, network ones above all, report a failed write only at close, so success
    // waits for this result.
    if (!fd.close()) {
        message = withReason(u"Cannot write %s", path, errno);
        return false;
    }
    return true;
}

bool localTimeToDos(std::time_t when, uint16_t& date, uint16_t& time) {
    std::tm local{};
    if (!localtime_r(&when, &local))
        return false;
    const int year = local.tm_year + 1900;
    // The year has seven bits counted from 1980, so 2107 is the last that fits. On false both
    // outputs are untouched.
    if (year < 1980 || year > 2107)
        return false;
    // Example: 15 March 2024 gives 44, 3 and 15, packed as 0x586F.
    date = uint16_t(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    // Seconds are stored in twos, so odd ones lose one: 13:45:31 gives 0x6DAF, which reads back as
    // 13:45:30. A leap second of 60 is held to 59, since 30 in this field would read back as 60
    // and be refused by dosToLocalTime.
    time = uint16_t((local.tm_hour << 11) | (local.tm_min << 5) | (std::min(local.tm_sec, 59) / 2));
    return true;
}

bool dosToLocalTime(uint16_t date, uint16_t time, std::time_t& result) {
    const auto [year, month, day, hour, minute, second] = decodeDosDateTime(date, time);
    if (month < 1 || month > 12 || day == 0 || hour >= 24 || minute >= 60 || second >= 60)
        return false;
    static constexpr int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // mktime would quietly turn 31 April into 1 May, so the day is checked here first. 29 February
    // passes for 2000 but not for 2100.
    if (day > kDaysInMonth[month - 1] + ((month == 2 && leap) ? 1 : 0))
        return false;
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // Lets mktime work out whether summer time held on that date; a fixed 0 would shift summer
    // stamps by an hour.
    local.tm_isdst = -1;
    const std::time_t converted = mktime(&local);
    if (converted == std::time_t(-1))
        return false;
    result = converted;
    return true;
}

void hostFileDosDateTime(const std::u16string& path, uint16_t& date, uint16_t& time) {
    // Set first, so a missing file or a year outside the DOS range still yields a usable stamp.
    date = kFallbackDosDate;
    time = kFallbackDosTime;
    struct stat info {};
    if (stat(toHostPath(path).c_str(), &info) != 0)
        return;
    uint16_t d = 0, t = 0;
    if (localTimeToDos(info.st_mtime, d, t)) {
        date = d;
        time = t;
    }
}

// Decides from the first sector and the file's size alone, so it stays cheap for large files.
// `layout` may be null, and it is written only when the answer is true.
bool probeImageFile(const std::u16string& path, DiskFormat* layout) {
    const std::string hostPath = toHostPath(path);
    if (injectedFault(HostOperation::OpenRead, hostPath))
        return false;
    FileDescriptor fd(::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid())
        return false;
    struct stat info {};
    if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    std::array<uint8_t, kSectorBytes> sector{};
    if (!transferInPieces(sector.size(), [&](size_t done, size_t piece) {
            return ::read(fd.get(), sector.data() + done, piece);
        }))
        return false;
    fd.close();

    // The signature and sector size are checked before the other fields are interpreted.
    if (sector[510] != 0x55 || sector[511] != 0xAA ||
        !isSupportedSectorSize(bytesPerSectorOf(sector)))
        return false;
    const DiskFormat found = layoutFromBootSector(sector);
    std::u16string reason;
    // The size must match exactly: a layout of 2880 sectors of 512 bytes needs a file of 1474560
    // bytes, and one byte more or less is refused.
    if (checkLayout(found, reason) != LayoutFault::None || found.fatType() != 12 ||
        found.imageBytes() != uint64_t(info.st_size))
        return false;
    if (layout)
        *layout = found;
    return true;
}

// Follows links: one to a folder counts as Folder, a dangling one as Missing. Whatever else
// exists, a device too, counts as File.
HostItemKind hostItemKind(const std::u16string& path) {
    struct stat info {};
    if (stat(toHostPath(path).c_str(), &info) != 0)
        return HostItemKind::Missing;
    return S_ISDIR(info.st_mode) ? HostItemKind::Folder : HostItemKind::File;
}

std::u16string hostRealPath(const std::u16string& path) {
    char* resolved = ::realpath(toHostPath(path).c_str(), nullptr);
    // A path that cannot be resolved, such as one that does not exist, comes back unchanged, so
    // callers cannot take the result as proof that it exists.
    if (!resolved)
        return path;
    std::u16string result = fromHostPath(resolved);
    std::free(resolved);
    return result;
}

namespace {

HostFolderItem::Kind kindOfMode(mode_t mode) {
    if (S_ISREG(mode))
        return HostFolderItem::Kind::File;
    if (S_ISDIR(mode))
        return HostFolderItem::Kind::Folder;
    if (S_ISLNK(mode))
        return HostFolderItem::Kind::Link;
    return HostFolderItem::Kind::Special;
}

HostFolderItem::Kind kindOfDirent(unsigned char type) {
    switch (type) {
    case DT_REG:
        return HostFolderItem::Kind::File;
    case DT_DIR:
        return HostFolderItem::Kind::Folder;
    case DT_LNK:
        return HostFolderItem::Kind::Link;
    // DT_UNKNOWN ends up here too, so enumerateHostFolder must settle that case itself.
    default:
        return HostFolderItem::Kind::Special;
    }
}

} // namespace

bool enumerateHostFolder(const std::u16string& path, std::vector<HostFolderItem>& items) {
    items.clear();
    const std::string hostPath = toHostPath(path);
    DIR* folder = opendir(hostPath.c_str());
    if (!folder)
        return false;
    while (dirent* item = readdir(folder)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..")
            continue;
        HostFolderItem::Kind kind = kindOfDirent(item->d_type);
        // Some file systems do not report the type with the name, so the item is asked directly.
        // Links are not followed, which keeps a link a Link, just as d_type would give it.
        if (item->d_type == DT_UNKNOWN) {
            struct stat info {};
            kind = fstatat(dirfd(folder), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0
                       ? kindOfMode(info.st_mode)
                       : HostFolderItem::Kind::Special;
        }
        items.push_back({fromHostPath(name), kind});
    }
    closedir(folder);
    return true;
}

CreateFolderResult createHostFolder(const std::u16string& path) {
    const std::string hostPath = toHostPath(path);
    if (injectedFault(HostOperation::CreateFolder, hostPath))
        return CreateFolderResult::Failed;
    if (::mkdir(hostPath.c_str(), 0777) == 0)
        return CreateFolderResult::Created;
    // Creating without looking first leaves no gap between test and creation. EEXIST comes for an
    // item of any kind, so AlreadyExists does not prove that a folder is there.
    return errno == EEXIST ? CreateFolderResult::AlreadyExists : CreateFolderResult::Failed;
}

bool setHostFileTime(const std::u16string& path, std::time_t when) {
    const std::string hostPath = toHostPath(path);
    if (injectedFault(HostOperation::SetTime, hostPath))
        return false;
    // Only the modification time changes. The flags of 0 below mean that a link is followed and
    // its target stamped.
    const timespec times[2] = {{0, UTIME_OMIT}, {when, 0}};
    return utimensat(AT_FDCWD, hostPath.c_str(), times, 0) == 0;
}

} // namespace kestrine

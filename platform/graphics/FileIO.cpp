#include "FileIO.h"

#include "FileFaults.h"
#include "PictureError.h"
#include "TemporaryFiles.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <unistd.h>

#include <fcntl.h>
#include <sys/uio.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace mirvane {

namespace {

// Largest file read whole: far past any picture this program can hold (kMaxPixels at
// 32 bits is 1 GiB), and small enough that a stray device or log file cannot eat memory.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t(2) << 30;
// Links followed before a save gives up, as the system's own limit does for open().
constexpr int kMaxLinkHops = 40;
// Names tried for the temporary file before giving up on the folder.
constexpr int kTemporaryNameAttempts = 100;
// Part of the target's name kept in the temporary one, so it stays under NAME_MAX.
constexpr std::size_t kTemporaryStemChars = 100;

std::atomic<TFileFault> gFault{nullptr};

// Whether a test wants this step to fail; errno is then set to the error it chose.
bool Injected(TFileStep step) {
    const TFileFault fault = gFault.load();
    const int error = fault ? fault(step) : 0;
    if (error != 0) errno = error;
    return error != 0;
}

class TFd {
public:
    explicit TFd(int fd = -1) : fd_(fd) {}
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    ~TFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    void Reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int Get() const { return fd_; }
    // Gives up the descriptor without closing it.
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    bool Valid() const { return fd_ >= 0; }
    // Closes now and tells whether the close succeeded (a write error may show only here).
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// Reads until count bytes are in or the file ends; the number read, or -1 on error.
std::int64_t ReadUpTo(int fd, std::uint8_t* data, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::read(fd, data + got, count - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += std::size_t(n);
    }
    return std::int64_t(got);
}

// Pieces handed to one gather or scatter call at most (the system's IOV_MAX).
constexpr std::size_t kMaxPieces = 1024;

// The next batch of pieces still to move, skip bytes into pieces[first]: first and skip
// step past the pieces already done, and the batch gets up to kMaxPieces of the rest.
template <class Byte>
std::size_t PiecesFrom(std::span<const std::span<Byte>> pieces, std::size_t& first, std::uint64_t& skip,
                       struct iovec (&batch)[kMaxPieces]) {
    while (first < pieces.size() && skip >= pieces[first].size()) skip -= pieces[first++].size();
    std::size_t n = 0;
    for (std::size_t i = first; i < pieces.size() && n < kMaxPieces; ++i) {
        const std::size_t offset = i == first ? std::size_t(skip) : 0;
        if (pieces[i].size() == offset) continue;
        batch[n++] = {const_cast<std::uint8_t*>(pieces[i].data() + offset), pieces[i].size() - offset};
    }
    return n;
}

// Every piece in turn, from offset on or (no offset) where the file stands, however the
// system splits the writes. 0, or the errno of the failed write.
int WriteAll(int fd, std::optional<std::uint64_t> offset, std::span<const std::span<const std::uint8_t>> pieces) {
    struct iovec batch[kMaxPieces];
    std::size_t first = 0;
    std::uint64_t skip = 0;
    std::uint64_t at = offset.value_or(0);
    for (;;) {
        const std::size_t count = PiecesFrom(pieces, first, skip, batch);
        if (count == 0) return 0;
        if (Injected(TFileStep::Write)) return errno;
        if (at > std::uint64_t(std::numeric_limits<off_t>::max())) return EFBIG;
        const ssize_t n = offset ? ::pwritev(fd, batch, int(count), off_t(at)) : ::writev(fd, batch, int(count));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        skip += std::uint64_t(n);
        at += std::uint64_t(n);
    }
}

// The first error of the writes of one save, which may come from several threads.
class TFirstError {
public:
    void Note(int error) {
        int none = 0;
        error_.compare_exchange_strong(none, error);
    }
    int Get() const { return error_.load(); }

private:
    std::atomic<int> error_{0};
};

// How a save writes: into a regular file, at the offsets given, then synced; or straight
// into a device or pipe, in order.
enum class TWriteMode : unsigned char { RegularFile, Direct };

// Runs produce over a file open for writing, then syncs it (a regular file) and closes
// it. 0, or the errno of the first step that failed.
int ProduceInto(TFd& fd, const TFileProducerAt& produce, TWriteMode mode) {
    TFirstError error;
    const bool sync = mode == TWriteMode::RegularFile;
    const TWritePiecesAt write = [&fd, &error, sync](std::uint64_t offset,
                                                     std::span<const std::span<const std::uint8_t>> pieces) {
        if (const int failed = WriteAll(fd.Get(), sync ? std::optional(offset) : std::nullopt, pieces)) {
            error.Note(failed);
            return false;
        }
        std::uint64_t bytes = 0;
        for (const std::span<const std::uint8_t> piece : pieces) bytes += piece.size();
        // The disk gets the bytes now, while the rest is still being made, so the sync
        // at the end has only the last of them to wait for. Advice only: where it fails,
        // the sync does all the work.
        if (sync && bytes > 0) ::sync_file_range(fd.Get(), off_t(offset), off_t(bytes), SYNC_FILE_RANGE_WRITE);
        return true;
    };
    if (!produce(write)) error.Note(EIO);  // a producer that gave up without a failed write
    if (sync && error.Get() == 0 && (Injected(TFileStep::Sync) || ::fsync(fd.Get()) != 0)) error.Note(errno);
    if (!fd.Close()) error.Note(errno);
    return error.Get();
}

// The file a save really replaces: the name with every symbolic link followed, as open()
// would follow them. A dangling link gives the path it points to, which is then created.
std::filesystem::path FollowLinks(std::filesystem::path path, const std::string& fileName) {
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        std::error_code error;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) return path;
        std::filesystem::path target = std::filesystem::read_symlink(path, error);
        if (error) throw CannotCreateError(fileName, error.value());
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    throw CannotCreateError(fileName, ELOOP);
}

// A temporary file beside the target, created exclusively and with the mode a new file
// gets, so only this save ever writes to it; its name is in the table of temporary files
// before the file exists, and until it is renamed or removed. Removed when destroyed
// unless renamed over the target.
class TTemporaryFile {
public:
    // Valid() false when none could be made; errno then tells why.
    explicit TTemporaryFile(const std::filesystem::path& target) {
        static std::atomic<unsigned> counter{0};
        const std::string stem = target.filename().string().substr(0, kTemporaryStemChars);
        const std::filesystem::path folder = target.parent_path();
        for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
            if (Injected(TFileStep::CreateTemporary)) break;
            const std::string name = "." + stem + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
            path_ = (folder / name).string();
            name_.emplace(path_);
            if (!name_->Registered()) {
                errno = ENAMETOOLONG;  // or too many saves at once, which the table cannot hold
                break;
            }
            const int created = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (created >= 0) {
                fd_.Reset(created);
                return;
            }
            if (errno != EEXIST) break;
        }
        const int error = errno;
        name_.reset();
        path_.clear();
        errno = error;
    }
    ~TTemporaryFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;

    bool Valid() const { return !path_.empty(); }
    TFd& Fd() { return fd_; }

    // 0, or the errno of the failed rename; the file is the target's from then on.
    int RenameOver(const std::filesystem::path& target) {
        if (Injected(TFileStep::Rename) || ::rename(path_.c_str(), target.c_str()) != 0) return errno;
        path_.clear();
        return 0;
    }

private:
    std::string path_;
    TFd fd_;
    std::optional<TTemporaryName> name_;
};

void SyncFolder(const std::filesystem::path& folder) {
    // Makes the rename itself durable; a folder that cannot be opened just goes unsynced.
    TFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Valid()) ::fsync(fd.Get());
}

// What a save finds where it is to write.
enum class TTargetKind : unsigned char { Missing, Regular, Special };

struct TTarget {
    std::filesystem::path Path;  // links followed
    TTargetKind Kind = TTargetKind::Missing;
    struct stat Existing {};
};

// The target of a save, or EPictureError where none may be written there: a folder, a
// file the user may not write, a name the system cannot look up.
TTarget TargetOf(const std::string& fileName) {
    if (fileName.empty()) throw CannotCreateError(fileName, ENOENT);
    TTarget target;
    if (WritesDirectly(fileName)) {
        // Named as it is: a link to a device or pipe (/dev/stdout) may lead nowhere a
        // file could be made.
        target.Path = fileName;
        target.Kind = TTargetKind::Special;
        return target;
    }
    target.Path = FollowLinks(fileName, fileName);
    if (::stat(target.Path.c_str(), &target.Existing) != 0) {
        if (errno != ENOENT) throw CannotCreateError(fileName, errno);
        return target;
    }
    if (S_ISDIR(target.Existing.st_mode)) throw CannotCreateError(fileName, EISDIR, TCreateFailure::Folder);
    // A special file appeared since the look above: not replaced.
    if (!S_ISREG(target.Existing.st_mode)) throw CannotCreateError(fileName, EEXIST);
    target.Kind = TTargetKind::Regular;
    // A rename would replace a file the user may not write (its folder permitting), where
    // writing it would be refused.
    if (Injected(TFileStep::TargetAccess) || ::faccessat(AT_FDCWD, target.Path.c_str(), W_OK, AT_EACCESS) != 0)
        throw CannotCreateError(fileName, errno, TCreateFailure::NotWritable);
    return target;
}

void ReplaceThroughTemporary(const std::string& fileName, const TTarget& target, const TFileProducerAt& produce) {
    TTemporaryFile temporary(target.Path);
    if (!temporary.Valid()) {
        const int error = errno;
        const bool folderRefuses = error == EACCES || error == EPERM;
        throw CannotCreateError(fileName, error,
                                folderRefuses && target.Kind == TTargetKind::Regular ? TCreateFailure::NoTemporary
                                                                                     : TCreateFailure::Write);
    }
    if (target.Kind == TTargetKind::Regular && ::fchmod(temporary.Fd().Get(), target.Existing.st_mode & 07777) != 0)
        throw CannotCreateError(fileName, errno);
    if (const int error = ProduceInto(temporary.Fd(), produce, TWriteMode::RegularFile))
        throw CannotCreateError(fileName, error);
    if (const int error = temporary.RenameOver(target.Path)) throw CannotCreateError(fileName, error);
    SyncFolder(target.Path.parent_path());
}

// A device, pipe or terminal, written as it stands, its bytes in order.
void WriteDirectly(const std::string& fileName, const TTarget& target, const TFileProducer& produce) {
    TFd fd(::open(target.Path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd.Valid()) throw CannotCreateError(fileName, errno);
    const int error = ProduceInto(
        fd,
        [&produce](const TWritePiecesAt& write) {
            // The offset is ignored: the bytes go where the last ones ended.
            return produce([&write](std::span<const std::span<const std::uint8_t>> pieces) { return write(0, pieces); });
        },
        TWriteMode::Direct);
    if (error) throw CannotCreateError(fileName, error);
}

// The descriptor of the file open for reading, and its size; or EPictureError.
int OpenForReading(const std::string& fileName, std::uint64_t& size) {
    // Non-blocking, so that naming a pipe cannot hang the open; it is refused below.
    TFd fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.Valid()) throw CannotOpenError(fileName, errno);
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0) throw CannotOpenError(fileName, errno);
    if (S_ISDIR(info.st_mode)) throw CannotOpenError(fileName, EISDIR);
    if (!S_ISREG(info.st_mode)) throw CannotOpenError(fileName);
    if (std::uint64_t(info.st_size) > kMaxFileBytes) throw FileTooLargeError();
    size = std::uint64_t(info.st_size);
    return fd.Release();
}

}  // namespace

TFileFault SetFileFault(TFileFault fault) { return gFault.exchange(fault); }

std::vector<std::uint8_t> ReadFileBytes(const std::string& fileName) {
    std::uint64_t size = 0;
    const TFd fd(OpenForReading(fileName, size));
    std::vector<std::uint8_t> bytes(std::size_t(size), 0);
    const std::int64_t got = ReadUpTo(fd.Get(), bytes.data(), bytes.size());
    if (got < 0) throw CannotOpenError(fileName, errno);
    if (std::size_t(got) < bytes.size()) {
        bytes.resize(std::size_t(got));  // shrank since fstat
        return bytes;
    }
    // It may also have grown since fstat: take the rest, still under the cap.
    std::uint8_t chunk[1 << 16];
    for (;;) {
        const std::int64_t n = ReadUpTo(fd.Get(), chunk, sizeof chunk);
        if (n < 0) throw CannotOpenError(fileName, errno);
        if (n == 0) return bytes;
        if (bytes.size() + std::uint64_t(n) > kMaxFileBytes) throw FileTooLargeError();
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
}

TInputFile::TInputFile(const std::string& fileName) : fileName_(fileName) { fd_ = OpenForReading(fileName, size_); }

TInputFile::~TInputFile() { ::close(fd_); }

std::uint64_t TInputFile::ReadAt(std::uint64_t offset, std::span<const std::span<std::uint8_t>> pieces) {
    struct iovec batch[kMaxPieces];
    std::size_t first = 0;
    std::uint64_t skip = 0;
    std::uint64_t done = 0;
    for (;;) {
        const std::size_t count = PiecesFrom(pieces, first, skip, batch);
        if (count == 0) return done;
        const std::uint64_t at = offset + done;  // both below kMaxFileBytes, so no wrap
        if (at > std::uint64_t(std::numeric_limits<off_t>::max())) return done;
        const ssize_t n = ::preadv(fd_, batch, int(count), off_t(at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw CannotOpenError(fileName_, errno);
        if (n == 0) return done;
        done += std::uint64_t(n);
        skip += std::uint64_t(n);
    }
}

void WriteFileReplacing(const std::string& fileName, std::span<const std::uint8_t> bytes) {
    WriteFileReplacing(fileName, [bytes](const TWritePieces& write) {
        const std::span<const std::uint8_t> whole[] = {bytes};
        return write(whole);
    });
}

void WriteFileReplacing(const std::string& fileName, const TFileProducer& produce) {
    const TTarget target = TargetOf(fileName);
    if (target.Kind == TTargetKind::Special) {
        WriteDirectly(fileName, target, produce);
        return;
    }
    ReplaceThroughTemporary(fileName, target, [&produce](const TWritePiecesAt& writeAt) {
        std::uint64_t offset = 0;
        return produce([&](std::span<const std::span<const std::uint8_t>> pieces) {
            if (!writeAt(offset, pieces)) return false;
            for (const std::span<const std::uint8_t> piece : pieces) offset += piece.size();
            return true;
        });
    });
}

void WriteFileReplacingAt(const std::string& fileName, const TFileProducerAt& produce) {
    const TTarget target = TargetOf(fileName);
    if (target.Kind == TTargetKind::Special) throw CannotCreateError(fileName, ESPIPE);
    ReplaceThroughTemporary(fileName, target, produce);
}

bool WritesDirectly(const std::string& fileName) {
    struct stat info {};
    return !fileName.empty() && ::stat(fileName.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

}  // namespace mirvane

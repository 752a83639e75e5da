#include "FileIO.h"

#include "FileFaults.h"
#include "PictureError.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <limits>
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

// Every piece in turn from offset on, however the system splits the writes.
bool WriteAllAt(int fd, std::uint64_t offset, std::span<const std::span<const std::uint8_t>> pieces) {
    struct iovec batch[kMaxPieces];
    std::size_t first = 0;
    std::uint64_t skip = 0;
    std::uint64_t at = offset;
    for (;;) {
        const std::size_t count = PiecesFrom(pieces, first, skip, batch);
        if (count == 0) return true;
        if (Injected(TFileStep::Write)) return false;
        if (at > std::uint64_t(std::numeric_limits<off_t>::max())) return false;
        const ssize_t n = ::pwritev(fd, batch, int(count), off_t(at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        skip += std::uint64_t(n);
        at += std::uint64_t(n);
    }
}

bool SyncFile(int fd) { return !Injected(TFileStep::Sync) && ::fsync(fd) == 0; }

bool WriteSyncClose(TFd& fd, const TFileProducerAt& produce) {
    const TWritePiecesAt write = [&fd](std::uint64_t offset, std::span<const std::span<const std::uint8_t>> pieces) {
        if (!WriteAllAt(fd.Get(), offset, pieces)) return false;
        std::uint64_t bytes = 0;
        for (const std::span<const std::uint8_t> piece : pieces) bytes += piece.size();
        // The disk gets the bytes now, while the rest is still being made, so the sync
        // at the end has only the last of them to wait for. Advice only: where it fails,
        // the sync does all the work.
        if (bytes > 0) ::sync_file_range(fd.Get(), off_t(offset), off_t(bytes), SYNC_FILE_RANGE_WRITE);
        return true;
    };
    const bool written = produce(write) && SyncFile(fd.Get());
    return fd.Close() && written;
}

// The file a save really replaces: the name with every symbolic link followed, as open()
// would follow them. A dangling link gives the path it points to, which is then created.
std::filesystem::path FollowLinks(std::filesystem::path path, const std::string& fileName) {
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        std::error_code error;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) return path;
        std::filesystem::path target = std::filesystem::read_symlink(path, error);
        if (error) throw CannotCreateError(fileName);
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    throw CannotCreateError(fileName);
}

// A temporary file beside target ("" when none could be made), created exclusively and
// with the mode a new file gets, so only this save ever writes to it.
std::string CreateTemporary(const std::filesystem::path& target, TFd& fd) {
    static std::atomic<unsigned> counter{0};
    const std::string stem = target.filename().string().substr(0, kTemporaryStemChars);
    const std::filesystem::path folder = target.parent_path();
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        if (Injected(TFileStep::CreateTemporary)) return {};
        const std::string name = "." + stem + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        const std::string path = (folder / name).string();
        const int created = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (created >= 0) {
            fd.Reset(created);
            return path;
        }
        if (errno != EEXIST) return {};
    }
    errno = EEXIST;
    return {};
}

// Removes the temporary file unless the rename has consumed it.
class TTemporaryGuard {
public:
    explicit TTemporaryGuard(std::string path) : path_(std::move(path)) {}
    TTemporaryGuard(const TTemporaryGuard&) = delete;
    TTemporaryGuard& operator=(const TTemporaryGuard&) = delete;
    ~TTemporaryGuard() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    void Release() { path_.clear(); }

private:
    std::string path_;
};

void SyncFolder(const std::filesystem::path& folder) {
    // Makes the rename itself durable; a folder that cannot be opened just goes unsynced.
    TFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Valid()) ::fsync(fd.Get());
}

bool ReplaceThroughTemporary(const std::filesystem::path& target, const struct stat* existing, TFd& fd,
                             const std::string& temporary, const TFileProducerAt& produce) {
    TTemporaryGuard guard(temporary);
    if (existing && ::fchmod(fd.Get(), existing->st_mode & 07777) != 0) return false;
    if (!WriteSyncClose(fd, produce)) return false;
    if (Injected(TFileStep::Rename) || ::rename(temporary.c_str(), target.c_str()) != 0) return false;
    guard.Release();
    SyncFolder(target.parent_path());
    return true;
}

bool OverwriteInPlace(const std::filesystem::path& target, const TFileProducerAt& produce) {
    if (Injected(TFileStep::OpenInPlace)) return false;
    TFd fd(::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW));
    return fd.Valid() && WriteSyncClose(fd, produce);
}

// The descriptor of the file open for reading, and its size; or EPictureError.
int OpenForReading(const std::string& fileName, std::uint64_t& size) {
    // Non-blocking, so that naming a pipe cannot hang the open; it is refused below.
    TFd fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    if (!fd.Valid() || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) throw CannotOpenError(fileName);
    if (std::uint64_t(info.st_size) > kMaxFileBytes) throw TooLargeError();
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
    if (got < 0) throw CannotOpenError(fileName);
    if (std::size_t(got) < bytes.size()) {
        bytes.resize(std::size_t(got));  // shrank since fstat
        return bytes;
    }
    // It may also have grown since fstat: take the rest, still under the cap.
    std::uint8_t chunk[1 << 16];
    for (;;) {
        const std::int64_t n = ReadUpTo(fd.Get(), chunk, sizeof chunk);
        if (n < 0) throw CannotOpenError(fileName);
        if (n == 0) return bytes;
        if (bytes.size() + std::uint64_t(n) > kMaxFileBytes) throw TooLargeError();
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
}

std::vector<std::uint8_t> ReadStreamBytes(std::istream& in, const std::string& name) {
    std::vector<std::uint8_t> bytes;
    char chunk[1 << 16];
    while (in) {
        in.read(chunk, sizeof chunk);
        const auto n = std::size_t(in.gcount());
        if (bytes.size() + std::uint64_t(n) > kMaxFileBytes) throw TooLargeError();
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    if (in.bad()) throw CannotOpenError(name);
    return bytes;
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
        if (n < 0) throw CannotOpenError(fileName_);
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

void WriteFileReplacing(const std::string& fileName, const TFileProducer& produce, TInPlace inPlace) {
    WriteFileReplacingAt(
        fileName,
        [&produce](const TWritePiecesAt& writeAt) {
            std::uint64_t offset = 0;
            return produce([&](std::span<const std::span<const std::uint8_t>> pieces) {
                if (!writeAt(offset, pieces)) return false;
                for (const std::span<const std::uint8_t> piece : pieces) offset += piece.size();
                return true;
            });
        },
        inPlace);
}

void WriteFileReplacingAt(const std::string& fileName, const TFileProducerAt& produce, TInPlace inPlace) {
    if (fileName.empty()) throw CannotCreateError(fileName);
    const std::filesystem::path target = FollowLinks(fileName, fileName);

    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (!exists && errno != ENOENT) throw CannotCreateError(fileName);
    // Never replace a folder, a device or a pipe with a regular file.
    if (exists && !S_ISREG(existing.st_mode)) throw CannotCreateError(fileName);

    TFd fd;
    const std::string temporary = CreateTemporary(target, fd);
    if (!temporary.empty()) {
        if (!ReplaceThroughTemporary(target, exists ? &existing : nullptr, fd, temporary, produce))
            throw CannotCreateError(fileName);
        return;
    }
    // A folder that refuses new files may still hold a target the user may write.
    const bool refusedByFolder = errno == EACCES || errno == EPERM;
    if (!exists || !refusedByFolder || inPlace == TInPlace::Refused || !OverwriteInPlace(target, produce))
        throw CannotCreateError(fileName);
}

}  // namespace mirvane

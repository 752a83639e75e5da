#pragma once
// Whole-file reading and a save that never leaves a half-written target.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace mirvane {

// The file's bytes; EPictureError (cannot open) when it cannot be read.
std::vector<std::uint8_t> ReadFileBytes(const std::string& fileName);

// A regular file open for reading in pieces, checked as ReadFileBytes checks it
// (EPictureError: cannot open, too large).
class TInputFile {
public:
    explicit TInputFile(const std::string& fileName);
    ~TInputFile();
    TInputFile(const TInputFile&) = delete;
    TInputFile& operator=(const TInputFile&) = delete;

    // The size when opened.
    std::uint64_t Size() const { return size_; }
    // Reads the bytes from offset on into the pieces in turn, as if they were one buffer
    // (rows straight into a bitmap). Returns the bytes read: fewer than the pieces hold
    // only where the file ends. EPictureError (cannot open) on a read error.
    std::uint64_t ReadAt(std::uint64_t offset, std::span<const std::span<std::uint8_t>> pieces);

private:
    std::string fileName_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// Writes bytes to a temporary file beside the target and renames it over the target,
// so a failure leaves an existing file as it was; the target is never written in place.
// A symbolic link is followed and its target replaced; the target's permission bits are
// kept. An existing target the user may not write is refused, not replaced. A target
// that is not a regular file (a device, a pipe, a terminal) is written directly, as
// standard output would be. EPictureError (cannot create, with the system's reason) on
// failure; the temporary file is removed on every failure, and by a signal that ends the
// process where the program asked for that (TemporaryFiles.h).
void WriteFileReplacing(const std::string& fileName, std::span<const std::uint8_t> bytes);

// Writes pieces one after another to the file being saved; false when writing failed.
using TWritePieces = std::function<bool(std::span<const std::span<const std::uint8_t>> pieces)>;
// Makes a file's bytes by handing them, in order, to write (as often as it likes);
// returns false when write did.
using TFileProducer = std::function<bool(const TWritePieces& write)>;

// As above, with the bytes made while they are written, so a large file never has to
// be held in memory whole. An exception from produce leaves the target as it was and
// goes on to the caller.
void WriteFileReplacing(const std::string& fileName, const TFileProducer& produce);

// Writes pieces one after another from offset on; false when writing failed. Safe to call
// from several threads at once for parts of the file that do not overlap.
using TWritePiecesAt =
    std::function<bool(std::uint64_t offset, std::span<const std::span<const std::uint8_t>> pieces)>;
using TFileProducerAt = std::function<bool(const TWritePiecesAt& write)>;

// As above, with each part written at its place in the file, in any order. Only into
// a regular file: a target that WritesDirectly is refused.
void WriteFileReplacingAt(const std::string& fileName, const TFileProducerAt& produce);

// Whether a save to fileName writes straight into an existing file that is not a
// regular one (a device, a pipe, a terminal), which takes its bytes only in order.
bool WritesDirectly(const std::string& fileName);

}  // namespace mirvane

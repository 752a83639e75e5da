#pragma once
// Bytes read in order from wherever a picture comes from: memory, or a stream such as
// standard input, so that a decoder takes no more of a stream than its picture needs.

#include "PictureError.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mirvane {

class TByteSource {
public:
    virtual ~TByteSource() = default;
    // Fills into as far as the bytes go; fewer only at their end or on a read error
    // (Failed() then tells). Never throws, so C libraries' callbacks may call it.
    virtual std::size_t Read(std::span<std::uint8_t> into) noexcept = 0;
    // The bytes in all, where known beforehand (a buffer), for checks against the size.
    virtual std::optional<std::uint64_t> Size() const noexcept { return std::nullopt; }
    // The errno of a failed read, 0 when none failed.
    virtual int Failed() const noexcept { return 0; }
};

class TMemorySource final : public TByteSource {
public:
    explicit TMemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::size_t Read(std::span<std::uint8_t> into) noexcept override;
    std::optional<std::uint64_t> Size() const noexcept override { return bytes_.size(); }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

// A stream read on demand, with a look at its first bytes before any is taken.
class TStreamSource final : public TByteSource {
public:
    explicit TStreamSource(std::istream& in) : in_(in) {}
    std::size_t Read(std::span<std::uint8_t> into) noexcept override;
    int Failed() const noexcept override { return error_; }
    // Up to count bytes from the front, left there for Read (fewer where the stream ends).
    std::span<const std::uint8_t> Peek(std::size_t count) noexcept;
    // Bytes taken from the stream so far, peeked ones included.
    std::uint64_t Taken() const noexcept { return taken_; }

private:
    std::size_t ReadStream(std::uint8_t* into, std::size_t count) noexcept;

    std::istream& in_;
    std::vector<std::uint8_t> peeked_;
    std::size_t peekedAt_ = 0;
    std::uint64_t taken_ = 0;
    int error_ = 0;
};

class TInputFile;

// A file read in order from its start; its size is known.
class TFileSource final : public TByteSource {
public:
    // EPictureError as TInputFile when the file cannot be opened.
    explicit TFileSource(const std::string& fileName);
    ~TFileSource() override;
    std::size_t Read(std::span<std::uint8_t> into) noexcept override;
    std::optional<std::uint64_t> Size() const noexcept override;
    int Failed() const noexcept override { return error_; }

private:
    std::unique_ptr<TInputFile> file_;
    std::uint64_t position_ = 0;
    int error_ = 0;
};

// Reads exactly into.size() bytes or throws EPictureError: cannot open (naming name) on
// a read error, EndedEarlyError for format when the bytes end first, where the picture
// was to be declared bytes long and into starts after the first `before` of them.
void ReadExactly(TByteSource& source, std::span<std::uint8_t> into, const std::string& name, TPictureFormat format,
                 std::uint64_t before, std::uint64_t declared);

}  // namespace mirvane

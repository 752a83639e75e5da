/*
 * Hands out picture bytes in order from memory, a stream or a file, each source keeping its own
 * position between reads. Stream bytes that were peeked wait in a buffer, which Read empties
 * before it turns to the stream again. Stream and file sources keep the first error and deliver
 * nothing new from then on, so a caller that gets a short count asks Failed() why, as ReadExactly
 * does.
 */
#include "ByteSource.h"

#include "FileIO.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace mirvane {

std::size_t TMemorySource::Read(std::span<std::uint8_t> into) noexcept {
    const std::size_t count = std::min(into.size(), bytes_.size() - position_);
    if (count > 0) std::memcpy(into.data(), bytes_.data() + position_, count);
    position_ += count;
    return count;
}

std::size_t TStreamSource::ReadStream(std::uint8_t* into, std::size_t count) noexcept {
    if (count == 0 || error_ != 0 || !in_) return 0;
    errno = 0;
    in_.read(reinterpret_cast<char*>(into), std::streamsize(count));
    const auto got = std::size_t(in_.gcount());
    // Reaching the end sets eofbit and failbit but not badbit, so it is no error. errno was
    // cleared above so that a stale value is not taken for the cause.
    if (in_.bad()) error_ = errno != 0 ? errno : EIO;
    taken_ += got;
    return got;
}

std::span<const std::uint8_t> TStreamSource::Peek(std::size_t count) noexcept {
    const std::size_t have = peeked_.size() - peekedAt_;
    if (have < count) {
        const std::size_t more = count - have;
        const std::size_t end = peeked_.size();
        peeked_.resize(end + more);
        // Shrinks to what arrived: with 4 bytes waiting, Peek(10) asks for 6, and if 3 come the
        // buffer grows by 3.
        peeked_.resize(end + ReadStream(peeked_.data() + end, more));
    }
    const std::size_t shown = std::min(count, peeked_.size() - peekedAt_);
    return {peeked_.data() + peekedAt_, shown};
}

std::size_t TStreamSource::Read(std::span<std::uint8_t> into) noexcept {
    const std::size_t fromPeeked = std::min(into.size(), peeked_.size() - peekedAt_);
    if (fromPeeked > 0) std::memcpy(into.data(), peeked_.data() + peekedAt_, fromPeeked);
    peekedAt_ += fromPeeked;
    std::size_t got = fromPeeked;
    while (got < into.size()) {
        const std::size_t n = ReadStream(into.data() + got, into.size() - got);
        if (n == 0) break;
        got += n;
    }
    return got;
}

TFileSource::TFileSource(const std::string& fileName) : file_(std::make_unique<TInputFile>(fileName)) {}

// Defined here because unique_ptr needs the complete TInputFile to delete it, and the header only
// declares it.
TFileSource::~TFileSource() = default;

std::size_t TFileSource::Read(std::span<std::uint8_t> into) noexcept {
    if (error_ != 0) return 0;
    try {
        const std::span<std::uint8_t> pieces[] = {into};
        const std::uint64_t got = file_->ReadAt(position_, pieces);
        position_ += got;
        return std::size_t(got);
    } catch (const EPictureError& error) {  // a read error, kept for Failed
        error_ = error.SystemError() != 0 ? error.SystemError() : EIO;
        return 0;
    }
}

std::optional<std::uint64_t> TFileSource::Size() const noexcept { return file_->Size(); }

void ReadExactly(TByteSource& source, std::span<std::uint8_t> into, const std::string& name, TPictureFormat format,
                 std::uint64_t before, std::uint64_t declared) {
    const std::size_t got = source.Read(into);
    // Checked before the count, since a read error also leaves it short and would pass for an
    // early end.
    if (source.Failed() != 0) throw CannotOpenError(name, source.Failed());
    if (got < into.size()) throw EndedEarlyError(format, before + got, declared);
}

}  // namespace mirvane

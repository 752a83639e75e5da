#pragma once
// Little-endian fields of a file held in memory. A field that does not lie wholly inside
// the bytes is reported as a damaged file of the given format, never read as zero.

#include "PictureError.h"

#include <cstdint>
#include <span>

namespace mirvane {

class TByteReader {
public:
    TByteReader(std::span<const std::uint8_t> bytes, TPictureFormat format) : bytes_(bytes), format_(format) {}

    std::uint64_t Size() const { return bytes_.size(); }
    // Whether count bytes from offset lie inside the file (64-bit, so no sum can wrap).
    bool Holds(std::uint64_t offset, std::uint64_t count) const {
        return offset <= bytes_.size() && count <= bytes_.size() - offset;
    }

    std::uint16_t U16(std::uint64_t offset) const {
        const std::uint8_t* p = At(offset, 2);
        return std::uint16_t(p[0] | p[1] << 8);
    }
    std::uint32_t U32(std::uint64_t offset) const {
        const std::uint8_t* p = At(offset, 4);
        return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    }
    std::int16_t I16(std::uint64_t offset) const { return std::int16_t(U16(offset)); }
    std::int32_t I32(std::uint64_t offset) const { return std::int32_t(U32(offset)); }

private:
    const std::uint8_t* At(std::uint64_t offset, std::uint64_t count) const {
        if (!Holds(offset, count)) throw DamagedError(format_);
        return bytes_.data() + offset;
    }

    std::span<const std::uint8_t> bytes_;
    TPictureFormat format_;
};

}  // namespace mirvane

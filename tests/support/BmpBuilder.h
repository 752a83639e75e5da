#pragma once
// Bitmap and icon files of a few pixels built field by field in code, so a test shows
// its whole fixture and can set any field to a wrong value.

#include "Color.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace mirvane::test {

// Little-endian fields appended to a byte vector.
class TByteSink {
public:
    TByteSink& U8(std::uint32_t v) {
        bytes_.push_back(std::uint8_t(v));
        return *this;
    }
    TByteSink& U16(std::uint32_t v) { return U8(v).U8(v >> 8); }
    TByteSink& U32(std::uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
    TByteSink& Bytes(const std::vector<std::uint8_t>& bytes) {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    TByteSink& Zeros(std::size_t count) {
        bytes_.resize(bytes_.size() + count, 0);
        return *this;
    }
    std::size_t Size() const { return bytes_.size(); }
    std::vector<std::uint8_t> Take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};

// Rows as a file stores them, each padded with zeros to 4 bytes, in the order given.
inline std::vector<std::uint8_t> Rows(std::initializer_list<std::vector<std::uint8_t>> rows) {
    std::vector<std::uint8_t> out;
    for (const auto& row : rows) {
        out.insert(out.end(), row.begin(), row.end());
        out.resize(out.size() + (4 - row.size() % 4) % 4, 0);
    }
    return out;
}

// Every field of a bitmap file. Defaults: a 1 x 1 24-bit file with the 40-byte header.
struct TBmpSpec {
    std::uint16_t Magic = 0x4D42;
    std::uint32_t HeaderSize = 40;
    std::int32_t Width = 1;
    std::int32_t Height = 1;
    std::uint16_t Planes = 1;
    std::uint16_t BitCount = 24;
    std::uint32_t Compression = 0;
    std::uint32_t ImageSize = 0;
    std::uint32_t ColorsUsed = 0;
    // Inside a header of 52 bytes or more (red, green, blue, then alpha from 56 bytes);
    // after a 40-byte one.
    std::vector<std::uint32_t> Masks;
    std::vector<TColor> Palette;  // stored blue, green, red (and a zero byte past 12 bytes)
    std::vector<std::uint8_t> Gap;  // between the table and the pixels
    std::vector<std::uint8_t> Pixels;  // exactly as stored
    std::optional<std::uint32_t> OffBits = std::nullopt;  // default: where the pixels start
};

// The image header, masks, table, gap and pixels: a bitmap entry of an icon.
inline std::vector<std::uint8_t> BuildDib(const TBmpSpec& spec) {
    TByteSink out;
    out.U32(spec.HeaderSize);
    if (spec.HeaderSize == 12) {
        out.U16(std::uint32_t(spec.Width)).U16(std::uint32_t(spec.Height)).U16(spec.Planes).U16(spec.BitCount);
    } else {
        out.U32(std::uint32_t(spec.Width)).U32(std::uint32_t(spec.Height)).U16(spec.Planes).U16(spec.BitCount);
        if (spec.HeaderSize >= 40) {
            out.U32(spec.Compression).U32(spec.ImageSize).U32(3780).U32(3780).U32(spec.ColorsUsed).U32(0);
            const bool masksInside = spec.HeaderSize >= 52 && spec.HeaderSize != 64;
            if (masksInside)
                for (std::size_t i = 0; i < spec.Masks.size() && 40 + 4 * i < spec.HeaderSize; ++i) out.U32(spec.Masks[i]);
        }
        if (spec.HeaderSize > out.Size()) out.Zeros(spec.HeaderSize - out.Size());
        if (spec.HeaderSize == 40)
            for (const std::uint32_t mask : spec.Masks) out.U32(mask);
    }
    for (const TColor c : spec.Palette) {
        out.U8(BlueOf(c)).U8(GreenOf(c)).U8(RedOf(c));
        if (spec.HeaderSize != 12) out.U8(0);
    }
    return out.Bytes(spec.Gap).Bytes(spec.Pixels).Take();
}

inline std::vector<std::uint8_t> BuildBmp(const TBmpSpec& spec) {
    const std::vector<std::uint8_t> dib = BuildDib(spec);
    const auto pixelsAt = std::uint32_t(14 + dib.size() - spec.Pixels.size());
    TByteSink out;
    out.U16(spec.Magic).U32(std::uint32_t(14 + dib.size())).U32(0).U32(spec.OffBits.value_or(pixelsAt));
    return out.Bytes(dib).Take();
}

// One directory entry of an icon; Size and Offset default to the image's true place.
struct TIcoEntry {
    std::vector<std::uint8_t> Image;
    std::uint8_t Width = 0;  // what the directory claims (0 means 256)
    std::uint8_t Height = 0;
    std::uint16_t BitCount = 32;
    std::optional<std::uint32_t> Size = std::nullopt;
    std::optional<std::uint32_t> Offset = std::nullopt;
};

struct TIcoSpec {
    std::uint16_t Reserved = 0;
    std::uint16_t Type = 1;
    std::optional<std::uint16_t> Count = std::nullopt;  // default: the number of entries
    std::vector<TIcoEntry> Entries;
};

// Directory, then the images in order.
inline std::vector<std::uint8_t> BuildIco(const TIcoSpec& spec) {
    TByteSink out;
    out.U16(spec.Reserved).U16(spec.Type).U16(spec.Count.value_or(std::uint16_t(spec.Entries.size())));
    std::uint32_t offset = std::uint32_t(6 + 16 * spec.Entries.size());
    for (const TIcoEntry& e : spec.Entries) {
        out.U8(e.Width).U8(e.Height).U8(0).U8(0).U16(1).U16(e.BitCount);
        out.U32(e.Size.value_or(std::uint32_t(e.Image.size()))).U32(e.Offset.value_or(offset));
        offset += std::uint32_t(e.Image.size());
    }
    for (const TIcoEntry& e : spec.Entries) out.Bytes(e.Image);
    return out.Take();
}

}  // namespace mirvane::test

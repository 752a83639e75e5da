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
struct TBmpLayout {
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
inline std::vector<std::uint8_t> BuildDib(const TBmpLayout& layout) {
    TByteSink out;
    out.U32(layout.HeaderSize);
    if (layout.HeaderSize == 12) {
        out.U16(std::uint32_t(layout.Width)).U16(std::uint32_t(layout.Height)).U16(layout.Planes).U16(layout.BitCount);
    } else {
        out.U32(std::uint32_t(layout.Width)).U32(std::uint32_t(layout.Height)).U16(layout.Planes).U16(layout.BitCount);
        if (layout.HeaderSize >= 40) {
            out.U32(layout.Compression).U32(layout.ImageSize).U32(3780).U32(3780).U32(layout.ColorsUsed).U32(0);
            const bool masksInside = layout.HeaderSize >= 52 && layout.HeaderSize != 64;
            if (masksInside)
                for (std::size_t i = 0; i < layout.Masks.size() && 40 + 4 * i < layout.HeaderSize; ++i) out.U32(layout.Masks[i]);
        }
        if (layout.HeaderSize > out.Size()) out.Zeros(layout.HeaderSize - out.Size());
        if (layout.HeaderSize == 40)
            for (const std::uint32_t mask : layout.Masks) out.U32(mask);
    }
    for (const TColor c : layout.Palette) {
        out.U8(BlueOf(c)).U8(GreenOf(c)).U8(RedOf(c));
        if (layout.HeaderSize != 12) out.U8(0);
    }
    return out.Bytes(layout.Gap).Bytes(layout.Pixels).Take();
}

inline std::vector<std::uint8_t> BuildBmp(const TBmpLayout& layout) {
    const std::vector<std::uint8_t> dib = BuildDib(layout);
    const auto pixelsAt = std::uint32_t(14 + dib.size() - layout.Pixels.size());
    TByteSink out;
    out.U16(layout.Magic).U32(std::uint32_t(14 + dib.size())).U32(0).U32(layout.OffBits.value_or(pixelsAt));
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

struct TIcoLayout {
    std::uint16_t Reserved = 0;
    std::uint16_t Type = 1;
    std::optional<std::uint16_t> Count = std::nullopt;  // default: the number of entries
    std::vector<TIcoEntry> Entries;
};

// Directory, then the images in order.
inline std::vector<std::uint8_t> BuildIco(const TIcoLayout& layout) {
    TByteSink out;
    out.U16(layout.Reserved).U16(layout.Type).U16(layout.Count.value_or(std::uint16_t(layout.Entries.size())));
    std::uint32_t offset = std::uint32_t(6 + 16 * layout.Entries.size());
    for (const TIcoEntry& e : layout.Entries) {
        out.U8(e.Width).U8(e.Height).U8(0).U8(0).U16(1).U16(e.BitCount);
        out.U32(e.Size.value_or(std::uint32_t(e.Image.size()))).U32(e.Offset.value_or(offset));
        offset += std::uint32_t(e.Image.size());
    }
    for (const TIcoEntry& e : layout.Entries) out.Bytes(e.Image);
    return out.Take();
}

}  // namespace mirvane::test

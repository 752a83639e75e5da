// RLE8 and RLE4 pixel data. Every command consumes at least two bytes and writes at
// most one row's worth of pixels, so decoding is linear in the file and the picture.
// Pixels never reached keep index 0; runs are clipped at the row's end.

#include "BmpFormat.h"

#include <algorithm>

namespace mirvane {

namespace {

// Second bytes of a zero-count command.
constexpr std::uint8_t kEndOfLine = 0;
constexpr std::uint8_t kEndOfPicture = 1;
constexpr std::uint8_t kDelta = 2;

class TRleWriter {
public:
    TRleWriter(TBitmap& bitmap, bool fourBits, bool topDown)
        : bitmap_(bitmap), fourBits_(fourBits), topDown_(topDown), tableSize_(bitmap.ColorTable().size()) {}

    bool Done() const { return y_ >= bitmap_.Height(); }
    void NextLine() {
        x_ = 0;
        ++y_;
    }
    void Move(std::uint8_t dx, std::uint8_t dy) {
        x_ += dx;
        y_ += dy;
    }
    // count pixels from the index source, cut at the row's end; the cursor moves by count.
    template <typename TIndexAt>
    void Put(std::int64_t count, TIndexAt indexAt) {
        const std::int64_t end = std::min<std::int64_t>(x_ + count, bitmap_.Width());
        // Rows are stored top first; the file's first row is the bottom one unless the
        // height says the file runs top-down.
        std::uint8_t* row = bitmap_.ScanLine(int(topDown_ ? y_ : bitmap_.Height() - 1 - y_));
        for (std::int64_t x = x_; x < end; ++x) Set(row, x, indexAt(x - x_));
        x_ += count;
    }

private:
    void Set(std::uint8_t* row, std::int64_t x, std::uint32_t index) const {
        const std::uint8_t v = index < tableSize_ ? std::uint8_t(index) : 0;
        if (!fourBits_) {
            row[x] = v;
            return;
        }
        std::uint8_t& b = row[x >> 1];
        b = (x & 1) ? std::uint8_t((b & 0xF0) | v) : std::uint8_t((b & 0x0F) | v << 4);
    }

    TBitmap& bitmap_;
    bool fourBits_;
    bool topDown_;
    std::size_t tableSize_;
    std::int64_t x_ = 0;
    std::int64_t y_ = 0;  // rows from the file's first
};

}  // namespace

TBitmap DecodeBmpRle(std::span<const std::uint8_t> data, const TBmpHeader& header, const std::vector<TColor>& table) {
    const bool fourBits = header.Storage == TBmpStorage::Rle4;
    TBitmap bitmap =
        NewBitmap(header.Width, header.Height, fourBits ? TPixelFormat::pf4bit : TPixelFormat::pf8bit, table);
    TRleWriter out(bitmap, fourBits, header.TopDown);
    const auto damaged = [&] { return DamagedError(header.ErrorFormat); };

    std::size_t pos = 0;
    while (!out.Done()) {
        const std::size_t left = data.size() - pos;
        if (left == 0) break;  // data that simply stops is an end of picture
        if (left < 2) throw damaged();
        const std::uint8_t count = data[pos];
        const std::uint8_t value = data[pos + 1];
        pos += 2;
        if (count != 0) {
            // A run: one index, or two alternating indices at 4 bits.
            if (fourBits)
                out.Put(count, [value](std::int64_t i) { return std::uint32_t((i & 1) ? value & 15 : value >> 4); });
            else
                out.Put(count, [value](std::int64_t) { return std::uint32_t(value); });
            continue;
        }
        if (value == kEndOfLine) {
            out.NextLine();
        } else if (value == kEndOfPicture) {
            break;
        } else if (value == kDelta) {
            if (data.size() - pos < 2) throw damaged();
            out.Move(data[pos], data[pos + 1]);
            pos += 2;
        } else {
            // Literal indices, padded to a 16-bit boundary.
            const std::size_t bytes = fourBits ? (std::size_t(value) + 1) / 2 : value;
            if (data.size() - pos < bytes) throw damaged();
            const std::uint8_t* literal = data.data() + pos;
            if (fourBits)
                out.Put(value, [literal](std::int64_t i) {
                    return std::uint32_t((i & 1) ? literal[i >> 1] & 15 : literal[i >> 1] >> 4);
                });
            else
                out.Put(value, [literal](std::int64_t i) { return std::uint32_t(literal[i]); });
            pos += std::min(bytes + (bytes & 1), data.size() - pos);
        }
    }
    return bitmap;
}

}  // namespace mirvane

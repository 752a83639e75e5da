// RLE8 and RLE4 pixel data (see TBmpRleDecoder).

#include "BmpFormat.h"
#include "ByteSource.h"

#include <algorithm>
#include <cstring>

namespace mirvane {

namespace {

// Second bytes of a zero-count command.
constexpr std::uint8_t kEndOfLine = 0;
constexpr std::uint8_t kEndOfPicture = 1;
constexpr std::uint8_t kDelta = 2;

// Data bytes fetched ahead as the commands need them.
constexpr std::size_t kBufferBytes = 64 * 1024;

}  // namespace

TBmpRleDecoder::TBmpRleDecoder(const TBmpHeader& header, std::size_t tableSize, TFetch fetch)
    : fetch_(std::move(fetch)),
      width_(header.Width),
      height_(header.Height),
      fourBits_(header.Storage == TBmpStorage::Rle4),
      tableSize_(tableSize),
      errorFormat_(header.ErrorFormat),
      buffer_(kBufferBytes) {
    for (std::size_t i = 0; i < inTable_.size(); ++i) inTable_[i] = i < tableSize_ ? std::uint8_t(i) : 0;
}

std::size_t TBmpRleDecoder::Have(std::size_t count) {
    if (end_ - at_ >= count || dataEnded_) return end_ - at_;
    std::copy(buffer_.begin() + std::ptrdiff_t(at_), buffer_.begin() + std::ptrdiff_t(end_), buffer_.begin());
    end_ -= at_;
    at_ = 0;
    while (end_ < buffer_.size() && !dataEnded_) {
        const std::size_t got = fetch_(std::span(buffer_).subspan(end_));
        dataEnded_ = got == 0;
        end_ += got;
    }
    return end_;
}

void TBmpRleDecoder::Put(std::int64_t count, const std::uint8_t* literal, std::uint8_t value) {
    const std::int64_t end = std::min<std::int64_t>(x_ + count, width_);
    if (row_ == nullptr) row_ = rowAt_(int(y_));
    if (!fourBits_) {
        std::uint8_t* out = row_ + x_;
        const std::int64_t n = end - x_;
        if (literal) {
            for (std::int64_t i = 0; i < n; ++i) out[i] = literal[i] < tableSize_ ? literal[i] : 0;
        } else {
            // Most runs of a dithered picture are a pixel or two: a loop, not a call.
            const std::uint8_t v = value < tableSize_ ? value : 0;
            for (std::int64_t i = 0; i < n; ++i) out[i] = v;
        }
        x_ += count;
        return;
    }
    for (std::int64_t x = x_; x < end; ++x) {
        const std::int64_t i = x - x_;
        const std::uint8_t pair = literal ? literal[i >> 1] : value;
        const std::uint32_t index = (i & 1) ? pair & 15u : pair >> 4;
        const std::uint8_t v = index < tableSize_ ? std::uint8_t(index) : 0;
        std::uint8_t& b = row_[x >> 1];
        b = (x & 1) ? std::uint8_t((b & 0xF0) | v) : std::uint8_t((b & 0x0F) | v << 4);
    }
    x_ += count;
}

// A dithered picture's data is mostly runs of a pixel or two, one command each: those
// that stay in the row are decoded here, the decoder's state in locals, since every
// store into the row could otherwise change it as far as the compiler knows.
void TBmpRleDecoder::RunsOfEightBits() {
    const std::uint8_t* at = buffer_.data() + at_;
    const std::uint8_t* const last = buffer_.data() + end_ - 1;  // a command needs two bytes
    std::uint8_t* const row = row_;
    std::int64_t x = x_;
    const std::int64_t width = width_;
    // A copy of its own, which no store into the row can change, as far as the compiler
    // knows: the loop then keeps it apart from the stores (a quarter faster).
    std::uint8_t inTable[256];
    std::memcpy(inTable, inTable_.data(), sizeof inTable);
    while (at < last) {
        const unsigned count = at[0];
        if (count == 0 || std::int64_t(count) > width - x) break;
        const std::uint8_t v = inTable[at[1]];
        at += 2;
        if (count <= 2) {
            row[x] = v;
            row[x + count - 1] = v;
        } else {
            std::fill_n(row + x, count, v);
        }
        x += count;
    }
    at_ = std::size_t(at - buffer_.data());
    x_ = x;
}

void TBmpRleDecoder::DecodeUpTo(int endRow, const TRowAt& rowAt) {
    rowAt_ = rowAt;
    row_ = nullptr;
    const auto damaged = [&] { return DamagedError(errorFormat_); };
    const std::int64_t last = std::min<std::int64_t>(endRow, height_);
    while (!pictureEnded_ && y_ < last) {
        const std::size_t left = end_ - at_ >= 2 ? end_ - at_ : Have(2);
        if (left == 0) break;  // data that simply stops is an end of picture
        if (left < 2) throw damaged();
        const std::uint8_t count = buffer_[at_];
        const std::uint8_t value = buffer_[at_ + 1];
        at_ += 2;
        if (count != 0) {
            // A run: one index, or two alternating indices at 4 bits.
            Put(count, nullptr, value);
            if (!fourBits_) RunsOfEightBits();
            continue;
        }
        if (value == kEndOfLine) {
            x_ = 0;
            ++y_;
            row_ = nullptr;
        } else if (value == kEndOfPicture) {
            pictureEnded_ = true;
        } else if (value == kDelta) {
            if (Have(2) < 2) throw damaged();
            x_ += buffer_[at_];
            y_ += buffer_[at_ + 1];
            if (buffer_[at_ + 1] != 0) row_ = nullptr;
            at_ += 2;
        } else {
            // Literal indices, padded to a 16-bit boundary.
            const std::size_t bytes = fourBits_ ? (std::size_t(value) + 1) / 2 : value;
            const std::size_t padded = bytes + (bytes & 1);
            const std::size_t have = end_ - at_ >= padded ? end_ - at_ : Have(padded);
            if (have < bytes) throw damaged();
            Put(value, &buffer_[at_], 0);
            at_ += std::min(padded, have);
        }
    }
    if (y_ >= height_) pictureEnded_ = true;
    rowAt_ = nullptr;
}

TBitmap DecodeBmpRle(std::span<const std::uint8_t> data, const TBmpHeader& header, const std::vector<TColor>& table) {
    const bool fourBits = header.Storage == TBmpStorage::Rle4;
    TBitmap bitmap =
        NewBitmap(header.Width, header.Height, fourBits ? TPixelFormat::pf4bit : TPixelFormat::pf8bit, table);
    TMemorySource source(data);
    TBmpRleDecoder decoder(header, table.size(), [&](std::span<std::uint8_t> into) { return source.Read(into); });
    // Rows are stored top first; the file's first row is the bottom one unless the
    // height says the file runs top-down.
    decoder.DecodeUpTo(header.Height, [&](int fileRow) {
        return bitmap.ScanLine(header.TopDown ? fileRow : header.Height - 1 - fileRow);
    });
    return bitmap;
}

}  // namespace mirvane

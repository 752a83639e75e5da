#include "PngEncode.h"

#include "Exception.h"
#include "PictureError.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <new>

namespace mirvane {

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Pixels in a strip (see PngStripRows).
constexpr std::int64_t kStripPixels = std::int64_t(1) << 17;

// Deflate's usual level, with which a flat drawing's strips come out as small as other
// writers make them. A photograph's filtered rows hold few repeats but runs, which
// deflate's run-length strategy finds as well at a third of the cost; each strip is
// compressed the way a trial on its start says is smaller.
constexpr int kLevel = 6;
// The start of a strip deflated both ways to choose how the strip is.
constexpr std::size_t kTrialBytes = 64 * 1024;
// Runs are taken where they come out no larger than this much of deflate's usual way.
constexpr double kRunsAllowance = 1.02;
// A raw deflate stream with zlib's largest window: the zlib header and checksum are
// written apart from the strips.
constexpr int kWindowBits = -15;
constexpr int kMemoryLevel = 8;

enum TFilter : std::uint8_t { kNone, kSub, kUp, kAverage, kPaeth, kFilters };

void PutBigEndian32(std::uint8_t* at, std::uint32_t value) {
    at[0] = std::uint8_t(value >> 24);
    at[1] = std::uint8_t(value >> 16);
    at[2] = std::uint8_t(value >> 8);
    at[3] = std::uint8_t(value);
}

// Appends a chunk of type with data.
void AppendChunk(std::vector<std::uint8_t>& out, const char (&type)[5], std::span<const std::uint8_t> data) {
    const std::size_t at = out.size();
    out.resize(at + 8 + data.size() + 4);
    PutBigEndian32(&out[at], std::uint32_t(data.size()));
    std::copy(type, type + 4, &out[at + 4]);
    std::copy(data.begin(), data.end(), &out[at + 8]);
    const std::uint32_t crc = std::uint32_t(crc32_z(0, &out[at + 4], 4 + data.size()));
    PutBigEndian32(&out[at + 8 + data.size()], crc);
}

// The row's samples in PNG order: indices as the bitmap packs them, colours as R, G, B.
void SamplesOf(const TBitmap& picture, int y, std::uint8_t* out, std::size_t rowBytes, TColor* colors) {
    const std::uint8_t* in = picture.ScanLine(y);
    const int width = picture.Width();
    switch (picture.PixelFormat()) {
    case TPixelFormat::pf1bit:
    case TPixelFormat::pf4bit:
    case TPixelFormat::pf8bit: std::copy(in, in + rowBytes, out); return;
    case TPixelFormat::pf24bit:
        for (int x = 0; x < width; ++x, in += 3, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
        return;
    case TPixelFormat::pf32bit:
        for (int x = 0; x < width; ++x, in += 4, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
        return;
    case TPixelFormat::pf15bit:
    case TPixelFormat::pf16bit: break;
    }
    picture.ReadRow(y, colors);
    for (int x = 0; x < width; ++x, out += 3) {
        out[0] = RedOf(colors[x]);
        out[1] = GreenOf(colors[x]);
        out[2] = BlueOf(colors[x]);
    }
}

std::uint8_t PaethOf(int left, int up, int upLeft) {
    const int estimate = left + up - upLeft;
    const int toLeft = std::abs(estimate - left);
    const int toUp = std::abs(estimate - up);
    const int toUpLeft = std::abs(estimate - upLeft);
    if (toLeft <= toUp && toLeft <= toUpLeft) return std::uint8_t(left);
    return std::uint8_t(toUp <= toUpLeft ? up : upLeft);
}

// Row filtered by filter into out; up is the unfiltered row above (zeros for none).
void Filter(TFilter filter, const std::uint8_t* row, const std::uint8_t* up, std::size_t size, std::size_t step,
            std::uint8_t* out) {
    const std::size_t head = std::min(step, size);
    switch (filter) {
    case kNone: std::copy(row, row + size, out); return;
    case kSub:
        std::copy(row, row + head, out);
        for (std::size_t i = head; i < size; ++i) out[i] = std::uint8_t(row[i] - row[i - step]);
        return;
    case kUp:
        for (std::size_t i = 0; i < size; ++i) out[i] = std::uint8_t(row[i] - up[i]);
        return;
    case kAverage:
        for (std::size_t i = 0; i < head; ++i) out[i] = std::uint8_t(row[i] - up[i] / 2);
        for (std::size_t i = head; i < size; ++i) out[i] = std::uint8_t(row[i] - (row[i - step] + up[i]) / 2);
        return;
    case kPaeth:
        for (std::size_t i = 0; i < head; ++i) out[i] = std::uint8_t(row[i] - up[i]);
        for (std::size_t i = head; i < size; ++i)
            out[i] = std::uint8_t(row[i] - PaethOf(row[i - step], up[i], up[i - step]));
        return;
    case kFilters: break;
    }
}

// The usual measure of how well a filtered row will compress: the sum of its bytes taken
// as signed, in magnitude.
std::uint64_t Cost(const std::uint8_t* bytes, std::size_t size) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < size; ++i) sum += bytes[i] < 128 ? bytes[i] : 256 - bytes[i];
    return sum;
}

}  // namespace

TPngLayout TPngLayout::Of(const TBitmap& like, int height) {
    if (like.Empty() || like.Width() <= 0 || height <= 0)
        throw UnsupportedError(TPictureFormat::Png, {"Bild ohne Pixel", "a picture without pixels"});
    TPngLayout layout;
    layout.Width = like.Width();
    layout.Height = height;
    layout.Indexed = HasColorTable(like.PixelFormat());
    layout.BitDepth = layout.Indexed ? BitsPerPixel(like.PixelFormat()) : 8;
    if (layout.Indexed) layout.Palette = like.ColorTable();
    const std::size_t width = std::size_t(layout.Width);
    layout.RowBytes = layout.Indexed ? (width * std::size_t(layout.BitDepth) + 7) / 8 : width * 3;
    layout.PixelBytes = layout.Indexed ? std::max<std::size_t>(1, std::size_t(layout.BitDepth) / 8) : 3;
    return layout;
}

std::vector<std::uint8_t> PngFront(const TPngLayout& layout) {
    std::vector<std::uint8_t> out(std::begin(kSignature), std::end(kSignature));
    std::array<std::uint8_t, 13> header{};
    PutBigEndian32(&header[0], std::uint32_t(layout.Width));
    PutBigEndian32(&header[4], std::uint32_t(layout.Height));
    header[8] = std::uint8_t(layout.BitDepth);
    header[9] = layout.Indexed ? 3 : 2;  // colour table, or RGB; compression, filter and interlacing 0
    AppendChunk(out, "IHDR", header);
    if (layout.Indexed) {
        std::vector<std::uint8_t> palette;
        for (const TColor c : layout.Palette) palette.insert(palette.end(), {RedOf(c), GreenOf(c), BlueOf(c)});
        AppendChunk(out, "PLTE", palette);
    }
    // Deflate with a 32 KiB window, no preset dictionary; the check bits make the pair a
    // multiple of 31.
    const std::uint8_t zlibHeader[2] = {0x78, 0x9C};
    AppendChunk(out, "IDAT", zlibHeader);
    return out;
}

void TPngChecksum::Add(const TPngStrip& strip) {
    value_ = std::uint32_t(adler32_combine64(value_, strip.Adler, z_off64_t(strip.FilteredBytes)));
}

std::vector<std::uint8_t> PngBack(const TPngChecksum& sum) {
    std::uint8_t checksum[4];
    PutBigEndian32(checksum, sum.Value());
    std::vector<std::uint8_t> out;
    AppendChunk(out, "IDAT", checksum);
    AppendChunk(out, "IEND", {});
    return out;
}

namespace {

// A raw deflate stream of one strategy, reset for each piece it compresses.
class TDeflater {
public:
    explicit TDeflater(int strategy) {
        if (deflateInit2(&stream_, kLevel, Z_DEFLATED, kWindowBits, kMemoryLevel, strategy) != Z_OK) throw std::bad_alloc();
    }
    ~TDeflater() { deflateEnd(&stream_); }
    TDeflater(const TDeflater&) = delete;
    TDeflater& operator=(const TDeflater&) = delete;

    // Room enough for any size bytes, and a flush's empty block.
    std::size_t Room(std::size_t size) { return deflateBound(&stream_, uLong(size)) + 16; }

    // Deflates in into out (Room(in.size()) long), ended by flush (Z_SYNC_FLUSH or
    // Z_FINISH); returns the bytes made.
    std::size_t Compress(std::span<const std::uint8_t> in, std::uint8_t* out, int flush) {
        const std::size_t room = Room(in.size());
        if (deflateReset(&stream_) != Z_OK) throw std::bad_alloc();
        stream_.next_in = const_cast<std::uint8_t*>(in.data());
        stream_.avail_in = uInt(in.size());
        stream_.next_out = out;
        stream_.avail_out = uInt(room);
        const int result = deflate(&stream_, flush);
        if (result != (flush == Z_FINISH ? Z_STREAM_END : Z_OK) || stream_.avail_in != 0)
            throw Exception("The strip does not fit its room");
        return room - stream_.avail_out;
    }

private:
    z_stream stream_{};
};

}  // namespace

struct TPngStripEncoder::TState {
    TPngLayout Layout;
    TDeflater Usual{Z_DEFAULT_STRATEGY};
    TDeflater Runs{Z_RLE};
    std::vector<std::uint8_t> Samples[2];  // this row's and the one above's
    std::vector<TColor> Colors;
    std::vector<std::uint8_t> Filtered;    // the whole strip, each row after its filter byte
    std::array<std::vector<std::uint8_t>, kFilters> Candidates;
    std::vector<std::uint8_t> Trial;

    void FilterRows(const TBitmap& picture, int firstRow, int rows);
    TDeflater& ChooseDeflater();
};

// Each row with the filter that leaves the smallest bytes, as usual; indexed pictures
// are not filtered, their bytes being no quantities.
void TPngStripEncoder::TState::FilterRows(const TBitmap& picture, int firstRow, int rows) {
    const std::size_t size = Layout.RowBytes;
    const std::size_t step = Layout.PixelBytes;
    Filtered.resize((size + 1) * std::size_t(rows));
    std::uint8_t* out = Filtered.data();
    for (int y = 0; y < rows; ++y, out += size + 1) {
        std::uint8_t* row = Samples[y % 2].data();
        const std::uint8_t* up = Samples[(y + 1) % 2].data();
        SamplesOf(picture, firstRow + y, row, size, Colors.data());
        TFilter best = kNone;
        if (!Layout.Indexed) {
            std::uint64_t bestCost = std::numeric_limits<std::uint64_t>::max();
            const int filters = y == 0 ? kSub + 1 : kFilters;  // the row above is another strip's
            for (int f = 0; f < filters; ++f) {
                Filter(TFilter(f), row, up, size, step, Candidates[std::size_t(f)].data());
                const std::uint64_t cost = Cost(Candidates[std::size_t(f)].data(), size);
                if (cost < bestCost) bestCost = cost, best = TFilter(f);
            }
        }
        out[0] = best;
        if (best == kNone) std::copy(row, row + size, out + 1);
        else std::copy(Candidates[best].begin(), Candidates[best].end(), out + 1);
    }
}

TDeflater& TPngStripEncoder::TState::ChooseDeflater() {
    const std::span<const std::uint8_t> start(Filtered.data(), std::min(Filtered.size(), kTrialBytes));
    Trial.resize(std::max(Usual.Room(start.size()), Runs.Room(start.size())));
    const std::size_t usual = Usual.Compress(start, Trial.data(), Z_FINISH);
    const std::size_t runs = Runs.Compress(start, Trial.data(), Z_FINISH);
    return double(runs) <= kRunsAllowance * double(usual) ? Runs : Usual;
}

TPngStripEncoder::TPngStripEncoder(const TPngLayout& layout) : state_(std::make_unique<TState>()) {
    TState& state = *state_;
    state.Layout = layout;
    for (std::vector<std::uint8_t>& samples : state.Samples) samples.resize(layout.RowBytes);
    state.Colors.resize(std::size_t(layout.Width));
    for (std::vector<std::uint8_t>& candidate : state.Candidates) candidate.resize(layout.RowBytes);
}

TPngStripEncoder::~TPngStripEncoder() = default;

void TPngStripEncoder::Encode(const TBitmap& picture, int firstRow, int rows, bool last, TPngStrip& strip) {
    TState& state = *state_;
    const TPngLayout& layout = state.Layout;
    if (picture.Width() != layout.Width || firstRow < 0 || rows <= 0 || firstRow > picture.Height() - rows ||
        HasColorTable(picture.PixelFormat()) != layout.Indexed)
        throw Exception("The band does not fit the picture");
    state.FilterRows(picture, firstRow, rows);
    TDeflater& deflater = state.ChooseDeflater();
    std::vector<std::uint8_t>& chunk = strip.Chunk;
    chunk.resize(8 + deflater.Room(state.Filtered.size()) + 4);
    const std::size_t length = deflater.Compress(state.Filtered, chunk.data() + 8, last ? Z_FINISH : Z_SYNC_FLUSH);
    chunk.resize(8 + length + 4);
    PutBigEndian32(chunk.data(), std::uint32_t(length));
    std::copy_n("IDAT", 4, chunk.data() + 4);
    PutBigEndian32(chunk.data() + 8 + length, std::uint32_t(crc32_z(0, chunk.data() + 4, 4 + length)));
    strip.Adler = std::uint32_t(adler32_z(adler32_z(0, nullptr, 0), state.Filtered.data(), state.Filtered.size()));
    strip.FilteredBytes = state.Filtered.size();
}

int PngStripRows(int width) { return int(std::clamp<std::int64_t>(kStripPixels / std::max(width, 1), 1, kStripPixels)); }

}  // namespace mirvane

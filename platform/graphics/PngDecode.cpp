// PNG decoding through libpng. libpng reports errors by longjmp, so the functions that
// call setjmp hold nothing with a destructor and change none of their own locals;
// everything that needs cleaning up lives in their caller.

#include "PngDecode.h"

#include "Bitmap.h"

#include <png.h>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstring>
#include <limits>
#include <optional>

namespace mirvane {

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint64_t kIhdrAt = 8;
constexpr std::uint32_t kIhdrLength = 13;
// The signature, then IHDR's length, type, data and CRC.
constexpr std::size_t kFrontBytes = kIhdrAt + 8 + kIhdrLength + 4;
// Text and profile chunks may not make libpng allocate more than this.
constexpr png_alloc_size_t kMaxChunkBytes = 8u << 20;
// Deflate cannot expand data more than 1032 to 1, so a file that small cannot hold the
// pixels its header claims, and nothing is allocated for them.
constexpr std::uint64_t kDeflateMaxRatio = 1032;

std::uint32_t BigEndian32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

int ChannelsOf(int colorType) {
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 0;
    }
}

// What the rows are turned into: the icons' 0xAARRGGBB words, or the stored samples.
enum class TRowShape : unsigned char { Argb, Stored };

extern "C" void FailWithJump(png_structp png, png_const_charp) { png_longjmp(png, 1); }
extern "C" void IgnoreWarning(png_structp, png_const_charp) {}

// Bytes B, G, R, A are the word 0xAARRGGBB only on a little-endian machine.
static_assert(std::endian::native == std::endian::little);

}  // namespace

// Input, libpng's state and what it has read, owned by the callers of the setjmp functions.
struct TPngDecodeState {
    std::optional<TMemorySource> Memory;  // the source, when the PNG is in memory
    TByteSource* Source = nullptr;
    // The signature and IHDR, read before libpng starts, handed to it first.
    std::uint8_t Front[kFrontBytes] = {};
    std::size_t FrontSize = 0;
    std::size_t FrontAt = 0;
    TPictureFormat Format = TPictureFormat::Png;
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    TPngHeader Header;
    int ColorType = 0;  // libpng's
    int BitDepth = 0;
    std::vector<TColor> Palette;
    bool RowsRead = false;     // all at once
    bool RowsSetUp = false;    // for reading in order
    int NextRow = 0;

    ~TPngDecodeState() {
        if (Png) png_destroy_read_struct(&Png, Info ? &Info : nullptr, nullptr);
    }
};

namespace {

extern "C" void ReadFromSource(png_structp png, png_bytep out, size_t count) {
    auto* state = static_cast<TPngDecodeState*>(png_get_io_ptr(png));
    const std::size_t fromFront = std::min(count, state->FrontSize - state->FrontAt);
    std::memcpy(out, state->Front + state->FrontAt, fromFront);
    state->FrontAt += fromFront;
    const std::span<std::uint8_t> rest(out + fromFront, count - fromFront);
    if (!rest.empty() && state->Source->Read(rest) < rest.size()) png_error(png, "truncated");
}

// Reads the chunks up to the image data. False on a libpng error.
bool ReadInfo(TPngDecodeState& state) {
    png_structp png = state.Png;
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, state.Info);
    return true;
}

// Sets up the transforms of shape and checks that a row then takes rowBytes.
bool SetUpRows(TPngDecodeState& state, TRowShape shape, std::size_t rowBytes) {
    png_structp png = state.Png;
    png_infop info = state.Info;
    if (setjmp(png_jmpbuf(png))) return false;
    if (shape == TRowShape::Argb) {
        // 8-bit B, G, R, A, so rows land as 0xAARRGGBB words.
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        png_set_bgr(png);
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    } else {
        if (state.BitDepth == 16) png_set_scale_16(png);  // rounds, where strip_16 cuts
        if (state.BitDepth == 2) png_set_packing(png);
        if (state.ColorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
        if (state.ColorType & PNG_COLOR_MASK_COLOR) png_set_bgr(png);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != rowBytes) png_error(png, "layout");
    return true;
}

bool ReadImage(TPngDecodeState& state, png_bytepp rows) {
    png_structp png = state.Png;
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    return true;
}

bool ReadRowsInOrder(TPngDecodeState& state, png_bytep const* rows, std::size_t count) {
    png_structp png = state.Png;
    if (setjmp(png_jmpbuf(png))) return false;
    for (std::size_t i = 0; i < count; ++i) png_read_row(png, rows[i], nullptr);
    return true;
}

void Open(TPngDecodeState& state, TByteSource& source, TPictureFormat format) {
    state.Source = &source;
    state.FrontSize = source.Read(state.Front);
    const TPngHeader header = ReadPngHeader({state.Front, state.FrontSize}, format);
    if (std::int64_t(header.Width) * header.Height > kMaxPixels) throw TooLargeError();
    const std::uint64_t rowBytes = (std::uint64_t(header.Width) * std::uint64_t(header.BitsPerPixel) + 7) / 8;
    if (const std::optional<std::uint64_t> size = source.Size();
        size && rowBytes * std::uint64_t(header.Height) > kDeflateMaxRatio * *size)
        throw DamagedError(format);

    state.Format = format;
    state.Header = header;
    state.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, FailWithJump, IgnoreWarning);
    if (!state.Png) throw std::bad_alloc();
    state.Info = png_create_info_struct(state.Png);
    if (!state.Info) throw std::bad_alloc();
    png_set_read_fn(state.Png, &state, ReadFromSource);
    png_set_chunk_malloc_max(state.Png, kMaxChunkBytes);
    if (!ReadInfo(state)) throw DamagedError(format);
    // libpng has parsed the same IHDR; a mismatch would mean the header check was fooled.
    if (png_get_image_width(state.Png, state.Info) != png_uint_32(header.Width) ||
        png_get_image_height(state.Png, state.Info) != png_uint_32(header.Height))
        throw DamagedError(format);
    state.ColorType = png_get_color_type(state.Png, state.Info);
    state.BitDepth = png_get_bit_depth(state.Png, state.Info);
    if (state.ColorType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp colors = nullptr;
        int count = 0;
        if (png_get_PLTE(state.Png, state.Info, &colors, &count) != PNG_INFO_PLTE || count < 1 ||
            count > (1 << state.BitDepth))
            throw DamagedError(format);
        for (int i = 0; i < count; ++i) state.Palette.push_back(RGB(colors[i].red, colors[i].green, colors[i].blue));
    }
}

void ReadAllRows(TPngDecodeState& state, TRowShape shape, std::size_t rowBytes, std::span<std::uint8_t* const> rows) {
    if (state.RowsRead || state.RowsSetUp || rows.size() != std::size_t(state.Header.Height)) throw DamagedError(state.Format);
    state.RowsRead = true;
    if (!SetUpRows(state, shape, rowBytes)) throw DamagedError(state.Format);
    if (!ReadImage(state, const_cast<png_bytepp>(rows.data()))) throw DamagedError(state.Format);
}

// Largest colour-table index in a row of packed indices, one byte per index at 2 bits.
unsigned LargestIndex(const std::uint8_t* row, int width, int depth) {
    unsigned largest = 0;
    if (depth == 8 || depth == 2) return *std::max_element(row, row + width);
    for (int x = 0; x < width; ++x) {
        const int shift = 8 - depth - (x * depth) % 8;
        largest = std::max(largest, unsigned(row[x * depth / 8] >> shift) & ((1u << depth) - 1));
    }
    return largest;
}

}  // namespace

bool IsPng(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= sizeof kSignature && std::memcmp(bytes.data(), kSignature, sizeof kSignature) == 0;
}

TPngHeader ReadPngHeader(std::span<const std::uint8_t> bytes, TPictureFormat format) {
    // Signature, then the IHDR chunk: length, type, width, height, depth, colour type.
    if (!IsPng(bytes) || bytes.size() < kIhdrAt + 8 + kIhdrLength) throw DamagedError(format);
    const std::uint8_t* ihdr = bytes.data() + kIhdrAt;
    if (BigEndian32(ihdr) != kIhdrLength || std::memcmp(ihdr + 4, "IHDR", 4) != 0) throw DamagedError(format);
    const std::uint32_t width = BigEndian32(ihdr + 8);
    const std::uint32_t height = BigEndian32(ihdr + 12);
    const int depth = ihdr[16];
    const int channels = ChannelsOf(ihdr[17]);
    constexpr auto kLargest = std::uint32_t(std::numeric_limits<std::int32_t>::max());
    if (width == 0 || height == 0 || width > kLargest || height > kLargest || channels == 0 || depth == 0 ||
        depth > 16 || !std::has_single_bit(unsigned(depth)))
        throw DamagedError(format);
    return {int(width), int(height), depth * channels};
}

TPngImage DecodePng(std::span<const std::uint8_t> bytes, TPictureFormat format) {
    TPngDecodeState state;
    TMemorySource source(bytes);
    Open(state, source, format);
    TPngImage image;
    image.Width = state.Header.Width;
    image.Height = state.Header.Height;
    const std::size_t width = std::size_t(image.Width);
    image.Argb.assign(width * std::size_t(image.Height), 0);
    std::vector<std::uint8_t*> rows(std::size_t(image.Height));
    for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = reinterpret_cast<std::uint8_t*>(image.Argb.data() + y * width);
    ReadAllRows(state, TRowShape::Argb, width * 4, rows);
    return image;
}

TPngReader::TPngReader(std::span<const std::uint8_t> bytes, TPictureFormat format)
    : state_(std::make_unique<TPngDecodeState>()) {
    Open(*state_, state_->Memory.emplace(bytes), format);
}

TPngReader::TPngReader(TByteSource& source, TPictureFormat format) : state_(std::make_unique<TPngDecodeState>()) {
    Open(*state_, source, format);
}

TPngReader::~TPngReader() = default;

int TPngReader::Width() const { return state_->Header.Width; }

int TPngReader::Height() const { return state_->Header.Height; }

TPngColorType TPngReader::ColorType() const {
    switch (state_->ColorType) {
    case PNG_COLOR_TYPE_PALETTE: return TPngColorType::Palette;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return TPngColorType::GreyAlpha;
    case PNG_COLOR_TYPE_RGB: return TPngColorType::Rgb;
    case PNG_COLOR_TYPE_RGB_ALPHA: return TPngColorType::RgbAlpha;
    default: return TPngColorType::Grey;
    }
}

int TPngReader::BitDepth() const { return state_->BitDepth; }

const std::vector<TColor>& TPngReader::Palette() const { return state_->Palette; }

std::size_t TPngReader::RowBytes() const {
    const std::size_t width = std::size_t(state_->Header.Width);
    switch (ColorType()) {
    case TPngColorType::Grey:
    case TPngColorType::Palette:
        return state_->BitDepth == 2 ? width : (width * std::size_t(std::min(state_->BitDepth, 8)) + 7) / 8;
    case TPngColorType::Rgb: return width * 3;
    case TPngColorType::GreyAlpha:
    case TPngColorType::RgbAlpha: return width * 4;
    }
    return 0;
}

void TPngReader::ReadRows(std::span<std::uint8_t* const> rows) {
    ReadAllRows(*state_, TRowShape::Stored, RowBytes(), rows);
    CheckIndices(rows);
}

bool TPngReader::Interlaced() const { return png_get_interlace_type(state_->Png, state_->Info) != PNG_INTERLACE_NONE; }

void TPngReader::ReadNextRows(std::span<std::uint8_t* const> rows) {
    TPngDecodeState& state = *state_;
    if (state.RowsRead || Interlaced() || rows.size() > std::size_t(state.Header.Height - state.NextRow))
        throw DamagedError(state.Format);
    if (!state.RowsSetUp) {
        state.RowsSetUp = true;
        if (!SetUpRows(state, TRowShape::Stored, RowBytes())) throw DamagedError(state.Format);
    }
    state.NextRow += int(rows.size());
    if (!ReadRowsInOrder(state, const_cast<png_bytep const*>(rows.data()), rows.size())) throw DamagedError(state.Format);
    CheckIndices(rows);
}

void TPngReader::CheckIndices(std::span<std::uint8_t* const> rows) const {
    if (ColorType() != TPngColorType::Palette) return;
    // An index past the table has no colour: the file is broken.
    for (std::uint8_t* row : rows)
        if (LargestIndex(row, Width(), BitDepth()) >= Palette().size()) throw DamagedError(state_->Format);
}

}  // namespace mirvane

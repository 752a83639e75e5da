// PNG decoding through libpng. libpng reports errors by longjmp, so the two functions
// that call setjmp hold nothing with a destructor and change none of their own locals;
// everything that needs cleaning up lives in their caller.

#include "PngDecode.h"

#include "Bitmap.h"

#include <png.h>

#include <bit>
#include <csetjmp>
#include <cstring>
#include <limits>

namespace mirvane {

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint64_t kIhdrAt = 8;
constexpr std::uint32_t kIhdrLength = 13;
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

// Input, libpng's state and the outcome, owned by the caller of the setjmp functions.
struct TPngSession {
    std::span<const std::uint8_t> Bytes;
    std::size_t Position = 0;
    png_structp Png = nullptr;
    png_infop Info = nullptr;

    ~TPngSession() {
        if (Png) png_destroy_read_struct(&Png, Info ? &Info : nullptr, nullptr);
    }
};

extern "C" void ReadFromMemory(png_structp png, png_bytep out, size_t count) {
    auto* session = static_cast<TPngSession*>(png_get_io_ptr(png));
    if (count > session->Bytes.size() - session->Position) png_error(png, "truncated");
    std::memcpy(out, session->Bytes.data() + session->Position, count);
    session->Position += count;
}

extern "C" void FailWithJump(png_structp png, png_const_charp) { png_longjmp(png, 1); }
extern "C" void IgnoreWarning(png_structp, png_const_charp) {}

// Bytes B, G, R, A are the word 0xAARRGGBB only on a little-endian machine.
static_assert(std::endian::native == std::endian::little);

// Reads the chunks up to the image data and sets up 8-bit B, G, R, A output, so rows
// land as 0xAARRGGBB words. False on a libpng error.
bool ReadInfo(TPngSession& session, png_uint_32& width, png_uint_32& height) {
    png_structp png = session.Png;
    png_infop info = session.Info;
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != std::size_t(png_get_image_width(png, info)) * 4) png_error(png, "layout");
    width = png_get_image_width(png, info);
    height = png_get_image_height(png, info);
    return true;
}

bool ReadRows(TPngSession& session, png_bytepp rows) {
    png_structp png = session.Png;
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    return true;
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
    const TPngHeader header = ReadPngHeader(bytes, format);
    if (std::int64_t(header.Width) * header.Height > kMaxPixels) throw TooLargeError();
    const std::uint64_t rowBytes = (std::uint64_t(header.Width) * std::uint64_t(header.BitsPerPixel) + 7) / 8;
    if (rowBytes * std::uint64_t(header.Height) > kDeflateMaxRatio * bytes.size()) throw DamagedError(format);

    TPngSession session;
    session.Bytes = bytes;
    session.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, FailWithJump, IgnoreWarning);
    if (!session.Png) throw std::bad_alloc();
    session.Info = png_create_info_struct(session.Png);
    if (!session.Info) throw std::bad_alloc();
    png_set_read_fn(session.Png, &session, ReadFromMemory);
    png_set_chunk_malloc_max(session.Png, kMaxChunkBytes);

    png_uint_32 width = 0;
    png_uint_32 height = 0;
    if (!ReadInfo(session, width, height)) throw DamagedError(format);
    // libpng has parsed the same IHDR; a mismatch would mean the header check was fooled.
    if (width != png_uint_32(header.Width) || height != png_uint_32(header.Height)) throw DamagedError(format);

    TPngImage image;
    image.Width = header.Width;
    image.Height = header.Height;
    image.Argb.assign(std::size_t(width) * height, 0);
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = reinterpret_cast<png_bytep>(image.Argb.data() + std::size_t(y) * width);
    if (!ReadRows(session, rows.data())) throw DamagedError(format);
    return image;
}

}  // namespace mirvane

// Any bytes into the JPEG reader: an EPictureError is an answer, anything else a fault.
// The band reader must give the same pixels, or an error too.
#include "BandsAgree.h"
#include "JpegDecode.h"
#include "PictureError.h"

#include <cstring>
#include <optional>

namespace {

bool SameBytes(const mirvane::TBitmap& a, const mirvane::TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), a.Stride()) != 0) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) return 0;  // larger inputs only slow the search
    try {
        // A few bytes may claim up to the pixel budget, whose memory (with a progressive
        // file's coefficients, some 2.5 GB) is past the fuzzer's limit: such claims are
        // tested in the unit tests, and skipped here.
        const mirvane::TJpegHeader header = mirvane::ReadJpegHeader({data, size}, mirvane::TPictureFormat::Jpeg);
        if (std::int64_t(header.Width) * header.Height > (std::int64_t(1) << 22)) return 0;
    } catch (const mirvane::EPictureError&) {
        return 0;
    }
    std::optional<mirvane::TBitmap> whole;
    try {
        whole = mirvane::DecodeJpeg({data, size}, mirvane::TPictureFormat::Jpeg);
    } catch (const mirvane::EPictureError&) {
    }
    mirvane::TMemorySource source({data, size});
    mirvane::fuzz::CheckBandsAgree(
        whole, [&] { return mirvane::TJpegBandReader::Open(source, "fuzz", mirvane::TJpegOrientation::Applied); },
        SameBytes);
    return 0;
}

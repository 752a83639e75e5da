// Any bytes into the JPEG reader: an EPictureError is an answer, anything else a fault.
#include "JpegDecode.h"
#include "PictureError.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) return 0;  // larger inputs only slow the search
    try {
        // A few bytes may claim up to the pixel budget, whose memory (with a progressive
        // file's coefficients, some 2.5 GB) is past the fuzzer's limit: such claims are
        // tested in the unit tests, and skipped here.
        const mirvane::TJpegHeader header = mirvane::ReadJpegHeader({data, size}, mirvane::TPictureFormat::Jpeg);
        if (std::int64_t(header.Width) * header.Height > (std::int64_t(1) << 22)) return 0;
        mirvane::DecodeJpeg({data, size}, mirvane::TPictureFormat::Jpeg);
    } catch (const mirvane::EPictureError&) {
    }
    return 0;
}

// Any bytes into the PNG reader: an EPictureError is an answer, anything else a fault.
// What it reads must also come back the same through the PNG writer, and the same
// pixels, or an error too, from the band reader.
#include "BandsAgree.h"
#include "PictureError.h"
#include "PngCodec.h"

#include <cstdlib>
#include <optional>
#include <vector>

namespace {

bool SamePixels(const mirvane::TBitmap& a, const mirvane::TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    std::vector<mirvane::TColor> rowA(std::size_t(a.Width())), rowB(std::size_t(b.Width()));
    for (int y = 0; y < a.Height(); ++y) {
        a.ReadRow(y, rowA.data());
        b.ReadRow(y, rowB.data());
        if (rowA != rowB) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) return 0;  // larger inputs only slow the search
    std::optional<mirvane::TBitmap> whole;
    try {
        whole = mirvane::ReadPng({data, size});
        if (std::int64_t(whole->Width()) * whole->Height() <= (1 << 20) &&
            !SamePixels(*whole, mirvane::ReadPng(mirvane::WritePng(*whole))))
            std::abort();
    } catch (const mirvane::EPictureError&) {
    }
    mirvane::TMemorySource source({data, size});
    mirvane::fuzz::CheckBandsAgree(whole, [&] { return mirvane::TPngBandReader::Open(source, "fuzz"); }, SamePixels);
    return 0;
}

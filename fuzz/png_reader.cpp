// Any bytes into the PNG reader: an EPictureError is an answer, anything else a fault.
// What it reads must also come back the same through the PNG writer.
#include "PictureError.h"
#include "PngCodec.h"

#include <cstdlib>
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
    try {
        const mirvane::TBitmap bitmap = mirvane::ReadPng({data, size});
        if (std::int64_t(bitmap.Width()) * bitmap.Height() <= (1 << 20) &&
            !SamePixels(bitmap, mirvane::ReadPng(mirvane::WritePng(bitmap))))
            std::abort();
    } catch (const mirvane::EPictureError&) {
    }
    return 0;
}

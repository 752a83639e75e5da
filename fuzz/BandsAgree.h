#pragma once
// A picture read band by band must give what reading it whole gives: the same pixels,
// or an error where the whole reading failed.

#include "Bands.h"
#include "PictureError.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

namespace mirvane::fuzz {

// Bands of an odd height, so that they end anywhere in a picture.
constexpr int kBandRows = 7;

template <class Open, class Same>
void CheckBandsAgree(const std::optional<TBitmap>& whole, const Open& open, const Same& same) {
    if (whole && std::int64_t(whole->Width()) * whole->Height() > (1 << 20)) return;  // memory past the fuzzer's
    std::optional<TBitmap> joined;
    try {
        const std::unique_ptr<TBandReader> reader = open();
        if (std::int64_t(reader->Width()) * reader->Height() > (1 << 20)) return;
        TBitmap band = reader->NewBand(kBandRows);
        joined = reader->NewBand(reader->Height());
        for (int first = 0; first < reader->Height(); first += kBandRows) {
            const int rows = std::min(kBandRows, reader->Height() - first);
            reader->ReadBand(first, rows, band);
            for (int y = 0; y < rows; ++y) std::copy_n(band.ScanLine(y), band.Stride(), joined->ScanLine(first + y));
        }
    } catch (const EPictureError&) {
        joined.reset();
    }
    if (whole.has_value() != joined.has_value() || (whole && !same(*whole, *joined))) std::abort();
}

}  // namespace mirvane::fuzz

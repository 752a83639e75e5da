#include "BandedRender.h"

#include "ComicGraph.h"
#include "Exception.h"
#include "Messages.h"
#include "Parallel.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace mirvane {

namespace {

// Pixels in one band: enough that a band's reads and writes cost little beside its
// pixels, few enough that a worker's five band bitmaps stay in its core's cache.
constexpr std::int64_t kBandPixels = std::int64_t(1) << 17;

enum TSlot { kBase, kShadow, kLight, kFlags, kSlots };

// A worker's bitmaps: a band of each picture given, the rendered band, and the renderer
// over them.
struct TWorker {
    std::array<TBitmap, kSlots> Bands;
    TBitmap Rendered;
    std::unique_ptr<TComicImage> Renderer;
};

std::optional<TRect> RectOf(const std::unique_ptr<TBmpBandReader>& reader) {
    if (!reader) return std::nullopt;
    return TRect{0, 0, reader->Width(), reader->Height()};
}

}  // namespace

std::optional<TBandInputs> CanRenderInBands(const TRenderFiles& files) {
    TBandInputs inputs;
    const std::string* names[kSlots] = {&files.Base, &files.Shadow, &files.Light, &files.Flags};
    for (int slot = 0; slot < kSlots; ++slot) {
        if (names[slot]->empty()) continue;  // a map not given
        if (*names[slot] == kStandardStream) return std::nullopt;
        std::unique_ptr<TBmpBandReader>& reader = inputs.Readers[std::size_t(slot)];
        reader = TBmpBandReader::Open(*names[slot]);
        if (!reader || reader->Width() <= 0 || reader->Height() <= 0) return std::nullopt;
    }
    if (!inputs.Readers[kBase]) return std::nullopt;
    return inputs;
}

void RenderInBands(TBandInputs& inputs, const TRenderFiles& files, std::optional<std::uint64_t> seed) {
    auto& readers = inputs.Readers;
    const std::string& output = files.Output;
    const std::string* names[kSlots] = {&files.Base, &files.Shadow, &files.Light, &files.Flags};
    if (!readers[kBase]) throw Exception("The band does not fit the picture");
    const TBmpBandReader& base = *readers[kBase];
    TComicImage::CheckSizes(*RectOf(readers[kBase]), RectOf(readers[kShadow]), RectOf(readers[kLight]),
                            RectOf(readers[kFlags]));
    const bool anyMap = readers[kShadow] || readers[kLight] || readers[kFlags];

    const int height = base.Height();
    const int bandRows = int(std::clamp<std::int64_t>(kBandPixels / base.Width(), 1, height));
    const unsigned workers = std::min<unsigned>(RenderingThreads(), unsigned((height + bandRows - 1) / bandRows));
    // Every worker's rendered band is a copy of like, and so shares one colour matcher.
    TBitmap like = base.NewBand(bandRows);
    std::vector<TWorker> pool(workers);
    for (TWorker& worker : pool) {
        for (int slot = 0; slot < kSlots; ++slot)
            if (readers[std::size_t(slot)]) worker.Bands[std::size_t(slot)] = readers[std::size_t(slot)]->NewBand(bandRows);
        worker.Rendered = like.BlankCopy();
        const auto map = [&worker](TSlot slot) { return worker.Bands[slot].Empty() ? nullptr : &worker.Bands[slot]; };
        worker.Renderer = std::make_unique<TComicImage>(&worker.Bands[kBase]);
        worker.Renderer->ShadowMap = map(kShadow);
        worker.Renderer->LightMap = map(kLight);
        worker.Renderer->FlagMap = map(kFlags);
        if (seed) worker.Renderer->SetSeed(*seed);
    }
    const std::uint64_t drawn = pool.front().Renderer->DrawSeed();  // one seed for the whole picture

    const auto make = [&](unsigned i, int firstRow, int rows) -> const TBitmap& {
        TWorker& worker = pool[i];
        for (std::size_t slot = 0; slot < std::size_t(kSlots); ++slot) {
            if (!readers[slot]) continue;
            try {
                readers[slot]->ReadBand(firstRow, rows, worker.Bands[slot]);
            } catch (const EPictureError& error) {
                throw PictureFailure(kInputRoles[slot], *names[slot], error);
            }
        }
        if (!anyMap) return worker.Bands[kBase];  // the result is the base itself
        worker.Renderer->RenderBand(firstRow, rows, drawn, worker.Rendered);
        return worker.Rendered;
    };
    // Band 0 is the bottom one, the first in the file; each worker renders and writes a
    // stretch of bands in the file's order. Once a write fails the bands not yet begun
    // are skipped.
    const int bands = (height + bandRows - 1) / bandRows;
    const auto renderAll = [&](const TBandWriter& write) {
        std::atomic<bool> failed{false};
        ShareOut(
            std::size_t(bands), 1, workers, [](unsigned worker) { return worker; },
            [&](unsigned worker, std::size_t band) {
                if (failed.load(std::memory_order_relaxed)) return;
                const int end = height - int(band) * bandRows;
                const int first = std::max(0, end - bandRows);
                if (!write(first, end - first, make(worker, first, end - first)))
                    failed.store(true, std::memory_order_relaxed);
            });
        return !failed;
    };
    // The inputs' errors are told as theirs above; what is left is the output's.
    try {
        WriteBmpFileInBands(output, like, height, renderAll);
    } catch (const EPictureError& error) {
        throw PictureFailure(kOutputRole, output, error);
    }
}

}  // namespace mirvane

#include "BandedRender.h"

#include "BmpCodec.h"
#include "ComicGraph.h"
#include "Exception.h"
#include "FileIO.h"
#include "JpegDecode.h"
#include "Messages.h"
#include "Parallel.h"
#include "PictureKinds.h"
#include "PngCodec.h"
#include "PngDecode.h"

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

// Pixels worth a worker when nothing is compressed, and the most workers then, for 24- and
// 32-bit pictures: the work is moving bytes, and beyond 4 threads the memory's speed and
// the files' locks are the limit, each thread more only costing its start and its waits
// (measured at 4096 x 4096, where 15 threads took 1.15 times as long as 4, and at
// 16384 x 16384, 1.11-1.16 times).
constexpr std::int64_t kCopyingPixelsPerWorker = std::int64_t(1) << 22;
constexpr std::int64_t kMostCopyingWorkers = 4;
// The same for the other formats, whose rows cost work of their own (look-ups,
// unpacking): an 8-bit base at 4096 x 4096 is fastest on 8 threads (4 took 1.12 times as
// long, 15 1.2 times).
constexpr std::int64_t kShadingPixelsPerWorker = std::int64_t(1) << 21;
constexpr std::int64_t kMostShadingWorkers = 8;

// Threads that render and write the bands that the decoding threads give: measured with
// an 8-bit RLE base, 4096 x 4096 (15 threads were 1.1 times slower than 4).
constexpr std::int64_t kWorkersBesideDecoders = 3;

constexpr const char* kStandardInputName = "standard input";

enum TSlot { kBase, kShadow, kLight, kFlags, kSlots };

// A worker's bitmaps: a band of each picture given, the rendered band, and the renderer
// over them.
struct TWorker {
    std::array<TBitmap, kSlots> Bands;
    TBitmap Rendered;
    std::unique_ptr<TComicImage> Renderer;
};

std::optional<TRect> RectOf(const std::unique_ptr<TBandReader>& reader) {
    if (!reader) return std::nullopt;
    return TRect{0, 0, reader->Width(), reader->Height()};
}

// The PNG or JPEG picture on source as band reader.
std::unique_ptr<TBandReader> OpenCompressed(TContent content, TByteSource& source, const std::string& name,
                                            TJpegOrientation orientation) {
    if (content == TContent::Png) return TPngBandReader::Open(source, name);
    return TJpegBandReader::Open(source, name, orientation);
}

// The picture in slot opened for bands, or null when it must be loaded whole.
std::unique_ptr<TBandReader> OpenBands(TBandInputs& inputs, std::size_t slot, const std::string& name,
                                       TJpegOrientation orientation, TStreamSource& standardInput) {
    try {
        if (name == kStandardStream) {
            const TContent content = ContentOf(standardInput.Peek(kSignatureBytes));
            if (content != TContent::Png && content != TContent::Jpeg) return nullptr;
            return OpenCompressed(content, standardInput, kStandardInputName, orientation);
        }
        if (const TContent content = ContentOfFile(name); content == TContent::Png || content == TContent::Jpeg) {
            inputs.Files[slot] = std::make_unique<TFileSource>(name);
            return OpenCompressed(content, *inputs.Files[slot], name, orientation);
        }
    } catch (const EPictureError& error) {
        throw PictureFailure(kInputRoles[slot], name, error);
    }
    return OpenBmpBands(name);
}

// The turns of the pictures read in order, one for each slot.
struct TReadTurns {
    std::array<TTurns, kSlots> Slots;

    void Abandon() {
        for (TTurns& turns : Slots) turns.Abandon();
    }
};

}  // namespace

std::optional<TBandInputs> CanRenderInBands(const TRenderFiles& files, TOutputFormat format,
                                            TJpegOrientation orientation, TStreamSource& standardInput) {
    TBandInputs inputs;
    const std::string* names[kSlots] = {&files.Base, &files.Shadow, &files.Light, &files.Flags};
    // Standard input last: once a PNG's header is read from it, it cannot be loaded whole.
    std::array<std::size_t, kSlots> order = {kBase, kShadow, kLight, kFlags};
    std::stable_partition(order.begin(), order.end(), [&](std::size_t slot) { return *names[slot] != kStandardStream; });
    // The pictures read only in order must agree on it with each other and the output.
    bool fromTop = format == TOutputFormat::Png;
    bool fromBottom = false;
    for (const std::size_t slot : order) {
        if (names[slot]->empty()) continue;  // a map not given
        if (*names[slot] == kStandardStream && fromBottom) return std::nullopt;  // a PNG or JPEG there comes from the top
        std::unique_ptr<TBandReader>& reader = inputs.Readers[slot];
        reader = OpenBands(inputs, slot, *names[slot], orientation, standardInput);
        if (!reader || reader->Width() <= 0 || reader->Height() <= 0) return std::nullopt;
        fromTop = fromTop || reader->Order() == TBandReader::TOrder::TopDown;
        fromBottom = fromBottom || reader->Order() == TBandReader::TOrder::BottomUp;
        if (fromTop && fromBottom) return std::nullopt;
    }
    if (!inputs.Readers[kBase]) return std::nullopt;
    return inputs;
}

void RenderInBands(TBandInputs& inputs, const TRenderFiles& files, TOutputFormat format,
                   std::optional<std::uint64_t> seed) {
    auto& readers = inputs.Readers;
    const std::string& output = files.Output;
    const std::string* names[kSlots] = {&files.Base, &files.Shadow, &files.Light, &files.Flags};
    if (!readers[kBase]) throw Exception("The band does not fit the picture");
    const TBandReader& base = *readers[kBase];
    TComicImage::CheckSizes(*RectOf(readers[kBase]), RectOf(readers[kShadow]), RectOf(readers[kLight]),
                            RectOf(readers[kFlags]));
    const bool anyMap = readers[kShadow] || readers[kLight] || readers[kFlags];

    const int height = base.Height();
    const int bandRows = int(std::clamp<std::int64_t>(kBandPixels / base.Width(), 1, height));
    const int bands = (height + bandRows - 1) / bandRows;
    // Bands go in the order the files keep their rows: a bitmap file's bottom row first,
    // unless a picture can be read or written only from the top (CanRenderInBands saw
    // that all agree).
    const bool pngOut = format == TOutputFormat::Png;
    bool fromTop = pngOut;
    std::int64_t decoders = 0;  // the pictures decoded in order, each on one thread at a time
    for (const std::unique_ptr<TBandReader>& reader : readers) {
        if (!reader || reader->Order() == TBandReader::TOrder::Any) continue;
        ++decoders;
        fromTop = fromTop || reader->Order() == TBandReader::TOrder::TopDown;
    }
    // Every worker's rendered band is a copy of like, and so shares one colour matcher.
    TBitmap like = base.NewBand(bandRows);
    // Compressing the result is worth every core; decoding, a thread for each picture
    // and a few to render and write what they give, as more only wait their turns; and
    // copying, a thread for each few million pixels, up to a few.
    const bool copying = !pngOut && decoders == 0;
    const bool onlyMoved = like.PixelFormat() == TPixelFormat::pf24bit || like.PixelFormat() == TPixelFormat::pf32bit;
    const std::int64_t perWorker = onlyMoved ? kCopyingPixelsPerWorker : kShadingPixelsPerWorker;
    const std::int64_t bandPixels = std::int64_t(bandRows) * base.Width();
    const std::int64_t workerBands = copying ? std::max<std::int64_t>(1, perWorker / bandPixels) : 1;
    std::int64_t team = std::min<std::int64_t>(RenderingThreads(), (bands + workerBands - 1) / workerBands);
    if (!pngOut && decoders > 0) team = std::min(team, decoders + kWorkersBesideDecoders);
    if (copying) team = std::min(team, onlyMoved ? kMostCopyingWorkers : kMostShadingWorkers);
    const auto workers = unsigned(team);
    std::vector<TWorker> pool(workers);
    for (TWorker& worker : pool) {
        for (std::size_t slot = 0; slot < std::size_t(kSlots); ++slot)
            if (readers[slot]) worker.Bands[slot] = readers[slot]->NewBand(bandRows);
        worker.Rendered = like.BlankCopy();
        const auto map = [&worker](TSlot slot) { return worker.Bands[slot].Empty() ? nullptr : &worker.Bands[slot]; };
        worker.Renderer = std::make_unique<TComicImage>(&worker.Bands[kBase]);
        worker.Renderer->ShadowMap = map(kShadow);
        worker.Renderer->LightMap = map(kLight);
        worker.Renderer->FlagMap = map(kFlags);
        if (seed) worker.Renderer->SetSeed(*seed);
    }
    const std::uint64_t drawn = pool.front().Renderer->DrawSeed();  // one seed for the whole picture

    TReadTurns turns;

    // False when the rendering was abandoned before its turn to read.
    const auto read = [&](TWorker& worker, std::size_t band, int firstRow, int rows) {
        for (std::size_t slot = 0; slot < std::size_t(kSlots); ++slot) {
            if (!readers[slot]) continue;
            const bool inOrder = readers[slot]->Order() != TBandReader::TOrder::Any;
            if (inOrder && !turns.Slots[slot].Await(band)) return false;
            try {
                readers[slot]->ReadBand(firstRow, rows, worker.Bands[slot]);
            } catch (const EPictureError& error) {
                throw PictureFailure(kInputRoles[slot], *names[slot], error);
            }
            if (inOrder) turns.Slots[slot].Pass();
        }
        return true;
    };
    const auto renderAll = [&](const TBandWriter& write) {
        std::atomic<bool> failed{false};
        ShareOutInOrder(
            std::size_t(bands), workers, [](unsigned worker) { return worker; },
            [&](unsigned worker, std::size_t band) {
                // A band that fails or is skipped takes no turn: the bands after it are
                // not to wait for it.
                try {
                    const int first = fromTop ? int(band) * bandRows : std::max(0, height - (int(band) + 1) * bandRows);
                    const int rows = std::min(bandRows, (fromTop ? height : height - int(band) * bandRows) - first);
                    if (failed.load(std::memory_order_relaxed) || !read(pool[worker], band, first, rows)) {
                        turns.Abandon();
                        return;
                    }
                    TWorker& mine = pool[worker];
                    if (anyMap) mine.Renderer->RenderBand(first, rows, drawn, mine.Rendered);
                    if (!write(first, rows, anyMap ? mine.Rendered : mine.Bands[kBase])) {
                        failed.store(true, std::memory_order_relaxed);
                        turns.Abandon();
                    }
                } catch (...) {
                    turns.Abandon();
                    throw;  // to ShareOutInOrder, which hands it to the caller
                }
            });
        return !failed;
    };
    // The inputs' errors are told as theirs above; what is left is the output's.
    try {
        if (format == TOutputFormat::Png) WritePngFileInBands(output, like, height, renderAll);
        else WriteBmpFileInBands(output, like, height, renderAll);
    } catch (const EPictureError& error) {
        throw PictureFailure(kOutputRole, output, error);
    }
}

}  // namespace mirvane

#pragma once
// The raster picture: one contiguous buffer of rows in the layout of a Windows bitmap
// file (top row first in memory, each row padded to 4 bytes), in one of seven pixel
// formats. Pixel writes store a colour as the format can hold it.

#include "Color.h"
#include "NearestCandidate.h"
#include "PixelBuffer.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace mirvane {

enum class TPixelFormat : std::uint8_t {
    pf1bit,
    pf4bit,
    pf8bit,
    pf15bit,  // 5-5-5 in 16-bit words, top bit unused
    pf16bit,  // 5-6-5
    pf24bit,  // B, G, R
    pf32bit,  // B, G, R, unused
};

int BitsPerPixel(TPixelFormat format);
bool HasColorTable(TPixelFormat format);

// Largest picture any path accepts: 2^28 pixels is 1 GiB at 32 bits per pixel, far past
// any real photograph and still allocatable on an ordinary machine.
inline constexpr std::int64_t kMaxPixels = std::int64_t(1) << 28;

// Bytes in one row padded to 4 bytes, or empty when the size cannot be held.
std::optional<std::size_t> CheckedRowBytes(std::int64_t width, int bitsPerPixel);
// rowBytes * height, or empty on overflow or past what a size_t holds.
std::optional<std::size_t> CheckedImageBytes(std::size_t rowBytes, std::int64_t height);

class TDerivedIndices;

// The colour-table entry nearest to a colour by squared RGB distance, the lowest index
// on a tie. Exact, and cheap per lookup: the RGB cube is cut into 8x8x8 cells and each
// cell keeps, once it is first asked, the few entries that can be nearest anywhere in it
// (an entry goes when another is at least as near everywhere in the cell and wins the
// tie). Those are sought among the entries of its half-block of 2x2x2 cells, and those
// among the entries of its block of 4x4x4 cells, found the same way, so that a cell
// costs a few dozen entries' tests rather than the whole table's. A cell of one
// candidate answers with one read; one of up to kPlacedCandidates keeps them in place,
// index and colour, a cache line searched in vector operations: most lookups then touch
// one cell's bytes, not a list elsewhere.
// Safe to ask from several threads at once.
class TColorMatcher {
public:
    explicit TColorMatcher(std::vector<TColor> table);
    ~TColorMatcher();
    TColorMatcher(const TColorMatcher&) = delete;
    TColorMatcher& operator=(const TColorMatcher&) = delete;

    std::uint8_t Nearest(TColor color) const;
    // out[i] = Nearest(colors[i]) for i from 0 to count - 1.
    void NearestRow(const TColor* colors, std::uint8_t* out, std::size_t count) const;
    const std::vector<TColor>& Table() const { return table_; }

    // A colour made from a table entry and a byte, by an operation that depends on
    // nothing else.
    using TDerive = TColor (*)(TColor entry, std::uint8_t byte);
    // The nearest entries to derive's colours for the bytes below byteCount (1 to 256),
    // kept with this matcher for as long as it lives, so that every bitmap sharing it
    // shares them. Made on first use, all at once; safe to ask from several threads at
    // once. Throws for a byte count out of range or another than derive was first asked with.
    const TDerivedIndices& Derived(TDerive derive, int byteCount) const;

private:
    struct TCandidates {
        const std::uint32_t* Entries = nullptr;  // (index << 24) | colour, in index order
        std::uint32_t Count = 0;
    };
    // A block of 4 x 4 x 4 cells: its list, its half-blocks' lists and its cells are
    // built under its own lock, so that threads asking for colours in different blocks,
    // as random colours do, build at once. It holds the lists, which never move once
    // published.
    struct TBlock {
        std::mutex Mutex;
        TCandidates List;
        std::vector<std::unique_ptr<std::uint32_t[]>> Lists;
        TCandidates Keep(const std::uint32_t* entries, std::uint32_t count);
    };
    // The cell's answer once built: an index, kSeveral or kMany.
    std::uint16_t BuildCell(std::uint32_t cell) const;
    void PublishCell(std::uint32_t cell, TCandidates list) const;
    std::uint32_t Narrow(const int (&lo)[3], int side, TCandidates from, std::uint32_t* kept) const;

    std::vector<TColor> table_;
    std::vector<std::uint32_t> allEntries_;  // every entry, as the candidates hold them
    mutable std::unique_ptr<TCandidates[]> cells_;
    // Per cell, the answer where it has one candidate, kSeveral where its candidates are
    // in place, kMany where they are only in its list, kUnbuilt until first asked: 64 KiB,
    // which stays in the cache, and most lookups end there. Its store publishes the
    // cell's list and placed candidates.
    static constexpr std::uint16_t kSeveral = 0x100, kMany = 0x101, kUnbuilt = 0xFFFF;
    mutable std::unique_ptr<std::atomic<std::uint16_t>[]> cellAnswers_;
    struct alignas(64) TPlaced {
        std::uint32_t Candidates[kPlacedCandidates];
    };
    mutable std::unique_ptr<TPlaced[]> placed_;
    mutable std::unique_ptr<TBlock[]> blocks_;
    mutable std::unique_ptr<TCandidates[]> halfBlocks_;  // guarded by their blocks' locks
    // Guarded by deriveMutex_, not a block's lock, since making a derived table asks
    // Nearest: the derived tables, made one at a time, which never move.
    mutable std::mutex deriveMutex_;
    mutable std::vector<std::pair<TDerive, std::unique_ptr<TDerivedIndices>>> derived_;
};

// What the entries of a row are known to be: any entries of the table, or answers of
// its matcher, each the nearest entry to its own colour, as every rendering step's result
// is. A table with twins (entries of one colour) has entries that are not answers: the
// first twin answers for all of them.
enum class TEntries { Any, Answers };

// Nearest(derive(entry, byte)) of one matcher for every entry and every byte below a
// count, worked out when made: the answers never change, so rows of them can be read in
// vector operations from any thread.
class TDerivedIndices {
public:
    TDerivedIndices(const TColorMatcher& matcher, TColorMatcher::TDerive derive, int byteCount);
    int ByteCount() const { return byteCount_; }
    // Throws when entry is past the table or byte past the count.
    std::uint8_t At(std::uint8_t entry, std::uint8_t byte) const;
    // Whether every entry of the kind is its own answer for byte (false for a byte past
    // the count): with twins in the table, a byte that leaves colours as they are keeps
    // the answers only.
    bool Keeps(std::uint8_t byte, TEntries kind = TEntries::Any) const {
        return byte < byteCount_ && KeepsOf(kind)[byte];
    }
    // out[x] = At(entries[x], byte) for x from 0 to count - 1; throws for a byte past the
    // count. The entries lie within the table, as a bitmap's indices always do, and are
    // of the kind told.
    void Row(const std::uint8_t* entries, std::uint8_t byte, std::uint8_t* out, std::size_t count,
             TEntries kind = TEntries::Any) const;
    // out[x] = At(entries[x], grey) for x from 0 to count - 1, with grey that of pixel x
    // of pixelBytes (3 or 4: B, G, R and maybe a fourth byte); false, with out partly
    // written, where a pixel is not grey. The entries lie within the table and are of the
    // kind told; the count is 256.
    bool GreyRow(const std::uint8_t* entries, const std::uint8_t* pixels, std::size_t pixelBytes, std::uint8_t* out,
                 std::size_t count, TEntries kind = TEntries::Any) const;

private:
    const std::array<bool, 256>& KeepsOf(TEntries kind) const { return kind == TEntries::Answers ? keepsAnswers_ : keeps_; }

    std::size_t tableSize_;
    int byteCount_;
    std::vector<std::uint8_t> answers_;  // by byte, then entry (256 a byte), and the lookups' slack
    std::vector<std::uint8_t> pairs_;  // PairedAnswers of a table of greys' answers to at most 16 entries, or none
    std::array<bool, 256> keeps_{};  // by byte: every entry its own answer
    std::array<bool, 256> keepsAnswers_{};  // by byte: every entry that is an answer its own answer
};

// Recent answers of one matcher in front of it, for the runs of similar colours that
// pictures are made of. Belongs to one thread.
class TNearestCache {
public:
    explicit TNearestCache(std::shared_ptr<const TColorMatcher> matcher);
    std::uint8_t Nearest(TColor color) {
        std::uint8_t index = 0;
        Lookup(&color, 1, [&index](std::size_t, std::uint8_t found) { index = found; });
        return index;
    }
    // Calls report(i, index) with the nearest entry's index of each of count colours
    // (not named emit: Qt defines that as a macro, and this header reaches the window).
    template <class Emit>
    void Lookup(const TColor* colors, std::size_t count, Emit report);
    const TColorMatcher& Matcher() const { return *matcher_; }

private:
    static std::uint32_t Slot(TColor key) { return (key * 0x9E3779B1u) >> (32 - kSlotBits); }

    static constexpr int kSlotBits = 15;  // 160 KiB: stays in the second-level cache
    std::shared_ptr<const TColorMatcher> matcher_;
    std::vector<std::uint32_t> keys_;  // 0xFFFFFFFF (no colour) while empty
    std::vector<std::uint8_t> indices_;
};

// Nearest over a row, with the cache's state in locals: the emitted writes could
// otherwise alias it and force a reload for every pixel. Every colour is looked up in
// the cache, even one the same as the last: a test for that would go either way from
// pixel to pixel and be mispredicted, while the cache's misses are rare.
template <class Emit>
void TNearestCache::Lookup(const TColor* colors, std::size_t count, Emit report) {
    std::uint32_t* const keys = keys_.data();
    std::uint8_t* const found = indices_.data();
    for (std::size_t i = 0; i < count; ++i) {
        const TColor key = colors[i] & 0xFFFFFF;
        const std::uint32_t slot = Slot(key);
        if (keys[slot] != key) [[unlikely]] {
            keys[slot] = key;
            found[slot] = matcher_->Nearest(key);
        }
        report(i, found[slot]);
    }
}

class TBitmap;

// Per-pixel access and the clip rectangle, as a view on one bitmap.
class TCanvas {
public:
    explicit TCanvas(const TBitmap& bitmap) : bitmap_(&bitmap) {}
    TColor Pixel(int x, int y) const;
    void SetPixel(int x, int y, TColor color) const;
    // (0, 0, width, height); (0, 0, 0, 0) for an empty bitmap.
    TRect ClipRect() const;

private:
    const TBitmap* bitmap_;
};

class TBitmap {
public:
    // An empty (0 x 0) bitmap of 24 bits per pixel.
    TBitmap();
    // Pixels all zero (black, or colour-table entry 0); an indexed format gets the
    // default colour table of its depth.
    TBitmap(int width, int height, TPixelFormat format);
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;
    TBitmap(TBitmap&&) noexcept = default;
    TBitmap& operator=(TBitmap&&) noexcept = default;

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Empty() const { return width_ == 0; }
    TPixelFormat PixelFormat() const { return format_; }

    // Makes this bitmap an independent copy of source: size, format, colour table, pixels.
    void Assign(const TBitmap& source);
    // New size with all pixels zero; a zero side makes the bitmap empty. Throws on a
    // negative side or a picture over kMaxPixels, and then changes nothing.
    void SetSize(int width, int height);
    // Converts every pixel through its colour; an indexed target gets the default table.
    void SetPixelFormat(TPixelFormat format);

    const std::vector<TColor>& ColorTable() const { return colorTable_; }
    // 1 to 2^bits entries (bits 24-31 cleared); pixels whose index falls past the new
    // table take index 0. Throws for a format without a table.
    void SetColorTable(std::vector<TColor> table);

    std::size_t Stride() const { return stride_; }
    std::uint8_t* ScanLine(int y) { return pixels_.Data() + std::size_t(y) * stride_; }
    const std::uint8_t* ScanLine(int y) const { return pixels_.Data() + std::size_t(y) * stride_; }
    std::span<const std::uint8_t> Bits() const { return pixels_.Bytes(); }

    TCanvas Canvas() const { return TCanvas(*this); }
    TColor Pixel(int x, int y) const;
    void SetPixel(int x, int y, TColor color);

    // Whole rows in colour form: out and in hold Width() colours.
    void ReadRow(int y, TColor* out) const;
    void WriteRow(int y, const TColor* in);
    // Whole rows of table indices (indexed formats only, else they throw): out and in
    // hold Width() indices. A write throws, changing nothing, for an index past the table;
    // in may be an 8-bit row itself, which is then only checked.
    void ReadIndexRow(int y, std::uint8_t* out) const;
    void WriteIndexRow(int y, const std::uint8_t* in);
    // The colour a write of color stores: what a read of that pixel then gives.
    TColor Stored(TColor color) const;
    // Index of the table entry a write of color stores (indexed formats only).
    std::uint8_t NearestIndex(TColor color) const;
    // The nearest-colour search over the colour table (indexed formats only), made on
    // first use. That first use must not race with another.
    std::shared_ptr<const TColorMatcher> ColorMatcher() const;
    // A bitmap of this one's size, pixel format and colour table with all pixels zero.
    TBitmap BlankCopy() const;
    // The same for a caller that writes every pixel: the pixels hold whatever the memory
    // held (only the bytes past each row's last pixel are zero), which spares clearing
    // them first.
    TBitmap UnsetCopy() const;

private:
    void Allocate(int width, int height, TPixelFormat format, TPixelBuffer::TFill fill = TPixelBuffer::TFill::Zero);
    TBitmap ShapeCopy(TPixelBuffer::TFill fill) const;
    const TColorMatcher& Matcher() const;

    int width_ = 0;
    int height_ = 0;
    TPixelFormat format_ = TPixelFormat::pf24bit;
    std::size_t stride_ = 0;
    TPixelBuffer pixels_;
    std::vector<TColor> colorTable_;
    mutable std::shared_ptr<const TColorMatcher> matcher_;  // shared by copies with the same table
};

std::vector<TColor> DefaultColorTable(TPixelFormat format);
// levels (2 to 256) greys evenly from black to white, for pictures stored as grey levels.
std::vector<TColor> GreyColorTable(int levels);

// Stores whole rows of colours as pixel writes into bitmaps of one pixel format and
// colour table would. It keeps a nearest-colour cache, so it belongs to one thread;
// each copy has its own (made on the copy's first lookup) and may go to another thread.
class TRowStore {
public:
    // For bitmaps like this one. Makes its colour matcher, so not while another thread
    // may do the same.
    explicit TRowStore(const TBitmap& like);

    // Each colour becomes the colour that a write of it stores: what a read then gives.
    void Store(TColor* colors, std::size_t count);
    // Row y of bitmap, which has the format and table given at construction, from
    // Width() colours, as WriteRow writes them.
    void Write(TBitmap& bitmap, int y, const TColor* colors);

private:
    TNearestCache& Cache();

    TPixelFormat format_;
    std::shared_ptr<const TColorMatcher> matcher_;  // indexed formats only
    // Made on first use: most rows of a colour-table target with grey maps never ask,
    // and the renderer makes a store for every band of rows.
    std::optional<TNearestCache> cache_;
    std::vector<std::uint8_t> indices_;   // a row's, between lookup and packing
};

}  // namespace mirvane

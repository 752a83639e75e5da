#pragma once
// Tables of a colour matcher's answers for colours derived from its entries, for the
// rows of a colour-table picture worked on as indices: the nearest entry to each entry
// shaded by each grey, or recoloured by each flag effect, worked out once per matcher.

#include "ColorMatcher.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mirvane {

// A colour made from a table entry and a byte, by an operation that depends on nothing
// else.
using TDerive = TColor (*)(TColor entry, std::uint8_t byte);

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
    TDerivedIndices(const TColorMatcher& matcher, TDerive derive, int byteCount);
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

// The nearest entries to derive's colours for the bytes below byteCount (1 to 256), kept
// with the matcher for as long as it lives, so that every bitmap sharing it shares them.
// Made on first use, all at once; safe to ask from several threads at once. Throws for
// a byte count out of range or another than derive was first asked with.
const TDerivedIndices& DerivedIndicesOf(const TColorMatcher& matcher, TDerive derive, int byteCount);

}  // namespace mirvane

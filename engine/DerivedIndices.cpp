/*
 * Works out a colour matcher's answers for derived colours once, then serves rows of table indices
 * by lookup instead of matching again. DerivedIndicesOf fetches or builds the table kept with the
 * matcher; the constructor fills it and marks the bytes that change nothing. Row and GreyRow use
 * those marks to copy entries rather than look them up. Nothing is written after construction.
 */
#include "DerivedIndices.h"

#include "Exception.h"
#include "IndexLookup.h"

#include <cstring>
#include <memory>

namespace mirvane {

const TDerivedIndices& DerivedIndicesOf(const TColorMatcher& matcher, TDerive derive, int byteCount) {
    if (byteCount < 1 || byteCount > 256) throw Exception("Ungültige Anzahl abgeleiteter Werte");
    // Kept under the derive function's own address: each derivation is one table.
    const auto* indices = static_cast<const TDerivedIndices*>(matcher.Kept(reinterpret_cast<const void*>(derive), [&] {
        return std::shared_ptr<const void>(std::make_shared<const TDerivedIndices>(matcher, derive, byteCount));
    }));
    // The key holds no count, so a table first made for 13 bytes also comes back to a caller
    // asking for 256, and is refused here.
    if (indices->ByteCount() != byteCount) throw Exception("Ungültige Anzahl abgeleiteter Werte");
    return *indices;
}

TDerivedIndices::TDerivedIndices(const TColorMatcher& matcher, TDerive derive, int byteCount)
    : tableSize_(matcher.Table().size()), byteCount_(byteCount), answers_(std::size_t(byteCount) * 256 + kLookupSlack, 0) {
    std::array<bool, 256> isAnswer{};
    // If entries 3 and 7 share a colour and Nearest gives 3, entry 7 is no answer.
    for (std::size_t entry = 0; entry < tableSize_; ++entry) isAnswer[entry] = matcher.Nearest(matcher.Table()[entry]) == entry;
    // Entries past the table keep 0: no bitmap's index is there.
    for (std::size_t byte = 0; byte < std::size_t(byteCount); ++byte) {
        keeps_[byte] = keepsAnswers_[byte] = true;
        for (std::size_t entry = 0; entry < tableSize_; ++entry) {
            const std::uint8_t answer = matcher.Nearest(derive(matcher.Table()[entry], std::uint8_t(byte)));
            answers_[byte << 8 | entry] = answer;
            keeps_[byte] = keeps_[byte] && answer == entry;
            // An entry that is no answer can't occur in a row of answers, so its change doesn't
            // count against the byte.
            keepsAnswers_[byte] = keepsAnswers_[byte] && (answer == entry || !isAnswer[entry]);
        }
    }
    // A pair packs two answers into one byte, four bits each, so entries must stay below 16.
    if (byteCount == 256 && tableSize_ <= 16) pairs_ = PairedAnswers(answers_.data());
}

std::uint8_t TDerivedIndices::At(std::uint8_t entry, std::uint8_t byte) const {
    if (entry >= tableSize_) throw Exception("Farbindex außerhalb der Farbtabelle");
    if (byte >= byteCount_) throw Exception("Ungültige Anzahl abgeleiteter Werte");
    // Byte 2 and entry 5 read answers_[517].
    return answers_[std::size_t(byte) << 8 | entry];
}

void TDerivedIndices::Row(const std::uint8_t* entries, std::uint8_t byte, std::uint8_t* out, std::size_t count,
                          TEntries kind) const {
    if (byte >= byteCount_) throw Exception("Ungültige Anzahl abgeleiteter Werte");
    if (KeepsOf(kind)[byte]) {
        if (out != entries) std::memmove(out, entries, count);
        return;
    }
    LookUpRow(answers_.data(), tableSize_, entries, byte, out, count);
}

bool TDerivedIndices::GreyRow(const std::uint8_t* entries, const std::uint8_t* pixels, std::size_t pixelBytes, std::uint8_t* out,
                              std::size_t count, TEntries kind) const {
    // Greys come from the pixels unchecked, so every value to 255 needs its answers.
    if (byteCount_ != 256) throw Exception("Ungültige Anzahl abgeleiteter Werte");
    if (pixelBytes != 3 && pixelBytes != 4) throw Exception("Ungültige Pixelgröße");
    return LookUpGreyRow(answers_.data(), tableSize_, KeepsOf(kind).data(), pairs_.empty() ? nullptr : pairs_.data(), entries,
                         pixels, pixelBytes, out, count);
}

}  // namespace mirvane

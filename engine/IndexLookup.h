#pragma once
// Rows of table indices looked up by a byte and an entry, in
// vector operations built for every instruction set Highway targets and
// chosen at run time (IndexLookup.cpp).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mirvane {

// Bytes a looked-up table holds past its last answer: its answers are read four bytes
// at a time.
inline constexpr std::size_t kLookupSlack = 3;

// out[x] = table[byte << 8 | entries[x]] for x from 0 to count - 1, where each byte's
// answers past the first entryCount (1 to 256) are 0, so that only those are read.
void LookUpRow(const std::uint8_t* table, std::size_t entryCount, const std::uint8_t* entries, std::uint8_t byte,
               std::uint8_t* out, std::size_t count);

// out[x] = table[grey << 8 | entries[x]] for x from 0 to count - 1, with grey the first
// byte of pixel x of pixelBytes (3 or 4) bytes and the table's answers as for LookUpRow;
// false, with out partly written, at the first pixel whose first three bytes are not
// all equal. keeps[grey] tells the greys whose every answer is its entry, which are
// copied without a lookup. pairs, for a table of at most 16 entries (null for others),
// is PairedAnswers(table).
bool LookUpGreyRow(const std::uint8_t* table, std::size_t entryCount, const bool* keeps, const std::uint8_t* pairs,
                   const std::uint8_t* entries, const std::uint8_t* pixels, std::size_t pixelBytes, std::uint8_t* out,
                   std::size_t count);

// Bytes PairedAnswers makes, with the lookups' slack.
inline constexpr std::size_t kPairedAnswersBytes = 3 * 65536 + kLookupSlack;

// For a table of 256 greys' answers to entries below 16, the answers to two neighbouring
// pixels at once, where their greys differ by at most 1, as most neighbours' do: at
// (step << 16 | grey << 8 | high << 4 | low), with step 0, 1 or 2 the second grey less
// the first plus 1, table[grey << 8 | low] | table[(grey + step - 1) << 8 | high] << 4.
// A lookup of a grey row then answers two pixels.
std::vector<std::uint8_t> PairedAnswers(const std::uint8_t* table);

}  // namespace mirvane

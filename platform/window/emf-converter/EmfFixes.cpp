/*
 * Edits an enhanced metafile's bytes in memory before conversion: WithWhiteBrush copies the file
 * and inserts one record, and WithPlainFaceNames walks the records of such a copy and overwrites
 * characters in place. Both find the first record through the header's size field at offset 4.
 * Sizes that do not fit end the work quietly, leaving the remaining bytes as they are.
 */
#include "EmfFixes.h"

#include <cstddef>

namespace mirvane {

namespace {

// Little-endian whatever the host's order; the caller makes sure that four bytes exist at that
// place.
std::uint32_t ReadU32(const std::vector<char>& bytes, std::size_t at) {
    const auto byte = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(bytes[at + i])); };
    return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

void WriteU32(std::vector<char>& bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = char(std::uint8_t(value >> (8 * i)));
}

}  // namespace

std::vector<char> WithWhiteBrush(const std::vector<std::uint8_t>& file) {
    constexpr std::size_t kHeaderMin = 88, kBytesAt = 48, kRecordsAt = 52;
    constexpr std::uint32_t kEmrSelectObject = 37, kWhiteBrush = 0x80000000;
    std::vector<char> bytes(file.begin(), file.end());
    if (bytes.size() < kHeaderMin) return bytes;
    const std::uint64_t headerBytes = ReadU32(bytes, 4);
    const std::uint64_t records = ReadU32(bytes, kRecordsAt);
    // The grown byte count and record count must still fit their 32-bit fields; otherwise the copy
    // goes back unchanged.
    if (headerBytes < kHeaderMin || headerBytes > bytes.size() || headerBytes % 4 != 0 ||
        bytes.size() + 12 > 0xFFFFFFFFu || records == 0 || records >= 0xFFFFFFFFu)
        return bytes;
    std::vector<char> select(12);
    WriteU32(select, 0, kEmrSelectObject);
    WriteU32(select, 4, 12);
    WriteU32(select, 8, kWhiteBrush);
    // With a 108-byte header the new record takes bytes 108 to 119 and the old first record moves
    // to 120.
    bytes.insert(bytes.begin() + std::ptrdiff_t(headerBytes), select.begin(), select.end());
    WriteU32(bytes, kBytesAt, std::uint32_t(bytes.size()));
    WriteU32(bytes, kRecordsAt, std::uint32_t(records + 1));
    return bytes;
}

namespace {

// Whether a face name's UTF-16 unit can go into an XML attribute value as it is; the
// terminating 0 stays.
bool PlainInAttribute(std::uint16_t unit) {
    switch (unit) {
    case '&':
    case '<':
    case '>':
    case '"':
    case '\'': return false;
    // Units are judged singly, so surrogates are refused even in valid pairs.
    default: return unit == 0 || (unit >= 0x20 && (unit < 0xD800 || unit > 0xDFFF) && unit < 0xFFFE);
    }
}

}  // namespace

// The converter writes a font's face name into the SVG as the file has it.
void WithPlainFaceNames(std::vector<char>& bytes) {
    constexpr std::uint32_t kEmrExtCreateFontIndirectW = 82;
    constexpr std::size_t kFaceAt = 40;  // type, size, object index, LOGFONTW's fixed fields
    constexpr std::size_t kFaceUnits = 32;
    if (bytes.size() < 8) return;
    std::size_t at = ReadU32(bytes, 4);
    while (at <= bytes.size() && bytes.size() - at >= 8) {
        const std::uint32_t type = ReadU32(bytes, at);
        const std::size_t size = ReadU32(bytes, at + 4);
        // A size of 0 would keep the walk in place forever, and one past the end would read
        // outside the buffer.
        if (size < 8 || size > bytes.size() - at) return;
        // The name fills bytes 40 to 103, so shorter records are skipped.
        if (type == kEmrExtCreateFontIndirectW && size >= kFaceAt + 2 * kFaceUnits) {
            for (std::size_t unit = at + kFaceAt; unit < at + kFaceAt + 2 * kFaceUnits; unit += 2) {
                const auto value = std::uint16_t(static_cast<unsigned char>(bytes[unit]) |
                                                 static_cast<unsigned char>(bytes[unit + 1]) << 8);
                if (!PlainInAttribute(value)) {
                    bytes[unit] = ' ';
                    bytes[unit + 1] = 0;
                }
            }
        }
        at += size;
    }
}

}  // namespace mirvane

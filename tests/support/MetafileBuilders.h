#pragma once
// Small enhanced and Windows metafiles built in code, and byte patches to damage them.

#include "Color.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::test {

using TBytes = std::vector<std::uint8_t>;

inline void PutU16(TBytes& bytes, std::size_t offset, std::uint16_t value) {
    bytes.at(offset) = std::uint8_t(value);
    bytes.at(offset + 1) = std::uint8_t(value >> 8);
}

inline void PutU32(TBytes& bytes, std::size_t offset, std::uint32_t value) {
    PutU16(bytes, offset, std::uint16_t(value));
    PutU16(bytes, offset + 2, std::uint16_t(value >> 16));
}

inline void AppendU16(TBytes& bytes, std::uint16_t value) {
    bytes.resize(bytes.size() + 2);
    PutU16(bytes, bytes.size() - 2, value);
}

inline void AppendU32(TBytes& bytes, std::uint32_t value) {
    bytes.resize(bytes.size() + 4);
    PutU32(bytes, bytes.size() - 4, value);
}

// --- enhanced metafiles -----------------------------------------------------------------

inline constexpr std::uint32_t kEmrEof = 14;
inline constexpr std::uint32_t kEmrSetPixelV = 15;
inline constexpr std::size_t kEmfHeaderBytes = 88;
// Offset of the first record after the header in every file MakeEmf builds.
inline constexpr std::size_t kEmfFirstRecordAt = kEmfHeaderBytes;

// One record: type, size, then the parameters as 32-bit values.
inline TBytes EmfRecord(std::uint32_t type, std::initializer_list<std::uint32_t> params) {
    TBytes record;
    AppendU32(record, type);
    AppendU32(record, std::uint32_t(8 + 4 * params.size()));
    for (std::uint32_t p : params) AppendU32(record, p);
    return record;
}

inline constexpr std::uint32_t kEmrSelectObject = 37;
inline constexpr std::uint32_t kEmrRectangle = 43;
inline constexpr std::uint32_t kEmrExtCreateFontIndirectW = 82;
inline constexpr std::uint32_t kEmrExtTextOutW = 84;

// Object 1 as a font of the given face, 20 units high.
inline TBytes EmfFont(const std::u16string& face) {
    TBytes record;
    AppendU32(record, kEmrExtCreateFontIndirectW);
    AppendU32(record, 0);  // size, set below
    AppendU32(record, 1);  // object index
    for (std::int32_t v : {-20, 0, 0, 0, 400}) AppendU32(record, std::uint32_t(v));
    AppendU32(record, 0);  // italic, underline, strike-out, ANSI character set
    AppendU32(record, 0);  // precisions, quality, pitch
    for (std::size_t i = 0; i < 32; ++i) AppendU16(record, i < face.size() ? std::uint16_t(face[i]) : 0);
    PutU32(record, 4, std::uint32_t(record.size()));
    return record;
}

// The text at (x, y) with the selected font, each character 10 units wide.
inline TBytes EmfTextOutW(std::int32_t x, std::int32_t y, const std::u16string& text) {
    constexpr std::uint32_t kTextAt = 76;  // from the record's start, after the fixed fields
    const auto chars = std::uint32_t(text.size());
    const std::uint32_t dxAt = kTextAt + (2 * chars + 3) / 4 * 4;
    TBytes record;
    AppendU32(record, kEmrExtTextOutW);
    AppendU32(record, dxAt + 4 * chars);
    for (std::int32_t v : {0, 0, -1, -1}) AppendU32(record, std::uint32_t(v));  // bounds
    AppendU32(record, 1);                                                      // graphics mode
    for (int i = 0; i < 2; ++i) AppendU32(record, 0x3F800000);                 // scales 1.0
    AppendU32(record, std::uint32_t(x));
    AppendU32(record, std::uint32_t(y));
    AppendU32(record, chars);
    AppendU32(record, kTextAt);
    AppendU32(record, 0);                                                      // options
    for (std::int32_t v : {0, 0, -1, -1}) AppendU32(record, std::uint32_t(v));  // clipping
    AppendU32(record, dxAt);
    for (const char16_t c : text) AppendU16(record, std::uint16_t(c));
    record.resize(dxAt, 0);
    for (std::uint32_t i = 0; i < chars; ++i) AppendU32(record, 10);
    return record;
}

struct TEmfLayout {
    TRect Frame{0, 0, 2540, 1270};  // 0.01 mm: 96 x 48 pixels
    std::vector<TBytes> Records{EmfRecord(kEmrSetPixelV, {1, 1, 0x0000FF})};
    bool EndRecord = true;
    // Stored right after the 88 fixed bytes, inside the header record, which grows by it
    // (padded to 4 bytes); none leaves the header at 88 bytes.
    std::u16string Description = {};
    TRect Bounds{0, 0, 9, 9};  // device units, inclusive: the drawing's extent
};

// The header with any description, the records, EMR_EOF; nBytes and nRecords match what
// was built.
inline TBytes MakeEmf(const TEmfLayout& layout = {}) {
    TBytes file;
    AppendU32(file, 1);
    AppendU32(file, kEmfHeaderBytes);
    for (std::int32_t v : {layout.Bounds.Left, layout.Bounds.Top, layout.Bounds.Right, layout.Bounds.Bottom})
        AppendU32(file, std::uint32_t(v));
    for (std::int32_t v : {layout.Frame.Left, layout.Frame.Top, layout.Frame.Right, layout.Frame.Bottom})
        AppendU32(file, std::uint32_t(v));
    AppendU32(file, 0x464D4520);  // " EMF"
    AppendU32(file, 0x10000);     // version
    AppendU32(file, 0);           // nBytes, set below
    AppendU32(file, 0);           // nRecords, set below
    AppendU16(file, 1);           // handles
    AppendU16(file, 0);
    const auto descriptionChars = std::uint32_t(layout.Description.size());
    AppendU32(file, descriptionChars);
    AppendU32(file, descriptionChars == 0 ? 0 : std::uint32_t(kEmfHeaderBytes));
    for (std::uint32_t v : {0u, 1024u, 768u, 320u, 240u}) AppendU32(file, v);  // palette, device
    for (const char16_t c : layout.Description) AppendU16(file, std::uint16_t(c));
    file.resize((file.size() + 3) / 4 * 4, 0);
    PutU32(file, 4, std::uint32_t(file.size()));
    std::uint32_t records = 1;
    for (const TBytes& record : layout.Records) {
        file.insert(file.end(), record.begin(), record.end());
        ++records;
    }
    if (layout.EndRecord) {
        const TBytes eof = EmfRecord(kEmrEof, {0, 16, 20});
        file.insert(file.end(), eof.begin(), eof.end());
        ++records;
    }
    PutU32(file, 48, std::uint32_t(file.size()));
    PutU32(file, 52, records);
    return file;
}

// --- Windows metafiles ------------------------------------------------------------------

inline constexpr std::uint16_t kMetaEof = 0x0000;
inline constexpr std::uint16_t kMetaSetWindowExt = 0x020C;
inline constexpr std::uint16_t kMetaSetPixel = 0x041F;
inline constexpr std::size_t kPlaceableBytes = 22;
inline constexpr std::size_t kWmfHeaderBytes = 18;

// One record: size in words, function, then the 16-bit parameters.
inline TBytes WmfRecord(std::uint16_t function, std::initializer_list<std::int16_t> params) {
    TBytes record;
    AppendU32(record, std::uint32_t(3 + params.size()));
    AppendU16(record, function);
    for (std::int16_t p : params) AppendU16(record, std::uint16_t(p));
    return record;
}

// META_SETWINDOWEXT stores y before x.
inline TBytes SetWindowExt(std::int16_t x, std::int16_t y) { return WmfRecord(kMetaSetWindowExt, {y, x}); }

inline constexpr std::uint16_t kMetaSelectObject = 0x012D;
inline constexpr std::uint16_t kMetaRectangle = 0x041B;
inline constexpr std::uint16_t kMetaTextOut = 0x0521;
inline constexpr std::uint16_t kMetaCreateFontIndirect = 0x02FB;
inline constexpr std::uint8_t kAnsiCharset = 0;
inline constexpr std::uint8_t kSymbolCharset = 2;

// One record whose parameters are the given bytes, padded to a whole word.
inline TBytes WmfRecordOfBytes(std::uint16_t function, TBytes params) {
    if (params.size() % 2 != 0) params.push_back(0);
    TBytes record;
    AppendU32(record, std::uint32_t(3 + params.size() / 2));
    AppendU16(record, function);
    record.insert(record.end(), params.begin(), params.end());
    return record;
}

// A font of the given face and character set, height units high; the first object.
inline TBytes WmfFont(const std::string& face, std::uint8_t charset, std::int16_t height = 40) {
    TBytes params;
    for (std::int16_t v : {std::int16_t(-height), std::int16_t(0), std::int16_t(0), std::int16_t(0), std::int16_t(400)})
        AppendU16(params, std::uint16_t(v));
    for (std::uint8_t v : {0, 0, 0, int(charset), 0, 0, 0, 0}) params.push_back(v);
    params.insert(params.end(), face.begin(), face.end());
    params.push_back(0);
    return WmfRecordOfBytes(kMetaCreateFontIndirect, params);
}

inline TBytes WmfSelectObject(std::int16_t index) { return WmfRecord(kMetaSelectObject, {index}); }

// META_TEXTOUT: the count, the bytes padded to a word, then y and x.
inline TBytes WmfTextOut(std::int16_t x, std::int16_t y, const TBytes& text) {
    TBytes params;
    AppendU16(params, std::uint16_t(text.size()));
    params.insert(params.end(), text.begin(), text.end());
    if (params.size() % 2 != 0) params.push_back(0);
    AppendU16(params, std::uint16_t(y));
    AppendU16(params, std::uint16_t(x));
    return WmfRecordOfBytes(kMetaTextOut, params);
}

// META_RECTANGLE stores bottom, right, top, left.
inline TBytes WmfRectangle(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom) {
    return WmfRecord(kMetaRectangle, {bottom, right, top, left});
}

struct TPlaceable {
    std::int16_t Left = 0, Top = 0, Right = 1440, Bottom = 720;  // one inch by half an inch
    std::uint16_t UnitsPerInch = 1440;
};

struct TWmfLayout {
    std::optional<TPlaceable> Placeable = TPlaceable{};
    std::vector<TBytes> Records{SetWindowExt(1440, 720), WmfRecord(kMetaSetPixel, {0, 0, 5, 5})};
    bool EndRecord = true;
    std::uint16_t Objects = 0;  // the size of the object table the records use
};

// XOR of the placeable header's first ten words.
inline std::uint16_t PlaceableChecksum(const TBytes& file) {
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < 20; i += 2) sum ^= std::uint16_t(file.at(i) | file.at(i + 1) << 8);
    return sum;
}

// The optional placeable header with its checksum, the METAHEADER, records, META_EOF.
inline TBytes MakeWmf(const TWmfLayout& layout = {}) {
    TBytes file;
    if (layout.Placeable) {
        const TPlaceable& p = *layout.Placeable;
        AppendU32(file, 0x9AC6CDD7);
        AppendU16(file, 0);
        for (std::int16_t v : {p.Left, p.Top, p.Right, p.Bottom}) AppendU16(file, std::uint16_t(v));
        AppendU16(file, p.UnitsPerInch);
        AppendU32(file, 0);
        AppendU16(file, PlaceableChecksum(file));
    }
    const std::size_t headerAt = file.size();
    AppendU16(file, 1);      // in memory
    AppendU16(file, 9);      // header words
    AppendU16(file, 0x300);  // version
    AppendU32(file, 0);      // size in words, set below
    AppendU16(file, layout.Objects);
    AppendU32(file, 3);      // largest record in words, set below
    AppendU16(file, 0);
    std::uint32_t largest = 3;
    for (const TBytes& record : layout.Records) {
        file.insert(file.end(), record.begin(), record.end());
        largest = std::max<std::uint32_t>(largest, std::uint32_t(record.size() / 2));
    }
    if (layout.EndRecord) {
        const TBytes eof = WmfRecord(kMetaEof, {});
        file.insert(file.end(), eof.begin(), eof.end());
    }
    PutU32(file, headerAt + 6, std::uint32_t((file.size() - headerAt) / 2));
    PutU32(file, headerAt + 12, largest);
    return file;
}

}  // namespace mirvane::test

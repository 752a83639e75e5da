/*
 * Checks how EMF and WMF files are measured in pixels at 96 dpi and which faults make a reader
 * refuse them. Each case starts from a small valid file made by the builders and changes one
 * thing, often by writing a number at a fixed header offset, so that a refusal points to that
 * change. Two tables feed two parameterised tests: one compares sizes, the other the kind and
 * message of the error. Read sends a file to the reader for its kind, and the same two tests serve
 * both formats.
 */
#include "MetafileBuilders.h"
#include "MetafileCodec.h"
#include "PictureError.h"
#include "PictureErrorOf.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace mirvane {
namespace {

using test::TBytes;
using TKind = EPictureError::TKind;

// A built file with one change applied.
TBytes Patched(TBytes file, const std::function<void(TBytes&)>& change) {
    // The file was taken by value, so the change works on a copy of its own and the builder's
    // result can be a temporary.
    change(file);
    return file;
}

struct TSizeCase {
    const char* Name;
    TMetafileKind Kind;
    // Called when the test runs, so the table holds recipes and not bytes.
    std::function<TBytes()> Make;
    int Width;
    int Height;
};
void PrintTo(const TSizeCase& c, std::ostream* os) { *os << c.Name; }

struct TRefusedCase {
    const char* Name;
    TMetafileKind Kind;
    std::function<TBytes()> Make;
    // Also decides the message, which the test derives from it. The table therefore has no text
    // column.
    TKind Expected;
};
void PrintTo(const TRefusedCase& c, std::ostream* os) { *os << c.Name; }

// A function template because of its auto parameter, so its bare name can't be passed as a name
// generator. That is why each suite below wraps it in a lambda.
std::string CaseName(const auto& info) { return info.param.Name; }

constexpr TMetafileKind kEmf = TMetafileKind::Emf;
constexpr TMetafileKind kWmf = TMetafileKind::Wmf;

// Any kind other than kEmf goes to ReadWmf.
TMetafile Read(TMetafileKind kind, const TBytes& file) { return kind == kEmf ? ReadEmf(file) : ReadWmf(file); }

// Holds the default size of both builders at 96 x 48. Many cases below patch a default file and
// expect 96 x 48 again, so a change to the defaults has to be carried over to them.
TEST(MetafileReader, KeepsTheFileAndReadsItsSize) {
    for (const auto& [kind, file] : {std::pair{kEmf, test::MakeEmf()}, std::pair{kWmf, test::MakeWmf()}}) {
        const TMetafile metafile = Read(kind, file);
        EXPECT_EQ(metafile.Kind, kind);
        EXPECT_EQ(metafile.Width, 96);
        EXPECT_EQ(metafile.Height, 48);
        EXPECT_EQ(metafile.Bytes, file);
    }
}

class MetafileSize : public testing::TestWithParam<TSizeCase> {};

// An EMF frame is in hundredths of a millimetre, 2540 to the inch, so pixels are the extent x 96 /
// 2540, rounded. Fifteen metres are 1500000 x 96 / 2540 = 56692.9, hence 56693. A placeable WMF
// gives its own units per inch in place of 2540.
TEST_P(MetafileSize, InPixelsAt96Dpi) {
    const TMetafile metafile = Read(GetParam().Kind, GetParam().Make());
    EXPECT_EQ(metafile.Width, GetParam().Width);
    EXPECT_EQ(metafile.Height, GetParam().Height);
}

class MetafileRefused : public testing::TestWithParam<TRefusedCase> {};

TEST_P(MetafileRefused, WithTheKindOfFault) {
    // Built before the lambda runs, so that only what the reader throws is judged.
    const TBytes file = GetParam().Make();
    const EPictureError error = test::PictureErrorOf([&] { Read(GetParam().Kind, file); });
    EXPECT_EQ(error.Kind(), GetParam().Expected) << error.Message();
    // The tables expect two kinds, Damaged and TooLarge. A row with a third kind needs a branch of
    // its own here, as the else compares with the message of TooLargeError.
    if (GetParam().Expected == TKind::Damaged)
        EXPECT_EQ(error.Message(), "Ungültige Metadatei: die Datei ist beschädigt");
    else
        EXPECT_EQ(error.Message(), TooLargeError().Message());
}

// The first record after the header: EMR_SETPIXELV in a default MakeEmf file.
constexpr std::size_t kEmfRecord = test::kEmfFirstRecordAt;
// The first record of a default MakeWmf file, after the placeable header and METAHEADER.
constexpr std::size_t kWmfRecord = test::kPlaceableBytes + test::kWmfHeaderBytes;

// --- enhanced metafiles ----------------------------------------------------------------------

TBytes EmfWithFrame(TRect frame) { return test::MakeEmf({.Frame = frame}); }

// For changes to a default file. Its header is 88 bytes long, and the offsets used below are those
// of the EMF header record: 4 its size, 40 the signature, 48 the file's bytes, 52 the number of
// records, 60 and 64 the description's length and offset.
TBytes EmfPatched(const std::function<void(TBytes&)>& change) { return Patched(test::MakeEmf(), change); }

// A header of headerBytes whose extensions are fields: a 40-byte pixel format descriptor
// from byte 100 on, where the header's tail holds zeros.
TBytes EmfWithPixelFormat(std::uint32_t headerBytes) {
    return EmfPatched([headerBytes](TBytes& f) {
        // Widens the header at its end, which pushes the records back: 140 inserts 52 zero bytes,
        // 108 inserts 20. The descriptor's size and offset are written at 88 and 92, so
        // headerBytes has to be at least 96. Under 88 the unsigned subtraction would wrap.
        f.insert(f.begin() + 88, headerBytes - 88, 0);
        test::PutU32(f, 4, headerBytes);
        // Has to follow the insert, since the byte count must cover the longer file. Otherwise the
        // file would carry a second fault beside the one under test.
        test::PutU32(f, 48, std::uint32_t(f.size()));
        test::PutU32(f, 88, 40);
        // The descriptor covers bytes 100 to 140. A 140-byte header just holds it, a 108-byte
        // header doesn't.
        test::PutU32(f, 92, 100);
    });
}

INSTANTIATE_TEST_SUITE_P(EmfFrames, MetafileSize,
                         testing::Values(TSizeCase{"OneInchByHalf", kEmf,
                                                   [] {
                                                       return EmfWithFrame({0, 0, 2540, 1270});
                                                   },
                                                   96, 48},
                                         TSizeCase{"OffsetFrameUsesOnlyItsExtent", kEmf,
                                                   [] {
                                                       // The extent counts and not the position: 1270 -
                                                       // (-1270) = 2540 and 1770 - 500 = 1270, the same
                                                       // inch by half inch as above.
                                                       return EmfWithFrame({-1270, 500, 1270, 1770});
                                                   },
                                                   96, 48},
                                         // 2645 hundredths of a millimetre are 99.97 pixels; 2632 are 99.47.
                                         TSizeCase{"RoundsToNearest", kEmf,
                                                   [] {
                                                       return EmfWithFrame({0, 0, 2645, 2632});
                                                   },
                                                   100, 99},
                                         TSizeCase{"TinyFrameIsStillOnePixel", kEmf,
                                                   [] {
                                                       // 1 unit is 0.04 pixels and 13 units are 0.49. Both
                                                       // round to zero and are lifted to one, while a frame
                                                       // with no extent at all is refused further down.
                                                       return EmfWithFrame({0, 0, 1, 13});
                                                   },
                                                   1, 1},
                                         // "Metafile" from byte 88 on: where a 100-byte header would hold the
                         // pixel format's size and offset, there is text.
                         TSizeCase{"DescriptionWhereTheExtensionsWouldBe", kEmf,
                                   [] {
                                       // A header longer than 88 bytes doesn't prove that the
                                       // extension fields are there. Read as a descriptor size,
                                       // the letters "Me" at byte 88 would be 0x0065004D, far past
                                       // the header, and a sound file would be refused.
                                       return test::MakeEmf({.Description = u"Metafile"});
                                   },
                                   96, 48},
                         // A pixel format descriptor of 40 bytes inside a 140-byte header.
                         TSizeCase{"PixelFormatInsideTheHeader", kEmf,
                                   [] {
                                       return EmfWithPixelFormat(140);
                                   },
                                   96, 48},
                         TSizeCase{"RecordCountLeavesOutTheEndRecord", kEmf,
                                   [] {
                                       // The file has three records: the header, one drawing
                                       // record and the end record. A count of 2 is accepted
                                       // because the one left out is the end record.
                                       return EmfPatched([](TBytes& f) { test::PutU32(f, 52, 2); });
                                   },
                                   96, 48},
                         // Other readers take the frame's corners the other way round as meant.
                         TSizeCase{"FrameRightOfItsLeft", kEmf, [] { return EmfWithFrame({2540, 0, 0, 1270}); }, 96, 48},
                         TSizeCase{"FrameTopBelowItsBottom", kEmf, [] { return EmfWithFrame({0, 1270, 2540, 0}); }, 96,
                                   48},
                         // The header's byte and record counts larger than the file, whose
                         // records end with the end record at its last byte.
                         TSizeCase{"NBytesAndNRecordsPastFile", kEmf,
                                   [] {
                                       // The wrong record count of 40 passes here only together
                                       // with the overstated byte count. With a correct byte count
                                       // even 4 records for 3 are refused, as NRecordsTooMany
                                       // shows.
                                       return EmfPatched([](TBytes& f) {
                                           test::PutU32(f, 48, std::uint32_t(f.size() + 4096));
                                           test::PutU32(f, 52, 40);
                                       });
                                   },
                                   96, 48},
                         // 15 m wide: a metafile's size allocates no pixels, whatever the
                         // pixel budget of bitmaps.
                         TSizeCase{"FifteenMetresWide", kEmf, [] { return EmfWithFrame({0, 0, 1500000, 50000}); },
                                   56693, 1890},
                         TSizeCase{"TrailingBytesPastNBytesAreIgnored", kEmf,
                                                   [] {
                                                       TBytes file = test::MakeEmf();
                                                       // The header's byte count stays as it was, so the 12
                                                       // added bytes lie behind what it covers. The filler
                                                       // 0xEE would make no valid record if the reader
                                                       // walked on into it.
                                                       file.resize(file.size() + 12, 0xEE);
                                                       return file;
                                                   },
                                                   96, 48}),
                         [](const auto& info) { return CaseName(info); });

// A record starts with its type and, 4 bytes on, its size, which is what the cases at kEmfRecord +
// 4 change. 0xFFFFFFFC is a multiple of 4 and so passes that check, but added to offset 88 in 32
// bits it gives 84, a step backwards. A size of zero would keep a walk on the spot. The count over
// the cap is TooLarge and not Damaged, though it also disagrees with the three records of the
// file.
INSTANTIATE_TEST_SUITE_P(
    EmfFaults, MetafileRefused,
    testing::Values(
        TRefusedCase{"EmptyFile", kEmf, [] { return TBytes{}; }, TKind::Damaged},
        TRefusedCase{"CutInsideHeader", kEmf, [] { return Patched(test::MakeEmf(), [](TBytes& f) { f.resize(60); }); },
                     TKind::Damaged},
        TRefusedCase{"FirstRecordNotHeader", kEmf, [] { return EmfPatched([](TBytes& f) { test::PutU32(f, 0, 2); }); },
                     TKind::Damaged},
        TRefusedCase{"HeaderSizeUnder88", kEmf, [] { return EmfPatched([](TBytes& f) { test::PutU32(f, 4, 84); }); },
                     TKind::Damaged},
        TRefusedCase{"HeaderSizePastFile", kEmf, [] { return EmfPatched([](TBytes& f) { test::PutU32(f, 4, 4096); }); },
                     TKind::Damaged},
        TRefusedCase{"WrongSignature", kEmf,
                     [] { return EmfPatched([](TBytes& f) { test::PutU32(f, 40, 0x464D4521); }); }, TKind::Damaged},
        TRefusedCase{"ZeroWidthFrame", kEmf,
                     [] {
                         // Left and right are equal, so there is no width. This is not the tiny
                         // frame above, which has an extent and gets one pixel.
                         return EmfWithFrame({100, 0, 100, 1270});
                     },
                     TKind::Damaged},
        TRefusedCase{"ZeroHeightFrame", kEmf,
                     [] {
                         return EmfWithFrame({0, 50, 2540, 50});
                     },
                     TKind::Damaged},
        TRefusedCase{"RecordSizeNotMultipleOf4", kEmf,
                     [] { return EmfPatched([](TBytes& f) { test::PutU32(f, kEmfRecord + 4, 18); }); }, TKind::Damaged},
        TRefusedCase{"RecordSizeZero", kEmf,
                     [] { return EmfPatched([](TBytes& f) { test::PutU32(f, kEmfRecord + 4, 0); }); }, TKind::Damaged},
        TRefusedCase{"RecordSizePastEnd", kEmf,
                     [] { return EmfPatched([](TBytes& f) { test::PutU32(f, kEmfRecord + 4, 0x10000); }); },
                     TKind::Damaged},
        TRefusedCase{"RecordSizeWrapsAround", kEmf,
                     [] { return EmfPatched([](TBytes& f) { test::PutU32(f, kEmfRecord + 4, 0xFFFFFFFC); }); },
                     TKind::Damaged},
        TRefusedCase{"NoEndRecord", kEmf, [] { return test::MakeEmf({.EndRecord = false}); }, TKind::Damaged},
        TRefusedCase{"RecordAfterEndRecord", kEmf,
                     [] {
                         // The first end record is well formed: 8 bytes of type and size and three
                         // values make the 20 bytes that its last value states. Only its place
                         // before another record is the fault.
                         return test::MakeEmf({.Records = {test::EmfRecord(test::kEmrEof, {0, 16, 20}),
                                                           test::EmfRecord(test::kEmrSetPixelV, {1, 1, 0})}});
                     },
                     TKind::Damaged},
        TRefusedCase{"NBytesCutsLastRecord", kEmf,
                     [] { return EmfPatched([](TBytes& f) { test::PutU32(f, 48, std::uint32_t(f.size() - 4)); }); },
                     TKind::Damaged},
        TRefusedCase{"TruncatedFile", kEmf, [] { return EmfPatched([](TBytes& f) { f.erase(f.end() - 8, f.end()); }); },
                     TKind::Damaged},
        // Three records: one short is the end record left out, two short is a fault.
        TRefusedCase{"NRecordsTwoShort", kEmf, [] { return EmfPatched([](TBytes& f) { test::PutU32(f, 52, 1); }); },
                     TKind::Damaged},
        TRefusedCase{"NRecordsOneShortWithoutEndRecord", kEmf,
                     [] {
                         // Two records, the header and a drawing record, with a count of 1. Being
                         // one short is forgiven only when the record left out is an end record.
                         return Patched(test::MakeEmf({.EndRecord = false}), [](TBytes& f) { test::PutU32(f, 52, 1); });
                     },
                     TKind::Damaged},
        TRefusedCase{"NRecordsTooMany", kEmf, [] { return EmfPatched([](TBytes& f) { test::PutU32(f, 52, 4); }); },
                     TKind::Damaged},
        TRefusedCase{"DescriptionPastHeader", kEmf,
                     [] {
                         // The description starts inside the header, and only its end at 80 + 16 =
                         // 96 is outside. A check of the offset alone would let it pass.
                         return EmfPatched([](TBytes& f) {
                             test::PutU32(f, 60, 8);   // 8 characters, 16 bytes
                             test::PutU32(f, 64, 80);  // from 80: past the 88-byte header
                         });
                     },
                     TKind::Damaged},
        TRefusedCase{"DescriptionPastLongHeader", kEmf,
                     [] {
                         // Only the length changes: 12 characters are 24 bytes, from 88 to 112,
                         // more than the header made for eight characters has room for.
                         return Patched(test::MakeEmf({.Description = u"Metafile"}),
                                        [](TBytes& f) { test::PutU32(f, 60, 12); });
                     },
                     TKind::Damaged},
        // A 108-byte header whose extensions are fields: the pixel format at 100 would
        // run 40 bytes past it.
        TRefusedCase{"PixelFormatPastHeader", kEmf,
                     [] { return EmfWithPixelFormat(108); },
                     TKind::Damaged},
        TRefusedCase{"RecordCountOverCap", kEmf,
                     [] { return EmfPatched([](TBytes& f) { test::PutU32(f, 52, (1u << 24) + 1); }); },
                     TKind::TooLarge},
        // A header that overstates the file's size is read up to the end record, which
        // must then end the file.
        TRefusedCase{"NBytesPastFileAndNoEndRecord", kEmf,
                     [] {
                         // An overstated byte count is forgiven only if an end record closes the
                         // file, and here there is none.
                         return Patched(test::MakeEmf({.EndRecord = false}),
                                        [](TBytes& f) { test::PutU32(f, 48, std::uint32_t(f.size() + 8)); });
                     },
                     TKind::Damaged},
        TRefusedCase{"NBytesPastFileAndBytesAfterTheEndRecord", kEmf,
                     [] {
                         return Patched(test::MakeEmf(), [](TBytes& f) {
                             // Has to come before the count is written. The header then claims 8
                             // bytes more than the lengthened file and 16 more than its records
                             // take. The other way round the claim would equal the file's length,
                             // and this would be a different case.
                             f.resize(f.size() + 8, 0);
                             test::PutU32(f, 48, std::uint32_t(f.size() + 8));
                         });
                     },
                     TKind::Damaged}),
    [](const auto& info) { return CaseName(info); });

// --- Windows metafiles -----------------------------------------------------------------------

TBytes WmfWithBounds(test::TPlaceable placeable) { return test::MakeWmf({.Placeable = placeable}); }

TBytes WmfWithoutPlaceable(std::vector<TBytes> records) {
    // Without the placeable header there are no bounds and no units per inch, so the size has to
    // come from the records. The METAHEADER then begins at byte 0.
    return test::MakeWmf({.Placeable = std::nullopt, .Records = std::move(records)});
}

// The size has three sources, tried in this order: the bounds of the placeable header, the first
// window extent, the box around what is drawn. Bounds are scaled by 96 / units per inch, so 2880
// twips at 1440 per inch are 192 pixels. The other two count one unit as one pixel.
INSTANTIATE_TEST_SUITE_P(
    WmfSizes, MetafileSize,
    testing::Values(
        TSizeCase{"BoundsInTwips", kWmf, [] { return WmfWithBounds({.Right = 2880, .Bottom = 1440}); }, 192, 96},
        // Top and bottom swapped, as some writers store them: the box as meant.
        TSizeCase{"BoundsTopBelowBottom", kWmf, [] { return WmfWithBounds({.Top = 720, .Bottom = 0}); }, 96, 48},
        // A size far past the pixel budget of bitmaps allocates nothing.
        TSizeCase{"BoundsPastThePixelBudget", kWmf,
                  [] {
                      // The widest box that the signed 16-bit fields can hold, at the coarsest
                      // scale: 65535 units of an inch each are 65535 x 96 = 6291360 pixels.
                      // Neither the difference nor the product fits in 16 bits.
                      return WmfWithBounds(
                          {.Left = -32768, .Top = -32768, .Right = 32767, .Bottom = 32767, .UnitsPerInch = 1});
                  },
                  6291360, 6291360},
        TSizeCase{"BoundsAt96UnitsArePixels", kWmf,
                  [] { return WmfWithBounds({.Left = -10, .Top = 5, .Right = 30, .Bottom = 25, .UnitsPerInch = 96}); },
                  40, 20},
        // 1000 units at 1000 per inch are 96 pixels; 1010 are 96.96.
        TSizeCase{"BoundsRoundToNearest", kWmf,
                  [] { return WmfWithBounds({.Right = 1000, .Bottom = 1010, .UnitsPerInch = 1000}); }, 96, 97},
        TSizeCase{"BoundsWinOverWindowExtent", kWmf,
                  [] {
                      // Bounds and window extent disagree on purpose, so the result shows which
                      // was used.
                      return test::MakeWmf(
                          {.Placeable = test::TPlaceable{.Right = 96, .Bottom = 96, .UnitsPerInch = 96},
                           .Records = {test::SetWindowExt(500, 400)}});
                  },
                  96, 96},
        TSizeCase{"WindowExtentWithoutPlaceable", kWmf,
                  [] { return WmfWithoutPlaceable({test::SetWindowExt(120, 80)}); }, 120, 80},
        TSizeCase{"NegativeWindowExtentFlipsOnly", kWmf,
                  [] { return WmfWithoutPlaceable({test::SetWindowExt(-120, -80)}); }, 120, 80},
        TSizeCase{"FirstWindowExtentCounts", kWmf,
                  [] {
                      // A later extent must not replace the first one, nor be joined with it.
                      return WmfWithoutPlaceable({test::SetWindowExt(120, 80), test::SetWindowExt(10, 10)});
                  },
                  120, 80},
        // Without a window extent the box of what is drawn: "Hi!" at (10, 10) in a font 40
        // high, each character taken as 20 wide.
        TSizeCase{"NoWindowExtentTextBox", kWmf,
                  [] {
                      // The order matters: the font takes slot 0 of the object table, is selected
                      // by that number, and only then applies to the text. Objects declares the
                      // one slot. Three characters of 20 give the width of 60.
                      return test::MakeWmf({.Placeable = std::nullopt,
                                            .Records = {test::WmfFont("Arial", test::kAnsiCharset, 40),
                                                        test::WmfSelectObject(0),
                                                        test::WmfTextOut(10, 10, {'H', 'i', '!'})},
                                            .Objects = 1});
                  },
                  60, 40},
        TSizeCase{"NoWindowExtentShapesBox", kWmf,
                  [] {
                      // The second record is a polyline of two points, (150, 5) and (120, 30).
                      // Together with the rectangle the box runs from 10 to 150 and from 5 to 70,
                      // hence 140 x 65. Each edge of the box comes from one shape alone, so
                      // leaving out either changes the result.
                      return WmfWithoutPlaceable(
                          {test::WmfRectangle(10, 20, 110, 70), test::WmfRecord(0x0325, {2, 150, 5, 120, 30})});
                  },
                  140, 65},
        TSizeCase{"WindowExtentWinsOverDrawingBox", kWmf,
                  [] {
                      // The extent comes after the drawing and still wins, so the reader can't
                      // settle for the drawn box before it has looked through the later records.
                      return WmfWithoutPlaceable({test::WmfRectangle(0, 0, 500, 500), test::SetWindowExt(120, 80)});
                  },
                  120, 80},
        TSizeCase{"DiskMetafileVersion100", kWmf,
                  [] {
                      // Type 2 and version 0x100 are valid beside the usual ones. The offsets 0
                      // and 4 are right only because this file has no placeable header.
                      return Patched(WmfWithoutPlaceable({test::SetWindowExt(7, 9)}), [](TBytes& f) {
                          test::PutU16(f, 0, 2);
                          test::PutU16(f, 4, 0x100);
                      });
                  },
                  7, 9}),
    [](const auto& info) { return CaseName(info); });

// The default file starts with the placeable header, so fields of the METAHEADER lie at
// kPlaceableBytes and beyond. Changing bytes of the placeable header breaks its checksum. Cases
// about the bounds themselves therefore go through WmfWithBounds.
TBytes WmfPatched(const std::function<void(TBytes&)>& change) { return Patched(test::MakeWmf(), change); }

// WMF record sizes count 16-bit words: two for the size and one for the function make the minimum
// of 3, so 2 is refused. 0xFFFFFFFF also has to survive being doubled into bytes. The two checksum
// cases change either side of the comparison, the stored sum at byte 20 or the right bound at byte
// 10. The short rectangle has two of its four values, and the polygon claims 500 points where two
// follow, so parameters must be checked against the record's size before they are read.
INSTANTIATE_TEST_SUITE_P(
    WmfFaults, MetafileRefused,
    testing::Values(
        TRefusedCase{"EmptyFile", kWmf, [] { return TBytes{}; }, TKind::Damaged},
        TRefusedCase{"CutInsidePlaceable", kWmf, [] { return WmfPatched([](TBytes& f) { f.resize(16); }); },
                     TKind::Damaged},
        TRefusedCase{"UnitsPerInchZero", kWmf, [] { return WmfWithBounds({.UnitsPerInch = 0}); }, TKind::Damaged},
        TRefusedCase{"BadChecksum", kWmf, [] { return WmfPatched([](TBytes& f) { f[20] ^= 1; }); }, TKind::Damaged},
        TRefusedCase{"BoundsChangedAfterChecksum", kWmf,
                     [] { return WmfPatched([](TBytes& f) { test::PutU16(f, 10, 2000); }); }, TKind::Damaged},
        TRefusedCase{"ZeroWidthBounds", kWmf, [] { return WmfWithBounds({.Left = 5, .Right = 5}); }, TKind::Damaged},
        TRefusedCase{"MetafileTypeThree", kWmf,
                     [] { return WmfPatched([](TBytes& f) { test::PutU16(f, test::kPlaceableBytes, 3); }); },
                     TKind::Damaged},
        TRefusedCase{"HeaderWordsNotNine", kWmf,
                     [] { return WmfPatched([](TBytes& f) { test::PutU16(f, test::kPlaceableBytes + 2, 8); }); },
                     TKind::Damaged},
        TRefusedCase{"UnknownVersion", kWmf,
                     [] { return WmfPatched([](TBytes& f) { test::PutU16(f, test::kPlaceableBytes + 4, 0x200); }); },
                     TKind::Damaged},
        TRefusedCase{"CutInsideMetaHeader", kWmf,
                     [] { return WmfPatched([](TBytes& f) { f.resize(test::kPlaceableBytes + 10); }); },
                     TKind::Damaged},
        TRefusedCase{"RecordSizeUnderThreeWords", kWmf,
                     [] { return WmfPatched([](TBytes& f) { test::PutU32(f, kWmfRecord, 2); }); }, TKind::Damaged},
        TRefusedCase{"RecordSizeZero", kWmf,
                     [] { return WmfPatched([](TBytes& f) { test::PutU32(f, kWmfRecord, 0); }); }, TKind::Damaged},
        TRefusedCase{"RecordSizePastEnd", kWmf,
                     [] { return WmfPatched([](TBytes& f) { test::PutU32(f, kWmfRecord, 1000); }); }, TKind::Damaged},
        TRefusedCase{"RecordSizeHuge", kWmf,
                     [] { return WmfPatched([](TBytes& f) { test::PutU32(f, kWmfRecord, 0xFFFFFFFF); }); },
                     TKind::Damaged},
        TRefusedCase{"NoEndRecord", kWmf, [] { return test::MakeWmf({.EndRecord = false}); }, TKind::Damaged},
        TRefusedCase{"NoPlaceableNoWindowExtentNothingDrawn", kWmf,
                     [] { return WmfWithoutPlaceable({test::WmfSelectObject(0)}); }, TKind::Damaged},
        TRefusedCase{"NoWindowExtentFlatDrawing", kWmf,
                     [] {
                         // A move to (0, 5) and a line to (100, 5), with y stored before x. The
                         // box is 100 wide and 0 high, and a flat box gives no size, so the file
                         // is refused and not lifted to one pixel.
                         return WmfWithoutPlaceable({test::WmfRecord(0x0214, {5, 0}), test::WmfRecord(0x0213, {5, 100})});
                     },
                     TKind::Damaged},
        TRefusedCase{"NoWindowExtentRectangleTooShort", kWmf,
                     [] { return WmfWithoutPlaceable({test::WmfRecord(test::kMetaRectangle, {70, 110})}); },
                     TKind::Damaged},
        TRefusedCase{"NoWindowExtentPolygonCountPastRecord", kWmf,
                     [] { return WmfWithoutPlaceable({test::WmfRecord(0x0324, {500, 0, 0, 10, 10})}); },
                     TKind::Damaged},
        TRefusedCase{"NoPlaceableZeroWindowExtent", kWmf,
                     [] { return WmfWithoutPlaceable({test::SetWindowExt(0, 80)}); }, TKind::Damaged},
        TRefusedCase{"WindowExtentRecordWithoutValues", kWmf,
                     [] { return WmfWithoutPlaceable({test::WmfRecord(test::kMetaSetWindowExt, {12})}); },
                     TKind::Damaged},
        TRefusedCase{"ZeroHeightBounds", kWmf, [] { return WmfWithBounds({.Top = 9, .Bottom = 9}); },
                     TKind::Damaged}),
    [](const auto& info) { return CaseName(info); });

}  // namespace
}  // namespace mirvane

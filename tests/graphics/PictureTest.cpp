/*
 * Drives TPicture through files in a temporary folder: the tests build image bytes in memory,
 * write them out, load them and compare kind, size, pixels or raw bytes. PictureTest supplies the
 * folder and the helpers Put and Loaded; the parameterised classes derive from it and add a table
 * of cases. Loads expected to work go mostly through Loaded, while refusals are caught with
 * PictureErrorOf and checked by kind or message. The sample functions are called again to get
 * expected values, so they must return the same bytes at each call.
 */
#include "BmpBuilder.h"
#include "BmpCodec.h"
#include "FileFaultScope.h"
#include "JpegDecode.h"
#include "MetafileBuilders.h"
#include "Picture.h"
#include "PictureError.h"
#include "PictureErrorOf.h"
#include "PngCodec.h"
#include "TempDir.h"
#include "TestBitmaps.h"
#include "TestNames.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <ostream>
#include <string>

namespace mirvane {
namespace {

using test::TBytes;
using TKind = EPictureError::TKind;
using TGraphicKind = TPicture::TGraphicKind;

// A one-entry icon: the bitmap's image header and rows with the height doubled, then an
// all-opaque AND mask.
TBytes IconFile(const TBitmap& bitmap) {
    // An icon stores its image without the 14-byte file header that a bitmap file starts with, so
    // the copy begins at the image header.
    const TBytes bmp = WriteBmp(bitmap);
    TBytes dib(bmp.begin() + 14, bmp.end());
    // Offset 8 of the image header is the height, after the header size and the width at 4 bytes
    // each. Icons count the colour rows and the mask rows together there, so a 2 x 2 bitmap gets
    // height 4.
    test::PutU32(dib, 8, std::uint32_t(bitmap.Height() * 2));
    // The mask has one bit per pixel, in rows padded to 32 bits: width 2 gives (2 + 31) / 32 * 4 =
    // 4 bytes, width 33 gives 8. For the 2 x 2 icon that adds two rows, 8 bytes in all.
    const std::size_t maskRowBytes = std::size_t((bitmap.Width() + 31) / 32 * 4);
    // A zero mask bit leaves the icon's pixel opaque. The mask must follow the colour rows, so it
    // is appended at the end.
    dib.resize(dib.size() + maskRowBytes * std::size_t(bitmap.Height()), 0);
    test::TIcoEntry entry;
    entry.Image = dib;
    // The entry has one byte for each side, so a bitmap wider or higher than 256 pixels would wrap
    // here. 256 itself becomes 0, which is how icon files write it.
    entry.Width = std::uint8_t(bitmap.Width());
    entry.Height = std::uint8_t(bitmap.Height());
    entry.BitCount = std::uint16_t(BitsPerPixel(bitmap.PixelFormat()));
    test::TIcoLayout layout;
    layout.Entries.push_back(entry);
    return test::BuildIco(layout);
}

// Six different colours on unequal sides, so that swapped pixels, rows or dimensions show up in a
// comparison.
TBitmap SmallBitmap() { return test::MakeBitmap(3, 2, {clRed, clLime, clBlue, clWhite, clBlack, clGray}); }

TBytes BmpBytes() { return WriteBmp(SmallBitmap()); }
TBytes IcoBytes() { return IconFile(test::MakeBitmap(2, 2, {clRed, clLime, clBlue, clWhite})); }
TBytes EmfBytes() { return test::MakeEmf(); }  // 96 x 48
TBytes WmfBytes() {
    // At 96 units per inch the 30 x 20 units come out as the 30 x 20 pixels that the load case for
    // drawing.wmf expects.
    return test::MakeWmf({.Placeable = test::TPlaceable{.Right = 30, .Bottom = 20, .UnitsPerInch = 96}});
}

class PictureTest : public testing::Test {
protected:
    // Writes bytes under name in the test's folder and returns the full path.
    std::string Put(const std::string& name, const TBytes& bytes) const {
        test::WriteAll(dir_.File(name), bytes);
        return dir_.File(name);
    }
    // For files that must load: an error thrown by LoadFromFile is not caught here and fails the
    // calling test.
    TPicture Loaded(const std::string& name, const TBytes& bytes) const {
        TPicture picture;
        picture.LoadFromFile(Put(name, bytes));
        return picture;
    }

    // GoogleTest builds a new fixture for each test and each parameter, so this member is
    // constructed anew for them too.
    test::TempDir dir_;
};

TEST_F(PictureTest, StartsAsAnEmptyBitmap) {
    const TPicture picture;
    EXPECT_EQ(picture.Kind(), TGraphicKind::Bitmap);
    // A new picture already owns a bitmap, so the pointer is not null although there are no
    // pixels. ASSERT stops the test before the next line would follow a null pointer.
    ASSERT_NE(picture.AsBitmap(), nullptr);
    EXPECT_TRUE(picture.AsBitmap()->Empty());
    EXPECT_EQ(picture.Width(), 0);
    EXPECT_EQ(picture.Height(), 0);
}

// --- loading: the extension picks the reader, in any letter case --------------------------

struct TLoadCase {
    // Serves twice: as the name of the file written and, through TestNameOf, as the source of the
    // test's name.
    const char* Name;
    // A function and not the bytes, so that the file's content is built when the test runs and not
    // while the cases are registered.
    std::function<TBytes()> Make;
    TGraphicKind Kind;
    int Width;
    int Height;
};
// GoogleTest finds this by argument lookup when it describes a parameter; without it the struct
// would be printed as raw bytes.
void PrintTo(const TLoadCase& c, std::ostream* os) { *os << c.Name; }

class PictureLoad : public PictureTest, public testing::WithParamInterface<TLoadCase> {};

TEST_P(PictureLoad, ByExtension) {
    const TPicture picture = Loaded(GetParam().Name, GetParam().Make());
    EXPECT_EQ(picture.Kind(), GetParam().Kind);
    EXPECT_EQ(picture.Width(), GetParam().Width);
    EXPECT_EQ(picture.Height(), GetParam().Height);
}

// The last entry has several periods in its name and shows that the part after the last one
// counts. File names hold periods, which test names may not, hence TestNameOf.
INSTANTIATE_TEST_SUITE_P(Extensions, PictureLoad,
                         testing::Values(TLoadCase{"small.bmp", BmpBytes, TGraphicKind::Bitmap, 3, 2},
                                         TLoadCase{"SMALL.BMP", BmpBytes, TGraphicKind::Bitmap, 3, 2},
                                         TLoadCase{"icon.Ico", IcoBytes, TGraphicKind::Icon, 2, 2},
                                         TLoadCase{"drawing.EMF", EmfBytes, TGraphicKind::Metafile, 96, 48},
                                         TLoadCase{"drawing.wmf", WmfBytes, TGraphicKind::Metafile, 30, 20},
                                         TLoadCase{"two.dots.in.name.bmp", BmpBytes, TGraphicKind::Bitmap, 3, 2}),
                         [](const auto& info) { return test::TestNameOf(info.param.Name); });

TEST_F(PictureTest, BitmapKeepsItsPixels) {
    const TPicture picture = Loaded("small.BMP", BmpBytes());
    ASSERT_NE(picture.AsBitmap(), nullptr);
    EXPECT_EQ(test::AllPixels(*picture.AsBitmap()), test::AllPixels(SmallBitmap()));
}

TEST_F(PictureTest, MetafilesKeepTheirKindAndBytes) {
    const TPicture emf = Loaded("a.emf", EmfBytes());
    const TPicture wmf = Loaded("a.wmf", WmfBytes());
    ASSERT_NE(emf.AsMetafile(), nullptr);
    ASSERT_NE(wmf.AsMetafile(), nullptr);
    EXPECT_EQ(emf.AsMetafile()->Kind, TMetafileKind::Emf);
    EXPECT_EQ(wmf.AsMetafile()->Kind, TMetafileKind::Wmf);
    EXPECT_EQ(emf.AsMetafile()->Bytes, EmfBytes());
}

struct TExtensionCase {
    const char* Name;
    // The whole message, with the extension spelt as in the file name: photo.TIFF is reported as
    // .TIFF, not in lower case.
    const char* Message;
};
void PrintTo(const TExtensionCase& c, std::ostream* os) { *os << c.Name; }

class PictureUnknownExtension : public PictureTest, public testing::WithParamInterface<TExtensionCase> {};

// Refused by name alone, although the file holds a good bitmap.
TEST_P(PictureUnknownExtension, IsRefusedNamingIt) {
    const std::string path = Put(GetParam().Name, BmpBytes());
    TPicture picture;
    const EPictureError error = test::PictureErrorOf([&] { picture.LoadFromFile(path); });
    EXPECT_EQ(error.Kind(), TKind::UnknownExtension);
    EXPECT_EQ(error.Message(), GetParam().Message);
}

// A known extension further left does not help (photo.bmp.txt counts as .txt), nor does one that
// is just the beginning (.bmpx). A name without a period gets a wording of its own.
INSTANTIATE_TEST_SUITE_P(Names, PictureUnknownExtension,
                         testing::Values(TExtensionCase{"photo.gif", "Unbekannte Erweiterung der Bilddatei (.gif)"},
                                         TExtensionCase{"photo.TIFF", "Unbekannte Erweiterung der Bilddatei (.TIFF)"},
                                         TExtensionCase{"photo.bmp.txt", "Unbekannte Erweiterung der Bilddatei (.txt)"},
                                         TExtensionCase{"photo.bmpx", "Unbekannte Erweiterung der Bilddatei (.bmpx)"},
                                         TExtensionCase{"photo",
                                                        "Unbekannte Erweiterung der Bilddatei (ohne Erweiterung)"}),
                         [](const auto& info) { return test::TestNameOf(info.param.Name); });

// The window's picture layer reads bitmaps, icons and metafiles only: PNG and JPEG
// files, which the command line reads, are refused however they are named.
// PNG and JPEG files load as bitmaps with their pixels, by their extension in any case;
// their bytes named as a bitmap file are a damaged bitmap.
TEST_F(PictureTest, PngAndJpegFilesLoadAsBitmaps) {
    const TBitmap red = test::Filled(2, 3, clRed);
    const std::vector<std::uint8_t> png = WritePng(red);
    const std::string fixture = std::string(MIRVANE_SOURCE_DIR) + "/tests/fixtures/png-jpeg/jpeg-grey.jpg";
    const std::vector<std::uint8_t> jpeg = test::ReadAll(fixture);
    // JPEG loses detail, so there is no source bitmap to compare with; the expected pixels are
    // what the decoder itself gives for the same bytes. PNG is lossless and is compared with the
    // bitmap it was written from.
    const TBitmap grey = DecodeJpeg(jpeg, TPictureFormat::Jpeg);
    const struct {
        const char* Name;
        // These references bind to the locals above, which outlive the table, so no image is
        // copied into it.
        const std::vector<std::uint8_t>& Bytes;
        const TBitmap& Expected;
    } loaded[] = {{"photo.png", png, red}, {"photo.PNG", png, red}, {"photo.jpg", jpeg, grey}, {"photo.JPEG", jpeg, grey}};
    for (const auto& c : loaded) {
        TPicture picture;
        picture.LoadFromFile(Put(c.Name, c.Bytes));
        ASSERT_EQ(picture.Kind(), TPicture::TGraphicKind::Bitmap) << c.Name;
        EXPECT_TRUE(test::AllPixels(*picture.AsBitmap()) == test::AllPixels(c.Expected)) << c.Name;
    }
    for (const char* name : {"png.bmp", "jpeg.bmp"}) {
        TPicture picture;
        // A 1 x 1 picture to start from: the PNG is 2 pixels wide, so width 1 after the refused
        // load shows that it was not taken over.
        picture.SetBitmap(test::Filled(1, 1, clBlue));
        const std::string path = Put(name, std::string(name) == "png.bmp" ? png : jpeg);
        EXPECT_EQ(test::PictureErrorOf([&] { picture.LoadFromFile(path); }).Kind(), TKind::Damaged) << name;
        EXPECT_EQ(picture.Width(), 1) << "the picture stays as it was";
    }
}

TEST_F(PictureTest, PeriodInAFolderNameIsNoExtension) {
    // The folder has to exist before Put writes into it. The path's last period then stands before
    // the last separator, and a search over the whole path would wrongly find an extension.
    std::filesystem::create_directory(dir_.Path() / "album.bmp");
    const std::string path = Put("album.bmp/photo", BmpBytes());
    TPicture picture;
    EXPECT_EQ(test::PictureErrorOf([&] { picture.LoadFromFile(path); }).Kind(), TKind::UnknownExtension);
}

TEST_F(PictureTest, MissingFileIsRefusedNamingIt) {
    // File gives the path without creating anything, so there is nothing to open.
    const std::string path = dir_.File("missing.bmp");
    TPicture picture;
    const EPictureError error = test::PictureErrorOf([&] { picture.LoadFromFile(path); });
    EXPECT_EQ(error.Kind(), TKind::CannotOpen);
    EXPECT_EQ(error.Message(), "Die Datei \"" + path + "\" kann nicht geöffnet werden");
}

// --- a failed load leaves the picture as it was --------------------------------------------

struct TFailedLoadCase {
    const char* Name;
    const char* File;
    std::function<TBytes()> Make;  // null: the file is not there
    TKind Expected;
};
void PrintTo(const TFailedLoadCase& c, std::ostream* os) { *os << c.Name; }

class PictureFailedLoad : public PictureTest, public testing::WithParamInterface<TFailedLoadCase> {};

TEST_P(PictureFailedLoad, KeepsThePreviousPicture) {
    // Each failure is tried on a bitmap and on a metafile, as the two are held and compared
    // differently.
    for (const auto& [file, bytes] : {std::pair{"before.bmp", BmpBytes()}, std::pair{"before.emf", EmfBytes()}}) {
        TPicture picture = Loaded(file, bytes);
        const TGraphicKind kind = picture.Kind();
        const int width = picture.Width(), height = picture.Height();
        // An empty std::function tests as false; the path is then passed on with no file written
        // under it.
        const std::string path = GetParam().Make ? Put(GetParam().File, GetParam().Make()) : dir_.File(GetParam().File);

        EXPECT_EQ(test::PictureErrorOf([&] { picture.LoadFromFile(path); }).Kind(), GetParam().Expected);

        // The kind must be settled first, because the branches below follow AsBitmap or AsMetafile
        // without a null check.
        ASSERT_EQ(picture.Kind(), kind) << file;
        EXPECT_EQ(picture.Width(), width) << file;
        EXPECT_EQ(picture.Height(), height) << file;
        if (kind == TGraphicKind::Bitmap) {
            EXPECT_EQ(test::AllPixels(*picture.AsBitmap()), test::AllPixels(SmallBitmap()));
        } else {
            EXPECT_EQ(picture.AsMetafile()->Bytes, EmfBytes());
        }
    }
}

// BitmapUnderIconName holds a good bitmap and still counts as damaged: the extension picks the
// reader, and the content does not change that choice.
INSTANTIATE_TEST_SUITE_P(
    Failures, PictureFailedLoad,
    testing::Values(TFailedLoadCase{"UnknownExtension", "next.gif", BmpBytes, TKind::UnknownExtension},
                    TFailedLoadCase{"MissingFile", "next.bmp", nullptr, TKind::CannotOpen},
                    TFailedLoadCase{"TruncatedBitmap", "next.bmp",
                                    [] {
                                        TBytes bytes = BmpBytes();
                                        // 30 bytes are the 14-byte file header and the first 16
                                        // bytes of the image header, so the cut falls inside that
                                        // header.
                                        bytes.resize(30);
                                        return bytes;
                                    },
                                    TKind::Damaged},
                    TFailedLoadCase{"BitmapUnderIconName", "next.ico", BmpBytes, TKind::Damaged},
                    TFailedLoadCase{"MetafileWithoutEnd", "next.emf",
                                    [] { return test::MakeEmf({.EndRecord = false}); }, TKind::Damaged},
                    TFailedLoadCase{"EmptyWmf", "next.wmf", [] { return TBytes{}; }, TKind::Damaged}),
    [](const auto& info) { return std::string(info.param.Name); });

// --- the bitmap of a picture ---------------------------------------------------------------

TEST_F(PictureTest, BitmapOfAnIconOrMetafileIsANewEmptyBitmap) {
    for (const auto& [file, bytes] :
         {std::pair{"a.ico", IcoBytes()}, std::pair{"a.emf", EmfBytes()}, std::pair{"a.wmf", WmfBytes()}}) {
        TPicture picture = Loaded(file, bytes);
        ASSERT_NE(picture.Kind(), TGraphicKind::Bitmap) << file;
        // Asking a non-bitmap picture for its bitmap changes the picture: the icon or metafile is
        // dropped and an empty bitmap takes its place. Code that just wants to look must use
        // AsBitmap.
        TBitmap& bitmap = picture.Bitmap();
        EXPECT_TRUE(bitmap.Empty()) << file;
        EXPECT_EQ(picture.Kind(), TGraphicKind::Bitmap) << file;
        EXPECT_EQ(picture.AsBitmap(), &bitmap) << file;
        EXPECT_EQ(picture.Width(), 0) << file;
        EXPECT_EQ(picture.AsIcon(), nullptr) << file;
        EXPECT_EQ(picture.AsMetafile(), nullptr) << file;
    }
}

TEST_F(PictureTest, BitmapOfABitmapIsItsOwnAndWritesThrough) {
    TPicture picture = Loaded("a.bmp", BmpBytes());
    // Bitmap returns a reference to the picture's own object, so the change must be visible
    // through AsBitmap without another call.
    picture.Bitmap().SetPixel(0, 0, clYellow);
    EXPECT_EQ(&picture.Bitmap(), picture.AsBitmap());
    EXPECT_EQ(picture.AsBitmap()->Pixel(0, 0), clYellow);
    EXPECT_EQ(picture.Width(), 3);
}

TEST_F(PictureTest, SetBitmapMakesACopy) {
    TPicture picture = Loaded("a.emf", EmfBytes());
    TBitmap source = test::MakeBitmap(2, 1, {clRed, clBlue}, TPixelFormat::pf8bit);
    picture.SetBitmap(source);
    // Changed after the call on purpose: if the picture shared the source's pixels, its first
    // pixel would now read white instead of red.
    source.SetPixel(0, 0, clWhite);

    ASSERT_EQ(picture.Kind(), TGraphicKind::Bitmap);
    EXPECT_NE(picture.AsBitmap(), &source);
    EXPECT_EQ(picture.AsBitmap()->PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(test::AllPixels(*picture.AsBitmap()), (std::vector<TColor>{clRed, clBlue}));
}

TEST_F(PictureTest, SetBitmapWithItsOwnBitmapKeepsIt) {
    TPicture picture = Loaded("a.bmp", BmpBytes());
    // The argument refers to the very bitmap being replaced. A SetBitmap that cleared its own
    // bitmap before copying would lose the pixels here.
    picture.SetBitmap(picture.Bitmap());
    EXPECT_EQ(test::AllPixels(*picture.AsBitmap()), test::AllPixels(SmallBitmap()));
}

// --- saving --------------------------------------------------------------------------------

TEST_F(PictureTest, BitmapIsSavedAsABitmapFileWhateverTheName) {
    TPicture picture;
    picture.SetBitmap(SmallBitmap());
    const std::string path = dir_.File("result.ico");
    picture.SaveToFile(path);
    EXPECT_EQ(test::ReadAll(path), WriteBmp(SmallBitmap()));

    // Loading goes by extension, so these bitmap bytes would be refused as a damaged icon under
    // result.ico; the rename lets them be read back.
    std::filesystem::rename(path, dir_.File("result.bmp"));
    TPicture reloaded;
    reloaded.LoadFromFile(dir_.File("result.bmp"));
    EXPECT_EQ(test::AllPixels(*reloaded.AsBitmap()), test::AllPixels(SmallBitmap()));
}

TEST_F(PictureTest, IconAndMetafilesAreSavedAsTheirOwnBytes) {
    for (const auto& [file, bytes] :
         {std::pair{"a.ico", IcoBytes()}, std::pair{"a.emf", EmfBytes()}, std::pair{"a.wmf", WmfBytes()}}) {
        const TPicture picture = Loaded(file, bytes);
        const std::string copy = dir_.File(std::string("copy-") + file);
        picture.SaveToFile(copy);
        // Byte for byte the file that was loaded, so saving does not encode icons and metafiles
        // anew.
        EXPECT_EQ(test::ReadAll(copy), bytes) << file;
    }
}

TEST_F(PictureTest, SavingReplacesAnExistingFile) {
    // The old file holds a metafile, so leftovers from it would break the comparison with the
    // bitmap's bytes.
    const std::string path = Put("result.bmp", EmfBytes());
    TPicture picture;
    picture.SetBitmap(SmallBitmap());
    picture.SaveToFile(path);
    EXPECT_EQ(test::ReadAll(path), WriteBmp(SmallBitmap()));
}

TEST_F(PictureTest, FailedSaveKeepsTheOldFile) {
    const std::string path = Put("result.bmp", EmfBytes());
    TPicture picture;
    picture.SetBitmap(SmallBitmap());
    // Makes the write step fail with ENOSPC, as on a full disk. The old file is put in place
    // before this, and its metafile bytes tell it apart from the bitmap being saved.
    test::FileFaultScope fault({{TFileStep::Write, ENOSPC}});
    const EPictureError error = test::PictureErrorOf([&] { picture.SaveToFile(path); });
    EXPECT_EQ(error.Message(), "Die Datei \"" + path + "\" kann nicht erstellt werden");
    EXPECT_EQ(test::ReadAll(path), EmfBytes());
}

TEST_F(PictureTest, SaveUnderAFileAsFolderFails) {
    // An ordinary file where the path needs a folder, so result.bmp cannot be created beneath it.
    const std::string blocker = Put("blocker", EmfBytes());
    const TPicture picture;
    EXPECT_EQ(test::PictureErrorOf([&] { picture.SaveToFile(blocker + "/result.bmp"); }).Kind(), TKind::CannotCreate);
}

}  // namespace
}  // namespace mirvane

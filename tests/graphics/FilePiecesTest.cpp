// Files read into and written from many pieces at once, as bitmap rows are.

#include "FileIO.h"
#include "PictureError.h"
#include "PictureErrorOf.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>

namespace mirvane {
namespace {

using TBytes = std::vector<std::uint8_t>;
using TKind = EPictureError::TKind;

TBytes Counting(std::size_t count) {
    TBytes bytes(count);
    // The second term moves the pattern on by one after every 251 bytes, so it does not repeat
    // every 256: byte 0 is 0, while byte 256 is 1793, cut to 1. Data taken from 256 bytes too far
    // on therefore shows.
    for (std::size_t i = 0; i < count; ++i) bytes[i] = std::uint8_t(i * 7 + i / 251);
    return bytes;
}

// Pieces of the given sizes cut from one buffer, in order.
std::vector<std::span<std::uint8_t>> Cut(TBytes& buffer, const std::vector<std::size_t>& sizes) {
    std::vector<std::span<std::uint8_t>> pieces;
    std::size_t at = 0;
    for (const std::size_t size : sizes) {
        // The spans point into the caller's buffer, which must hold at least the sum of the sizes
        // and must not be resized while they are in use. A size of 0 gives an empty span and
        // leaves the position where it was.
        pieces.emplace_back(buffer.data() + at, size);
        at += size;
    }
    return pieces;
}

struct TReadCase {
    const char* Name;
    std::uint64_t Offset;
    std::vector<std::size_t> Sizes;
};
void PrintTo(const TReadCase& c, std::ostream* os) { *os << c.Name; }

// A file of 5000 bytes.
const TReadCase kReadCases[] = {
    {"OnePiece", 0, {5000}},
    {"EmptyPiecesBetween", 0, {0, 3, 1000, 0, 2500, 1497, 0}},
    {"FromTheMiddle", 1234, {1, 765, 2000}},
    {"MorePiecesThanOneCallTakes", 0, std::vector<std::size_t>(2500, 2)},
    {"PastTheEnd", 4000, {600, 600}},
    {"StartingPastTheEnd", 6000, {10}},
};

class InputFilePieces : public ::testing::TestWithParam<TReadCase> {};

TEST_P(InputFilePieces, ReadEachPieceInTurnUpToTheEnd) {
    const TReadCase& c = GetParam();
    test::TempDir dir;
    const TBytes file = Counting(5000);
    test::WriteAll(dir.File("data.bin"), file);
    TInputFile input(dir.File("data.bin"));
    EXPECT_EQ(input.Size(), 5000u);

    const std::size_t asked = std::accumulate(c.Sizes.begin(), c.Sizes.end(), std::size_t(0));
    // The filler makes it visible if ReadAt touches buffer bytes for which the file has no data.
    TBytes buffer(asked, 0xEE);
    const auto pieces = Cut(buffer, c.Sizes);
    // Reading stops at the end of the file: PastTheEnd asks for 1200 bytes at 4000 and gets 1000,
    // the whole first piece and 400 bytes of the second. The offset is compared first because 5000
    // - 6000 would wrap to a huge unsigned number.
    const std::uint64_t expected = c.Offset >= file.size() ? 0 : std::min<std::uint64_t>(asked, file.size() - c.Offset);
    ASSERT_EQ(input.ReadAt(c.Offset, pieces), expected);
    for (std::size_t i = 0; i < asked; ++i)
        ASSERT_EQ(buffer[i], i < expected ? file[std::size_t(c.Offset) + i] : 0xEE) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, InputFilePieces, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(InputFile, RefusesWhatReadFileBytesRefuses) {
    test::TempDir dir;
    // The second name is the temporary directory itself, which exists but is not a file.
    for (const std::string& name : {dir.File("missing.bmp"), dir.Path().string()}) {
        const EPictureError error = test::PictureErrorOf([&] { TInputFile file(name); });
        EXPECT_EQ(error.Kind(), TKind::CannotOpen) << name;
    }
}

TEST(WriteFileReplacing, PiecesFromManyWritesMakeOneFile) {
    test::TempDir dir;
    const TBytes data = Counting(9000);
    // Three writes: many small pieces, an empty call, then one large piece.
    WriteFileReplacing(dir.File("out.bin"), [&](const TWritePieces& write) {
        std::vector<std::span<const std::uint8_t>> small;
        for (std::size_t at = 0; at < 3000; at += 2) small.emplace_back(data.data() + at, 2);
        const std::span<const std::uint8_t> rest[] = {std::span<const std::uint8_t>(data).subspan(3000)};
        // The && stops at the first write that fails and hands its false back to
        // WriteFileReplacing. The pieces are 1500 of two bytes, none, then one of 6000.
        return write(small) && write({}) && write(rest);
    });
    EXPECT_EQ(test::ReadAll(dir.File("out.bin")), data);
}

TEST(WriteFileReplacing, ProducerThatFailsLeavesTheOldFile) {
    test::TempDir dir;
    const std::string name = dir.File("out.bin");
    const TBytes old = {'o', 'l', 'd'};
    test::WriteAll(name, old);
    const EPictureError error = test::PictureErrorOf([&] {
        WriteFileReplacing(name, [](const TWritePieces& write) {
            const std::uint8_t part[] = {'n', 'e', 'w'};
            const std::span<const std::uint8_t> pieces[] = {part};
            return write(pieces) && false;  // written in part, then given up
        });
    });
    EXPECT_EQ(error.Kind(), TKind::CannotCreate);
    EXPECT_EQ(test::ReadAll(name), old);
    // The one entry left is out.bin, so the abandoned write leaves no temporary file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()), 1);
}

}  // namespace
}  // namespace mirvane

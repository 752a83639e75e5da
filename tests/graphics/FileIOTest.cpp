/*
 * Tests reading whole files and saving over them, with real files in a temporary folder. A save is
 * judged by what it leaves on disk: content, mode bits, inode number and the names in the folder,
 * where a forgotten temporary file would show up. Failures that a real disk rarely gives come from
 * FileFaultScope, which takes pairs of a step and an errno and acts until its block ends. Several
 * tests close that block before they look at the result or save again.
 */
#include "FileFaultScope.h"
#include "FileIO.h"
#include "PictureError.h"
#include "PictureErrorOf.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <ostream>
#include <string>
#include <unistd.h>

#include <sys/stat.h>

namespace mirvane {
namespace {

namespace fs = std::filesystem;
using TBytes = std::vector<std::uint8_t>;
using TKind = EPictureError::TKind;

// Twice as long as kNew (12 bytes against 6), so old bytes left at the end after a save would make
// the comparison fail.
const TBytes kOld = {'o', 'l', 'd', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't', 's'};
// The zero byte in the middle catches code that treats the content as a C string.
const TBytes kNew = {'n', 'e', 'w', 0, 1, 2};

// A set makes the comparison independent of directory order. The iterator leaves out "." and ".."
// but lists other dot files, so a hidden temporary file is seen too.
std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// The keyword struct is needed because the function stat hides the type of the same name. The call
// follows symbolic links, and if it fails the test is marked failed but goes on with a zeroed
// result.
struct stat StatOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

// The mask drops the file type and keeps the permission, set-id and sticky bits.
unsigned ModeOf(const std::string& path) { return StatOf(path).st_mode & 07777; }

// --- reading ---------------------------------------------------------------------------------

TEST(ReadFileBytes, ReadsEveryByte) {
    test::TempDir dir;
    // 768 bytes run through all 256 values three times, including 0, line ends and 0xFF.
    TBytes all(256 * 3);
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = std::uint8_t(i);
    test::WriteAll(dir.File("all.bin"), all);
    EXPECT_EQ(ReadFileBytes(dir.File("all.bin")), all);
}

TEST(ReadFileBytes, EmptyFileGivesNoBytes) {
    test::TempDir dir;
    test::WriteAll(dir.File("empty.bmp"), {});
    EXPECT_TRUE(ReadFileBytes(dir.File("empty.bmp")).empty());
}

TEST(ReadFileBytes, MissingFileIsNamedInTheMessage) {
    test::TempDir dir;
    const std::string name = dir.File("missing.bmp");
    const EPictureError error = test::PictureErrorOf([&] { ReadFileBytes(name); });
    EXPECT_EQ(error.Kind(), TKind::CannotOpen);
    EXPECT_EQ(error.Message(), "Die Datei \"" + name + "\" kann nicht geöffnet werden");
}

TEST(ReadFileBytes, FolderCannotBeOpened) {
    test::TempDir dir;
    // POSIX lets a folder be opened read-only, so a successful open alone does not prove that
    // there is a file to read.
    EXPECT_EQ(test::PictureErrorOf([&] { ReadFileBytes(dir.Path().string()); }).Kind(), TKind::CannotOpen);
}

TEST(ReadFileBytes, PipeIsRefusedWithoutWaitingForAWriter) {
    test::TempDir dir;
    const std::string name = dir.File("pipe.bmp");
    // A plain blocking open of a pipe for reading waits until someone opens it for writing. Nobody
    // does here, so such an open would hang the test.
    ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
    EXPECT_EQ(test::PictureErrorOf([&] { ReadFileBytes(name); }).Kind(), TKind::CannotOpen);
}

TEST(ReadFileBytes, FileOverTheCapIsRefusedBeforeReading) {
    test::TempDir dir;
    const std::string name = dir.File("huge.bmp");
    test::WriteAll(name, {});
    // The size is 2147483649 bytes, one more than 2 GiB.
    fs::resize_file(name, (std::uintmax_t(2) << 30) + 1);  // sparse: takes no disk space
    EXPECT_EQ(test::PictureErrorOf([&] { ReadFileBytes(name); }).Kind(), TKind::TooLarge);
}

// --- saving ----------------------------------------------------------------------------------

class WriteFileReplacingTest : public testing::Test {
protected:
    test::TempDir dir_;
    // Must stay below dir_: members are initialised in order of declaration, and this one uses the
    // folder.
    std::string target_ = dir_.File("result.bmp");
};

TEST_F(WriteFileReplacingTest, NewFileGetsTheBytesAndTheUmaskMode) {
    // The umask belongs to the whole process, so it is put back right after the save. With 027 a
    // file asked for as 0666 becomes 0640; a temporary file's usual 0600 would fail the mode
    // check.
    const mode_t previous = ::umask(027);
    WriteFileReplacing(target_, kNew);
    ::umask(previous);
    EXPECT_EQ(test::ReadAll(target_), kNew);
    EXPECT_EQ(ModeOf(target_), 0640u);
    EXPECT_EQ(Names(dir_.Path()), std::set<std::string>{"result.bmp"});
}

TEST_F(WriteFileReplacingTest, ExistingFileIsReplacedThroughANewFile) {
    test::WriteAll(target_, kOld);
    // The old file still exists while its replacement is being written, so the two cannot share an
    // inode number.
    const ino_t before = StatOf(target_).st_ino;
    WriteFileReplacing(target_, kNew);
    EXPECT_EQ(test::ReadAll(target_), kNew);
    EXPECT_NE(StatOf(target_).st_ino, before);  // renamed over, never written in place
    EXPECT_EQ(Names(dir_.Path()), std::set<std::string>{"result.bmp"});
}

TEST_F(WriteFileReplacingTest, PermissionBitsOfTheOldFileAreKept) {
    // 0444 comes last because each round first writes over the file of the round before. Replacing
    // a read-only file by rename needs write permission on the folder, not on the file.
    for (const unsigned mode : {0600u, 0640u, 0755u, 0444u}) {
        test::WriteAll(target_, kOld);
        ASSERT_EQ(::chmod(target_.c_str(), mode), 0);
        WriteFileReplacing(target_, kNew);
        EXPECT_EQ(ModeOf(target_), mode) << std::oct << mode;
        EXPECT_EQ(test::ReadAll(target_), kNew);
    }
}

TEST_F(WriteFileReplacingTest, SymbolicLinkIsFollowedAndItsTargetReplaced) {
    fs::create_directory(dir_.Path() / "real");
    fs::create_directory(dir_.Path() / "links");
    const std::string real = dir_.File("real/picture.bmp");
    test::WriteAll(real, kOld);
    ASSERT_EQ(::chmod(real.c_str(), 0604), 0);
    const std::string link = dir_.File("links/picture.bmp");
    fs::create_symlink("../real/picture.bmp", link);  // relative to the link's own folder

    WriteFileReplacing(link, kNew);

    // Renaming over the link itself would turn it into a plain file. symlink_status looks at the
    // link and not at what it points to.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(test::ReadAll(real), kNew);
    EXPECT_EQ(ModeOf(real), 0604u);
    // Both folders are checked, as a temporary file could be left beside the link or beside the
    // real file.
    EXPECT_EQ(Names(dir_.Path() / "links"), std::set<std::string>{"picture.bmp"});
    EXPECT_EQ(Names(dir_.Path() / "real"), std::set<std::string>{"picture.bmp"});
}

TEST_F(WriteFileReplacingTest, DanglingLinkCreatesItsTarget) {
    const std::string link = dir_.File("link.bmp");
    // The target does not exist yet, so the link has to be resolved without relying on a file at
    // its end.
    fs::create_symlink(dir_.File("made.bmp"), link);
    WriteFileReplacing(link, kNew);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(test::ReadAll(dir_.File("made.bmp")), kNew);
}

TEST_F(WriteFileReplacingTest, LinkLoopFails) {
    const std::string a = dir_.File("a.bmp"), b = dir_.File("b.bmp");
    // a points to b and b back to a, so following links has to stop with an error instead of going
    // round forever.
    fs::create_symlink(b, a);
    fs::create_symlink(a, b);
    EXPECT_EQ(test::PictureErrorOf([&] { WriteFileReplacing(a, kNew); }).Kind(), TKind::CannotCreate);
}

TEST_F(WriteFileReplacingTest, ParentThatIsAFileFailsWithTheMessage) {
    test::WriteAll(dir_.File("plain"), kOld);
    const std::string name = dir_.File("plain/result.bmp");
    const EPictureError error = test::PictureErrorOf([&] { WriteFileReplacing(name, kNew); });
    EXPECT_EQ(error.Kind(), TKind::CannotCreate);
    // The message carries the name exactly as the caller gave it.
    EXPECT_EQ(error.Message(), "Die Datei \"" + name + "\" kann nicht erstellt werden");
    EXPECT_EQ(test::ReadAll(dir_.File("plain")), kOld);
}

TEST_F(WriteFileReplacingTest, FolderAsTargetIsLeftAlone) {
    fs::create_directory(target_);
    test::WriteAll(dir_.File("result.bmp/inside"), kOld);
    EXPECT_EQ(test::PictureErrorOf([&] { WriteFileReplacing(target_, kNew); }).Kind(), TKind::CannotCreate);
    EXPECT_EQ(test::ReadAll(dir_.File("result.bmp/inside")), kOld);
}

TEST_F(WriteFileReplacingTest, EmptyNameFails) {
    EXPECT_EQ(test::PictureErrorOf([&] { WriteFileReplacing("", kNew); }).Kind(), TKind::CannotCreate);
}

// A failure at any step leaves the old file as it was and no temporary file behind.
struct TFailureCase {
    const char* Name;
    TFileStep Step;
    int Error;
};
// gtest finds this by argument-dependent lookup. Without it the parameter would be printed as raw
// bytes, pointer included.
void PrintTo(const TFailureCase& c, std::ostream* os) { *os << c.Name; }

// Takes WithParamInterface and not TestWithParam, because the fixture already derives from
// testing::Test and a second Test base would be ambiguous.
class FailedSave : public WriteFileReplacingTest, public testing::WithParamInterface<TFailureCase> {};

TEST_P(FailedSave, LeavesTheOldFileAndNoTemporary) {
    test::WriteAll(target_, kOld);
    ASSERT_EQ(::chmod(target_.c_str(), 0640), 0);
    {
        test::FileFaultScope fault({{GetParam().Step, GetParam().Error}});
        EXPECT_EQ(test::PictureErrorOf([&] { WriteFileReplacing(target_, kNew); }).Kind(), TKind::CannotCreate);
    }
    EXPECT_EQ(test::ReadAll(target_), kOld);
    EXPECT_EQ(ModeOf(target_), 0640u);
    EXPECT_EQ(Names(dir_.Path()), std::set<std::string>{"result.bmp"});
}

TEST_P(FailedSave, CreatesNothingWhenThereWasNoFile) {
    {
        test::FileFaultScope fault({{GetParam().Step, GetParam().Error}});
        EXPECT_EQ(test::PictureErrorOf([&] { WriteFileReplacing(target_, kNew); }).Kind(), TKind::CannotCreate);
    }
    EXPECT_TRUE(Names(dir_.Path()).empty());
}

// EACCES on creating the temporary file is missing on purpose: it leads to writing in place and
// has its own tests below.
INSTANTIATE_TEST_SUITE_P(Steps, FailedSave,
                         testing::Values(TFailureCase{"DiskFullOnWrite", TFileStep::Write, ENOSPC},
                                         TFailureCase{"IoErrorOnSync", TFileStep::Sync, EIO},
                                         TFailureCase{"RenameRefused", TFileStep::Rename, EIO},
                                         TFailureCase{"NoRoomForTemporary", TFileStep::CreateTemporary, ENOSPC},
                                         TFailureCase{"ReadOnlyFileSystem", TFileStep::CreateTemporary, EROFS}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The folder refuses new files, as a folder without write permission does.
TEST_F(WriteFileReplacingTest, WritableTargetInClosedFolderIsOverwrittenInPlace) {
    test::WriteAll(target_, kOld);
    ASSERT_EQ(::chmod(target_.c_str(), 0620), 0);
    const ino_t before = StatOf(target_).st_ino;
    {
        // Injecting the error instead of removing the folder's write permission gives the same
        // result for root, whom the permission bits would not stop.
        test::FileFaultScope fault({{TFileStep::CreateTemporary, EACCES}});
        WriteFileReplacing(target_, kNew);
    }
    EXPECT_EQ(test::ReadAll(target_), kNew);
    // The same inode proves that the file was written in place, so its mode and any other links to
    // it survive.
    EXPECT_EQ(StatOf(target_).st_ino, before);
    EXPECT_EQ(ModeOf(target_), 0620u);
    EXPECT_EQ(Names(dir_.Path()), std::set<std::string>{"result.bmp"});
}

TEST_F(WriteFileReplacingTest, ClosedFolderWithoutTheFileFails) {
    test::FileFaultScope fault({{TFileStep::CreateTemporary, EACCES}});
    // Writing in place needs an existing file; without one the save fails and must not create it.
    EXPECT_EQ(test::PictureErrorOf([&] { WriteFileReplacing(target_, kNew); }).Kind(), TKind::CannotCreate);
    EXPECT_TRUE(Names(dir_.Path()).empty());
}

TEST_F(WriteFileReplacingTest, ClosedFolderAndReadOnlyTargetFailsAndKeepsIt) {
    test::WriteAll(target_, kOld);
    {
        // Both ways are closed: no temporary file can be made, and the target cannot be opened for
        // writing. The failure comes before any byte of the target changes.
        test::FileFaultScope fault({{TFileStep::CreateTemporary, EPERM}, {TFileStep::OpenInPlace, EACCES}});
        EXPECT_EQ(test::PictureErrorOf([&] { WriteFileReplacing(target_, kNew); }).Kind(), TKind::CannotCreate);
    }
    EXPECT_EQ(test::ReadAll(target_), kOld);
}

TEST_F(WriteFileReplacingTest, FailedWriteInPlaceIsReported) {
    test::WriteAll(target_, kOld);
    test::FileFaultScope fault({{TFileStep::CreateTemporary, EACCES}, {TFileStep::Write, ENOSPC}});
    // Only the error is checked. A file written in place has no untouched old copy behind it,
    // unlike one replaced by rename.
    EXPECT_EQ(test::PictureErrorOf([&] { WriteFileReplacing(target_, kNew); }).Kind(), TKind::CannotCreate);
}

TEST_F(WriteFileReplacingTest, SaveAfterAFailedOneSucceeds) {
    test::WriteAll(target_, kOld);
    {
        test::FileFaultScope fault({{TFileStep::Write, ENOSPC}});
        EXPECT_THROW(WriteFileReplacing(target_, kNew), EPictureError);
    }
    // The fault ended with the block above, so this save runs normally and must not be disturbed
    // by remains of the failed one.
    WriteFileReplacing(target_, kNew);
    EXPECT_EQ(test::ReadAll(target_), kNew);
}

}  // namespace
}  // namespace mirvane

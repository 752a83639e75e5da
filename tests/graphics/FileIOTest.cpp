/*
 * Checks reading a whole file into bytes and saving bytes so that a target ends up either complete
 * or untouched. The tests run against real files, mostly in a temporary folder of their own, and
 * compare contents, mode bits, inode numbers and the folder's listing before and after. Failures
 * that are hard to provoke are injected at a chosen step through a scope object, which has to end
 * before a later save can succeed. Errors are judged by kind and, in many tests, by their German
 * or English text. The signal test runs a separate program, because the signal must end a whole
 * process.
 */
#include "FileFaultScope.h"
#include "FileIO.h"
#include "PictureError.h"
#include "PictureErrorOf.h"
#include "ShellCommand.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <ostream>
#include <string>
#include <thread>
#include <unistd.h>

#include <sys/stat.h>
#include <sys/wait.h>

namespace mirvane {
namespace {

namespace fs = std::filesystem;
using TBytes = std::vector<std::uint8_t>;
using TKind = EPictureError::TKind;

// The two contents differ in length, 12 bytes against 6, so an overwrite without truncation would
// leave a visible tail. The zero byte in kNew would cut the data short if it were ever handled as
// a C string.
const TBytes kOld = {'o', 'l', 'd', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't', 's'};
const TBytes kNew = {'n', 'e', 'w', 0, 1, 2};

// Lists every entry except "." and "..", hidden ones included, so a leftover temporary file shows
// up whatever it is called. The set makes the comparison independent of directory order.
std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Follows symbolic links, so the result describes the file at the end of the chain. If the call
// fails, the test is marked failed but goes on with an all-zero structure.
struct stat StatOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

// The mask drops the file type and keeps the permission, set-id and sticky bits: 0100640 becomes
// 0640.
unsigned ModeOf(const std::string& path) { return StatOf(path).st_mode & 07777; }

// --- reading ---------------------------------------------------------------------------------

TEST(ReadFileBytes, ReadsEveryByte) {
    test::TempDir dir;
    // 768 bytes run through all 256 values three times, as the cast wraps 256 back to 0. Zero
    // bytes and line endings are therefore among the data that must come back unchanged.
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
    EXPECT_EQ(error.English(), "cannot be read: No such file or directory");
}

TEST(ReadFileBytes, FolderCannotBeOpened) {
    test::TempDir dir;
    const EPictureError error = test::PictureErrorOf([&] { ReadFileBytes(dir.Path().string()); });
    EXPECT_EQ(error.Kind(), TKind::CannotOpen);
    EXPECT_EQ(error.English(), "cannot be read: Is a directory");
}

TEST(ReadFileBytes, PipeIsRefusedWithoutWaitingForAWriter) {
    test::TempDir dir;
    const std::string name = dir.File("pipe.bmp");
    // A plain blocking open of a pipe for reading waits until some process opens it for writing.
    // Nobody does so here, so an implementation that waited would hang instead of failing.
    ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
    EXPECT_EQ(test::PictureErrorOf([&] { ReadFileBytes(name); }).Kind(), TKind::CannotOpen);
}

TEST(ReadFileBytes, FileOverTheCapIsRefusedBeforeReading) {
    test::TempDir dir;
    const std::string name = dir.File("huge.bmp");
    test::WriteAll(name, {});
    // The cast comes before the shift because 2 << 30 does not fit a 32-bit int. The size is
    // 2147483649 bytes, one more than 2 GiB.
    fs::resize_file(name, (std::uintmax_t(2) << 30) + 1);  // sparse: takes no disk space
    EXPECT_EQ(test::PictureErrorOf([&] { ReadFileBytes(name); }).Kind(), TKind::TooLarge);
}

// --- saving ----------------------------------------------------------------------------------

class WriteFileReplacingTest : public testing::Test {
protected:
    // Must stay declared before target_, whose initializer asks it for a path. The target itself
    // does not exist until a test creates it.
    test::TempDir dir_;
    std::string target_ = dir_.File("result.bmp");
};

TEST_F(WriteFileReplacingTest, NewFileGetsTheBytesAndTheUmaskMode) {
    // The umask belongs to the whole process, so it is put back right after the save. With 027,
    // the usual creation mode 0666 becomes 0640, the value expected below.
    const mode_t previous = ::umask(027);
    WriteFileReplacing(target_, kNew);
    ::umask(previous);
    EXPECT_EQ(test::ReadAll(target_), kNew);
    EXPECT_EQ(ModeOf(target_), 0640u);
    EXPECT_EQ(Names(dir_.Path()), std::set<std::string>{"result.bmp"});
}

TEST_F(WriteFileReplacingTest, ExistingFileIsReplacedThroughANewFile) {
    test::WriteAll(target_, kOld);
    // The old file still holds its inode while its replacement is being written, so the new file
    // cannot be given the same number. A changed number therefore proves that another file took
    // the name.
    const ino_t before = StatOf(target_).st_ino;
    WriteFileReplacing(target_, kNew);
    EXPECT_EQ(test::ReadAll(target_), kNew);
    EXPECT_NE(StatOf(target_).st_ino, before);  // renamed over, never written in place
    EXPECT_EQ(Names(dir_.Path()), std::set<std::string>{"result.bmp"});
}

TEST_F(WriteFileReplacingTest, PermissionBitsOfTheOldFileAreKept) {
    // 0755 has execute bits that ordinary file creation does not give, so the mode has to be
    // carried over explicitly. Each round sets the mode again on the file left by the round
    // before.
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
    // An unusual mode, so that finding it again afterwards points to a copy from the old file and
    // not to a default.
    ASSERT_EQ(::chmod(real.c_str(), 0604), 0);
    const std::string link = dir_.File("links/picture.bmp");
    fs::create_symlink("../real/picture.bmp", link);  // relative to the link's own folder

    WriteFileReplacing(link, kNew);

    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(test::ReadAll(real), kNew);
    EXPECT_EQ(ModeOf(real), 0604u);
    // Neither folder may keep a temporary file, whether it was made beside the link or beside the
    // real file.
    EXPECT_EQ(Names(dir_.Path() / "links"), std::set<std::string>{"picture.bmp"});
    EXPECT_EQ(Names(dir_.Path() / "real"), std::set<std::string>{"picture.bmp"});
}

TEST_F(WriteFileReplacingTest, DanglingLinkCreatesItsTarget) {
    const std::string link = dir_.File("link.bmp");
    fs::create_symlink(dir_.File("made.bmp"), link);
    WriteFileReplacing(link, kNew);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(test::ReadAll(dir_.File("made.bmp")), kNew);
}

TEST_F(WriteFileReplacingTest, LinkLoopFails) {
    // a points to b and b back to a, so following the links never reaches a file and must end in
    // an error.
    const std::string a = dir_.File("a.bmp"), b = dir_.File("b.bmp");
    fs::create_symlink(b, a);
    fs::create_symlink(a, b);
    EXPECT_EQ(test::PictureErrorOf([&] { WriteFileReplacing(a, kNew); }).Kind(), TKind::CannotCreate);
}

TEST_F(WriteFileReplacingTest, ParentThatIsAFileFailsWithTheMessage) {
    test::WriteAll(dir_.File("plain"), kOld);
    const std::string name = dir_.File("plain/result.bmp");
    const EPictureError error = test::PictureErrorOf([&] { WriteFileReplacing(name, kNew); });
    EXPECT_EQ(error.Kind(), TKind::CannotCreate);
    EXPECT_EQ(error.Message(), "Die Datei \"" + name + "\" kann nicht erstellt werden");
    EXPECT_EQ(error.English(), "cannot be written: Not a directory");
    EXPECT_EQ(test::ReadAll(dir_.File("plain")), kOld);
}

TEST_F(WriteFileReplacingTest, FolderAsTargetIsLeftAlone) {
    fs::create_directory(target_);
    // With a file inside, the test also shows that the refusal leaves the folder's contents alone.
    test::WriteAll(dir_.File("result.bmp/inside"), kOld);
    const EPictureError error = test::PictureErrorOf([&] { WriteFileReplacing(target_, kNew); });
    EXPECT_EQ(error.Kind(), TKind::CannotCreate);
    EXPECT_EQ(error.English(), "is a folder: Is a directory");
    EXPECT_EQ(test::ReadAll(dir_.File("result.bmp/inside")), kOld);
}

TEST_F(WriteFileReplacingTest, EmptyNameFails) {
    EXPECT_EQ(test::PictureErrorOf([&] { WriteFileReplacing("", kNew); }).Kind(), TKind::CannotCreate);
}

// A failure at any step leaves the old file as it was and no temporary file behind, and
// its message gives the system's reason.
struct TFailureCase {
    // Becomes the last part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char* Name;
    TFileStep Step;
    // The errno value that the step is made to fail with, and that the error must report back.
    int Error;
    const char* English;  // the start of the English text
};
// GoogleTest finds this by argument-dependent lookup. Without it, a failing case would be shown as
// the raw bytes of the structure.
void PrintTo(const TFailureCase& c, std::ostream* os) { *os << c.Name; }

class FailedSave : public WriteFileReplacingTest, public testing::WithParamInterface<TFailureCase> {
protected:
    // existed tells whether an old file was in place before the save. For EACCES it decides the
    // expected start: "cannot be replaced safely..." with an old file, plain "cannot be written"
    // without one. For other errors the start is the same either way. Only the start and the
    // system's reason at the end are compared, so text between them may vary.
    void ExpectReported(const EPictureError& error, bool existed) const {
        EXPECT_EQ(error.Kind(), TKind::CannotCreate);
        EXPECT_EQ(error.Message(), "Die Datei \"" + target_ + "\" kann nicht erstellt werden");
        EXPECT_EQ(error.SystemError(), GetParam().Error);
        // The folder's refusal is told apart only where a file would have been replaced.
        const std::string start = existed || GetParam().Error != EACCES ? GetParam().English : "cannot be written";
        EXPECT_TRUE(error.English().starts_with(start)) << error.English();
        EXPECT_TRUE(error.English().ends_with(": " + SystemReason(GetParam().Error))) << error.English();
    }
};

TEST_P(FailedSave, LeavesTheOldFileAndNoTemporary) {
    test::WriteAll(target_, kOld);
    ASSERT_EQ(::chmod(target_.c_str(), 0640), 0);
    const ino_t before = StatOf(target_).st_ino;
    {
        // The fault lasts only for this block, so the checks after it run without it.
        test::FileFaultScope fault({{GetParam().Step, GetParam().Error}});
        ExpectReported(test::PictureErrorOf([&] { WriteFileReplacing(target_, kNew); }), true);
    }
    EXPECT_EQ(test::ReadAll(target_), kOld);
    EXPECT_EQ(StatOf(target_).st_ino, before) << "never written in place";
    EXPECT_EQ(ModeOf(target_), 0640u);
    EXPECT_EQ(Names(dir_.Path()), std::set<std::string>{"result.bmp"});
}

TEST_P(FailedSave, CreatesNothingWhenThereWasNoFile) {
    {
        test::FileFaultScope fault({{GetParam().Step, GetParam().Error}});
        ExpectReported(test::PictureErrorOf([&] { WriteFileReplacing(target_, kNew); }), false);
    }
    EXPECT_TRUE(Names(dir_.Path()).empty());
}

// Six cases run through both FailedSave tests, giving twelve in all. The last argument names each
// one after its case, which makes a single case easy to select with a filter.
INSTANTIATE_TEST_SUITE_P(
    Steps, FailedSave,
    testing::Values(TFailureCase{"DiskFullOnWrite", TFileStep::Write, ENOSPC, "cannot be written"},
                    TFailureCase{"IoErrorOnSync", TFileStep::Sync, EIO, "cannot be written"},
                    TFailureCase{"RenameRefused", TFileStep::Rename, EIO, "cannot be written"},
                    TFailureCase{"NoRoomForTemporary", TFileStep::CreateTemporary, ENOSPC, "cannot be written"},
                    TFailureCase{"ReadOnlyFileSystem", TFileStep::CreateTemporary, EROFS, "cannot be written"},
                    // A folder without write permission over a file the user may write:
                    // the file is never overwritten in place, where a failure would cut it.
                    TFailureCase{"FolderRefusesNewFiles", TFileStep::CreateTemporary, EACCES,
                                 "cannot be replaced safely: its folder takes no new file"}),
    [](const auto& info) { return std::string(info.param.Name); });

// A rename would replace a file the user may not write; it is refused instead.
TEST_F(WriteFileReplacingTest, ExistingFileTheUserMayNotWriteIsRefused) {
    test::WriteAll(target_, kOld);
    const ino_t before = StatOf(target_).st_ino;
    {
        // The refusal is injected instead of set with chmod, since root may write a file whatever
        // its mode bits say. The error number equals that of the folder case above; the step it
        // comes from selects the different message.
        test::FileFaultScope readOnly({{TFileStep::TargetAccess, EACCES}});
        const EPictureError error = test::PictureErrorOf([&] { WriteFileReplacing(target_, kNew); });
        EXPECT_EQ(error.Kind(), TKind::CannotCreate);
        EXPECT_EQ(error.English(), "exists and may not be written: Permission denied");
    }
    EXPECT_EQ(test::ReadAll(target_), kOld);
    EXPECT_EQ(StatOf(target_).st_ino, before);
    EXPECT_EQ(Names(dir_.Path()), std::set<std::string>{"result.bmp"});
}

// Devices, pipes and terminals are written as they stand, never replaced by a file.
TEST(WriteFileReplacingSpecial, NullDeviceTakesTheBytes) {
    WriteFileReplacing("/dev/null", kNew);
    struct stat info {};
    ASSERT_EQ(::stat("/dev/null", &info), 0);
    // Still a character device, so the name was not taken over by a regular file.
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    EXPECT_TRUE(WritesDirectly("/dev/null"));
}

TEST(WriteFileReplacingSpecial, FullDeviceGivesTheReason) {
    // On Linux this device accepts being opened but fails every write with ENOSPC, which gives a
    // real full-disk error without an injected fault.
    const EPictureError error = test::PictureErrorOf([] { WriteFileReplacing("/dev/full", kNew); });
    EXPECT_EQ(error.Kind(), TKind::CannotCreate);
    EXPECT_EQ(error.English(), "cannot be written: No space left on device");
}

TEST(WriteFileReplacingSpecial, PipeGetsTheBytesInOrder) {
    test::TempDir dir;
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    TBytes received;
    // The reader needs its own thread, because opening a pipe for writing normally waits for a
    // reader and the other way round. Its read ends once the writer has closed the pipe.
    std::thread reader([&] { received = test::ReadAll(fifo); });
    WriteFileReplacing(fifo, [](const TWritePieces& write) {
        // Two calls, the second with two pieces, check order both between calls and within one: 12
        // + 6 + 6 = 24 bytes. A false result from the first call skips the second and is passed
        // on.
        const std::span<const std::uint8_t> first[] = {kOld}, second[] = {kNew, kNew};
        return write(first) && write(second);
    });
    // Joining comes before received is read, as the other thread writes it until it ends.
    reader.join();
    TBytes expected = kOld;
    for (int i = 0; i < 2; ++i) expected.insert(expected.end(), kNew.begin(), kNew.end());
    EXPECT_EQ(received, expected);
    EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"pipe"});
    // Writes at offsets cannot go into a pipe, and are refused before anything is opened.
    EXPECT_EQ(test::PictureErrorOf([&] { WriteFileReplacingAt(fifo, [](const TWritePiecesAt&) { return true; }); }).Kind(),
              TKind::CannotCreate);
}

// A signal that ends the process in the middle of two saves (as a batch makes) removes
// both temporary files, leaves the old file as it was, and ends the process with the
// signal's own status. The program stops at a known point: with part of each file written.
class SignalDuringSave : public WriteFileReplacingTest, public testing::WithParamInterface<int> {};

TEST_P(SignalDuringSave, RemovesEveryTemporaryAndEndsWithTheSignal) {
    const int signal = GetParam();
    test::WriteAll(target_, kOld);
    // exec: the shell's process becomes the program's, whose pid it then prints.
    const std::string command = "exec " MIRVANE_SAVE_UNTIL_SIGNAL " " + test::ShellQuote(target_) + " " +
                                test::ShellQuote(dir_.File("second.bmp"));
    FILE* child = ::popen(("echo $$; " + command).c_str(), "r");
    ASSERT_NE(child, nullptr);
    char line[64] = {};
    ASSERT_NE(std::fgets(line, sizeof line, child), nullptr);
    const pid_t pid = pid_t(std::atol(line));
    // Waiting for this second line ensures that the signal arrives only when both saves are under
    // way. The first line was the process id.
    ASSERT_NE(std::fgets(line, sizeof line, child), nullptr);
    ASSERT_STREQ(line, "ready\n");
    // The three are the old result.bmp and two temporary files; second.bmp does not have its final
    // name yet.
    EXPECT_EQ(Names(dir_.Path()).size(), 3u) << "both temporary files exist while the saves run";
    ASSERT_EQ(::kill(pid, signal), 0);
    // Waits for the child and returns its wait status. Because exec replaced the shell, this is
    // the program's own status, so a death by SIGTERM shows as a signal and not as the shell's
    // exit code 143.
    const int status = ::pclose(child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_EQ(test::ReadAll(target_), kOld);
    EXPECT_EQ(Names(dir_.Path()), std::set<std::string>{"result.bmp"});
}

// The abbreviations leave out the SIG prefix, so the cases are called TERM, INT and HUP.
INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringSave, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// Shows that a failed save leaves no state behind, in the process or in the folder, that would
// block the next save to the same name.
TEST_F(WriteFileReplacingTest, SaveAfterAFailedOneSucceeds) {
    test::WriteAll(target_, kOld);
    {
        test::FileFaultScope fault({{TFileStep::Write, ENOSPC}});
        EXPECT_THROW(WriteFileReplacing(target_, kNew), EPictureError);
    }
    WriteFileReplacing(target_, kNew);
    EXPECT_EQ(test::ReadAll(target_), kNew);
}

}  // namespace
}  // namespace mirvane

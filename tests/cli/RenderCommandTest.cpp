/*
 * Runs the mirvane-render program as a separate process and checks its exit status, its streams
 * and the files it leaves. The fixture gives a test a temporary folder, where pictures made from
 * fixed seeds are saved; a shell runs the command line there, and the result is compared with what
 * TComicImage makes of the same pictures inside this process. Failing runs are checked for their
 * message and for an old output left as it was. LargeFiles adds 800 x 700 pictures, big enough for
 * the program's band by band way. The captured streams are files in the same folder, so tests that
 * list the folder after Run must count them.
 */
#include "BandedRender.h"
#include "BmpBuilder.h"
#include "BmpCodec.h"
#include "ComicGraph.h"
#include "ExifOrientation.h"
#include "JpegBuilder.h"
#include "JpegDecode.h"
#include "PngCodec.h"
#include "ShellCommand.h"
#include "TempDir.h"
#include "TestBitmaps.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

namespace mirvane {
namespace {

using test::Filled;
using test::ReadAll;
using test::TempDir;
using test::WriteAll;

// What a finished run left behind. The streams are kept as raw bytes, so out can hold a whole
// binary picture when the program writes to standard output.
struct RunResult {
    // The shell's exit status, or -1 when the shell itself did not exit normally. A program that
    // dies of a signal under a living shell usually shows as 128 plus the signal's number, such as
    // 139 for a segmentation fault, so a crash cannot pass for the 0, 1 or 2 the tests expect.
    int exitCode;
    std::string out;
    std::string err;
};

// Runs the real program, as a user's shell would.
class MirvaneRender : public testing::Test {
protected:
    // input is the file standard input reads.
    RunResult Run(const std::string& args, const std::string& input = "/dev/null") {
        // In the test's folder, so that relative names (ones starting with a dash) are found.
        const std::string command = "cd '" + dir.Path().string() + "' && " MIRVANE_RENDER_COMMAND " " + args + " >" +
                                    dir.File("stdout") + " 2>" + dir.File("stderr") + " <" + input;
        // Waits for the run to end, so both stream files are complete when they are read. The
        // redirections empty them at each run, and nothing of an earlier run is left in them. args
        // goes to the shell unquoted: one string may carry many arguments.
        const int status = std::system(command.c_str());
        const auto text = [&](const char* name) {
            const auto bytes = ReadAll(dir.File(name));
            return std::string(bytes.begin(), bytes.end());
        };
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text("stdout"), text("stderr")};
    }

    // A command line of the test's own, through the shell, in the test's folder: the
    // exit status and standard error.
    RunResult Shell(const std::string& command) {
        // The parentheses make the redirection cover every command of a pipeline, not just the
        // last. Standard output is not captured, so a command may redirect it itself, and out
        // stays empty in the result.
        const std::string line = "cd '" + dir.Path().string() + "' && (" + command + ") 2>" + dir.File("stderr");
        const int status = std::system(line.c_str());
        const auto bytes = ReadAll(dir.File("stderr"));
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", std::string(bytes.begin(), bytes.end())};
    }

    // The name's ending picks the format: PNG for a lower-case .png, a Windows bitmap for anything
    // else. An existing file of that name is replaced, and a folder in the name must already
    // exist. Returning the path lets a test save a picture in the middle of building its command
    // line.
    std::string Save(const std::string& name, const TBitmap& bitmap) {
        WriteAll(dir.File(name), name.ends_with(".png") ? WritePng(bitmap) : WriteBmp(bitmap));
        return dir.File(name);
    }

    // GoogleTest builds a new fixture object for each test, so each test starts with a folder of
    // its own and can reuse plain names such as b.bmp.
    TempDir dir;
};

// Every line of standard error starts with the program's name.
void ExpectEveryLineNamed(const std::string& err) {
    // An empty standard error passes, so callers check separately that the expected message is
    // there.
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) EXPECT_TRUE(line.starts_with("mirvane-render: ")) << line;
}

// Help wins over everything else on the line. The third form names a picture that does not exist
// and an option that is unknown, and still has to print the usage, succeed and leave standard
// error empty.
TEST_F(MirvaneRender, HelpPrintsUsageAndSucceeds) {
    for (const char* option : {"--help", "-h", "in.bmp -h --frobnicate"}) {
        const RunResult r = Run(option);
        EXPECT_EQ(r.exitCode, 0) << option;
        EXPECT_NE(r.out.find("Usage: mirvane-render BASE"), std::string::npos);
        EXPECT_EQ(r.err, "");
    }
    // It names every option, both ways of giving a value, the formats, the alpha channel
    // being ignored, standard input and output, and the exit codes.
    const RunResult r = Run("--help");
    // Only the presence of each text is checked, so the usage may be reworded and laid out anew as
    // long as these words survive.
    for (const char* text : {"-s, --shadow", "-l, --light", "-f, --flags", "-o, --output", "--format", "--seed",
                             "-h, --help", "--version", "--output=", "PNG", "JPEG", "alpha channel is ignored", "CMYK",
                             "2^28", "standard input", "standard output", "0 on success", "1 when", "2 when"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
}

// The version comes from the build through MIRVANE_VERSION, so a new version needs no change here.
// The comparison is exact: one line and nothing else.
TEST_F(MirvaneRender, VersionPrintsTheVersion) {
    const RunResult r = Run("--version");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "mirvane-render " MIRVANE_VERSION "\n");
    EXPECT_EQ(r.err, "");
}

// Mistakes in the command line itself exit with 2 and show the usage, unlike pictures that cannot
// be read or written, which exit with 1. Many cases name files that do not exist, such as a.bmp:
// the mistake has to be found before any picture is opened.
TEST_F(MirvaneRender, UsageErrorsExitWithTwo) {
    const std::string base = Save("base.bmp", Filled(2, 2, clRed));
    const std::string out = dir.File("out.bmp");
    // Each pair is the arguments and a piece of the message expected. The seed cases sit on the
    // limits of an unsigned 64-bit number: 18446744073709551616 is 2^64, one more than fits. The
    // -hx case shows that letters after a short option without a value make it unknown, not a
    // request for help.
    const std::pair<std::string, std::string> cases[] = {
        {"", "no base picture given"},
        {base, "--output is missing"},
        {base + " --output " + out + " --frobnicate", "unknown option --frobnicate"},
        {base + " --output " + out + " --seed 12x", "--seed takes a whole number"},
        {base + " --output " + out + " --seed -3", "--seed must be from 0 to 18446744073709551615, not -3"},
        {base + " --output " + out + " --seed 18446744073709551616",
         "--seed must be from 0 to 18446744073709551615, not 18446744073709551616"},
        {base + " --output " + out + " --seed", "--seed needs a value"},
        {base + " " + base + " --output " + out, "only one base picture"},
        {base + " --output " + out + " --shadow a.bmp --shadow b.bmp", "--shadow is given twice"},
        {base + " -o " + out + " -s a.bmp --shadow=b.bmp", "--shadow is given twice"},
        {base + " -o " + out + " -x", "unknown option -x"},
        {base + " -o " + out + " -hx", "unknown option -hx"},
        {base + " -o " + out + " --help=yes", "--help takes no value"},
        {base + " -o " + out + " --format gif", "--format takes png or bmp, not \"gif\""},
        {base + " -o " + out + " --format=png --format bmp", "--format is given twice"},
        {base + " " + base + " -o " + out, "only one base picture can be given without --output-dir"},
        {base + " -o " + out + " -O " + dir.Path().string(), "--output and --output-dir cannot both be given"},
        {base + " - -O " + dir.Path().string(), "standard input (-) cannot be read for a batch"},
        {base + " -s - -O " + dir.Path().string(), "standard input (-) cannot be read for a batch"},
        {"- -o " + out + " --watch", "--watch cannot watch standard input"},
        {base + " -o - --watch", "--watch needs an output file, not standard output"},
        {base + " -o " + out + " --threads 0", "--threads must be from 1 to 1024, not \"0\""},
        {base + " -o " + out + " --threads 1025", "--threads must be from 1 to 1024, not \"1025\""},
        {base + " -o " + out + " --threads=two", "--threads must be from 1 to 1024, not \"two\""},
        {base + " -o " + out + " --threads 2 --threads 3", "--threads is given twice"},
        {base + " -o", "-o needs a value"},
        {base + " --output=", "--output needs a file name"},
        {"- -s - -o " + out, "standard input (-) can be read for one picture only"},
        {base + " -o " + out + " -- " + base, "only one base picture"},
    };
    for (const auto& [args, message] : cases) {
        const RunResult r = Run(args);
        EXPECT_EQ(r.exitCode, 2) << args;
        EXPECT_NE(r.err.find(message), std::string::npos) << args << ": " << r.err;
        EXPECT_NE(r.err.find("Usage:"), std::string::npos);
        // The usage text is printed to standard error here, so its lines must carry the program's
        // name as well.
        ExpectEveryLineNamed(r.err);
    }
    // Checked once after the loop, as one file left by any of the cases would still be there.
    EXPECT_FALSE(std::filesystem::exists(out));
}

// The basic proof that the program adds nothing of its own: the bitmaps saved for the run are also
// rendered in this process with the same seed, and the two files must agree byte for byte. The
// maps have different pixel formats, so the conversion of each is covered too.
TEST_F(MirvaneRender, RendersLikeTheEngineWithASeed) {
    const TBitmap base = test::RandomBitmap(9, 5, TPixelFormat::pf24bit, 1);
    const TBitmap shadow = test::RandomBitmap(9, 5, TPixelFormat::pf8bit, 2);
    const TBitmap light = test::RandomBitmap(9, 5, TPixelFormat::pf16bit, 3);
    // Flag maps are drawn from a short list of colours rather than at random, so that the pixels
    // carry flag codes and the seed has effects to work on.
    const TBitmap flags = test::RandomMap(9, 5, TPixelFormat::pf24bit, 4, {clPurple, clBlack, clAqua, clGray});
    const std::string out = dir.File("out.bmp");
    const RunResult r = Run(Save("b.bmp", base) + " --shadow " + Save("s.bmp", shadow) + " --light " +
                            Save("l.bmp", light) + " --flags=" + Save("f.bmp", flags) + " --output " + out +
                            " --seed 77");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");

    // The renderer is given pointers to the bitmaps, which therefore have to outlive it; they are
    // locals declared earlier, so they do.
    TComicImage renderer(&base);
    renderer.ShadowMap = &shadow;
    renderer.LightMap = &light;
    renderer.FlagMap = &flags;
    renderer.SetSeed(77);
    const auto written = ReadAll(out);
    EXPECT_EQ(written, WriteBmp(renderer.Render().Bitmap()));
}

// The result has the base's own format, whatever the maps have. A base with a colour table keeps
// that table entry for entry, so the colours must not be collected anew when the result is
// written.
TEST_F(MirvaneRender, KeepsTheBasePixelFormatAndColourTable) {
    for (TPixelFormat format : test::kAllFormats) {
        const TBitmap base = test::RandomBitmap(7, 3, format, 11);
        const std::string out = dir.File("out.bmp");
        // A black light map adds no light, so the base's pixels must come out unchanged although a
        // map takes part in the rendering.
        const RunResult r = Run(Save("base.bmp", base) + " --light " + Save("light.bmp", Filled(7, 3, clBlack)) +
                                " --output " + out);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const TBitmap result = ReadBmp(ReadAll(out));
        EXPECT_EQ(result.PixelFormat(), format) << test::FormatName(format);
        EXPECT_EQ(result.ColorTable(), base.ColorTable());
        EXPECT_EQ(test::AllPixels(result), test::AllPixels(base));
    }
}

// Failures that come from the pictures exit with 1. The output holds four known bytes before the
// first run, so a write that began and was then abandoned would show.
TEST_F(MirvaneRender, FailuresExitWithOneAndLeaveTheOutputAsItWas) {
    const std::string base = Save("base.bmp", Filled(4, 4, clRed));
    const std::string wrongSize = Save("small.bmp", Filled(3, 4, clWhite));
    const std::string damaged = dir.File("damaged.bmp");
    // The two letters of a bitmap's signature and then almost nothing: the file is taken for a
    // bitmap and fails as a damaged one, not as an unknown kind.
    WriteAll(damaged, {'B', 'M', 1, 2, 3});
    const std::string out = dir.File("out.bmp");
    const std::vector<std::uint8_t> previous = {'k', 'e', 'e', 'p'};
    WriteAll(out, previous);
    // Sizes are compared map by map. In the second case the base serves as its own light map,
    // which fits, so the message has to be about the flag map.
    const std::pair<std::string, std::string> cases[] = {
        {base + " --shadow " + wrongSize, "Shadow Map is not of the same size as the Base Image!"},
        {base + " --light " + base + " --flags " + wrongSize, "Flag Map is not of the same size as the Base Image!"},
        {dir.File("missing.bmp"), "base picture " + dir.File("missing.bmp") + ": cannot be read: No such file or directory"},
        {damaged, "base picture " + damaged + ": not a valid bitmap: the file is damaged"},
        {dir.File("picture.png"), "base picture " + dir.File("picture.png") + ": cannot be read: No such file"},
    };
    for (const auto& [args, message] : cases) {
        const RunResult r = Run(args + " --output " + out);
        EXPECT_EQ(r.exitCode, 1) << args;
        EXPECT_NE(r.err.find(message), std::string::npos) << args << ": " << r.err;
        ExpectEveryLineNamed(r.err);
        EXPECT_EQ(ReadAll(out), previous);
    }
    // The output's folder is here a regular file, so the system refuses the path with its own
    // reason, and that reason ends the message.
    const RunResult unwritable = Run(base + " --output " + base + "/inside.bmp");
    EXPECT_EQ(unwritable.exitCode, 1);
    EXPECT_EQ(unwritable.err, "mirvane-render: output " + base + "/inside.bmp: cannot be written: Not a directory\n");
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) names.insert(entry.path().filename());
    // The exact list shows that failed runs clean up and that no file was created for the missing
    // pictures. stdout and stderr are there because Run captures into this folder.
    EXPECT_EQ(names, (std::set<std::string>{"base.bmp", "small.bmp", "damaged.bmp", "out.bmp", "stdout", "stderr"}))
        << "no temporary file is left beside the output";
}

// Each failure names the picture's role and file and, where the system gave one, its
// reason; the output stays as it was.
TEST_F(MirvaneRender, MessagesNameTheRoleTheFileAndTheReason) {
    const std::string base = Save("base.bmp", Filled(4, 4, clRed));
    const std::string damaged = dir.File("damaged.bmp");
    WriteAll(damaged, {'B', 'M', 1, 2, 3});
    const std::string huge = dir.File("huge.bmp");
    // Twice the limit of 2^28 = 268435456 pixels that the message names. Each side alone is
    // modest, so only their product gives the picture away.
    WriteAll(huge, test::BuildBmp([] {
        test::TBmpLayout layout;
        layout.Width = 1 << 15;
        layout.Height = 1 << 14;  // 2^29 pixels
        return layout;
    }()));
    const std::string folder = dir.File("folder");
    // A folder given as a picture or as an output; the two cases below expect different messages,
    // since reading and writing fail at different points.
    std::filesystem::create_directory(folder);
    const std::string missing = dir.File("missing.bmp");
    const std::string out = dir.File("out.bmp");
    const std::vector<std::uint8_t> previous = {'k', 'e', 'e', 'p'};
    WriteAll(out, previous);
    const std::pair<std::string, std::string> cases[] = {
        {base + " -s " + missing + " -o " + out, "shadow map " + missing + ": cannot be read: No such file or directory"},
        {base + " -l " + folder + " -o " + out, "light map " + folder + ": cannot be read: Is a directory"},
        {base + " -f " + damaged + " -o " + out, "flag map " + damaged + ": not a valid bitmap: the file is damaged"},
        {huge + " -o " + out, "base picture " + huge + ": the picture is too large: more than 268435456 pixels"},
        {base + " -o " + dir.File("none/out.bmp"),
         "output " + dir.File("none/out.bmp") + ": cannot be written: No such file or directory"},
        {base + " -o " + folder, "output " + folder + ": is a folder: Is a directory"},
        {base + " -o /dev/full", "output /dev/full: cannot be written: No space left on device"},
        {base + " --format png -o /dev/full", "output /dev/full: cannot be written: No space left on device"},
    };
    // Unlike in the test before, the whole of standard error is compared: one line, without the
    // usage and without a second message about the same failure. Writes to /dev/full fail with a
    // full disk's error, so that path is covered without filling one.
    for (const auto& [args, message] : cases) {
        const RunResult r = Run(args);
        EXPECT_EQ(r.exitCode, 1) << args;
        EXPECT_EQ(r.err, "mirvane-render: " + message + "\n") << args;
    }
    EXPECT_EQ(ReadAll(out), previous);
}

// A device takes the result as it stands: -o /dev/null times a rendering.
TEST_F(MirvaneRender, DevicesAreWrittenDirectly) {
    // 400 x 300 pixels of 3 bytes make 360000 bytes, well past the size at which files are
    // rendered in bands.
    const std::string base = Save("base.bmp", test::RandomBitmap(400, 300, TPixelFormat::pf24bit, 81));
    for (const char* format : {"bmp", "png"}) {
        // The base is its own shadow map, which is the shortest way to a map of the right size.
        // /dev/null has no .bmp or .png ending, so --format decides what is written.
        const RunResult r = Run(base + " -s " + base + " --format " + format + " -o /dev/null");
        EXPECT_EQ(r.exitCode, 0) << format << ": " << r.err;
        EXPECT_EQ(r.err, "");
    }
}

// Text lost on a full device must not count as success: the failure of standard output is reported
// on standard error with the system's reason.
TEST_F(MirvaneRender, HelpAndVersionFailWhenStandardOutputCannotTakeThem) {
    for (const char* option : {"--help", "--version"}) {
        // The test's own redirection of standard output sits inside the parentheses that Shell
        // adds, while standard error still goes to the file that Shell reads back.
        const RunResult r = Shell(std::string(MIRVANE_RENDER_COMMAND " ") + option + " >/dev/full");
        EXPECT_EQ(r.exitCode, 1) << option;
        EXPECT_EQ(r.err, "mirvane-render: standard output: cannot be written: No space left on device\n") << option;
    }
}

// Standard input is judged from its header and read only as far as the picture goes,
// whatever follows: the run's memory is the picture's, not the stream's.
TEST_F(MirvaneRender, StandardInputIsReadOnlyAsFarAsThePictureGoes) {
    // 3 MiB of pixels, so a reader that takes the stream in pieces needs many of them before the
    // picture ends.
    const TBitmap picture = test::RandomBitmap(1024, 1024, TPixelFormat::pf24bit, 82);
    Save("picture.bmp", picture);
    Save("picture.png", picture);
    const std::string jpeg = std::string(MIRVANE_SOURCE_DIR) + "/tests/fixtures/png-jpeg/jpeg-colour-progressive.jpg";
    for (const std::string& input : {dir.File("picture.bmp"), dir.File("picture.png"), jpeg}) {
        // cat would go on feeding zeros forever; it stops only when the renderer closes its end of
        // the pipe. A renderer that waited for the end of its input would hang here. The
        // pipeline's status is that of its last command, the renderer.
        const RunResult r =
            Shell("cat " + test::ShellQuote(input) + " /dev/zero | " MIRVANE_RENDER_COMMAND " - -o out.bmp");
        ASSERT_EQ(r.exitCode, 0) << input << ": " << r.err;
        // JPEG loses detail, so its expected pixels are those this process decodes from the same
        // file; the other two must give back the original picture exactly.
        const auto expected = input == jpeg ? test::AllPixels(DecodeJpeg(ReadAll(jpeg), TPictureFormat::Jpeg))
                                            : test::AllPixels(picture);
        EXPECT_EQ(test::AllPixels(ReadBmp(ReadAll(dir.File("out.bmp")))), expected) << input;
    }
    // The peak of the largest child waited for so far, which includes runs of other tests in the
    // same process. Linux counts it in KiB, so the bound is 256 MiB.
    struct rusage usage {};
    ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 256 * 1024) << "KiB at the peak: the endless stream was not held";
}

TEST_F(MirvaneRender, StandardInputThatEndsEarlyIsAClearError) {
    const std::string base = Save("base.bmp", test::RandomBitmap(300, 300, TPixelFormat::pf24bit, 83));
    // Taken from the file instead of being worked out, because the message must repeat the total
    // the header declares. The pixels alone are 300 x 900 = 270000 bytes, so a cut at 100000 falls
    // inside them.
    const std::size_t size = ReadAll(base).size();
    const RunResult r = Shell("head -c 100000 base.bmp | " MIRVANE_RENDER_COMMAND " - -o out.bmp");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "mirvane-render: base picture on standard input: the bitmap ends after 100000 bytes, where its "
                     "header declares " + std::to_string(size) + "\n");
    // The failure comes while the pixels are being read, and even so no output may appear.
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.bmp")));
}

// A real full disk: a small memory file system where the test may mount one.
TEST_F(MirvaneRender, FullDiskLeavesTheOldFileAndNoTemporary) {
    const std::string disk = dir.File("disk");
    std::filesystem::create_directory(disk);
    // Mounting needs privileges that a normal user or a container lacks, so the test is skipped
    // there instead of failing.
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0) GTEST_SKIP() << "no tmpfs can be mounted here";
    const std::string out = disk + "/out";
    const std::vector<std::uint8_t> previous = {'k', 'e', 'e', 'p'};
    const TBitmap large = test::RandomBitmap(800, 700, TPixelFormat::pf24bit, 84);  // banded, 1.6 MB
    const std::string base = Save("base.bmp", large);
    for (const char* format : {"bmp", "png"}) {
        WriteAll(out, previous);
        // The pixels take 1680000 bytes and the disk holds 256 KiB. Random pixels hardly compress,
        // so the PNG cannot fit either, and both formats run out of room midway.
        const RunResult r = Run(base + " -s " + base + " --format " + format + " -o " + out);
        EXPECT_EQ(r.exitCode, 1) << format;
        EXPECT_EQ(r.err, "mirvane-render: output " + out + ": cannot be written: No space left on device\n") << format;
        // The old four bytes survive because the new result is not written over them. The listing
        // below then shows that the partial file was removed as well, which also frees the space
        // for the next format.
        EXPECT_EQ(ReadAll(out), previous) << format;
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(disk)) names.insert(entry.path().filename());
        EXPECT_EQ(names, std::set<std::string>{"out"}) << format;
    }
    ::umount2(disk.c_str(), MNT_DETACH);
}

// Permissions as a user meets them: run as nobody where the tests run as root.
TEST_F(MirvaneRender, PermissionsOfTheFolderAndTheFileAreRespected) {
    // Changing owner and user both need root, and setpriv has to be installed for the second;
    // without either the test says nothing about the program.
    if (::geteuid() != 0 || std::system("command -v setpriv >/dev/null") != 0)
        GTEST_SKIP() << "needs root to become another user";
    // The same number stands in the setpriv command below, so the two have to change together.
    constexpr uid_t kNobody = 65534;
    const std::string base = Save("base.bmp", Filled(4, 4, clRed));
    const std::vector<std::uint8_t> previous = {'k', 'e', 'e', 'p'};
    // A file nobody may write, in a folder where nobody may not create one.
    const std::string closed = dir.File("closed");
    std::filesystem::create_directory(closed);
    ::chmod(closed.c_str(), 0755);
    const std::string inClosed = closed + "/out.bmp";
    WriteAll(inClosed, previous);
    // The file itself now belongs to the user who runs the program, so writing into it would
    // succeed. What is refused is a new file beside it, and the program has to report that and not
    // fall back to writing in place.
    ASSERT_EQ(::chown(inClosed.c_str(), kNobody, kNobody), 0);
    // A file nobody owns but may not write, in nobody's own folder.
    const std::string own = dir.File("own");
    std::filesystem::create_directory(own);
    ASSERT_EQ(::chown(own.c_str(), kNobody, kNobody), 0);
    const std::string readOnly = own + "/out.bmp";
    WriteAll(readOnly, previous);
    ASSERT_EQ(::chown(readOnly.c_str(), kNobody, kNobody), 0);
    // The opposite case: in a folder of his own the user could rename a new file over this one,
    // whatever its mode. The program has to respect the read-only mode all the same.
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    ::chmod(base.c_str(), 0644);
    ::chmod(dir.Path().c_str(), 0755);

    const std::pair<std::string, std::string> cases[] = {
        {inClosed, "cannot be replaced safely: its folder takes no new file, and a file is never written in place: "
                   "Permission denied"},
        {readOnly, "exists and may not be written: Permission denied"},
    };
    for (const auto& [target, message] : cases) {
        // Clearing the groups matters as much as the user: root's extra groups would otherwise
        // stay with the process and might open what should be closed.
        const RunResult r = Shell("setpriv --reuid=65534 --regid=65534 --clear-groups " MIRVANE_RENDER_COMMAND " " +
                                  base + " -o " + target);
        EXPECT_EQ(r.exitCode, 1) << target;
        EXPECT_EQ(r.err, "mirvane-render: output " + target + ": " + message + "\n");
        EXPECT_EQ(ReadAll(target), previous);
    }
    // Counts the entries of the folder in which a temporary file could be created; the one entry
    // is the read-only output.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(own), {}), 1) << "no temporary file is left";
}

// What the renderer makes of pictures, as a Windows bitmap file's bytes.
std::vector<std::uint8_t> Rendered(const TBitmap& base, const TBitmap* shadow, const TBitmap* light, const TBitmap* flags,
                                   std::uint64_t seed) {
    // A null pointer stands for a map that is not given. Tests that run the program without --seed
    // pass 0 here, and their runs have no flag map.
    TComicImage renderer(&base);
    renderer.ShadowMap = shadow;
    renderer.LightMap = light;
    renderer.FlagMap = flags;
    renderer.SetSeed(seed);
    return WriteBmp(renderer.Render().Bitmap());
}

// Five spellings of one request must write the same bytes: long and short options, values attached
// with and without an equals sign, and the base named before or after the options.
TEST_F(MirvaneRender, ShortLongAndAttachedOptionsMeanTheSame) {
    const TBitmap base = test::RandomBitmap(9, 5, TPixelFormat::pf24bit, 31);
    const TBitmap shadow = test::RandomBitmap(9, 5, TPixelFormat::pf8bit, 32);
    const TBitmap flags = test::RandomMap(9, 5, TPixelFormat::pf24bit, 33, {clPurple, clTeal, clWhite});
    const std::string b = Save("b.bmp", base), s = Save("s.bmp", shadow), f = Save("f.bmp", flags);
    // A copy of the base whose name looks like an option. It can only be given after a bare --,
    // and without a folder in front, which works because Run changes into the test's folder first.
    Save("-dash.bmp", base);
    const std::string o = dir.File("out.bmp");
    const std::string forms[] = {
        b + " --shadow " + s + " --flags " + f + " --output " + o + " --seed 3",
        b + " -s " + s + " -f " + f + " -o " + o + " --seed=3",
        b + " -s" + s + " -f" + f + " -o" + o + " --seed 3",
        "--shadow=" + s + " --flags=" + f + " --output=" + o + " --seed=3 " + b,
        "-o " + o + " -s " + s + " -f " + f + " --seed 3 -- -dash.bmp",
    };
    const std::vector<std::uint8_t> expected = Rendered(base, &shadow, nullptr, &flags, 3);
    for (const std::string& args : forms) {
        // Without this, a form that wrote nothing would be compared with the file of the form
        // before it and pass.
        std::filesystem::remove(o);
        const RunResult r = Run(args);
        ASSERT_EQ(r.exitCode, 0) << args << ": " << r.err;
        // The comparison is made outside the macro, so a failure prints the arguments and not two
        // long lists of bytes.
        EXPECT_TRUE(ReadAll(o) == expected) << args;
    }
}

// The same pictures as PNG files, as JPEG files and as bitmaps render to the same bytes.
TEST_F(MirvaneRender, PngAndJpegInputsRenderAsTheirBitmaps) {
    const TBitmap shadow = test::RandomBitmap(9, 5, TPixelFormat::pf24bit, 41);
    const TBitmap light = test::RandomBitmap(9, 5, TPixelFormat::pf8bit, 42);
    const TBitmap flags = test::RandomMap(9, 5, TPixelFormat::pf8bit, 43, {clPurple, clBlack, clAqua, clRed, clGray});
    // Saved once, before the loop, because the maps are the same for each base format; b.png is
    // written anew each time.
    const std::string maps = " -s " + Save("s.png", shadow) + " -l " + Save("l.png", light) + " -f " + Save("f.png", flags);
    // The formats a PNG file keeps exactly, as the base.
    for (TPixelFormat format : {TPixelFormat::pf1bit, TPixelFormat::pf4bit, TPixelFormat::pf8bit, TPixelFormat::pf24bit}) {
        const TBitmap base = test::RandomBitmap(9, 5, format, 44);
        const RunResult r = Run(Save("b.png", base) + maps + " --seed 9 -o " + dir.File("out.bmp"));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The expected bytes come from the bitmap that was saved, so a PNG whose format or colour
        // table changed on reading would give a different file.
        EXPECT_TRUE(ReadAll(dir.File("out.bmp")) == Rendered(base, &shadow, &light, &flags, 9)) << test::FormatName(format);
    }

    const std::string fixtures = std::string(MIRVANE_SOURCE_DIR) + "/tests/fixtures/png-jpeg/";
    // Decoded here from the same fixture, since no exact original of a JPEG can be expected back.
    // The fixtures' pixels are the reference for the base and for the light map.
    const TBitmap photo = DecodeJpeg(ReadAll(fixtures + "jpeg-colour-420.jpg"), TPictureFormat::Jpeg);
    const TBitmap grey = DecodeJpeg(ReadAll(fixtures + "jpeg-grey.jpg"), TPictureFormat::Jpeg);
    // The flag map has to be 13 x 9, the size of both fixtures, or the run would be refused for
    // its sizes.
    const TBitmap jpegFlags = test::RandomMap(13, 9, TPixelFormat::pf24bit, 45, {clPurple, clMaroon, clFuchsia});
    const RunResult r = Run(fixtures + "jpeg-colour-420.jpg -l " + fixtures + "jpeg-grey.jpg -f " +
                            Save("jf.bmp", jpegFlags) + " --seed 10 -o " + dir.File("out.bmp"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(ReadAll(dir.File("out.bmp")) == Rendered(photo, nullptr, &grey, &jpegFlags, 10));
}

// A camera's JPEG stored 30 x 20 with orientation 6 is the 20 x 30 picture a viewer
// shows, and takes maps of that size; --no-auto-orient keeps it as stored.
TEST_F(MirvaneRender, JpegFollowsItsExifOrientationUnlessAskedNot) {
    test::TJpegLayout layout;
    layout.Width = 30;
    layout.Height = 20;
    layout.Pixels = test::JpegPattern(30, 20, 3);
    // Built once without orientation data; the camera's file is the same JPEG with an Exif segment
    // put in, so both hold the same stored pixels.
    const std::vector<std::uint8_t> plain = test::BuildJpeg(layout);
    WriteAll(dir.File("camera.jpg"), test::WithApp1(plain, test::ExifWithOrientation(6)));
    // The expected picture is made the long way: decoded as stored, then turned by a separate
    // function. It does not depend on the decoder's own turning.
    const TBitmap upright = Oriented(DecodeJpeg(plain, TPictureFormat::Jpeg, TJpegOrientation::Stored), 6);
    // 20 x 30 fits only the turned picture. The same map therefore proves the turning here and,
    // further down, its absence.
    const TBitmap shadow = test::RandomBitmap(20, 30, TPixelFormat::pf8bit, 46);
    const std::string s = Save("s.bmp", shadow);

    RunResult r = Run(dir.File("camera.jpg") + " -s " + s + " -o " + dir.File("out.bmp"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(ReadAll(dir.File("out.bmp")) == Rendered(upright, &shadow, nullptr, nullptr, 0));
    // From standard input too.
    r = Run("- -s " + s + " -o " + dir.File("in.bmp"), dir.File("camera.jpg"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(ReadAll(dir.File("in.bmp")) == ReadAll(dir.File("out.bmp")));

    // With the picture left at 30 x 20 the map no longer fits, and the run fails on the sizes. The
    // next run leaves the map out to look at the stored picture itself.
    r = Run(dir.File("camera.jpg") + " --no-auto-orient -s " + s + " -o " + dir.File("stored.bmp"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Shadow Map is not of the same size as the Base Image!"), std::string::npos) << r.err;
    r = Run(dir.File("camera.jpg") + " --no-auto-orient -o " + dir.File("stored.bmp"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const TBitmap stored = ReadBmp(ReadAll(dir.File("stored.bmp")));
    EXPECT_EQ(stored.Width(), 30);
    EXPECT_EQ(stored.Height(), 20);
}

// The ending of the output's name chooses PNG, in any mix of capitals. Each base format is tried,
// since PNG has no 16-bit layout like a bitmap's and such pixels have to be converted.
TEST_F(MirvaneRender, OutputNamedPngIsWrittenAsPng) {
    const TBitmap light = test::RandomBitmap(7, 4, TPixelFormat::pf8bit, 51);
    const std::string l = Save("l.bmp", light);
    for (TPixelFormat format : test::kAllFormats) {
        const TBitmap base = test::RandomBitmap(7, 4, format, 52);
        for (const char* name : {"out.png", "OUT.Png"}) {
            const RunResult r = Run(Save("b.bmp", base) + " -l " + l + " -o " + dir.File(name));
            ASSERT_EQ(r.exitCode, 0) << r.err;
            // Sent through a bitmap file and back, so that both sides of the comparison have been
            // through a file and not just one.
            const TBitmap expected = ReadBmp(Rendered(base, nullptr, &light, nullptr, 0));
            const TBitmap written = ReadPng(ReadAll(dir.File(name)));
            EXPECT_EQ(test::AllPixels(written), test::AllPixels(expected)) << test::FormatName(format);
            // Equal colours are not enough for pictures with a table: a writer that reordered the
            // table and its indices together would show the same picture. So format, table and
            // indices are compared as well.
            if (HasColorTable(format)) {
                EXPECT_EQ(written.PixelFormat(), format);
                EXPECT_EQ(written.ColorTable(), expected.ColorTable());
                EXPECT_EQ(test::AllIndices(written), test::AllIndices(expected));
            }
        }
    }
}

// Both names contradict the format asked for, and the option has to win each time. The files are
// read by the reader for that format, which would refuse the other one.
TEST_F(MirvaneRender, FormatOptionOverridesTheName) {
    const TBitmap base = test::RandomBitmap(6, 3, TPixelFormat::pf24bit, 53);
    const std::string b = Save("b.bmp", base);
    ASSERT_EQ(Run(b + " --format bmp -o " + dir.File("bitmap.png")).exitCode, 0);
    EXPECT_EQ(ReadAll(dir.File("bitmap.png")), WriteBmp(base));
    ASSERT_EQ(Run(b + " --format=png -o " + dir.File("picture.bmp")).exitCode, 0);
    EXPECT_EQ(test::AllPixels(ReadPng(ReadAll(dir.File("picture.bmp")))), test::AllPixels(base));
}

// A dash is standard input where a picture is expected and standard output where the result goes.
// Any one of the pictures can come that way, here first the base and then the light map.
TEST_F(MirvaneRender, DashReadsStandardInputAndWritesStandardOutput) {
    const TBitmap base = test::RandomBitmap(8, 6, TPixelFormat::pf8bit, 61);
    const TBitmap light = test::RandomBitmap(8, 6, TPixelFormat::pf24bit, 62);
    const std::string b = Save("b.png", base), l = Save("l.bmp", light);
    const std::vector<std::uint8_t> expected = Rendered(base, nullptr, &light, nullptr, 0);

    RunResult r = Run("- -l " + l + " -o -", b);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(std::vector<std::uint8_t>(r.out.begin(), r.out.end()) == expected) << "a bitmap by default";
    EXPECT_EQ(r.err, "");

    // The output has no name to take a format from, so --format decides; without it the run above
    // wrote a bitmap. The base is still the 8-bit picture, which is why its colour table must come
    // back below.
    r = Run(b + " -l - --output=- --format png", l);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const TBitmap fromPng = ReadPng(std::vector<std::uint8_t>(r.out.begin(), r.out.end()));
    EXPECT_EQ(test::AllPixels(fromPng), test::AllPixels(ReadBmp(expected)));
    EXPECT_EQ(fromPng.ColorTable(), base.ColorTable());

    // Nothing reaches standard output when the rendering fails.
    const std::pair<std::string, std::string> failures[] = {
        {dir.File("empty"), "base picture on standard input: it is empty"},
        {"/dev/zero", "base picture on standard input: not a Windows bitmap, PNG or JPEG picture"},
        {Save("small.bmp", test::Filled(3, 3, clRed)), "Light Map is not of the same size as the Base Image!"},
    };
    // The list above only names this file, so it has to exist before the loop opens it as standard
    // input.
    WriteAll(dir.File("empty"), {});
    // /dev/zero has no end, so that case finishes only if the program judges the first bytes and
    // gives up. The 3 x 3 picture is sound and fails later, against the 8 x 6 light map.
    for (const auto& [input, message] : failures) {
        r = Run("- -l " + l + " -o -", input);
        EXPECT_EQ(r.exitCode, 1) << input;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        // Output that had begun could not be taken back from a pipe, so the program must not start
        // writing before it knows that the pictures fit.
        EXPECT_EQ(r.out, "");
    }
}

// Pictures that fail at different depths: cut in the pixel data, no picture at all, cut near the
// end, and sound but of a kind that is not supported. The old output stays in each case.
TEST_F(MirvaneRender, DamagedPngAndJpegFailAndWriteNothing) {
    const std::string fixtures = std::string(MIRVANE_SOURCE_DIR) + "/tests/fixtures/png-jpeg/";
    const std::vector<std::uint8_t> png = WritePng(test::RandomBitmap(30, 20, TPixelFormat::pf24bit, 71));
    WriteAll(dir.File("cut.png"), std::vector<std::uint8_t>(png.begin(), png.begin() + std::ptrdiff_t(png.size() / 2)));
    const std::vector<std::uint8_t> jpeg = ReadAll(fixtures + "jpeg-colour-progressive.jpg");
    // Only the last 60 bytes are missing, so the header and most of the scans are intact. A
    // lenient decoder would fill the gap and go on; here it has to be an error.
    WriteAll(dir.File("cut.jpg"), std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(jpeg.size() - 60)));
    // The bytes match no format, yet the message speaks of a PNG, following the name. On standard
    // input, where there is no name, the same situation lists all the formats.
    WriteAll(dir.File("text.png"), {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
    const std::vector<std::uint8_t> previous = {'k', 'e', 'e', 'p'};
    const std::pair<std::string, std::string> cases[] = {
        {dir.File("cut.png"), "not a valid PNG picture: the file is damaged"},
        {dir.File("text.png"), "not a valid PNG picture: the file is damaged"},
        {dir.File("cut.jpg"), "not a valid JPEG picture: the file is damaged"},
        {fixtures + "jpeg-cmyk.jpg", "unsupported JPEG picture: CMYK colours"},
    };
    for (const char* output : {"out.png", "out.bmp"}) {
        WriteAll(dir.File(output), previous);
        for (const auto& [input, message] : cases) {
            const RunResult r = Run(input + " -o " + dir.File(output));
            EXPECT_EQ(r.exitCode, 1) << input;
            EXPECT_EQ(r.err, "mirvane-render: base picture " + input + ": " + message + "\n") << input;
            EXPECT_EQ(ReadAll(dir.File(output)), previous);
        }
    }
    // out.png is a file by now, so the output path is impossible and the input is damaged too.
    // Only the status is checked, because either reason may be reported.
    const RunResult unwritable = Run(dir.File("cut.png") + " -o " + dir.File("out.png") + "/inside.png");
    EXPECT_EQ(unwritable.exitCode, 1);
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) names.insert(entry.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{"cut.png", "cut.jpg", "text.png", "out.png", "out.bmp", "stdout", "stderr"}))
        << "no temporary file is left beside the output";
}

// --- batches ---------------------------------------------------------------------------

std::set<std::string> NamesIn(const std::string& folder) {
    // Bare names, without folders below them opened; a subfolder counts as one name. The set is
    // sorted, so the order in which the system lists the files does not matter.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

// Each result is named after its base, in the base's own format or --format's, and holds
// the bytes a single rendering of that base writes; enough pictures to be rendered
// several at once.
TEST_F(MirvaneRender, BatchRendersEachBaseAsASingleRenderingWould) {
    const TBitmap shadow = test::RandomBitmap(12, 9, TPixelFormat::pf8bit, 81);
    const std::string maps = " -s " + Save("s.bmp", shadow) + " -l " + Save("l.png", test::RandomBitmap(12, 9, TPixelFormat::pf24bit, 82));
    test::TJpegLayout jpeg;
    jpeg.Width = 12;
    jpeg.Height = 9;
    jpeg.Pixels = test::JpegPattern(12, 9, 3);
    WriteAll(dir.File("c.jpg"), test::BuildJpeg(jpeg));
    std::vector<std::string> bases = {Save("a.bmp", test::RandomBitmap(12, 9, TPixelFormat::pf24bit, 83)),
                                      Save("b.png", test::RandomBitmap(12, 9, TPixelFormat::pf8bit, 84)), dir.File("c.jpg")};
    // Forty small pictures with seeds of their own, so a result stored under another picture's
    // name would not match.
    for (int i = 0; i < 40; ++i)
        bases.push_back(Save("many" + std::to_string(i) + ".bmp", test::RandomBitmap(12, 9, TPixelFormat::pf24bit, 100 + i)));
    std::string all;
    for (const std::string& base : bases) all += base + " ";
    std::filesystem::create_directory(dir.File("out"));
    RunResult r = Run(all + maps + " --seed 5 -O " + dir.File("out"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "") << "no progress line when standard error is no terminal";
    // The JPEG base gives a PNG, as results are written as bitmaps or PNGs only.
    std::set<std::string> expected = {"a.bmp", "b.png", "c.png"};
    for (int i = 0; i < 40; ++i) expected.insert("many" + std::to_string(i) + ".bmp");
    ASSERT_EQ(NamesIn(dir.File("out")), expected);
    for (const std::string& name : expected) {
        // Finds the base behind a result's name: the first three by name, the rest by number. For
        // many12.bmp, stoi reads 12 from "12.bmp", stops at the dot, and gives bases[15].
        const std::string base = bases[name == "a.bmp" ? 0 : name == "b.png" ? 1 : name == "c.png" ? 2 : 3 + std::stoi(name.substr(4))];
        // The last four characters are the ending, so the single result is single.bmp or
        // single.png and is written in the same format as the batch's. It is overwritten at each
        // turn.
        r = Run(base + maps + " --seed 5 -o " + dir.File("single" + name.substr(name.size() - 4)));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(ReadAll(dir.File("out/" + name)) == ReadAll(dir.File("single" + name.substr(name.size() - 4)))) << name;
    }
    // --format gives every result its format.
    std::filesystem::create_directory(dir.File("bitmaps"));
    // A PNG and a JPEG base, neither of which would give a bitmap by itself.
    r = Run(bases[1] + " " + bases[2] + maps + " --format bmp -O " + dir.File("bitmaps"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(NamesIn(dir.File("bitmaps")), (std::set<std::string>{"b.bmp", "c.bmp"}));
}

// Results that would meet in one file, or replace one of the batch's own pictures, are
// refused before anything is rendered.
TEST_F(MirvaneRender, BatchRefusesResultsThatMeetOrReplaceItsPictures) {
    const TBitmap picture = test::RandomBitmap(6, 4, TPixelFormat::pf24bit, 91);
    std::filesystem::create_directories(dir.File("one"));
    std::filesystem::create_directories(dir.File("two"));
    std::filesystem::create_directories(dir.File("out"));
    // Two pictures of the same name in different folders, which meet in one output folder, and one
    // that already lies in the output folder.
    const std::string a = Save("a.png", picture), aj = dir.File("a.jpg"), one = Save("one/p.bmp", picture),
                      two = Save("two/p.bmp", picture), map = Save("out/m.png", picture);
    WriteAll(aj, ReadAll(a));  // a PNG named .jpg: its result is a PNG too
    const std::string out = dir.File("out");
    const std::pair<std::string, std::string> cases[] = {
        {a + " " + aj + " -O " + out, "base pictures " + a + " and " + aj + " would both be rendered into " + out + "/a.png"},
        {one + " " + two + " -O " + out, "base pictures " + one + " and " + two + " would both be rendered into " + out + "/p.bmp"},
        {a + " -O " + dir.Path().string(), dir.File("a.png") + " would replace the base picture " + a},
        {map + " -O " + out, out + "/m.png would replace the base picture " + map},
        {a + " -O " + dir.File("missing"), "output folder " + dir.File("missing") + ": no such folder"},
        {a + " -O " + a, "output folder " + a + ": not a folder"},
    };
    for (const auto& [args, message] : cases) {
        const RunResult r = Run(args);
        EXPECT_EQ(r.exitCode, 1) << args;
        EXPECT_EQ(r.err, "mirvane-render: " + message + "\n") << args;
        // After each refusal the output folder holds only what was there before, so not even the
        // first picture of a colliding pair was rendered.
        EXPECT_EQ(NamesIn(out), (std::set<std::string>{"m.png"})) << args;
    }
    // The base has the same name as the map but lies in another folder. Its result would fall on
    // the shadow map, not on itself, so maps are protected like bases.
    WriteAll(dir.File("m.png"), ReadAll(a));
    const RunResult r = Run(dir.File("m.png") + " -s " + map + " -O " + out);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "mirvane-render: " + out + "/m.png would replace the shadow map " + map + "\n");
}

// A picture that fails is named, the others are rendered, and the summary says which
// failed; the exit status is 1.
TEST_F(MirvaneRender, BatchGoesOnPastAFailedPicture) {
    const std::string good1 = Save("good1.bmp", test::RandomBitmap(5, 5, TPixelFormat::pf24bit, 92));
    const std::string good2 = Save("good2.bmp", test::RandomBitmap(5, 5, TPixelFormat::pf24bit, 93));
    // Two kinds of failure: a file that cannot be read, and a sound 3 x 3 picture that the 5 x 5
    // shadow map does not fit.
    const std::string broken = dir.File("broken.png"), small = Save("small.bmp", test::Filled(3, 3, clRed));
    WriteAll(broken, {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
    const std::string shadow = Save("s.bmp", test::RandomBitmap(5, 5, TPixelFormat::pf8bit, 94));
    std::filesystem::create_directory(dir.File("out"));
    // The failing pictures stand between the good ones, so good2 is rendered only if the batch
    // continues after them.
    const RunResult r = Run(good1 + " " + broken + " " + small + " " + good2 + " -s " + shadow + " -O " + dir.File("out"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(NamesIn(dir.File("out")), (std::set<std::string>{"good1.bmp", "good2.bmp"}));
    EXPECT_NE(r.err.find("mirvane-render: base picture " + broken + ": not a valid PNG picture: the file is damaged\n"),
              std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Shadow Map is not of the same size as the Base Image!"), std::string::npos) << r.err;
    // The summary comes last and lists the failures in the order of the command line, which has to
    // hold even when pictures are rendered several at once.
    EXPECT_TRUE(r.err.ends_with("mirvane-render: 2 of 4 pictures failed: " + broken + ", " + small + "\n")) << r.err;
}

// --- watching --------------------------------------------------------------------------

// Polls until done() holds, for at most ten seconds (the watcher's own wait is 0.2 s).
bool Eventually(const std::function<bool()>& done) {
    // 1000 tries with 10 ms between them make the ten seconds, plus the time that done() itself
    // takes. It returns at the first success, so a passing test waits no longer than it must.
    for (int i = 0; i < 1000; ++i) {
        if (done()) return true;
        usleep(10000);
    }
    return done();
}

// A map saved as an editor saves it (by rename), then rewritten in place in two writes
// with a pause: each time the result follows, the half-written file is not reported;
// SIGTERM ends the watch with no temporary file left.
TEST_F(MirvaneRender, WatchRendersAgainWhenAPictureIsSaved) {
    const TBitmap base = test::RandomBitmap(40, 30, TPixelFormat::pf24bit, 95);
    // Three different shadow maps, so each state of the output can be told from the one before.
    const TBitmap shadows[] = {test::RandomBitmap(40, 30, TPixelFormat::pf8bit, 96),
                               test::RandomBitmap(40, 30, TPixelFormat::pf8bit, 97),
                               test::RandomBitmap(40, 30, TPixelFormat::pf8bit, 98)};
    const std::string b = Save("b.bmp", base), s = Save("s.bmp", shadows[0]), out = dir.File("out.bmp");
    // exec replaces the shell with the program, so the process id from the spawn is the program's
    // own. Otherwise the signal below would end the shell and leave the watcher running.
    const std::string command = "exec " MIRVANE_RENDER_COMMAND " " + b + " -s " + s + " --seed 1 --watch -o " + out +
                                " 2>" + dir.File("watch.err");
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t pid = 0;
    // Started without waiting, unlike in Run: the watch does not end by itself, and the test has
    // to change files while it runs.
    ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
    const auto shows = [&](const TBitmap& shadow) {
        // The expected bytes are rendered once, when the condition is made, and kept inside it;
        // each poll only reads the file and compares.
        return [&, expected = Rendered(base, &shadow, nullptr, nullptr, 1)] {
            // Before the first rendering there is no output, so its existence is asked first.
            return std::filesystem::exists(out) && ReadAll(out) == expected;
        };
    };
    const auto said = [&] {
        const std::vector<std::uint8_t> text = ReadAll(dir.File("watch.err"));
        return std::string(text.begin(), text.end());
    };
    EXPECT_TRUE(Eventually(shows(shadows[0])));
    // Two pictures: the base and the one map. Waiting for this line makes sure that the watch has
    // begun before the map is changed.
    EXPECT_TRUE(Eventually([&] { return said().find("watching 2 pictures") != std::string::npos; }));

    WriteAll(dir.File("s.new"), WriteBmp(shadows[1]));
    // The name now leads to a different file. A watcher that held on to the old file instead of
    // the name would miss the change.
    std::filesystem::rename(dir.File("s.new"), s);
    EXPECT_TRUE(Eventually(shows(shadows[1]))) << said();

    const std::vector<std::uint8_t> bytes = WriteBmp(shadows[2]);
    {
        // Opening empties the map, and the first write leaves half of it for 50 ms, shorter than
        // the watcher's wait of 0.2 s. It has to wait until the file is quiet and not render what
        // it finds first.
        std::ofstream file(s, std::ios::binary | std::ios::trunc);
        // The flush sends the half to the file now; without it both halves could stay in the
        // stream's buffer and arrive together.
        file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size() / 2)).flush();
        usleep(50000);
        file.write(reinterpret_cast<const char*>(bytes.data() + bytes.size() / 2), std::streamsize(bytes.size() - bytes.size() / 2));
    }
    EXPECT_TRUE(Eventually(shows(shadows[2]))) << said();

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The process has to end by the signal itself, so that a shell or a supervisor sees an
    // interrupted run and not an exit with some code.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    const std::string err = said();
    EXPECT_NE(err.find("mirvane-render: rendered " + out + "\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("damaged"), std::string::npos) << err;
    // No stdout or stderr in this list, as the program was not started through Run, and s.new went
    // away with the rename.
    EXPECT_EQ(NamesIn(dir.Path().string()), (std::set<std::string>{"b.bmp", "s.bmp", "out.bmp", "watch.err"}));
}

// Each rendering would change the watched base, which would start the next one. The run has to be
// refused before the first, so the base still holds its old bytes.
TEST_F(MirvaneRender, WatchRefusesToWriteOverAPictureItWatches) {
    const std::string b = Save("b.bmp", test::RandomBitmap(4, 4, TPixelFormat::pf24bit, 99));
    const std::vector<std::uint8_t> before = ReadAll(b);
    const RunResult r = Run(b + " --watch -o " + b);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "mirvane-render: output " + b + ": --watch would render it again and again, as one of its pictures\n");
    EXPECT_TRUE(ReadAll(b) == before);
}

// Files past 64 KiB are rendered band by band, straight from file to file: the bytes
// written must be those of the whole pictures rendered at once, for every base format,
// with maps of several formats and bands that do not divide the height.
class LargeFiles : public MirvaneRender {
protected:
    // Even one bit per pixel gives 100 bytes a row and 70000 in all, more than 64 KiB, so each
    // base format takes the band by band way.
    static constexpr int kWidth = 800, kHeight = 700;  // a 1-bit base is 70 KB

    // The whole-picture result that the bands are measured against. It uses all three maps, so the
    // matching run has to be given Maps() and the same seed.
    std::vector<std::uint8_t> Expected(const TBitmap& base, std::uint64_t seed) {
        TComicImage renderer(&base);
        renderer.ShadowMap = &shadow_;
        renderer.LightMap = &light_;
        renderer.FlagMap = &flags_;
        renderer.SetSeed(seed);
        return WriteBmp(renderer.Render().Bitmap());
    }
    // Saves the maps at each call and returns the options that name them. Repeated calls in one
    // test rewrite the same three files with the same contents.
    std::string Maps() {
        return " --shadow " + Save("s.bmp", shadow_) + " --light " + Save("l.bmp", light_) + " --flags " +
               Save("f.bmp", flags_);
    }

    // Built from fixed seeds for each test, so results can be repeated. Their formats differ on
    // purpose: a band has to be cut at the right rows from 24, 8 and 32 bits per pixel.
    const TBitmap shadow_ = test::RandomBitmap(kWidth, kHeight, TPixelFormat::pf24bit, 21);
    const TBitmap light_ = test::RandomBitmap(kWidth, kHeight, TPixelFormat::pf8bit, 22);
    const TBitmap flags_ =
        test::RandomMap(kWidth, kHeight, TPixelFormat::pf32bit, 23, {clPurple, clBlack, clAqua, clWhite, clGray, clRed});
};

TEST_F(LargeFiles, RenderLikeTheWholePicturesForEveryBaseFormat) {
    // Saved once for all formats; only the base changes in the loop.
    const std::string maps = Maps();
    for (TPixelFormat format : test::kAllFormats) {
        const TBitmap base = test::RandomBitmap(kWidth, kHeight, format, 24);
        const std::string out = dir.File("out.bmp");
        const RunResult r = Run(Save("b.bmp", base) + maps + " --seed 5 --output " + out);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Equal bytes cover the header and the padding of the rows, not just the pixels, so the
        // band writer has to lay out a file as WriteBmp does.
        EXPECT_TRUE(ReadAll(out) == Expected(base, 5)) << test::FormatName(format);
    }
}

// The program reads the base while the result is already being written. That works only if the
// result goes to another file first and takes the base's name at the end.
TEST_F(LargeFiles, OutputMayBeTheBaseItself) {
    const TBitmap base = test::RandomBitmap(kWidth, kHeight, TPixelFormat::pf24bit, 25);
    const std::string name = Save("b.bmp", base);
    // The base is still needed for Expected below, which uses the bitmap in memory, as the file
    // has been replaced by then.
    const RunResult r = Run(name + Maps() + " --seed 6 --output " + name);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(ReadAll(name) == Expected(base, 6));
}

// RLE bases of 8 and 4 bits with runs, odd literals and deltas that jump over the
// bands' edges, decoded band by band in their file order into a bitmap, and whole into
// a PNG (whose rows go from the top): the result is the whole picture's either way.
TEST_F(LargeFiles, CompressedBaseRendersLikeItsBitmap) {
    for (const int bits : {8, 4}) {
        test::TBmpLayout rle;
        rle.BitCount = std::uint16_t(bits);
        // The format's own numbers: 1 is run-length coding for 8 bits and 2 the one for 4 bits.
        rle.Compression = bits == 8 ? 1 : 2;
        rle.Width = kWidth;
        rle.Height = kHeight;
        const int colours = 1 << bits;
        // Red climbs to 255 in even steps and green falls by one each time, so no two entries are
        // the same colour and a wrong index shows. With 16 colours, entry 1 has red 17 and green
        // 254.
        for (int i = 0; i < colours; ++i) rle.Palette.push_back(RGB(std::uint8_t(i * 255 / (colours - 1)), std::uint8_t(255 - i), 7));
        for (int y = 0; y < kHeight; ++y) {
            // The delta command is 0, 2, then the steps across and down. It comes at the start of
            // a row, so the runs after it begin at x = 200 and the last of the four lies past the
            // row's end.
            if (y % 37 == 36) {  // three rows down, two hundred pixels on
                rle.Pixels.insert(rle.Pixels.end(), {0, 2, 200, 3});
                y += 2;
            }
            // Four runs of 200 fill the 800 pixels. The value is cut to a byte, so it changes from
            // run to run and from row to row; with 4 bits its two halves alternate as colours.
            for (int x = 0; x + 200 <= kWidth; x += 200) rle.Pixels.insert(rle.Pixels.end(), {200, std::uint8_t(x + y)});
            // With 8 bits this is a literal of five pixels and a padding byte. With 4 bits the
            // five pixels need only three bytes and one of padding, so the last pair, 5 and 0, is
            // read as a run of five pixels of colour 0.
            rle.Pixels.insert(rle.Pixels.end(), {0, 5, 1, 2, 3, 4, 5, 0});  // literal, past the row's end
            rle.Pixels.insert(rle.Pixels.end(), {0, 0});
        }
        // The end of the bitmap; the pairs of zeros before it end one row each.
        rle.Pixels.insert(rle.Pixels.end(), {0, 1});
        const std::vector<std::uint8_t> file = test::BuildBmp(rle);
        WriteAll(dir.File("rle.bmp"), file);
        const std::vector<std::uint8_t> expected = Expected(ReadBmp(file), 7);
        RunResult r = Run(dir.File("rle.bmp") + Maps() + " --seed 7 --output " + dir.File("out.bmp"));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(ReadAll(dir.File("out.bmp")) == expected) << bits << " bits";
        // PNG rows go from the top and the file's rows from the bottom, so this run cannot go band
        // by band and decodes the base whole.
        r = Run(dir.File("rle.bmp") + Maps() + " --seed 7 --output " + dir.File("out.png"));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(test::AllPixels(ReadPng(ReadAll(dir.File("out.png")))), test::AllPixels(ReadBmp(expected))) << bits;

        // Cut two thirds in, in the middle of a command: the error of the whole file,
        // and the output left as it was.
        const std::vector<std::uint8_t> cut(file.begin(), file.end() - std::ptrdiff_t(file.size() / 3));
        // Makes sure first that the whole-file reader refuses these bytes, since the program is
        // expected to report the same error.
        EXPECT_THROW(ReadBmp(cut), EPictureError);
        WriteAll(dir.File("cut.bmp"), cut);
        const std::vector<std::uint8_t> previous = ReadAll(dir.File("out.bmp"));
        r = Run(dir.File("cut.bmp") + Maps() + " --seed 7 --output " + dir.File("out.bmp"));
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "mirvane-render: base picture " + dir.File("cut.bmp") + ": not a valid bitmap: the file is damaged\n");
        EXPECT_TRUE(ReadAll(dir.File("out.bmp")) == previous);
    }
}

// Band by band only when every picture given is a PNG or a bitmap file stored as
// bitmaps keep their rows or RLE-compressed, and those read only in order agree on it
// with the output: decided from the headers, before any pixel is read.
TEST_F(LargeFiles, BandsAreChosenFromTheHeaders) {
    const std::string base = Save("b.bmp", test::RandomBitmap(kWidth, kHeight, TPixelFormat::pf24bit, 28));
    const std::string map = Save("m.bmp", light_);
    const std::string png = Save("m.png", light_);
    // A single pixel: a run of one in colour 0, then the end of the bitmap. The zeros after it
    // only make the file large; what matters for the choice is its header.
    WriteAll(dir.File("rle.bmp"), test::BuildBmp([] {
        test::TBmpLayout rle;
        rle.BitCount = 8;
        rle.Compression = 1;
        rle.Width = 1;
        rle.Height = 1;
        rle.ColorsUsed = 1;
        rle.Palette = {clRed};
        rle.Pixels = {1, 0, 0, 1};
        rle.Pixels.resize(70000, 0);  // past the size below which files are read whole
        return rle;
    }()));
    const std::string rle = dir.File("rle.bmp");  // its bottom row first
    // Asks the library directly, as the choice cannot be seen in the program's result. An empty
    // name means that the picture is not given. A stream on a file takes the place of standard
    // input and is opened afresh for each question, so nothing read by one is missing in the next.
    const auto inBands = [&](TRenderFiles files, TOutputFormat format = TOutputFormat::Bitmap,
                             const std::string& input = "") {
        std::ifstream in(input.empty() ? "/dev/null" : input, std::ios::binary);
        TStreamSource standardInput(in);
        return CanRenderInBands(files, format, TJpegOrientation::Applied, standardInput).has_value();
    };
    // The cases that allow bands: bitmaps, PNGs and both mixed, a PNG on standard input, and a
    // compressed base with an uncompressed map, which can be read in either order.
    EXPECT_TRUE(inBands({base, "", "", "", ""}));
    EXPECT_TRUE(inBands({base, map, map, map, ""}));
    EXPECT_TRUE(inBands({png, png, map, png, ""}));
    EXPECT_TRUE(inBands({base, "-", "", "", ""}, TOutputFormat::Bitmap, png)) << "a PNG on standard input";
    EXPECT_TRUE(inBands({rle, map, "", "", ""}));
    // A PNG output is written from the top, which suits a PNG map; uncompressed bitmaps follow any
    // order.
    EXPECT_TRUE(inBands({base, png, map, "", ""}, TOutputFormat::Png));
    const std::string jpeg = dir.File("m.jpg");
    WriteAll(jpeg, test::BuildJpeg({kWidth, kHeight, JCS_RGB, test::JpegPattern(kWidth, kHeight, 3)}));
    EXPECT_TRUE(inBands({jpeg, png, "", "", ""}, TOutputFormat::Png));
    // The compressed base starts with its bottom row, so no single order serves both pictures.
    EXPECT_FALSE(inBands({rle, jpeg, "", "", ""})) << "a JPEG comes from the top";
    // An RLE picture comes from the bottom, a PNG from the top.
    EXPECT_FALSE(inBands({rle, "", "", "", ""}, TOutputFormat::Png));
    EXPECT_FALSE(inBands({rle, png, "", "", ""}));
    {
        std::ifstream none("/dev/null");
        TStreamSource standardInput(none);
        const std::optional<TBandInputs> inputs =
            CanRenderInBands({base, "", map, "", ""}, TOutputFormat::Bitmap, TJpegOrientation::Applied, standardInput);
        // Asserted, not just expected, because the next line looks inside the optional.
        ASSERT_TRUE(inputs);
        // Readers keep the places of the pictures: the two that were given have one, and the other
        // two places stay empty.
        EXPECT_TRUE(inputs->Readers[0] && !inputs->Readers[1] && inputs->Readers[2] && !inputs->Readers[3]);
    }

    // One unsuitable picture is enough, as the base or as a map: a small file, a missing one, or a
    // bitmap on standard input, which can be banded only when it is a file.
    const std::string small = Save("small.bmp", test::Filled(4, 4, clRed));
    for (const std::string& other : {small, dir.File("missing.bmp"), std::string("-")}) {
        EXPECT_FALSE(inBands({other, "", "", "", ""}, TOutputFormat::Bitmap, map)) << other;
        EXPECT_FALSE(inBands({base, "", "", other, ""}, TOutputFormat::Bitmap, map)) << other;
    }
    // Standard input is left unread while another picture may still send all to the
    // whole way.
    EXPECT_FALSE(inBands({base, "-", small, "", ""}, TOutputFormat::Bitmap, png));
    EXPECT_FALSE(inBands({rle, "-", "", "", ""}, TOutputFormat::Bitmap, png));
}

// Every way of rendering to PNG gives the same pixels: band by band from PNG and
// bitmap files or from standard input, and whole (from a bitmap on standard input).
TEST_F(LargeFiles, PngOutputInBandsHasTheWholePicturesPixels) {
    const TBitmap base = test::RandomBitmap(kWidth, kHeight, TPixelFormat::pf24bit, 31);
    // Taken through a bitmap and compared as pixels, because PNG files with equal pixels need not
    // have equal bytes.
    const std::vector<TColor> expected = test::AllPixels(ReadBmp(Expected(base, 9)));
    const std::string b = Save("b.png", base), s = Save("s.png", shadow_), l = Save("l.bmp", light_), f = Save("f.png", flags_);
    const std::string out = dir.File("out.png");
    // The third way also leaves b.bmp in the folder, which the run after the loop reads on
    // standard input.
    const std::string ways[] = {
        b + " -s " + s + " -l " + l + " -f " + f,
        "- -s " + s + " -l " + l + " -f " + f,
        Save("b.bmp", base) + " -s " + s + " -l " + l + " -f " + f,
    };
    for (const std::string& way : ways) {
        // The PNG base is offered on standard input each time, but only the way that starts with a
        // dash reads it.
        const RunResult r = Run(way + " --seed 9 -o " + out, b);
        ASSERT_EQ(r.exitCode, 0) << way << ": " << r.err;
        EXPECT_EQ(test::AllPixels(ReadPng(ReadAll(out))), expected) << way;
    }
    // Whole, from a bitmap on standard input.
    const RunResult r = Run("- -s " + s + " -l " + l + " -f " + f + " --seed 9 -o " + out, dir.File("b.bmp"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(test::AllPixels(ReadPng(ReadAll(out))), expected);
}

// JPEG bases, baseline and progressive, colour and grey, read band by band by
// scanlines: the same result as the whole picture's; and a file cut short fails as the
// whole one does, leaving the output as it was.
TEST_F(LargeFiles, JpegBaseInBandsRendersLikeTheWholePicture) {
    // Progressive files store the picture in several passes over all of it, so their rows cannot
    // be decoded as simply as a baseline file's. Grey has one component in place of three, which
    // changes the size of a row.
    for (const auto& [progressive, space] : {std::pair{false, JCS_RGB}, std::pair{true, JCS_RGB}, std::pair{false, JCS_GRAYSCALE}}) {
        test::TJpegLayout layout;
        layout.Width = kWidth;
        layout.Height = kHeight;
        layout.ColorSpace = space;
        layout.Progressive = progressive;
        layout.Pixels = test::JpegPattern(kWidth, kHeight, test::ComponentsOf(space));
        const std::vector<std::uint8_t> jpeg = test::BuildJpeg(layout);
        WriteAll(dir.File("b.jpg"), jpeg);
        const RunResult r = Run(dir.File("b.jpg") + Maps() + " --seed 3 -o " + dir.File("out.bmp"));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The reference is the same JPEG decoded whole, so both ways share the loss of the format
        // and must agree exactly.
        EXPECT_TRUE(ReadAll(dir.File("out.bmp")) == Expected(DecodeJpeg(jpeg, TPictureFormat::Jpeg), 3))
            << (progressive ? "progressive" : "baseline") << " " << test::ComponentsOf(space);
    }
    // The file of the last turn, the grey baseline one, cut in half: the header is sound and the
    // error appears only when bands have already been rendered.
    const std::vector<std::uint8_t> jpeg = ReadAll(dir.File("b.jpg"));
    WriteAll(dir.File("cut.jpg"), std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(jpeg.size() / 2)));
    // The result of the last good run serves as the old output that has to survive.
    const std::vector<std::uint8_t> previous = ReadAll(dir.File("out.bmp"));
    const RunResult r = Run(dir.File("cut.jpg") + Maps() + " -o " + dir.File("out.bmp"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "mirvane-render: base picture " + dir.File("cut.jpg") + ": not a valid JPEG picture: the file is damaged\n");
    EXPECT_TRUE(ReadAll(dir.File("out.bmp")) == previous);
}

// The same bytes on any number of threads, PNG strips included: each band and strip
// depends only on its rows.
TEST_F(LargeFiles, ThreadsDoNotChangeTheBytes) {
    const std::string b = Save("b.png", test::RandomBitmap(kWidth, kHeight, TPixelFormat::pf24bit, 33));
    const std::string maps = " -s " + Save("s.png", shadow_) + " -l " + Save("l.bmp", light_) + " -f " + Save("f.png", flags_);
    for (const char* output : {"png", "bmp"}) {
        std::vector<std::vector<std::uint8_t>> results;
        // One thread as the plain case, three that do not divide the work evenly, and sixteen,
        // which may be more than there are processors.
        for (const char* threads : {"1", "3", "16"}) {
            const RunResult r = Run(b + maps + " --seed 4 --threads " + threads + " -o " + dir.File("out." + std::string(output)));
            ASSERT_EQ(r.exitCode, 0) << r.err;
            // Kept in memory, since the next run writes to the same name.
            results.push_back(ReadAll(dir.File("out." + std::string(output))));
        }
        // Here even the PNG has to be equal byte for byte: the compressed strips must be cut at
        // the same rows whatever the number of threads.
        EXPECT_TRUE(results[0] == results[1] && results[1] == results[2]) << output;
    }
}

// A map found damaged after many bands have been written: the rendering stops with the
// map's error, and neither the old output nor a temporary file is left changed.
TEST_F(LargeFiles, MapDamagedHalfwayStopsTheBandsCleanly) {
    const std::string b = Save("b.bmp", test::RandomBitmap(kWidth, kHeight, TPixelFormat::pf24bit, 32));
    const std::vector<std::uint8_t> png = WritePng(shadow_);
    // Three quarters of the map are left, so many rows decode before the data ends. The header is
    // whole, and the choice of bands cannot foresee the damage.
    WriteAll(dir.File("cut.png"), std::vector<std::uint8_t>(png.begin(), png.begin() + std::ptrdiff_t(png.size() * 3 / 4)));
    const std::vector<std::uint8_t> previous = {'k', 'e', 'e', 'p'};
    for (const char* output : {"out.png", "out.bmp"}) {
        WriteAll(dir.File(output), previous);
        const RunResult r = Run(b + " -s " + dir.File("cut.png") + " -l " + Save("l.png", light_) + " -o " + dir.File(output));
        EXPECT_EQ(r.exitCode, 1) << output;
        // The light map is sound and read alongside; the message has to name the shadow map, not
        // whichever picture was being read when the work stopped.
        EXPECT_EQ(r.err, "mirvane-render: shadow map " + dir.File("cut.png") + ": not a valid PNG picture: the file is damaged\n");
        EXPECT_EQ(ReadAll(dir.File(output)), previous);
    }
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) names.insert(entry.path().filename());
    // Both outputs are the old four-byte files, and nothing else was left beside them by two
    // renderings stopped midway.
    EXPECT_EQ(names, (std::set<std::string>{"b.bmp", "cut.png", "l.png", "out.png", "out.bmp", "stdout", "stderr"}));
}

// Works in two steps: the bitmap files' result is proved equal to the whole pictures' first, then
// serves as the reference for the same four pictures saved as PNG.
TEST_F(LargeFiles, PngInputsRenderAsTheirBitmapsInBands) {
    const TBitmap base = test::RandomBitmap(kWidth, kHeight, TPixelFormat::pf8bit, 29);
    const std::string out = dir.File("out.bmp");
    RunResult r = Run(Save("b.bmp", base) + Maps() + " --seed 8 --output " + out);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::uint8_t> inBands = ReadAll(out);
    EXPECT_TRUE(inBands == Expected(base, 8));
    // An 8-bit base, so its colour table has to come out of the PNG with the same entries in the
    // same order, or the bitmap written would differ.
    r = Run(Save("b.png", base) + " -s " + Save("s.png", shadow_) + " -l " + Save("l.png", light_) + " -f " +
            Save("f.png", flags_) + " --seed 8 --output " + out);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(ReadAll(out) == inBands);
}

// Large pictures must fail with the same words as small ones, although the sizes are compared by
// the band by band way from the headers.
TEST_F(LargeFiles, FailuresAreThoseOfTheWholePictures) {
    const std::string base = Save("b.bmp", test::RandomBitmap(kWidth, kHeight, TPixelFormat::pf24bit, 26));
    // One row more than the base, 701 against 700: the smallest difference, and one that would
    // show only at the last band if the sizes were not compared beforehand.
    const std::string taller = Save("t.bmp", test::RandomBitmap(kWidth, kHeight + 1, TPixelFormat::pf24bit, 27));
    const std::string out = dir.File("out.bmp");
    const std::vector<std::uint8_t> previous = {'k', 'e', 'e', 'p'};
    WriteAll(out, previous);
    const std::pair<std::string, std::string> cases[] = {
        {" --light " + taller + " --output " + out, "Light Map is not of the same size as the Base Image!"},
        {" --shadow " + base + " --flags " + taller + " --output " + out,
         "Flag Map is not of the same size as the Base Image!"},
        {" --shadow " + base + " --output " + base + "/inside.bmp",
         "output " + base + "/inside.bmp: cannot be written: Not a directory"},
    };
    for (const auto& [args, message] : cases) {
        // The base comes first in each run. In two cases it is also its own shadow map, which
        // fits, so the failure has to come from the picture or path named after it.
        const RunResult r = Run(base + args);
        EXPECT_EQ(r.exitCode, 1) << args;
        EXPECT_NE(r.err.find(message), std::string::npos) << args << ": " << r.err;
        // The third case aims at another path, but the old file has to be untouched there too.
        EXPECT_EQ(ReadAll(out), previous);
    }
}

}  // namespace
}  // namespace mirvane

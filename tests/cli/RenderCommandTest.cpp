#include "BmpBuilder.h"
#include "BmpCodec.h"
#include "ComicGraph.h"
#include "TempDir.h"
#include "TestBitmaps.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <set>

namespace mirvane {
namespace {

using test::Filled;
using test::ReadAll;
using test::TempDir;
using test::WriteAll;

struct RunResult {
    int exitCode;
    std::string out;
    std::string err;
};

// Runs the real program, as a user's shell would.
class MirvaneRender : public testing::Test {
protected:
    RunResult Run(const std::string& args) {
        const std::string command = std::string(MIRVANE_BIN_DIR) + "/mirvane-render " + args + " >" + dir.File("stdout") +
                                    " 2>" + dir.File("stderr") + " </dev/null";
        const int status = std::system(command.c_str());
        const auto text = [&](const char* name) {
            const auto bytes = ReadAll(dir.File(name));
            return std::string(bytes.begin(), bytes.end());
        };
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text("stdout"), text("stderr")};
    }

    std::string Save(const std::string& name, const TBitmap& bitmap) {
        WriteAll(dir.File(name), WriteBmp(bitmap));
        return dir.File(name);
    }

    TempDir dir;
};

TEST_F(MirvaneRender, HelpPrintsUsageAndSucceeds) {
    const RunResult r = Run("--help");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("Usage: mirvane-render BASE"), std::string::npos);
    EXPECT_EQ(r.err, "");
}

TEST_F(MirvaneRender, UsageErrorsExitWithTwo) {
    const std::string base = Save("base.bmp", Filled(2, 2, clRed));
    const std::string out = dir.File("out.bmp");
    const std::pair<std::string, std::string> cases[] = {
        {"", "no base picture given"},
        {base, "--output is missing"},
        {base + " --output " + out + " --frobnicate", "unknown option --frobnicate"},
        {base + " --output " + out + " --seed 12x", "--seed takes a whole number"},
        {base + " --output " + out + " --seed -3", "--seed takes a whole number"},
        {base + " --output " + out + " --seed", "--seed needs a value"},
        {base + " " + base + " --output " + out, "only one base picture"},
        {base + " --output " + out + " --shadow a.bmp --shadow b.bmp", "--shadow is given twice"},
    };
    for (const auto& [args, message] : cases) {
        const RunResult r = Run(args);
        EXPECT_EQ(r.exitCode, 2) << args;
        EXPECT_NE(r.err.find(message), std::string::npos) << args << ": " << r.err;
        EXPECT_NE(r.err.find("Usage:"), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(MirvaneRender, RendersLikeTheEngineWithASeed) {
    const TBitmap base = test::RandomBitmap(9, 5, TPixelFormat::pf24bit, 1);
    const TBitmap shadow = test::RandomBitmap(9, 5, TPixelFormat::pf8bit, 2);
    const TBitmap light = test::RandomBitmap(9, 5, TPixelFormat::pf16bit, 3);
    const TBitmap flags = test::RandomMap(9, 5, TPixelFormat::pf24bit, 4, {clPurple, clBlack, clAqua, clGray});
    const std::string out = dir.File("out.bmp");
    const RunResult r = Run(Save("b.bmp", base) + " --shadow " + Save("s.bmp", shadow) + " --light " +
                            Save("l.bmp", light) + " --flags=" + Save("f.bmp", flags) + " --output " + out +
                            " --seed 77");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");

    TComicImage renderer(&base);
    renderer.ShadowMap = &shadow;
    renderer.LightMap = &light;
    renderer.FlagMap = &flags;
    renderer.SetSeed(77);
    const auto written = ReadAll(out);
    EXPECT_EQ(written, WriteBmp(renderer.Render().Bitmap()));
}

TEST_F(MirvaneRender, KeepsTheBasePixelFormatAndColourTable) {
    for (TPixelFormat format : test::kAllFormats) {
        const TBitmap base = test::RandomBitmap(7, 3, format, 11);
        const std::string out = dir.File("out.bmp");
        const RunResult r = Run(Save("base.bmp", base) + " --light " + Save("light.bmp", Filled(7, 3, clBlack)) +
                                " --output " + out);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const TBitmap result = ReadBmp(ReadAll(out));
        EXPECT_EQ(result.PixelFormat(), format) << test::FormatName(format);
        EXPECT_EQ(result.ColorTable(), base.ColorTable());
        EXPECT_EQ(test::AllPixels(result), test::AllPixels(base));
    }
}

TEST_F(MirvaneRender, FailuresExitWithOneAndLeaveTheOutputAsItWas) {
    const std::string base = Save("base.bmp", Filled(4, 4, clRed));
    const std::string wrongSize = Save("small.bmp", Filled(3, 4, clWhite));
    const std::string damaged = dir.File("damaged.bmp");
    WriteAll(damaged, {'B', 'M', 1, 2, 3});
    const std::string out = dir.File("out.bmp");
    const std::vector<std::uint8_t> previous = {'k', 'e', 'e', 'p'};
    WriteAll(out, previous);
    const std::pair<std::string, std::string> cases[] = {
        {base + " --shadow " + wrongSize, "Shadow Map is not of the same size as the Base Image!"},
        {base + " --light " + base + " --flags " + wrongSize, "Flag Map is not of the same size as the Base Image!"},
        {dir.File("missing.bmp"), "missing.bmp"},
        {damaged, "Ungültiges Bitmap"},
        {dir.File("picture.png"), ".png"},
    };
    for (const auto& [args, message] : cases) {
        const RunResult r = Run(args + " --output " + out);
        EXPECT_EQ(r.exitCode, 1) << args;
        EXPECT_NE(r.err.find(message), std::string::npos) << args << ": " << r.err;
        EXPECT_EQ(ReadAll(out), previous);
    }
    const RunResult unwritable = Run(base + " --output " + base + "/inside.bmp");
    EXPECT_EQ(unwritable.exitCode, 1);
    EXPECT_NE(unwritable.err.find("kann nicht erstellt werden"), std::string::npos) << unwritable.err;
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) names.insert(entry.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{"base.bmp", "small.bmp", "damaged.bmp", "out.bmp", "stdout", "stderr"}))
        << "no temporary file is left beside the output";
}

// Files past 64 KiB are rendered band by band, straight from file to file: the bytes
// written must be those of the whole pictures rendered at once, for every base format,
// with maps of several formats and bands that do not divide the height.
class LargeFiles : public MirvaneRender {
protected:
    static constexpr int kWidth = 800, kHeight = 700;  // a 1-bit base is 70 KB

    std::vector<std::uint8_t> Expected(const TBitmap& base, std::uint64_t seed) {
        TComicImage renderer(&base);
        renderer.ShadowMap = &shadow_;
        renderer.LightMap = &light_;
        renderer.FlagMap = &flags_;
        renderer.SetSeed(seed);
        return WriteBmp(renderer.Render().Bitmap());
    }
    std::string Maps() {
        return " --shadow " + Save("s.bmp", shadow_) + " --light " + Save("l.bmp", light_) + " --flags " +
               Save("f.bmp", flags_);
    }

    const TBitmap shadow_ = test::RandomBitmap(kWidth, kHeight, TPixelFormat::pf24bit, 21);
    const TBitmap light_ = test::RandomBitmap(kWidth, kHeight, TPixelFormat::pf8bit, 22);
    const TBitmap flags_ =
        test::RandomMap(kWidth, kHeight, TPixelFormat::pf32bit, 23, {clPurple, clBlack, clAqua, clWhite, clGray, clRed});
};

TEST_F(LargeFiles, RenderLikeTheWholePicturesForEveryBaseFormat) {
    const std::string maps = Maps();
    for (TPixelFormat format : test::kAllFormats) {
        const TBitmap base = test::RandomBitmap(kWidth, kHeight, format, 24);
        const std::string out = dir.File("out.bmp");
        const RunResult r = Run(Save("b.bmp", base) + maps + " --seed 5 --output " + out);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(ReadAll(out) == Expected(base, 5)) << test::FormatName(format);
    }
}

TEST_F(LargeFiles, OutputMayBeTheBaseItself) {
    const TBitmap base = test::RandomBitmap(kWidth, kHeight, TPixelFormat::pf24bit, 25);
    const std::string name = Save("b.bmp", base);
    const RunResult r = Run(name + Maps() + " --seed 6 --output " + name);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(ReadAll(name) == Expected(base, 6));
}

// A compressed base cannot be read in bands; it is loaded whole and rendered the same.
TEST_F(LargeFiles, CompressedBaseIsRenderedWhole) {
    test::TBmpLayout rle;
    rle.BitCount = 8;
    rle.Compression = 1;
    rle.Width = kWidth;
    rle.Height = kHeight;
    for (int i = 0; i < 256; ++i) rle.Palette.push_back(RGB(std::uint8_t(i), std::uint8_t(255 - i), 7));
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; x += 200) rle.Pixels.insert(rle.Pixels.end(), {200, std::uint8_t(x + y)});
        rle.Pixels.insert(rle.Pixels.end(), {0, 0});
    }
    rle.Pixels.insert(rle.Pixels.end(), {0, 1});
    const std::vector<std::uint8_t> file = test::BuildBmp(rle);
    WriteAll(dir.File("rle.bmp"), file);
    const std::string out = dir.File("out.bmp");
    const RunResult r = Run(dir.File("rle.bmp") + Maps() + " --seed 7 --output " + out);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(ReadAll(out) == Expected(ReadBmp(file), 7));
}

TEST_F(LargeFiles, FailuresAreThoseOfTheWholePictures) {
    const std::string base = Save("b.bmp", test::RandomBitmap(kWidth, kHeight, TPixelFormat::pf24bit, 26));
    const std::string taller = Save("t.bmp", test::RandomBitmap(kWidth, kHeight + 1, TPixelFormat::pf24bit, 27));
    const std::string out = dir.File("out.bmp");
    const std::vector<std::uint8_t> previous = {'k', 'e', 'e', 'p'};
    WriteAll(out, previous);
    const std::pair<std::string, std::string> cases[] = {
        {" --light " + taller + " --output " + out, "Light Map is not of the same size as the Base Image!"},
        {" --shadow " + base + " --flags " + taller + " --output " + out,
         "Flag Map is not of the same size as the Base Image!"},
        {" --shadow " + base + " --output " + base + "/inside.bmp", "kann nicht erstellt werden"},
    };
    for (const auto& [args, message] : cases) {
        const RunResult r = Run(base + args);
        EXPECT_EQ(r.exitCode, 1) << args;
        EXPECT_NE(r.err.find(message), std::string::npos) << args << ": " << r.err;
        EXPECT_EQ(ReadAll(out), previous);
    }
}

}  // namespace
}  // namespace mirvane

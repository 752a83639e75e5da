#include "RenderCommand.h"

#include "BandedRender.h"
#include "BmpCodec.h"
#include "ComicGraph.h"
#include "Exception.h"
#include "Picture.h"

#include <charconv>
#include <memory>
#include <optional>

namespace mirvane {

namespace {

constexpr const char* kUsage =
    "Usage: mirvane-render BASE [--shadow FILE] [--light FILE] [--flags FILE] --output FILE [--seed N]\n"
    "\n"
    "Renders the base bitmap BASE with an optional shadow graymap, light graymap and flag map\n"
    "(all of the base's size) and writes the result as a Windows bitmap file.\n"
    "\n"
    "  --shadow FILE  graymap that darkens the base\n"
    "  --light FILE   graymap that brightens the base\n"
    "  --flags FILE   flag map whose colour at each pixel picks an effect\n"
    "  --output FILE  the bitmap file to write; on any failure it is left as it was\n"
    "  --seed N       fixed seed (a whole number) for reproducible random colours\n"
    "  --help         show this text\n";

struct TOptions {
    std::string base;
    std::string shadow;
    std::string light;
    std::string flags;
    std::string output;
    std::optional<std::uint64_t> seed;
    bool help = false;
};

class EUsageError : public Exception {
public:
    using Exception::Exception;
};

std::uint64_t ParseSeed(const std::string& text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end) throw EUsageError("--seed takes a whole number, not \"" + text + "\"");
    return value;
}

TOptions ParseOptions(const std::vector<std::string>& args) {
    TOptions options;
    bool seenSeed = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            return options;
        }
        if (arg.size() < 2 || arg.compare(0, 2, "--") != 0 || arg == "--") {
            if (!options.base.empty()) throw EUsageError("only one base picture can be given, found \"" + arg + "\"");
            if (arg.empty()) throw EUsageError("the base picture's name is empty");
            options.base = arg;
            continue;
        }
        std::string value;
        bool hasValue = false;
        if (const auto eq = arg.find('='); eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
            hasValue = true;
        }
        std::string* target = nullptr;
        if (arg == "--shadow") target = &options.shadow;
        else if (arg == "--light") target = &options.light;
        else if (arg == "--flags") target = &options.flags;
        else if (arg == "--output") target = &options.output;
        else if (arg != "--seed") throw EUsageError("unknown option " + arg);
        if (!hasValue) {
            if (i + 1 >= args.size()) throw EUsageError(arg + " needs a value");
            value = args[++i];
        }
        if (target == nullptr) {
            if (seenSeed) throw EUsageError("--seed is given twice");
            options.seed = ParseSeed(value);
            seenSeed = true;
            continue;
        }
        if (!target->empty()) throw EUsageError(arg + " is given twice");
        if (value.empty()) throw EUsageError(arg + " needs a file name");
        *target = value;
    }
    if (options.base.empty()) throw EUsageError("no base picture given");
    if (options.output.empty()) throw EUsageError("--output is missing");
    return options;
}

// Loads a picture file that must hold a bitmap.
std::unique_ptr<TPicture> LoadBitmapPicture(const std::string& fileName) {
    auto picture = std::make_unique<TPicture>();
    picture->LoadFromFile(fileName);
    if (picture->Kind() != TPicture::TGraphicKind::Bitmap)
        throw Exception("Only bitmaps can be rendered, and \"" + fileName + "\" is not a bitmap");
    return picture;
}

}  // namespace

int RunRenderCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    TOptions options;
    try {
        options = ParseOptions(args);
    } catch (const EUsageError& e) {
        err << "mirvane-render: " << e.Message() << "\n"
            << "Usage: mirvane-render BASE [--shadow FILE] [--light FILE] [--flags FILE] --output FILE [--seed N]\n"
            << "Try 'mirvane-render --help' for more.\n";
        return kExitUsage;
    }
    if (options.help) {
        out << kUsage;
        return kExitOk;
    }
    try {
        // Bitmap files are rendered band by band; should anything fail on the way, the
        // whole pictures are loaded, which tells exactly what is wrong.
        if (RenderInBands({options.base, options.shadow, options.light, options.flags, options.output}, options.seed))
            return kExitOk;
    } catch (const std::exception&) {
    }
    try {
        const auto base = LoadBitmapPicture(options.base);
        std::unique_ptr<TPicture> shadow, light, flags;
        if (!options.shadow.empty()) shadow = LoadBitmapPicture(options.shadow);
        if (!options.light.empty()) light = LoadBitmapPicture(options.light);
        if (!options.flags.empty()) flags = LoadBitmapPicture(options.flags);

        TComicImage renderer(base->AsBitmap());
        renderer.ShadowMap = shadow ? shadow->AsBitmap() : nullptr;
        renderer.LightMap = light ? light->AsBitmap() : nullptr;
        renderer.FlagMap = flags ? flags->AsBitmap() : nullptr;
        if (options.seed) renderer.SetSeed(*options.seed);
        TRenderResult result = renderer.Render();

        WriteBmpFile(options.output, result.Bitmap());
    } catch (const Exception& e) {
        err << "mirvane-render: " << e.Message() << "\n";
        return kExitFailure;
    } catch (const std::bad_alloc&) {
        err << "mirvane-render: out of memory\n";
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace mirvane

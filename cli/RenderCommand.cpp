/*
 * Turns the command line into rendered pictures. TOptionParser gathers and checks all the
 * arguments as one TOptions before any picture is opened. A single rendering then goes straight to
 * Render, which works band by band where CanRenderInBands allows it and through RenderWhole
 * otherwise; a batch or a watch goes through RenderPictures, which calls the same Render for each
 * base. Errors that end the run travel up as exceptions to RunRenderCommand, which turns them into
 * messages and an exit status.
 */
#include "RenderCommand.h"

#include "BandedRender.h"
#include "BatchRender.h"
#include "FileWatch.h"
#include "BmpCodec.h"
#include "ByteSource.h"
#include "ComicGraph.h"
#include "Exception.h"
#include "FileIO.h"
#include "JpegDecode.h"
#include "Messages.h"
#include "Picture.h"
#include "PictureError.h"
#include "PngCodec.h"
#include "Parallel.h"
#include "PictureKinds.h"
#include "PngDecode.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>

namespace mirvane {

namespace {

constexpr const char* kProgram = "mirvane-render";
constexpr const char* kStandardInputName = "standard input";
// Joined by literal concatenation, so MIRVANE_VERSION has to be a quoted string.
constexpr const char* kVersion = "mirvane-render " MIRVANE_VERSION;
constexpr const char* kSynopsis =
    "Usage: mirvane-render BASE -o OUTPUT [-s FILE] [-l FILE] [-f FILE] [--format png|bmp] [--seed N]\n"
    "                      [--threads N] [--no-auto-orient] [--watch]\n"
    "       mirvane-render BASE... -O FOLDER [-s FILE] [-l FILE] [-f FILE] [--quiet] [...]";

// Written by hand, not built from kOptionRules: a new option needs its text here, a row in that
// table and a branch in TOptionParser::Apply.
constexpr const char* kHelp =
    "Renders the picture BASE, darkened by a shadow graymap, brightened by a light graymap\n"
    "and recoloured pixel by pixel by a flag map, each optional and of the base's size, and\n"
    "writes the result.\n"
    "\n"
    "  -s, --shadow FILE   graymap that darkens the base\n"
    "  -l, --light FILE    graymap that brightens the base\n"
    "  -f, --flags FILE    flag map whose colour at each pixel picks an effect\n"
    "  -o, --output FILE   where the result goes; on any failure nothing is written\n"
    "  -O, --output-dir FOLDER  render every BASE with the same maps into FOLDER, each\n"
    "                      result named after its base (PNG for PNG and JPEG bases, a\n"
    "                      bitmap for bitmaps, unless --format says)\n"
    "  -q, --quiet         no progress line while a batch runs\n"
    "      --watch         after rendering, render again whenever a picture changes (as\n"
    "                      an editor saves it), with a line each time; Ctrl-C ends\n"
    "      --format FMT    png or bmp: the output's format, whatever its name says\n"
    "      --seed N        fixed seed (a whole number) for reproducible random colours\n"
    "      --threads N     use at most N threads (default: the cores, or\n"
    "                      OMP_NUM_THREADS)\n"
    "      --no-auto-orient  take JPEG pictures as stored, not turned as their EXIF\n"
    "                      orientation says\n"
    "  -h, --help          show this text and exit\n"
    "      --version       show the version and exit\n"
    "      --              end of the options: what follows is the base picture's name\n"
    "\n"
    "A value may also follow its option after '=' (--output=result.png), or a short\n"
    "option directly (-oresult.png).\n"
    "\n"
    "Pictures: Windows bitmaps, PNG (every colour type and depth, interlaced too) and JPEG\n"
    "(baseline and progressive, grey and colour; not CMYK), each told by its content. A\n"
    "JPEG from a camera is turned the way its EXIF orientation says, as viewers show it. An\n"
    "alpha channel is ignored: the colours are rendered as they are, and the result has no\n"
    "alpha. 16-bit PNG samples are rounded to 8 bits. A picture may have 2^28 pixels at most.\n"
    "The name - reads a picture from standard input (for one picture only).\n"
    "\n"
    "Output: PNG when OUTPUT ends in .png (in any case), a Windows bitmap otherwise, or as\n"
    "--format says. It keeps the base's pixel format as far as the format can: a picture\n"
    "with a colour table keeps its table and indices. -o - writes to standard output, a\n"
    "Windows bitmap unless --format png is given.\n"
    "\n"
    "A batch refuses, before rendering anything, results that would meet in one file or\n"
    "replace one of its own pictures; a picture that fails is named, and the rest go on.\n"
    "\n"
    "Exit status: 0 on success, 1 when a picture cannot be read, rendered or written (in a\n"
    "batch: any picture), 2 when the command line is wrong.\n";

// What Parse hands on. Unless help or version is set, bases is not empty, files.Base is its first
// entry, and exactly one of files.Output and outputDir is filled. An empty map name means that the
// map was not given.
struct TOptions {
    TRenderFiles files;  // with the first base, for a single rendering
    std::vector<std::string> bases;
    std::string outputDir;  // a batch's, "" for a single rendering
    // Looked at only when a batch runs; a single rendering accepts it without effect.
    bool quiet = false;
    bool watch = false;
    std::optional<TOutputFormat> format;
    // Empty and 0 differ: 0 is a valid fixed seed, while empty leaves the seed to be drawn afresh.
    std::optional<std::uint64_t> seed;
    std::optional<unsigned> threads;
    TJpegOrientation orientation = TJpegOrientation::Applied;
    bool help = false;
    bool version = false;
};

// A wrong command line, kept apart from other failures because it exits with 2 and shows the
// synopsis.
class EUsageError : public Exception {
public:
    using Exception::Exception;
};

// The test for emptiness is needed: find_first_not_of gives npos for "" too, which would then pass
// as a number.
bool AllDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Tells two mistakes apart. 18446744073709551616 is all digits but one past the 64-bit maximum, so
// from_chars reports an overflow and the range is named, as it is for -5. Text such as 1.5, +3 or
// nothing at all gets the whole-number message.
std::uint64_t ParseSeed(const std::string& text) {
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (AllDigits(text) && ec == std::errc() && ptr == end) return value;
    if (AllDigits(text) || (text.starts_with('-') && AllDigits(std::string_view(text).substr(1))))
        throw EUsageError("--seed must be from 0 to " + std::to_string(std::numeric_limits<std::uint64_t>::max()) +
                          ", not " + text);
    throw EUsageError("--seed takes a whole number, not \"" + text + "\"");
}

// More threads than any machine has cores for only costs their start.
constexpr unsigned kMaxThreads = 1024;

// Zero is refused here, which leaves 0 free to stand for "not given" when RunRenderCommand sets
// the thread count. A number too large for unsigned gets the same message as 1025.
unsigned ParseThreads(const std::string& text) {
    unsigned value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (AllDigits(text) && ec == std::errc() && ptr == end && value >= 1 && value <= kMaxThreads) return value;
    throw EUsageError("--threads must be from 1 to " + std::to_string(kMaxThreads) + ", not \"" + text + "\"");
}

TOutputFormat ParseFormat(const std::string& text) {
    if (text == "png") return TOutputFormat::Png;
    if (text == "bmp") return TOutputFormat::Bitmap;
    throw EUsageError("--format takes png or bmp, not \"" + text + "\"");
}

// How an option's value is read; None marks a switch that takes no value.
enum class TValue : unsigned char { None, File, Seed, Format, Threads };

// One option as it may be typed. Long includes its two dashes, since it is compared with the
// argument's text and also quoted in messages.
struct TOptionRule {
    std::string_view Long;
    char Short;  // 0 for none
    TValue Value;
};

constexpr TOptionRule kOptionRules[] = {
    {"--shadow", 's', TValue::File}, {"--light", 'l', TValue::File},   {"--flags", 'f', TValue::File},
    {"--output", 'o', TValue::File}, {"--format", 0, TValue::Format},  {"--seed", 0, TValue::Seed},
    {"--threads", 0, TValue::Threads}, {"--help", 'h', TValue::None}, {"--version", 0, TValue::None},
    {"--no-auto-orient", 0, TValue::None}, {"--output-dir", 'O', TValue::File}, {"--quiet", 'q', TValue::None},
    {"--watch", 0, TValue::None},
};

// Matches whole names only: --out does not stand for --output.
const TOptionRule* FindLong(std::string_view name) {
    for (const TOptionRule& rule : kOptionRules)
        if (rule.Long == name) return &rule;
    return nullptr;
}

// The test against 0 keeps a zero character from matching the options that have no short form.
const TOptionRule* FindShort(char name) {
    for (const TOptionRule& rule : kOptionRules)
        if (rule.Short != 0 && rule.Short == name) return &rule;
    return nullptr;
}

// Where a File option's value is stored. --output is the fall-through case, so a new File option
// without a line of its own here would overwrite or clash with the output name.
std::string* FileTarget(TOptions& options, const TOptionRule& rule) {
    if (rule.Long == "--shadow") return &options.files.Shadow;
    if (rule.Long == "--light") return &options.files.Light;
    if (rule.Long == "--flags") return &options.files.Flags;
    if (rule.Long == "--output-dir") return &options.outputDir;
    return &options.files.Output;
}

// Reads the arguments once, from left to right. It keeps a reference to them, so they must outlive
// it, and it is good for one Parse: the options gathered and the end-of-options mark are not reset
// by a second call.
class TOptionParser {
public:
    explicit TOptionParser(const std::vector<std::string>& args) : args_(args) {}

    TOptions Parse() {
        // Stops at the first --help or --version, so whatever follows is not even checked: "--help
        // --bogus" shows the help, while "--bogus --help" is an error.
        for (i_ = 0; i_ < args_.size() && !options_.help && !options_.version; ++i_) {
            const std::string& arg = args_[i_];
            // A lone "-" is a picture name, not an option. An empty argument also goes to SetBase,
            // which refuses it, so that arg[0] is read only when there is one. After "--" even a
            // name such as -x.png, or a second "--", is a base.
            if (endOfOptions_ || arg == kStandardStream || arg.empty() || arg[0] != '-') {
                SetBase(arg);
            } else if (arg == "--") {
                endOfOptions_ = true;
            } else if (arg.starts_with("--")) {
                ParseLong(arg);
            } else {
                ParseShort(arg);
            }
        }
        // Leaves before the checks below, which would otherwise demand a base and an output from
        // someone who asks for help.
        if (options_.help || options_.version) return options_;
        const std::vector<std::string>& bases = options_.bases;
        if (bases.empty()) throw EUsageError("no base picture given");
        if (options_.outputDir.empty()) {
            if (bases.size() > 1)
                throw EUsageError("only one base picture can be given without --output-dir, found \"" + bases[1] + "\"");
            if (options_.files.Output.empty()) throw EUsageError("--output is missing");
        } else {
            // From here on it is a batch. The maps are used for every base, and standard input
            // gives its bytes only once, so "-" is refused for maps and bases alike.
            if (!options_.files.Output.empty()) throw EUsageError("--output and --output-dir cannot both be given");
            for (const std::string* name : {&options_.files.Shadow, &options_.files.Light, &options_.files.Flags})
                if (*name == kStandardStream) throw EUsageError("standard input (-) cannot be read for a batch");
            for (const std::string& base : bases)
                if (base == kStandardStream) throw EUsageError("standard input (-) cannot be read for a batch");
        }
        // In a batch this is only a first value: RenderPictures puts each base in its place in
        // turn.
        options_.files.Base = bases.front();
        // Watching means reading the pictures again after a change, which a stream already
        // consumed cannot offer.
        if (options_.watch) {
            for (const std::string* name : {&options_.files.Base, &options_.files.Shadow, &options_.files.Light, &options_.files.Flags})
                if (*name == kStandardStream) throw EUsageError("--watch cannot watch standard input");
            if (options_.files.Output == kStandardStream) throw EUsageError("--watch needs an output file, not standard output");
        }
        // Each comparison adds 0 or 1, so "- -s -" counts 2 and is refused. RenderWhole relies on
        // this: it loads the pictures on several threads, and at most one of them may read the
        // stream.
        int fromInput = 0;
        for (const std::string* name : {&options_.files.Base, &options_.files.Shadow, &options_.files.Light, &options_.files.Flags})
            fromInput += *name == kStandardStream;
        if (fromInput > 1) throw EUsageError("standard input (-) can be read for one picture only");
        return options_;
    }

private:
    void SetBase(const std::string& arg) {
        if (arg.empty()) throw EUsageError("the base picture's name is empty");
        options_.bases.push_back(arg);
    }

    void ParseLong(const std::string& arg) {
        // Only the first '=' divides name and value: --output=a=b.png names the file a=b.png.
        // Without one, find gives npos and substr takes the whole argument as the name.
        const std::size_t eq = arg.find('=');
        const std::string name = arg.substr(0, eq);
        const TOptionRule* rule = FindLong(name);
        if (!rule) throw EUsageError("unknown option " + name);
        if (rule->Value == TValue::None && eq != std::string::npos) throw EUsageError(name + " takes no value");
        // An empty value after '=' is still passed on as a value, so "--output=" is reported by
        // Apply instead of swallowing the next argument.
        Apply(*rule, name, eq == std::string::npos ? std::nullopt : std::optional(arg.substr(eq + 1)));
    }

    // -o FILE or -oFILE, as getopt reads them.
    void ParseShort(const std::string& arg) {
        // There is a second character: Parse has already sent "" and "-" to SetBase.
        const TOptionRule* rule = FindShort(arg[1]);
        const std::string name = arg.substr(0, 2);
        if (!rule) throw EUsageError("unknown option " + name);
        // Switches cannot be bundled: -qh is an unknown option, not -q and -h.
        if (rule->Value == TValue::None && arg.size() > 2) throw EUsageError("unknown option " + arg);
        // All after the letter is the value, an '=' included: -o=x.png names the file =x.png.
        Apply(*rule, name, arg.size() > 2 ? std::optional(arg.substr(2)) : std::nullopt);
    }

    // Stores one option, whichever way it was written. Switches may be repeated; an option with a
    // value may be given only once, and that is checked before the new value is looked at.
    void Apply(const TOptionRule& rule, const std::string& name, std::optional<std::string> attached) {
        if (rule.Value == TValue::None) {
            if (rule.Long == "--no-auto-orient") options_.orientation = TJpegOrientation::Stored;
            else if (rule.Long == "--quiet") options_.quiet = true;
            else if (rule.Long == "--watch") options_.watch = true;
            else (rule.Long == "--help" ? options_.help : options_.version) = true;
            // The last branch above takes every switch not named before it as --version, so a new
            // switch needs its own branch there.
            return;
        }
        if (!attached) {
            if (i_ + 1 >= args_.size()) throw EUsageError(name + " needs a value");
            // The next argument is taken whatever it looks like, which lets "-o -" work; it also
            // makes "-o --quiet" name a file called --quiet. Moving i_ on keeps Parse from reading
            // the value again as a base or an option.
            attached = args_[++i_];
        }
        const std::string& value = *attached;
        switch (rule.Value) {
        case TValue::Seed:
            if (options_.seed) throw EUsageError("--seed is given twice");
            options_.seed = ParseSeed(value);
            return;
        case TValue::Format:
            if (options_.format) throw EUsageError("--format is given twice");
            options_.format = ParseFormat(value);
            return;
        case TValue::Threads:
            if (options_.threads) throw EUsageError("--threads is given twice");
            options_.threads = ParseThreads(value);
            return;
        // File options are handled after the switch; None has already returned above.
        case TValue::File:
        case TValue::None: break;
        }
        std::string& target = *FileTarget(options_, rule);
        // A filled target is the only sign that the option came before. This is why an empty name
        // is refused next: stored, it would look as if the option had never been given.
        if (!target.empty()) throw EUsageError(std::string(rule.Long) + " is given twice");
        if (value.empty()) throw EUsageError(std::string(rule.Long) + " needs a file name");
        target = value;
    }

    const std::vector<std::string>& args_;
    // A member, not a local of Parse, because Apply moves it past a value that stands in an
    // argument of its own.
    std::size_t i_ = 0;
    bool endOfOptions_ = false;
    TOptions options_;
};

// --- pictures --------------------------------------------------------------------------

// A picture named by a file: told by its content, and where that is none of the three,
// by its name, so that a damaged PNG or JPEG file is reported as one.
TBitmap LoadFile(std::string_view role, const std::string& fileName, TJpegOrientation orientation) {
    // Shrunk below to the bytes really read, so a file of 3 bytes is judged by 3 and not by zeros
    // after them. The inner block closes the file before a decoder opens it again.
    std::vector<std::uint8_t> start(kSignatureBytes);
    {
        TInputFile file(fileName);
        const std::span<std::uint8_t> piece[] = {start};
        start.resize(std::size_t(file.ReadAt(0, piece)));
    }
    TContent content = ContentOf(start);
    if (content == TContent::Other && NamesPng(fileName)) content = TContent::Png;
    if (content == TContent::Other && NamesJpeg(fileName)) content = TContent::Jpeg;
    switch (content) {
    case TContent::Png: return ReadPng(ReadFileBytes(fileName));
    case TContent::Jpeg: return DecodeJpeg(ReadFileBytes(fileName), TPictureFormat::Jpeg, orientation);
    case TContent::Bitmap: return ReadBmpFile(fileName);
    case TContent::Other: break;
    }
    // An icon or metafile is read as the window reads it, and then refused here.
    TPicture picture;
    picture.LoadFromFile(fileName);
    // Thrown with role and name already in the text, since LoadInput adds them only to an
    // EPictureError.
    if (picture.Kind() != TPicture::TGraphicKind::Bitmap)
        throw Exception(std::string(role) + " " + fileName + ": an icon or a metafile, and only bitmaps can be rendered");
    return std::move(picture.Bitmap());
}

// The picture on standard input, told by its first bytes and read no further than it
// declares: the memory taken is the decoded picture's, whatever follows it.
TBitmap LoadStandardInput(std::string_view role, TStreamSource& source, TJpegOrientation orientation) {
    try {
        // Peek leaves the bytes in the source, so the decoder chosen here still starts at the
        // picture's first byte.
        switch (ContentOf(source.Peek(kSignatureBytes))) {
        case TContent::Png: return ReadPng(source);
        case TContent::Jpeg: return DecodeJpeg(source, TPictureFormat::Jpeg, orientation);
        case TContent::Bitmap: return ReadBmp(source, kStandardInputName);
        case TContent::Other: break;
        }
    } catch (const EPictureError&) {
        // A decoder sees a failed read as the end of the bytes.
        if (source.Failed() != 0) throw CannotOpenError(kStandardInputName, source.Failed());
        throw;
    }
    // Asked before the content is blamed: a read that failed early also leaves too few bytes to
    // tell a kind by.
    if (source.Failed() != 0) throw CannotOpenError(kStandardInputName, source.Failed());
    throw Exception(std::string(role) + " on standard input: " +
                    (source.Taken() == 0 ? "it is empty" : "not a Windows bitmap, PNG or JPEG picture"));
}

// Loads one of the four inputs. The slot picks the role named in messages, so it must follow the
// order of kInputRoles. Empty means that no such picture was asked for; a picture that fails
// throws instead.
std::optional<TBitmap> LoadInput(std::size_t slot, const std::string& name, TStreamSource& in,
                                 TJpegOrientation orientation) {
    if (name.empty()) return std::nullopt;  // a map not given
    const std::string_view role = kInputRoles[slot];
    try {
        return name == kStandardStream ? LoadStandardInput(role, in, orientation) : LoadFile(role, name, orientation);
    } catch (const EPictureError& error) {
        // Decoders know nothing of the command line; here their error gets the picture's role and
        // name.
        throw PictureFailure(role, name, error);
    }
}

// --format decides first, then the name: result.PNG gives a PNG, result.jpg a bitmap, and "-" a
// bitmap.
TOutputFormat FormatOf(const TOptions& options) {
    if (options.format) return *options.format;
    return options.files.Output != kStandardStream && NamesPng(options.files.Output) ? TOutputFormat::Png
                                                                                    : TOutputFormat::Bitmap;
}

// Text to standard output, or an error that says it could not be written.
void WriteOut(std::ostream& out, std::string_view text) {
    // Cleared first, so that an older error number is not reported as the cause of this failure.
    errno = 0;
    out.write(text.data(), std::streamsize(text.size()));
    // Without the flush, a full disk might show only after the stream had been found good.
    out.flush();
    if (!out) throw PictureFailure(kOutputRole, kStandardStream, CannotCreateError(kStandardStream, errno));
}

void WriteResult(const TBitmap& result, const std::string& output, TOutputFormat format, std::ostream& out) {
    try {
        if (output != kStandardStream) {
            if (format == TOutputFormat::Png) WritePngFile(output, result);
            else WriteBmpFile(output, result);
            return;
        }
        // Made whole before the first byte goes out, so that a failure writes nothing.
        const std::vector<std::uint8_t> bytes = format == TOutputFormat::Png ? WritePng(result) : WriteBmp(result);
        WriteOut(out, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    } catch (const EPictureError& error) {
        throw PictureFailure(kOutputRole, output, error);
    }
}

void RenderWhole(const TOptions& options, TStreamSource& in, std::ostream& out) {
    const TRenderFiles& files = options.files;
    // Each picture decoded on a thread of its own; when several fail, the first slot's
    // error is told, as if they had been loaded one after another.
    const std::string* names[] = {&files.Base, &files.Shadow, &files.Light, &files.Flags};
    std::array<std::optional<TBitmap>, std::size(names)> pictures;
    std::array<std::exception_ptr, std::size(names)> errors;
    // Four pieces of work, one per slot; the per-thread state is unused. Each call writes only its
    // own elements of pictures and errors, so no lock is needed, and exceptions are kept in their
    // slot to be rethrown on the calling thread.
    ShareOut(
        pictures.size(), 1, unsigned(pictures.size()), [](unsigned) { return 0; },
        [&](int, std::size_t slot) {
            try {
                pictures[slot] = LoadInput(slot, *names[slot], in, options.orientation);
            } catch (...) {
                errors[slot] = std::current_exception();
            }
        });
    for (const std::exception_ptr& error : errors)
        if (error) std::rethrow_exception(error);
    // Bound by position, so these names must keep the order of the array above.
    const auto& [base, shadow, light, flags] = pictures;

    // The base is there: the parser refuses an empty name, and a failed load was rethrown above.
    TComicImage renderer(&*base);
    renderer.ShadowMap = shadow ? &*shadow : nullptr;
    renderer.LightMap = light ? &*light : nullptr;
    renderer.FlagMap = flags ? &*flags : nullptr;
    if (options.seed) renderer.SetSeed(*options.seed);
    // With no map set, the result only borrows the base, so pictures has to live until WriteResult
    // is done.
    const TRenderResult result = renderer.Render();
    WriteResult(result.Bitmap(), files.Output, FormatOf(options), out);
}

void Render(const TOptions& options, std::istream& in, std::ostream& out) {
    // The way is chosen from the headers before any pixel is read, and each way reports
    // its own errors: bitmaps and PNG pictures go band by band, all else whole. A device
    // or pipe takes its bytes in order, so a bitmap file, written at its rows' places,
    // goes there whole, as does anything to standard output, made whole before its
    // first byte so that a failure writes nothing.
    TStreamSource standardInput(in);
    const std::string& output = options.files.Output;
    const TOutputFormat format = FormatOf(options);
    if (output != kStandardStream && (format == TOutputFormat::Png || !WritesDirectly(output))) {
        // When bands are not possible, RenderWhole gets this same source and not a new one: bytes
        // already taken from the stream to look at the header are held in it.
        if (std::optional<TBandInputs> inputs = CanRenderInBands(options.files, format, options.orientation, standardInput)) {
            RenderInBands(*inputs, options.files, format, options.seed);
            return;
        }
    }
    RenderWhole(options, standardInput, out);
}

// Every line of a message starts with the program's name; an empty one still says it failed.
void Report(std::ostream& err, const std::string& message) {
    // Split by getline, so a newline at the very end adds no empty line, while a blank line
    // inside, as before the synopsis, still gets the prefix.
    std::istringstream lines(message);
    std::string line;
    bool any = false;
    while (std::getline(lines, line)) {
        err << kProgram << ": " << line << "\n";
        any = true;
    }
    if (!any) err << kProgram << ": failed\n";
}

// Every base into the output folder, each as a single rendering of it would be; or the
// one base into the output. With --watch, rendered again whenever a picture changes.
int RenderPictures(const TOptions& options, std::istream& in, std::ostream& out, std::ostream& err) {
    const TRenderFiles& files = options.files;
    std::vector<TBatchPicture> pictures;
    if (options.outputDir.empty())
        pictures.push_back({files.Base, files.Output, FormatOf(options)});
    else
        pictures = PlanBatch({options.bases, files.Shadow, files.Light, files.Flags, options.outputDir, options.format});
    const auto render = [&](const TBatchPicture& picture) {
        // A copy for each picture, as a batch may render several at once. With format set,
        // FormatOf returns the planned format and no longer looks at the name.
        TOptions one = options;
        one.files.Base = picture.Base;
        one.files.Output = picture.Output;
        one.format = picture.Format;
        Render(one, in, out);
    };
    const auto report = [&](const std::string& message) { Report(err, message); };
    // The maps are also kept apart from the bases, because RenderOnChanges takes them separately:
    // each map belongs to all the results, a base to its own.
    std::vector<std::string> watched = options.bases, maps;
    for (const std::string* map : {&files.Shadow, &files.Light, &files.Flags})
        if (!map->empty()) maps.push_back(*map);
    watched.insert(watched.end(), maps.begin(), maps.end());
    std::optional<TFileWatch> watch;
    if (options.watch) {
        // Writing the output would count as a change of that picture and start the next rendering,
        // without end.
        for (const std::string& picture : watched)
            if (SameFile(files.Output, picture))
                throw Exception("output " + files.Output + ": --watch would render it again and again, as one of its pictures");
        watch.emplace(watched);  // before the first rendering, so that no change is missed
    }
    int status = kExitOk;
    if (options.outputDir.empty()) {
        // A failure here throws out of the function, so a single picture that cannot be rendered
        // at first ends the run even with --watch. A batch reports its failures and goes on to
        // watch.
        Render(options, in, out);
    } else {
        // The progress line is meant for a terminal; with the messages sent to a file it is left
        // out even without --quiet.
        const bool progress = !options.quiet && isatty(STDERR_FILENO) == 1;
        status = RunBatch(pictures, RenderingThreads(), render, report, err, progress) == 0 ? kExitOk : kExitFailure;
    }
    if (!watch) return status;
    Report(err, "watching " + std::to_string(watched.size()) + " pictures; Ctrl-C ends");
    RenderOnChanges(pictures, maps, RenderingThreads(), *watch, render, report, err);
}

}  // namespace

// No error listed below leaves this function: each becomes a message on err and a status. The
// handlers go from the narrowest type to the widest, since EUsageError is also an Exception and
// would lose its own status and synopsis if caught later.
int RunRenderCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
    try {
        const TOptions options = TOptionParser(args).Parse();
        if (options.help) {
            WriteOut(out, std::string(kSynopsis) + "\n\n" + kHelp);
            return kExitOk;
        }
        if (options.version) {
            WriteOut(out, std::string(kVersion) + "\n");
            return kExitOk;
        }
        // Done before any rendering starts; 0 says that --threads was not given.
        SetRenderingThreads(options.threads.value_or(0));
        if (!options.outputDir.empty() || options.watch) return RenderPictures(options, in, out, err);
        Render(options, in, out);
        return kExitOk;
    } catch (const EUsageError& e) {
        Report(err, e.Message() + "\n" + kSynopsis + "\nTry 'mirvane-render --help' for more.");
        return kExitUsage;
    } catch (const Exception& e) {
        Report(err, e.Message());
    } catch (const std::bad_alloc&) {
        Report(err, "out of memory");
    } catch (const std::exception& e) {
        // From the standard library (a thread that could not start, say): its own words.
        Report(err, e.what());
    }
    // Reached from every handler except the one for usage errors, which returns its own status.
    return kExitFailure;
}

}  // namespace mirvane

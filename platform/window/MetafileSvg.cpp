#include "MetafileSvg.h"

#include "MetafileText.h"

#include <libwmf/api.h>
#include <libwmf/font.h>
#include <libwmf/svg.h>

#include <emf2svg.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace mirvane {

namespace {

// libwmf keeps everything it allocates, the SVG text included, until the API goes.
struct TWmfApiDeleter {
    void operator()(wmfAPI* api) const { wmf_api_destroy(api); }
};
using TWmfApi = std::unique_ptr<wmfAPI, TWmfApiDeleter>;

// The converter's own font and text functions, which ours stand in front of; reached
// from the API through its user data.
struct TWmfHooks {
    wmfMap Map = nullptr;
    wmfStringWidth StringWidth = nullptr;
    void (*DrawText)(wmfAPI*, wmfDrawText_t*) = nullptr;
    bool FontsUsable = true;
};

TWmfHooks& HooksOf(wmfAPI* api) { return *static_cast<TWmfHooks*>(api->user_data); }

// Without any font file libwmf cannot map even the default font and gives up on the
// whole picture. Then fonts map to nothing, so that everything but text is drawn.
extern "C" void MapFontOrNone(wmfAPI* api, wmfFont* font) {
    TWmfHooks& hooks = HooksOf(api);
    if (!hooks.FontsUsable) {
        font->user_data = nullptr;  // no face: WMF_FONT_FTFACE gives null
        return;
    }
    const wmf_error_t before = api->err;
    hooks.Map(api, font);
    if (before == wmf_E_None && api->err == wmf_E_BadFile && WMF_FONT_FTFACE(font) == nullptr) {
        hooks.FontsUsable = false;
        api->err = wmf_E_None;
    }
}

// A font without a face has no metrics; the text's box is guessed at half an em a
// character, and the text is not drawn.
extern "C" float StringWidthOrGuess(wmfAPI* api, wmfFont* font, char* text) {
    if (WMF_FONT_FTFACE(font) == nullptr) return 0.5f * float(std::strlen(text));
    return HooksOf(api).StringWidth(api, font, text);
}

// libwmf writes text into the SVG as the file's bytes; they go in as UTF-8 with markup
// escaped. The Symbol font's codes become Unicode characters, which the Symbol font
// that fonts map it to on screen lacks: that text is set in a serif font instead.
extern "C" void DrawTextAsUtf8(wmfAPI* api, wmfDrawText_t* text) {
    wmfFont* font = text->dc ? text->dc->font : nullptr;
    if (!font || WMF_FONT_FTFACE(font) == nullptr || !text->str) return;
    try {
        const char* const face = font->lfFaceName ? font->lfFaceName : "";
        std::string utf8 = SvgTextFromCodePage(text->str, font->lfCharSet, face);
        static char serif[] = "serif";
        auto* mapped = static_cast<wmfIPAFont*>(font->user_data);
        char* const psName = mapped->ps_name;
        if (IsSymbolFont(font->lfCharSet, face)) mapped->ps_name = serif;
        char* const raw = text->str;
        text->str = utf8.data();
        HooksOf(api).DrawText(api, text);
        text->str = raw;
        mapped->ps_name = psName;
    } catch (const std::bad_alloc&) {
        api->err = wmf_E_InsMem;  // how libwmf itself reports it; the conversion fails
    }
}

// False when the API lacks the tables: its text could then not be made well-formed.
bool HookFontsAndText(wmfAPI* api, TWmfHooks& hooks, TMetafileFonts fonts) {
    auto* fontData = static_cast<wmfFontData*>(api->font_data);
    auto* functions = static_cast<wmfFunctionReference*>(api->function_reference);
    if (!fontData || !functions) return false;
    hooks.Map = fontData->map;
    hooks.StringWidth = fontData->stringwidth;
    hooks.DrawText = functions->draw_text;
    hooks.FontsUsable = fonts == TMetafileFonts::Installed;
    api->user_data = &hooks;
    fontData->map = MapFontOrNone;
    fontData->stringwidth = StringWidthOrGuess;
    functions->draw_text = DrawTextAsUtf8;
    return true;
}

std::string WmfToSvg(const TMetafile& metafile, TMetafileFonts fonts) {
    wmfAPI_Options options{};
    options.function = wmf_svg_function;
    // No messages on the terminal: the program keeps no log.
    const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    wmfAPI* created = nullptr;
    const wmf_error_t status = wmf_api_create(&created, flags, &options);
    TWmfApi api(created);
    if (status != wmf_E_None || !api) return {};
    TWmfHooks hooks;
    if (!HookFontsAndText(api.get(), hooks, fonts)) return {};

    std::vector<unsigned char> bytes(metafile.Bytes.begin(), metafile.Bytes.end());  // the reader wants it writable
    if (wmf_mem_open(api.get(), bytes.data(), long(bytes.size())) != wmf_E_None) return {};
    wmfD_Rect bounds{};
    if (wmf_scan(api.get(), 0, &bounds) != wmf_E_None) return {};

    wmf_svg_t* device = WMF_SVG_GetData(api.get());
    device->out = wmf_stream_create(api.get(), nullptr);  // into memory
    if (!device->out) return {};
    device->bbox = bounds;
    device->width = unsigned(metafile.Width);
    device->height = unsigned(metafile.Height);
    device->flags |= WMF_SVG_INLINE_IMAGES;  // never files beside the picture
    const wmf_error_t played = wmf_play(api.get(), 0, &bounds);

    char* text = nullptr;
    unsigned long length = 0;
    wmf_stream_destroy(api.get(), device->out, &text, &length);
    device->out = nullptr;
    if (played != wmf_E_None || !text) return {};
    return std::string(text, length);
}

std::uint32_t ReadU32(const std::vector<char>& bytes, std::size_t at) {
    const auto byte = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(bytes[at + i])); };
    return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

void WriteU32(std::vector<char>& bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = char(std::uint8_t(value >> (8 * i)));
}

// A device context starts with the white stock brush selected, which the converter
// does not assume (it fills with black): the file gets a record that selects it first.
std::vector<char> WithWhiteBrush(const std::vector<std::uint8_t>& file) {
    constexpr std::size_t kHeaderMin = 88, kBytesAt = 48, kRecordsAt = 52;
    constexpr std::uint32_t kEmrSelectObject = 37, kWhiteBrush = 0x80000000;
    std::vector<char> bytes(file.begin(), file.end());
    if (bytes.size() < kHeaderMin) return bytes;
    const std::uint64_t headerBytes = ReadU32(bytes, 4);
    const std::uint64_t records = ReadU32(bytes, kRecordsAt);
    if (headerBytes < kHeaderMin || headerBytes > bytes.size() || headerBytes % 4 != 0 ||
        bytes.size() + 12 > 0xFFFFFFFFu || records == 0 || records >= 0xFFFFFFFFu)
        return bytes;
    std::vector<char> select(12);
    WriteU32(select, 0, kEmrSelectObject);
    WriteU32(select, 4, 12);
    WriteU32(select, 8, kWhiteBrush);
    bytes.insert(bytes.begin() + std::ptrdiff_t(headerBytes), select.begin(), select.end());
    WriteU32(bytes, kBytesAt, std::uint32_t(bytes.size()));
    WriteU32(bytes, kRecordsAt, std::uint32_t(records + 1));
    return bytes;
}

// Whether a face name's UTF-16 unit can go into an XML attribute value as it is; the
// terminating 0 stays.
bool PlainInAttribute(std::uint16_t unit) {
    switch (unit) {
    case '&':
    case '<':
    case '>':
    case '"':
    case '\'': return false;
    default: return unit == 0 || (unit >= 0x20 && (unit < 0xD800 || unit > 0xDFFF) && unit < 0xFFFE);
    }
}

// The converter writes a font's face name into the SVG as the file has it; characters
// that would end or break the attribute, and that no real font's name holds, become
// spaces.
void WithPlainFaceNames(std::vector<char>& bytes) {
    constexpr std::uint32_t kEmrExtCreateFontIndirectW = 82;
    constexpr std::size_t kFaceAt = 40;  // type, size, object index, LOGFONTW's fixed fields
    constexpr std::size_t kFaceUnits = 32;
    if (bytes.size() < 8) return;
    std::size_t at = ReadU32(bytes, 4);
    while (at <= bytes.size() && bytes.size() - at >= 8) {
        const std::uint32_t type = ReadU32(bytes, at);
        const std::size_t size = ReadU32(bytes, at + 4);
        if (size < 8 || size > bytes.size() - at) return;
        if (type == kEmrExtCreateFontIndirectW && size >= kFaceAt + 2 * kFaceUnits) {
            for (std::size_t unit = at + kFaceAt; unit < at + kFaceAt + 2 * kFaceUnits; unit += 2) {
                const auto value = std::uint16_t(static_cast<unsigned char>(bytes[unit]) |
                                                 static_cast<unsigned char>(bytes[unit + 1]) << 8);
                if (!PlainInAttribute(value)) {
                    bytes[unit] = ' ';
                    bytes[unit + 1] = 0;
                }
            }
        }
        at += size;
    }
}

std::string EmfToSvg(const TMetafile& metafile) {
    generatorOptions options{};
    options.nameSpace = nullptr;
    options.verbose = false;
    options.emfplus = true;
    options.svgDelimiter = true;
    options.imgWidth = metafile.Width;
    options.imgHeight = metafile.Height;
    std::vector<char> bytes = WithWhiteBrush(metafile.Bytes);
    WithPlainFaceNames(bytes);
    char* text = nullptr;
    std::size_t length = 0;
    const int converted = emf2svg(bytes.data(), bytes.size(), &text, &length, &options);
    const std::unique_ptr<char, decltype(&std::free)> owned(text, &std::free);
    if (!converted || !text) return {};
    std::string svg(text, length);
    SplitCdataEnds(svg);
    return svg;
}

}  // namespace

std::string MetafileToSvg(const TMetafile& metafile, TMetafileFonts fonts) {
    if (metafile.Width <= 0 || metafile.Height <= 0 || metafile.Bytes.empty()) return {};
    return metafile.Kind == TMetafileKind::Wmf ? WmfToSvg(metafile, fonts) : EmfToSvg(metafile);
}

}  // namespace mirvane

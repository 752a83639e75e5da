#include "MetafileSvg.h"

#include "EmfConverter.h"
#include "MetafileText.h"

#include <libwmf/api.h>
#include <libwmf/font.h>
#include <libwmf/svg.h>

#include <algorithm>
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

// libwmf allocates a buffer of the header's largest-record size (mtMaxRecord) before
// reading any record, and a hostile file may claim gigabytes there: the header gets the
// size of the largest record the file really holds. The reader has checked every record.
void WithTrueLargestRecord(std::vector<unsigned char>& bytes) {
    constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
    constexpr std::size_t kPlaceableBytes = 22, kMetaHeaderBytes = 18, kMaxRecordAt = 12;
    const auto u32 = [&](std::size_t at) {
        return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
               std::uint32_t(bytes[at + 3]) << 24;
    };
    if (bytes.size() < 4) return;
    const std::size_t header = u32(0) == kPlaceableKey ? kPlaceableBytes : 0;
    if (bytes.size() < header + kMetaHeaderBytes) return;
    std::uint32_t largest = 0;
    for (std::size_t at = header + kMetaHeaderBytes; bytes.size() - at >= 6;) {
        const std::uint32_t words = u32(at);
        if (words < 3 || words > (bytes.size() - at) / 2) break;
        largest = std::max(largest, words);
        if (bytes[at + 4] == 0 && bytes[at + 5] == 0) break;  // META_EOF
        at += std::size_t(words) * 2;
    }
    for (std::size_t i = 0; i < 4; ++i) bytes[header + kMaxRecordAt + i] = static_cast<unsigned char>(largest >> (8 * i));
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
    WithTrueLargestRecord(bytes);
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

std::string EmfToSvg(const TMetafile& metafile) {
    return ConvertEmf(metafile.Bytes, metafile.Width, metafile.Height);
}

}  // namespace

std::string MetafileToSvg(const TMetafile& metafile, TMetafileFonts fonts) {
    if (metafile.Width <= 0 || metafile.Height <= 0 || metafile.Bytes.empty()) return {};
    return metafile.Kind == TMetafileKind::Wmf ? WmfToSvg(metafile, fonts) : EmfToSvg(metafile);
}

}  // namespace mirvane

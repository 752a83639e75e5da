/*
 * Turns the text bytes of metafiles into UTF-8 that can stand in an SVG. SvgTextFromCodePage picks
 * one of two decoders, a table for Symbol codes or iconv for the rest, and both pass their
 * characters through AppendXmlChar, so escaping is the same on either path. SplitCdataEnds works
 * apart from them, on a finished SVG whose text sits in CDATA sections, where entities would not
 * be read. No state is kept between calls.
 */
#include "MetafileText.h"

#include <iconv.h>
#include <strings.h>

#include <array>
#include <cerrno>
#include <memory>
#include <vector>

namespace mirvane {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The Symbol font's codes 0x20-0xFF; 0 where the font has no character.
constexpr std::array<char16_t, 224> kSymbolToUnicode = {
    // 0x20
    0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B, 0x0028, 0x0029, 0x2217, 0x002B, 0x002C, 0x2212,
    0x002E, 0x002F,
    // 0x30
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D,
    0x003E, 0x003F,
    // 0x40
    0x2245, 0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393, 0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C,
    0x039D, 0x039F,
    // 0x50
    0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9, 0x039E, 0x03A8, 0x0396, 0x005B, 0x2234, 0x005D,
    0x22A5, 0x005F,
    // 0x60
    0x203E, 0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3, 0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC,
    0x03BD, 0x03BF,
    // 0x70
    0x03C0, 0x03B8, 0x03C1, 0x03C3, 0x03C4, 0x03C5, 0x03D6, 0x03C9, 0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D,
    0x223C, 0,
    // 0x80, 0x90: no characters
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0xA0
    0x20AC, 0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663, 0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191,
    0x2192, 0x2193,
    // 0xB0
    0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022, 0x00F7, 0x2260, 0x2261, 0x2248, 0x2026, 0x23D0,
    0x23AF, 0x21B5,
    // 0xC0
    0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229, 0x222A, 0x2283, 0x2287, 0x2284, 0x2282, 0x2286,
    0x2208, 0x2209,
    // 0xD0
    0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A, 0x22C5, 0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1,
    0x21D2, 0x21D3,
    // 0xE0
    0x25CA, 0x2329, 0x00AE, 0x00A9, 0x2122, 0x2211, 0x239B, 0x239C, 0x239D, 0x23A1, 0x23A2, 0x23A3, 0x23A7, 0x23A8,
    0x23A9, 0x23AA,
    // 0xF0
    0, 0x232A, 0x222B, 0x2320, 0x23AE, 0x2321, 0x239E, 0x239F, 0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC,
    0x23AD, 0,
};

// The code page iconv knows each Windows character set by.
const char* CodePageOf(std::uint8_t charset) {
    // Charset 2 does not reach this switch: SvgTextFromCodePage sends it to the Symbol table
    // first.
    switch (charset) {
    case 77: return "MACINTOSH";
    case 128: return "CP932";
    case 129: return "CP949";
    case 130: return "JOHAB";
    case 134: return "CP936";
    case 136: return "CP950";
    case 161: return "CP1253";
    case 162: return "CP1254";
    case 163: return "CP1258";
    case 177: return "CP1255";
    case 178: return "CP1256";
    case 186: return "CP1257";
    case 204: return "CP1251";
    case 222: return "CP874";
    case 238: return "CP1250";
    case 255: return "CP437";
    default: return "CP1252";  // ANSI, the default character set and any unknown one
    }
}

// Checks no range: AppendXmlChar must have replaced surrogates and values above 0x10FFFF before.
// 0x20AC takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | c >> 6);
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | c >> 12);
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | c >> 18);
        out += char(0x80 | (c >> 12 & 0x3F));
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// One character as XML character data: markup characters as entities, controls as
// spaces, characters XML forbids as the replacement character.
void AppendXmlChar(std::string& out, char32_t c) {
    switch (c) {
    case '&': out += "&amp;"; return;
    case '<': out += "&lt;"; return;
    case '>': out += "&gt;"; return;
    case '"': out += "&quot;"; return;
    case '\'': out += "&apos;"; return;
    default: break;
    }
    // Tabs and line breaks become spaces here too, although XML would allow them.
    if (c < 0x20) c = ' ';
    const bool forbidden = (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF || c > 0x10FFFF;
    AppendUtf8(out, forbidden ? kReplacement : c);
}

std::string FromSymbolFont(std::string_view bytes) {
    std::string out;
    for (const char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        // The table starts at 0x20, so lower codes bypass it: 0x61 reads entry 0x41, which is
        // 0x03B1. Codes 1 to 0x1F end up as spaces, but 0 is taken for a gap and replaced.
        const char16_t c = code < 0x20 ? char16_t(code) : kSymbolToUnicode[code - 0x20];
        AppendXmlChar(out, c == 0 ? kReplacement : c);
    }
    return out;
}

struct TIconvCloser {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

// Through iconv into UTF-32; a byte the code page does not know becomes the
// replacement character and decoding goes on after it.
std::string FromCodePage(std::string_view bytes, const char* codePage) {
    // Naming the byte order keeps iconv from writing a byte order mark and lets flushDecoded put
    // the bytes together the same way on every machine.
    const iconv_t opened = iconv_open("UTF-32LE", codePage);
    std::string out;
    if (opened == iconv_t(-1)) {
        // A C library without the code page: the bytes as Latin-1 say at least something.
        for (const char byte : bytes) AppendXmlChar(out, static_cast<unsigned char>(byte));
        return out;
    }
    // Takes ownership only after the failure test, since iconv_open fails with -1, not null, and
    // the closer would otherwise be run on it.
    const std::unique_ptr<void, TIconvCloser> cd(opened);
    // Every code page here gives at most one character per byte.
    std::vector<char> wide(4 * bytes.size());
    std::vector<char> input(bytes.begin(), bytes.end());  // iconv wants it writable
    char* in = input.data();
    std::size_t inLeft = input.size();
    char* next = wide.data();
    std::size_t outLeft = wide.size();
    // Appends what has been decoded so far and rewinds the buffer; with nothing decoded it adds
    // nothing, so an extra call does no harm.
    const auto flushDecoded = [&] {
        for (const char* p = wide.data(); p < next; p += 4) {
            // Through unsigned char, or a byte such as 0xAC could be sign-extended and spoil the
            // higher bits. AC 20 00 00 gives 0x20AC.
            const auto byte = [p](int i) { return char32_t(static_cast<unsigned char>(p[i])); };
            AppendXmlChar(out, byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24);
        }
        next = wide.data();
        outLeft = wide.size();
    };
    while (inLeft > 0) {
        // Success means that all the input was consumed; its output is still in the buffer for the
        // flush after the loop.
        if (iconv(opened, &in, &inLeft, &next, &outLeft) != std::size_t(-1)) break;
        // Characters before the bad byte must go out ahead of its replacement, or the text would
        // change order.
        flushDecoded();
        if (errno == E2BIG) continue;
        AppendXmlChar(out, kReplacement);
        if (errno == EINVAL) break;  // a character cut off at the end
        // iconv stops at the start of the bad sequence, so one byte is stepped over and the next
        // is tried as a new start. Where a code page lacks 0x81, the bytes 41 81 42 give A, the
        // replacement character, B.
        ++in;
        --inLeft;
    }
    flushDecoded();
    return out;
}

}  // namespace

// Either sign is enough, and the face is compared without regard to case. faceName must not be
// null; an empty string will do for a font without a name.
bool IsSymbolFont(std::uint8_t charset, const char* faceName) {
    return charset == kSymbolCharset || strcasecmp(faceName, "Symbol") == 0;
}

std::string SvgTextFromCodePage(std::string_view bytes, std::uint8_t charset, const char* faceName) {
    if (IsSymbolFont(charset, faceName)) return FromSymbolFont(bytes);
    return FromCodePage(bytes, CodePageOf(charset));
}

void SplitCdataEnds(std::string& svg) {
    constexpr std::string_view kOpen = "<![CDATA[";
    constexpr std::string_view kClose = "]]></text>";
    constexpr std::string_view kEnd = "]]>";
    constexpr std::string_view kSplit = "]]]]><![CDATA[>";
    // Sections are recognised by their closing "]]></text>", so a CDATA section that ends
    // otherwise is not told apart. If no such close follows, the rest stays as it is.
    for (std::size_t at = svg.find(kOpen); at != std::string::npos; at = svg.find(kOpen, at)) {
        at += kOpen.size();
        std::size_t close = svg.find(kClose, at);
        if (close == std::string::npos) return;
        // The section's own end also matches kEnd, at close itself, which stops the loop. Each
        // split adds 12 characters, so close moves along; the search resumes behind the inserted
        // text, which holds a "]]>" of its own. With "a]]>b" the first section ends in "]]" and
        // the next begins with ">".
        for (std::size_t end = svg.find(kEnd, at); end < close; end = svg.find(kEnd, end + kSplit.size())) {
            svg.replace(end, kEnd.size(), kSplit);
            close += kSplit.size() - kEnd.size();
        }
        at = close + kClose.size();
    }
}

}  // namespace mirvane

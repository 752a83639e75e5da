// Draws the program's resources: the placeholder bitmap NO.bmp (a red X on white, 8 bits
// per pixel with a 256-colour table), the program icon MAINICON.ico (32 x 32, 16 colours,
// with a transparency mask) and the same icon as mirvane.png for the desktop.
// Deterministic, so the committed files can always be made again:
//   mirvane-make-resources OUTPUT_FOLDER

#include "BmpCodec.h"
#include "Exception.h"
#include "FileIO.h"

#include <QImage>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace mirvane;

constexpr int kSize = 32;

// A white square crossed corner to corner by a red X whose strokes are about 4 pixels wide.
TBitmap DrawPlaceholder() {
    TBitmap bitmap(kSize, kSize, TPixelFormat::pf8bit);  // the default 256-colour table
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const bool onStroke = std::abs(x - y) <= 2 || std::abs(x + y - (kSize - 1)) <= 2;
            bitmap.SetPixel(x, y, onStroke ? RGB(255, 0, 0) : clWhite);
        }
    return bitmap;
}

// The icon's sixteen colours, in the order of the standard 16-colour table.
enum TIconColor : std::uint8_t {
    icBlack, icMaroon, icGreen, icOlive, icNavy, icPurple, icTeal, icSilver,
    icGray, icRed, icLime, icYellow, icBlue, icFuchsia, icAqua, icWhite,
};
constexpr std::array<TColor, 16> kIconTable = {clBlack, clMaroon, clGreen,  clOlive, clNavy, clPurple,  clTeal, clSilver,
                                               clGray,  clRed,    clLime,   clYellow, clBlue, clFuchsia, clAqua, clWhite};

struct TIconPixels {
    std::array<std::uint8_t, kSize * kSize> Index{};    // top row first
    std::array<bool, kSize * kSize> Transparent{};
};

// A ball shaded in comic style, lit from the top left: a white highlight, red, a maroon
// shadow side, a black outline, and a grey shadow on the ground below it.
TIconPixels DrawIcon() {
    TIconPixels icon;
    const double cx = 16, cy = 14, radius = 12.5;  // in pixel units, pixel centres at +0.5
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const std::size_t at = std::size_t(y * kSize + x);
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            const double d = std::hypot(dx, dy);
            const double ground = std::hypot((x + 0.5 - cx) / 11.0, (y + 0.5 - 29.0) / 2.6);
            if (d <= radius) {
                std::uint8_t colour = icRed;
                if (d > radius - 1.3) colour = icBlack;
                else if (std::hypot(dx + 4.5, dy + 4.5) < 3.2) colour = icWhite;
                else if (std::hypot(dx + 5, dy + 5) > radius - 0.5) colour = icMaroon;  // the shadow's crescent
                icon.Index[at] = colour;
            } else if (ground <= 1.0) {
                icon.Index[at] = icGray;
            } else {
                icon.Index[at] = icBlack;  // under the mask: drawn as nothing
                icon.Transparent[at] = true;
            }
        }
    return icon;
}

void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    PutU16(out, std::uint16_t(v));
    PutU16(out, std::uint16_t(v >> 16));
}

// One 4-bit entry: the header with the doubled height, the colour table, the colour
// rows and the mask rows, both bottom row first.
std::vector<std::uint8_t> WriteIcon(const TIconPixels& icon) {
    constexpr std::uint32_t kColorRowBytes = kSize / 2;  // 16, already a multiple of 4
    constexpr std::uint32_t kMaskRowBytes = 4;           // 32 bits
    constexpr std::uint32_t kImageBytes = 40 + 16 * 4 + kSize * (kColorRowBytes + kMaskRowBytes);
    std::vector<std::uint8_t> out;
    PutU16(out, 0);  // icon directory
    PutU16(out, 1);
    PutU16(out, 1);
    out.push_back(kSize);  // directory entry
    out.push_back(kSize);
    out.push_back(16);
    out.push_back(0);
    PutU16(out, 1);
    PutU16(out, 4);
    PutU32(out, kImageBytes);
    PutU32(out, 6 + 16);
    PutU32(out, 40);  // image header
    PutU32(out, kSize);
    PutU32(out, kSize * 2);
    PutU16(out, 1);
    PutU16(out, 4);
    PutU32(out, 0);
    PutU32(out, kSize * (kColorRowBytes + kMaskRowBytes));
    for (int i = 0; i < 4; ++i) PutU32(out, 0);
    for (TColor c : kIconTable) {
        out.push_back(BlueOf(c));
        out.push_back(GreenOf(c));
        out.push_back(RedOf(c));
        out.push_back(0);
    }
    for (int y = kSize - 1; y >= 0; --y)
        for (int x = 0; x < kSize; x += 2)
            out.push_back(std::uint8_t(icon.Index[std::size_t(y * kSize + x)] << 4 | icon.Index[std::size_t(y * kSize + x + 1)]));
    for (int y = kSize - 1; y >= 0; --y)
        for (int byte = 0; byte < 4; ++byte) {
            std::uint8_t bits = 0;
            for (int bit = 0; bit < 8; ++bit)
                if (icon.Transparent[std::size_t(y * kSize + byte * 8 + bit)]) bits |= std::uint8_t(0x80 >> bit);
            out.push_back(bits);
        }
    return out;
}

QImage IconImage(const TIconPixels& icon) {
    QImage image(kSize, kSize, QImage::Format_ARGB32);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const std::size_t at = std::size_t(y * kSize + x);
            const TColor c = kIconTable[icon.Index[at]];
            image.setPixel(x, y, icon.Transparent[at] ? 0u : qRgba(RedOf(c), GreenOf(c), BlueOf(c), 255));
        }
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "Usage: mirvane-make-resources OUTPUT_FOLDER\n";
        return 2;
    }
    const std::string folder = argv[1];
    try {
        WriteFileReplacing(folder + "/NO.bmp", WriteBmp(DrawPlaceholder()));
        const TIconPixels icon = DrawIcon();
        WriteFileReplacing(folder + "/MAINICON.ico", WriteIcon(icon));
        const std::string png = folder + "/mirvane.png";
        if (!IconImage(icon).save(QString::fromStdString(png), "PNG")) throw Exception("cannot write " + png);
    } catch (const mirvane::Exception& e) {
        std::cerr << "mirvane-make-resources: " << e.Message() << "\n";
        return 1;
    }
    return 0;
}

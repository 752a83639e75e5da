// Draws the sample pictures: a small landscape, a shadow and a light graymap that fit
// it, and a flag map that uses every flag code. Deterministic, so the committed files
// can always be made again: mirvane-make-samples OUTPUT_FOLDER

#include "BmpCodec.h"
#include "Exception.h"
#include "FileIO.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <string>

namespace {

using namespace mirvane;

constexpr int kSize = 300;

std::uint8_t Clamp(double v) { return std::uint8_t(std::clamp(v, 0.0, 255.0) + 0.5); }
TColor Grey(double v) { return RGB(Clamp(v), Clamp(v), Clamp(v)); }

// The scene's shapes, shared by all four pictures so the maps fit the base.
double HillTop(int x) { return 200 + 18 * std::sin(x / 38.0) + 10 * std::sin(x / 13.0 + 1); }
bool InSun(int x, int y) { return std::hypot(x - 70, y - 60) < 28; }
double SunDistance(int x, int y) { return std::hypot(x - 70, y - 60); }
bool InWall(int x, int y) { return x >= 150 && x < 230 && y >= 150 && y < 215; }
bool InRoof(int x, int y) { return y >= 110 && y < 150 && std::abs(x - 190) < (y - 110) * 1.2 + 4; }
bool InDoor(int x, int y) { return x >= 180 && x < 200 && y >= 180 && y < 215; }
bool InWindow(int x, int y) { return x >= 158 && x < 174 && y >= 162 && y < 178; }
bool InTrunk(int x, int y) { return x >= 258 && x < 266 && y >= 170 && y < 215; }
bool InCrown(int x, int y) { return std::hypot(x - 262, y - 150) < 26; }
bool InBand(int y) { return y >= 270; }

TBitmap Draw(const std::function<TColor(int, int)>& pixel) {
    TBitmap bitmap(kSize, kSize, TPixelFormat::pf24bit);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) bitmap.SetPixel(x, y, pixel(x, y));
    return bitmap;
}

TColor BasePixel(int x, int y) {
    if (InDoor(x, y)) return RGB(110, 60, 30);
    if (InWindow(x, y)) return RGB(180, 220, 250);
    if (InWall(x, y)) return RGB(220, 190, 140);
    if (InRoof(x, y)) return RGB(170, 40, 35);
    if (InTrunk(x, y)) return RGB(100, 70, 40);
    if (InCrown(x, y)) return RGB(40, Clamp(140 + (x - 262) * 1.5), 50);
    if (InSun(x, y)) return RGB(255, 220, 80);
    if (y >= HillTop(x)) return RGB(Clamp(70 + (y - 200) * 0.5), Clamp(160 - (y - 200) * 0.6), 60);
    const double t = y / 200.0;
    return RGB(Clamp(90 + 110 * t), Clamp(150 + 80 * t), 240);
}

// Light from the top left: right-hand faces and the ground east of the house darken.
TColor ShadowPixel(int x, int y) {
    if (InWall(x, y)) return Grey(255 - (x - 150) * 1.2);
    if (InRoof(x, y)) return Grey(x < 190 ? 255 : 170);
    if (InCrown(x, y)) return Grey(255 - std::max(0.0, (x - 250) * 4.0));
    if (y >= HillTop(x)) {
        const bool houseShade = x >= 230 && x < 230 + (y - 200) && y < 225;
        return Grey(houseShade ? 150 : 255 - (y - 200) * 0.9);
    }
    return clWhite;
}

// A glow around the sun and a highlight on the left of the roof and the crown.
TColor LightPixel(int x, int y) {
    const double d = SunDistance(x, y);
    if (!InSun(x, y) && d < 90 && y < HillTop(x)) return Grey((90 - d) * 1.3);
    if (InRoof(x, y) && x < 190) return Grey(40);
    if (InCrown(x, y) && x < 255) return Grey(50);
    return clBlack;
}

// Every flag code: the objects pick effects, and the bottom band shows all sixteen
// standard colours side by side.
TColor FlagPixel(int x, int y) {
    static const TColor kBand[16] = {clBlack, clMaroon, clGreen, clOlive, clNavy,   clPurple, clTeal, clGray,
                                     clSilver, clRed,   clLime,  clYellow, clBlue, clFuchsia, clAqua, clWhite};
    if (InBand(y)) return kBand[std::min(15, x * 16 / kSize)];
    if (InSun(x, y)) return clPurple;
    if (InWindow(x, y)) return clAqua;
    if (InDoor(x, y)) return clTeal;
    if (InRoof(x, y)) return clMaroon;
    if (InWall(x, y)) return clWhite;
    if (InCrown(x, y) || InTrunk(x, y)) return clLime;
    if (y >= HillTop(x)) return x < 110 ? clGreen : clSilver;
    return y < 30 ? clNavy : clOlive;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "Usage: mirvane-make-samples OUTPUT_FOLDER\n";
        return 2;
    }
    const std::string folder = argv[1];
    try {
        const std::pair<const char*, TColor (*)(int, int)> pictures[] = {
            {"base.bmp", BasePixel}, {"shadow.bmp", ShadowPixel}, {"light.bmp", LightPixel}, {"flags.bmp", FlagPixel}};
        for (const auto& [name, pixel] : pictures) WriteFileReplacing(folder + "/" + name, WriteBmp(Draw(pixel)));
    } catch (const mirvane::Exception& e) {
        std::cerr << "mirvane-make-samples: " << e.Message() << "\n";
        return 1;
    }
    return 0;
}

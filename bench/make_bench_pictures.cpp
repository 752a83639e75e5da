// Draws the pictures the end-to-end benchmark renders (BenchPictures.h): a 24-bit base,
// the same base at 15 and 16 bits and with each colour table of the benchmarks (the
// default 8-bit table as base8.bmp, the others as base-NAME.bmp), a shadow and a light
// graymap, and a flag map of the sixteen standard colours in 64 x 64 tiles.
//   mirvane-bench-pictures OUTPUT_FOLDER [SIZE]
// Also writes OUTPUT_FOLDER/decoded-bytes: each picture's name and the bytes its pixels
// take once read.

#include "BenchPictures.h"
#include "BmpCodec.h"
#include "Exception.h"
#include "FileIO.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace mirvane;
using namespace mirvane::bench;

void Save(const std::string& folder, const std::string& name, const TBitmap& bitmap, std::ofstream& sizes) {
    WriteFileReplacing(folder + "/" + name, WriteBmp(bitmap));
    sizes << name << ' ' << bitmap.Bits().size() << '\n';
}

}  // namespace

int main(int argc, char** argv) {
    // "main": only the 24-bit base and the three maps, for sizes where the rest would
    // fill the disk.
    const bool mainOnly = argc == 4 && std::string_view(argv[3]) == "main";
    if (argc < 2 || argc > 4 || (argc == 4 && !mainOnly)) {
        std::cerr << "Usage: mirvane-bench-pictures OUTPUT_FOLDER [SIZE [main]]\n";
        return 2;
    }
    const std::string folder = argv[1];
    int size = 4096;
    if (argc >= 3) {
        const std::string text = argv[2];
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), size);
        if (ec != std::errc() || end != text.data() + text.size() || size < 1 || size > 16384) {
            std::cerr << "mirvane-bench-pictures: SIZE must be a whole number from 1 to 16384\n";
            return 2;
        }
    }
    try {
        std::ofstream sizes(folder + "/decoded-bytes");
        Save(folder, "base24.bmp", Draw(size, TPixelFormat::pf24bit, BasePixel), sizes);
        for (const TPalette palette : kPalettes) {
            if (mainOnly) break;
            Save(folder, palette == TPalette::Standard ? "base8.bmp" : "base-" + PaletteName(palette) + ".bmp",
                 PaletteBase(palette, size), sizes);
        }
        if (!mainOnly) {
            Save(folder, "base15.bmp", Draw(size, TPixelFormat::pf15bit, BasePixel), sizes);
            Save(folder, "base16.bmp", Draw(size, TPixelFormat::pf16bit, BasePixel), sizes);
        }
        Save(folder, "shadow.bmp", Draw(size, TPixelFormat::pf24bit, ShadowPixel), sizes);
        Save(folder, "light.bmp", Draw(size, TPixelFormat::pf24bit, LightPixel), sizes);
        Save(folder, "flags.bmp", Draw(size, TPixelFormat::pf24bit, FlagPixel), sizes);
        if (!sizes.flush()) throw Exception("cannot write " + folder + "/decoded-bytes");
    } catch (const Exception& e) {
        std::cerr << "mirvane-bench-pictures: " << e.Message() << "\n";
        return 1;
    }
    return 0;
}

// The enhanced-metafile converter, a program of its own:
//   mirvane-emf2svg WIDTH HEIGHT < FILE.emf > FILE.svg
// Reads the metafile on standard input and writes it as an SVG document of WIDTH x
// HEIGHT pixels. Exit status 0 with the document written, 1 when the converter refuses
// the file, 2 for a wrong command line or a failed read or write. It links the converter
// library alone, apart from the window program, so that a converter that crashes or
// hangs on a hostile file takes nothing else down with it.

#include "EmfFixes.h"
#include "MetafileText.h"

#include <emf2svg.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace {

// Far past any metafile the window reads whole, and a bound on what a stray stream takes.
constexpr std::size_t kMaxInputBytes = std::size_t(2) << 30;

bool ParsePixels(std::string_view text, int& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value > 0;
}

bool ReadAll(std::vector<std::uint8_t>& bytes) {
    std::uint8_t chunk[1 << 16];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n == 0) return true;
        if (n < 0) return false;
        if (bytes.size() + std::size_t(n) > kMaxInputBytes) return false;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
}

bool WriteAll(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int width = 0, height = 0;
    if (argc != 3 || !ParsePixels(argv[1], width) || !ParsePixels(argv[2], height)) {
        std::fprintf(stderr, "usage: mirvane-emf2svg WIDTH HEIGHT < FILE.emf > FILE.svg\n");
        return 2;
    }
    std::vector<std::uint8_t> file;
    if (!ReadAll(file)) return 2;

    generatorOptions options{};
    options.nameSpace = nullptr;
    options.verbose = false;
    options.emfplus = true;
    options.svgDelimiter = true;
    options.imgWidth = width;
    options.imgHeight = height;
    std::vector<char> bytes = mirvane::WithWhiteBrush(file);
    mirvane::WithPlainFaceNames(bytes);
    char* text = nullptr;
    std::size_t length = 0;
    const int converted = emf2svg(bytes.data(), bytes.size(), &text, &length, &options);
    const std::unique_ptr<char, decltype(&std::free)> owned(text, &std::free);
    if (!converted || !text) return 1;
    std::string svg(text, length);
    mirvane::SplitCdataEnds(svg);
    return WriteAll(svg) ? 0 : 2;
}

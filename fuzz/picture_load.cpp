// Any bytes through TPicture::LoadFromFile: the first byte picks the file's extension, the
// rest becomes the file, so the dispatch and the file-reading paths are searched as well
// as the readers. An EPictureError is an answer, anything else a fault.
#include "Picture.h"
#include "PictureError.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Every extension the dispatch knows, one in another letter case, one it does not know
// and none at all.
constexpr const char* kExtensions[] = {".bmp", ".ico", ".emf", ".wmf", ".BMP", ".png", ""};
constexpr std::size_t kExtensionCount = sizeof kExtensions / sizeof kExtensions[0];

// One folder per fuzzing process, so parallel runs never share a file.
const std::string& WorkFolder() {
    static const std::string folder = [] {
        char name[] = "/tmp/mirvane-fuzz-XXXXXX";
        if (!mkdtemp(name)) std::abort();
        return std::string(name);
    }();
    return folder;
}

bool WriteWhole(const std::string& fileName, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(fileName.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 64 * 1024) return 0;  // larger inputs only slow the search
    const std::string fileName = WorkFolder() + "/input" + kExtensions[data[0] % kExtensionCount];
    if (!WriteWhole(fileName, data + 1, size - 1)) std::abort();
    try {
        mirvane::TPicture picture;
        picture.LoadFromFile(fileName);
    } catch (const mirvane::EPictureError&) {
    }
    unlink(fileName.c_str());
    return 0;
}

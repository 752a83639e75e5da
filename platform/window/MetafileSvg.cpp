#include "MetafileSvg.h"

#include <libwmf/api.h>
#include <libwmf/svg.h>

#include <emf2svg.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace mirvane {

namespace {

// libwmf keeps everything it allocates, the SVG text included, until the API goes.
struct TWmfApiDeleter {
    void operator()(wmfAPI* api) const { wmf_api_destroy(api); }
};
using TWmfApi = std::unique_ptr<wmfAPI, TWmfApiDeleter>;

std::string WmfToSvg(const TMetafile& metafile) {
    wmfAPI_Options options{};
    options.function = wmf_svg_function;
    // No messages on the terminal: the program keeps no log.
    const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    wmfAPI* created = nullptr;
    const wmf_error_t status = wmf_api_create(&created, flags, &options);
    TWmfApi api(created);
    if (status != wmf_E_None || !api) return {};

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

std::string EmfToSvg(const TMetafile& metafile) {
    generatorOptions options{};
    options.nameSpace = nullptr;
    options.verbose = false;
    options.emfplus = true;
    options.svgDelimiter = true;
    options.imgWidth = metafile.Width;
    options.imgHeight = metafile.Height;
    std::vector<char> bytes = WithWhiteBrush(metafile.Bytes);
    char* text = nullptr;
    std::size_t length = 0;
    const int converted = emf2svg(bytes.data(), bytes.size(), &text, &length, &options);
    const std::unique_ptr<char, decltype(&std::free)> owned(text, &std::free);
    if (!converted || !text) return {};
    return std::string(text, length);
}

}  // namespace

std::string MetafileToSvg(const TMetafile& metafile) {
    if (metafile.Width <= 0 || metafile.Height <= 0 || metafile.Bytes.empty()) return {};
    return metafile.Kind == TMetafileKind::Wmf ? WmfToSvg(metafile) : EmfToSvg(metafile);
}

}  // namespace mirvane

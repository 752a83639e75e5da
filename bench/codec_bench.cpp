// The bitmap file reader and writer per pixel format at 4096 x 4096, beside the same
// file's bytes read and written raw: x_raw is how many raw reads or writes one takes.
// Raw reading is one read into memory already in use; raw writing is one write of the
// encoded bytes and fsync, where the writer also replaces the file through a temporary
// one. Files live in a folder under the system's temporary folder, removed at the end.

#include "BenchSupport.h"
#include "BmpCodec.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace mirvane;
using bench::kFormats;

constexpr int kSize = 4096;

enum Operation { kRead, kReadRaw, kWrite, kWriteRaw };

class TFolder {
public:
    TFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "mirvane-codec-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~TFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

TFolder& Folder() {
    static TFolder folder;
    return folder;
}

// A random picture of the format, saved once, before any timed loop.
struct Picture {
    TBitmap Bitmap;
    std::string File;
    std::vector<std::uint8_t> Bytes;  // the file's bytes
};

const Picture& PictureFor(TPixelFormat format) {
    static std::unique_ptr<Picture> pictures[bench::kFormatCount];
    auto& slot = pictures[int(format)];
    if (!slot) {
        std::mt19937 rng(unsigned(format) + 1);
        TBitmap bitmap(kSize, kSize, format);
        std::vector<TColor> row(kSize);
        for (int y = 0; y < kSize; ++y) {
            for (TColor& c : row) c = rng() & 0xFFFFFF;
            bitmap.WriteRow(y, row.data());
        }
        const std::string file = Folder().File("in-" + std::to_string(int(format)) + ".bmp");
        WriteBmpFile(file, bitmap);
        std::vector<std::uint8_t> bytes = WriteBmp(bitmap);
        slot = std::make_unique<Picture>(Picture{std::move(bitmap), file, std::move(bytes)});
    }
    return *slot;
}

void ReadRaw(const std::string& file, std::vector<std::uint8_t>& into) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    if (fd < 0 || ::pread(fd, into.data(), into.size(), 0) != ssize_t(into.size())) std::abort();
    ::close(fd);
}

void WriteRaw(const std::string& file, const std::vector<std::uint8_t>& bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) || ::fsync(fd) != 0) std::abort();
    ::close(fd);
}

void BM_Codec(benchmark::State& state) {
    const TPixelFormat format = kFormats[state.range(0)];
    const auto operation = Operation(state.range(1));
    const Picture& picture = PictureFor(format);
    std::vector<std::uint8_t> buffer(picture.Bytes.size(), 1);
    const std::string target = Folder().File("out.bmp");
    const auto readRaw = [&] { ReadRaw(picture.File, buffer); };
    const auto writeRaw = [&] { WriteRaw(target, picture.Bytes); };
    switch (operation) {
    case kRead: {
        const auto read = [&] { benchmark::DoNotOptimize(ReadBmpFile(picture.File).Bits().data()); };
        bench::TimeBeside(state, "x_raw", read, readRaw);
        state.SetLabel(bench::FormatLabel(format) + ", ReadBmpFile");
        break;
    }
    case kReadRaw:
        for (auto _ : state) readRaw();
        state.SetLabel(bench::FormatLabel(format) + ", raw read");
        break;
    case kWrite: {
        const auto write = [&] { WriteBmpFile(target, picture.Bitmap); };
        bench::TimeBeside(state, "x_raw", write, writeRaw);
        state.SetLabel(bench::FormatLabel(format) + ", WriteBmpFile");
        break;
    }
    case kWriteRaw:
        for (auto _ : state) writeRaw();
        state.SetLabel(bench::FormatLabel(format) + ", raw write");
        break;
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(picture.Bytes.size()));
}

void Args(benchmark::internal::Benchmark* b) {
    for (int f = 0; f < bench::kFormatCount; ++f)
        for (int op = kRead; op <= kWriteRaw; ++op) b->Args({f, op});
}

BENCHMARK(BM_Codec)->Apply(Args)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

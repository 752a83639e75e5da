#include "PixelBuffer.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

namespace mirvane {

namespace {

// The size of a huge page on x86-64 and of the usual one on arm64 with 4 KiB pages.
constexpr std::size_t kHugePage = std::size_t(2) << 20;
// From here on a buffer is mapped: smaller ones gain nothing from huge pages and would
// waste most of one.
constexpr std::size_t kMapFrom = kHugePage;

std::size_t RoundUp(std::size_t size, std::size_t step) { return (size + step - 1) / step * step; }

// A mapping of length bytes (a multiple of kHugePage) that starts on a huge-page
// boundary, so that every page of it can be huge; null when none can be had.
std::uint8_t* MapAligned(std::size_t length) {
    if (length > SIZE_MAX - kHugePage) return nullptr;
    const std::size_t spare = length + kHugePage;
    void* raw = ::mmap(nullptr, spare, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    auto* start = static_cast<std::uint8_t*>(raw);
    const std::size_t lead = RoundUp(std::uintptr_t(start), kHugePage) - std::uintptr_t(start);
    if (lead > 0) ::munmap(start, lead);
    ::munmap(start + lead + length, kHugePage - lead);
    // Advice only: without huge pages the buffer works the same, just with more faults.
    ::madvise(start + lead, length, MADV_HUGEPAGE);
    return start + lead;
}

// Where heap buffers start, as mapped ones do: on a cache line, so that the rows of the
// usual widths start on one too and no 32-byte step of a row straddles two lines.
constexpr std::size_t kLine = 64;

// The largest buffer kept once given back: room for a 8192 x 8192 picture at 32 bits.
constexpr std::size_t kMaxSpare = std::size_t(256) << 20;

// The one mapping kept for reuse, and its length (0: none).
struct TSpare {
    std::mutex Mutex;
    std::uint8_t* Data = nullptr;
    std::size_t Length = 0;
};

// Never destroyed: buffers may still be given back while the program ends.
TSpare& Spare() {
    static TSpare* const spare = new TSpare;
    return *spare;
}

// The kept mapping when it has exactly length bytes; null otherwise.
std::uint8_t* TakeSpare(std::size_t length) {
    TSpare& spare = Spare();
    const std::lock_guard lock(spare.Mutex);
    if (spare.Length != length) return nullptr;
    spare.Length = 0;
    return std::exchange(spare.Data, nullptr);
}

// Keeps the mapping for reuse, giving back the one kept before; a mapping too large to
// keep goes back at once.
void KeepOrUnmap(std::uint8_t* data, std::size_t length) {
    if (length <= kMaxSpare) {
        TSpare& spare = Spare();
        const std::lock_guard lock(spare.Mutex);
        std::swap(data, spare.Data);
        std::swap(length, spare.Length);
    }
    if (data != nullptr) ::munmap(data, length);
}

}  // namespace

TPixelBuffer::TPixelBuffer(std::size_t size, TFill fill) {
    if (size == 0) return;
    if (size >= kMapFrom) {
        const std::size_t length = RoundUp(size, kHugePage);
        data_ = fill == TFill::Unset ? TakeSpare(length) : nullptr;
        if (data_ == nullptr) data_ = MapAligned(length);
        mapped_ = length;
        if (data_ != nullptr) ASAN_POISON_MEMORY_REGION(data_ + size, length - size);  // as the padding below
    } else {
        // Padded to start on a line, and cleared by calloc, which takes fresh pages as they
        // are without writing them. Below kMapFrom, so the padding cannot overflow.
        const std::size_t padded = size + kLine - 1;
        heap_ = fill == TFill::Zero ? std::calloc(padded, 1) : std::malloc(padded);
        if (heap_ != nullptr) {
            const std::size_t lead = RoundUp(std::uintptr_t(heap_), kLine) - std::uintptr_t(heap_);
            data_ = static_cast<std::uint8_t*>(heap_) + lead;
            // The padding is no part of the buffer: where addresses are checked, a read
            // or write past either end is caught as it would be without it.
            ASAN_POISON_MEMORY_REGION(heap_, lead);
            ASAN_POISON_MEMORY_REGION(data_ + size, padded - lead - size);
        }
    }
    if (data_ == nullptr) throw std::bad_alloc();
    size_ = size;
}

TPixelBuffer::TPixelBuffer(TPixelBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)),
      heap_(std::exchange(other.heap_, nullptr)) {}

TPixelBuffer& TPixelBuffer::operator=(TPixelBuffer&& other) noexcept {
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
        heap_ = std::exchange(other.heap_, nullptr);
    }
    return *this;
}

TPixelBuffer::~TPixelBuffer() { Release(); }

void TPixelBuffer::Release() noexcept {
    if (mapped_ > 0) {
        ASAN_UNPOISON_MEMORY_REGION(data_, mapped_);  // before the mapping is reused or given back
        KeepOrUnmap(data_, mapped_);
    } else if (heap_ != nullptr) {
        ASAN_UNPOISON_MEMORY_REGION(heap_, size_ + kLine - 1);
        std::free(heap_);
    }
    data_ = nullptr;
    size_ = 0;
    mapped_ = 0;
    heap_ = nullptr;
}

TPixelBuffer TPixelBuffer::Clone() const {
    TPixelBuffer copy(size_, TFill::Unset);
    if (size_ > 0) std::memcpy(copy.data_, data_, size_);
    return copy;
}

}  // namespace mirvane

#pragma once
// The zero-filled memory a bitmap's pixels live in. Large buffers are mapped straight
// from the system and asked for huge pages: a fresh 4096 x 4096 picture then costs a few
// dozen page faults instead of thousands, and its zeros cost nothing until touched.

#include <cstddef>
#include <cstdint>
#include <span>

namespace mirvane {

class TPixelBuffer {
public:
    TPixelBuffer() = default;
    // size bytes, all zero. std::bad_alloc when the memory cannot be had.
    explicit TPixelBuffer(std::size_t size);
    TPixelBuffer(const TPixelBuffer&) = delete;
    TPixelBuffer& operator=(const TPixelBuffer&) = delete;
    TPixelBuffer(TPixelBuffer&& other) noexcept;
    TPixelBuffer& operator=(TPixelBuffer&& other) noexcept;
    ~TPixelBuffer();

    // A new buffer with the same bytes.
    TPixelBuffer Clone() const;

    std::uint8_t* Data() { return data_; }
    const std::uint8_t* Data() const { return data_; }
    std::size_t Size() const { return size_; }
    std::span<const std::uint8_t> Bytes() const { return {data_, size_}; }

private:
    void Release() noexcept;

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;  // bytes mapped from the system; 0 for a buffer from the heap
};

}  // namespace mirvane

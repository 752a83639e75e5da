#pragma once
// The memory a bitmap's pixels live in. Large buffers are mapped straight from the
// system and asked for huge pages: a fresh 4096 x 4096 picture then costs a few dozen
// page faults instead of thousands, and its zeros cost nothing until touched. The last
// large buffer given back is kept, up to a size, for the next one of its size whose
// bytes will all be written anyway: a picture rendered again and again (each result
// replacing the one before) then reuses memory already in place instead of having the
// system find and clear new pages every time.

#include <cstddef>
#include <cstdint>
#include <span>

namespace mirvane {

class TPixelBuffer {
public:
    // What a new buffer's bytes are: all zero, or whatever the memory held before, for a
    // caller that writes every byte.
    enum class TFill : unsigned char { Zero, Unset };

    TPixelBuffer() = default;
    // size bytes. std::bad_alloc when the memory cannot be had.
    explicit TPixelBuffer(std::size_t size, TFill fill = TFill::Zero);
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
    void* heap_ = nullptr;    // the heap block that data_ lies in, for a buffer from the heap
};

}  // namespace mirvane

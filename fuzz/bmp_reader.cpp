// Any bytes into the bitmap reader: an EPictureError is an answer, anything else a fault.
#include "BmpCodec.h"
#include "PictureError.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) return 0;  // larger inputs only slow the search
    try {
        mirvane::ReadBmp({data, size});
    } catch (const mirvane::EPictureError&) {
    }
    return 0;
}

// Feeds arbitrary bytes to the Windows metafile reader; only crashes and hangs count.
#include "MetafileCodec.h"
#include "PictureError.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        mirvane::ReadWmf({data, size});
    } catch (const mirvane::EPictureError&) {
    }
    return 0;
}

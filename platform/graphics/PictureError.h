#pragma once
// Errors of the picture files, with the fixed German texts the user sees.

#include "Exception.h"

#include <string>

namespace mirvane {

class EPictureError : public Exception {
public:
    enum class TKind : unsigned char {
        UnknownExtension,  // no picture format claims the file's extension
        CannotOpen,        // the file cannot be opened or read
        CannotCreate,      // the target file cannot be created or written
        Damaged,           // the file's structure is broken or truncated
        Unsupported,       // a valid variant that this layer does not read
        TooLarge,          // over the pixel budget
    };
    EPictureError(TKind kind, std::string message) : Exception(std::move(message)), kind_(kind) {}
    TKind Kind() const noexcept { return kind_; }

private:
    TKind kind_;
};

// Which picture format a damaged or unsupported file claims to be.
enum class TPictureFormat : unsigned char { Bitmap, Icon, Metafile, Png, Jpeg };

EPictureError UnknownExtensionError(const std::string& extension);
EPictureError CannotOpenError(const std::string& fileName);
EPictureError CannotCreateError(const std::string& fileName);
EPictureError DamagedError(TPictureFormat format);
EPictureError UnsupportedError(TPictureFormat format, const std::string& what);
EPictureError TooLargeError();

}  // namespace mirvane

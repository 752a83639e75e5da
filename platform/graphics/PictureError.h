#pragma once
// Errors of the picture files. Each carries two texts: the fixed German one the window
// shows, as the platform's picture layer words it, and an English one for the command
// line, which says why (the system's reason where it gave one) and leaves naming the file
// and its role to the caller.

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
    EPictureError(TKind kind, std::string message, std::string english = {}, int systemError = 0)
        : Exception(std::move(message)), kind_(kind), english_(std::move(english)), systemError_(systemError) {}
    TKind Kind() const noexcept { return kind_; }
    // The English text, without the file's name: "cannot be written: No space left on device".
    const std::string& English() const noexcept { return english_; }
    // The errno the system gave, 0 when the error is the file's own.
    int SystemError() const noexcept { return systemError_; }

private:
    TKind kind_;
    std::string english_;
    int systemError_;
};

// Which picture format a damaged or unsupported file claims to be.
enum class TPictureFormat : unsigned char { Bitmap, Icon, Metafile, Png, Jpeg };

// A text in both languages the errors speak.
struct TWords {
    const char* German;
    const char* English;
};

// The system's description of an errno, in English whatever the locale.
std::string SystemReason(int error);

// Why a save failed, beyond the system's reason.
enum class TCreateFailure : unsigned char {
    Write,           // creating, writing, syncing or renaming the file failed
    NoTemporary,     // the folder takes no temporary file, and the target is never written in place
    NotWritable,     // the target exists and the user may not write it
    Folder,          // the target is a folder
};

EPictureError UnknownExtensionError(const std::string& extension);
// error: the errno of the failed call, 0 where the file was refused for what it is
// (a folder or a pipe).
EPictureError CannotOpenError(const std::string& fileName, int error = 0);
EPictureError CannotCreateError(const std::string& fileName, int error, TCreateFailure failure = TCreateFailure::Write);
EPictureError DamagedError(TPictureFormat format);
EPictureError UnsupportedError(TPictureFormat format, TWords what);
EPictureError TooLargeError();
// A file past the size read whole (the German text is that of a picture too large).
EPictureError FileTooLargeError();
// Standard input or a file ended before the bytes its header declares.
EPictureError EndedEarlyError(TPictureFormat format, unsigned long long got, unsigned long long declared);

}  // namespace mirvane

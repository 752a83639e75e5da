#pragma once
// A seam for tests of the file functions: each system call they make can be made to fail
// with a chosen error number, as a full disk or a read-only folder would. Tests run as
// root, where permission bits stop nothing, so this is the only way to reach those paths.
// Nothing in the program sets it.

namespace mirvane {

enum class TFileStep : unsigned char {
    CreateTemporary,  // the temporary file beside the target
    Write,            // any write of the data
    Sync,             // fsync of the written file
    Rename,           // the temporary file over the target
    TargetAccess,     // whether the user may write an existing target
};
inline constexpr int kFileStepCount = 5;

// Returns 0 to let the step run, or the errno it fails with.
using TFileFault = int (*)(TFileStep step);

// Installs fault (null: none) and returns the one installed before.
TFileFault SetFileFault(TFileFault fault);

}  // namespace mirvane

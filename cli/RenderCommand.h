#pragma once
// The command-line renderer: options, loading, rendering and the never-partial save.

#include <ostream>
#include <string>
#include <vector>

namespace mirvane {

enum RenderExitCode : int { kExitOk = 0, kExitFailure = 1, kExitUsage = 2 };

// args excludes the program name. Results and usage go to out, errors to err.
int RunRenderCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace mirvane

#pragma once
// The command-line renderer: options, loading, rendering and the never-partial save.

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace mirvane {

enum RenderExitCode : int { kExitOk = 0, kExitFailure = 1, kExitUsage = 2 };

// args excludes the program name. A picture named "-" is read from in; the help, the
// version and an output named "-" go to out, every message to err.
int RunRenderCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace mirvane

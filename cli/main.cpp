/*
 * Arranges for temporaries to be removed on signals, then runs the command-line renderer.
 */
#include "RenderCommand.h"
#include "TemporaryFiles.h"

#include <iostream>

int main(int argc, char** argv) {
    mirvane::RemoveTemporariesOnSignals();
    std::vector<std::string> args(argv + 1, argv + argc);
    return mirvane::RunRenderCommand(args, std::cin, std::cout, std::cerr);
}

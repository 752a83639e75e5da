// Starts two saves, one inside the other, and waits for a signal with part of each
// written, for the tests of what a signal leaves behind:  save_until_signal FIRST SECOND
// Prints "ready" once both temporary files hold bytes. A signal that ends the process is
// the expected way out; exit status 2 means the wait ended otherwise.
#include "FileIO.h"
#include "TemporaryFiles.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <span>

#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: save_until_signal FIRST SECOND\n");
        return 2;
    }
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);  // as from a terminal
    mirvane::RemoveTemporariesOnSignals();
    static const std::uint8_t kPart[] = {'p', 'a', 'r', 't'};
    const std::span<const std::uint8_t> part[] = {kPart};
    mirvane::WriteFileReplacing(argv[1], [&](const mirvane::TWritePieces& write) {
        write(part);
        mirvane::WriteFileReplacing(argv[2], [&](const mirvane::TWritePieces& writeSecond) {
            writeSecond(part);
            std::printf("ready\n");
            std::fflush(stdout);
            for (;;) ::pause();
            return true;
        });
        return true;
    });
    return 2;
}

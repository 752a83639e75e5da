// Loads one picture file through TPicture and checks the process's peak memory:
//   peak_load LIMIT_MIB FILE
// Prints the load's outcome and the peak resident size; exits 1 when the peak is over
// the limit, whether the load succeeded or was refused.
#include "Picture.h"
#include "PictureError.h"

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: peak_load LIMIT_MIB FILE\n");
        return 2;
    }
    const long limitKib = std::atol(argv[1]) * 1024;
    try {
        mirvane::TPicture picture;
        picture.LoadFromFile(argv[2]);
        std::printf("loaded %d x %d\n", picture.Width(), picture.Height());
    } catch (const mirvane::EPictureError& error) {
        std::printf("refused: %s\n", error.Message().c_str());
    }
    struct rusage usage {};
    if (getrusage(RUSAGE_SELF, &usage) != 0) {
        std::perror("getrusage");
        return 2;
    }
    std::printf("peak resident size: %ld KiB (limit %ld KiB)\n", usage.ru_maxrss, limitKib);
    return usage.ru_maxrss <= limitKib ? 0 : 1;
}

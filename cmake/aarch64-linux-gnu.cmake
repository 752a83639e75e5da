# Cross build for 64-bit Arm Linux with Debian's cross compiler, against the arm64
# libraries that multiarch installs beside the native ones (dpkg --add-architecture
# arm64; scripts/setup --arm64). Tests run on the user-mode emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Multiarch keeps each architecture's libraries and CMake packages in its own folder
# under /usr/lib: searches look in this one's, not the native one's.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# The emulator runs the programs with the arm64 loader and libraries that multiarch
# installed, as an arm64 system would.
find_program(MIRVANE_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${MIRVANE_QEMU_AARCH64})

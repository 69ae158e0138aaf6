# Cross-building for 64-bit Windows with Debian's mingw-w64 (posix threads, for std::thread),
# and running the built test programs under Wine, which ctest does through the emulator.
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# Wine's programs must run inside a network namespace of their own, with their own
# WINEPREFIX and wineserver there: scripts/test-windows.sh sets that up before ctest runs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# The 64-bit loader itself: Debian's wine script would name a missing 32-bit Wine on every run.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)

# The programs carry the compiler's runtime (libstdc++, libgcc, winpthread) instead of DLLs
# beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Libraries, headers and packages from the mingw sysroot only.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

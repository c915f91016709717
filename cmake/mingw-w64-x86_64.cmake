# Cross-compiling the launcher for 64-bit Windows on Debian: mingw-w64 with
# POSIX threads (package g++-mingw-w64-x86-64-posix) against the prefix that
# scripts/windows-toolchain builds (zlib, libcurl over Schannel, 7z.dll,
# GoogleTest, static Qt). Every program is linked statically, so nothing but
# Windows' own DLLs is needed beside it.
#
#   cmake -S . -B build-windows -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DVYO_WINDOWS_PREFIX=/opt/vyo-mingw
#
# The prefix comes from VYO_WINDOWS_PREFIX (cache entry or environment),
# else /opt/vyo-mingw.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(_vyo_triple x86_64-w64-mingw32)

if(NOT VYO_WINDOWS_PREFIX)
  if(DEFINED ENV{VYO_WINDOWS_PREFIX})
    set(VYO_WINDOWS_PREFIX "$ENV{VYO_WINDOWS_PREFIX}")
  else()
    set(VYO_WINDOWS_PREFIX /opt/vyo-mingw)
  endif()
endif()
set(VYO_WINDOWS_PREFIX "${VYO_WINDOWS_PREFIX}" CACHE PATH
  "Prefix with the Windows libraries (made by scripts/windows-toolchain)")
# try_compile() projects read this file again without the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VYO_WINDOWS_PREFIX)

# Debian names the POSIX-thread compilers with a "-posix" suffix; the
# binutils have none.
set(CMAKE_C_COMPILER ${_vyo_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_vyo_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_vyo_triple}-windres)
find_program(CMAKE_AR ${_vyo_triple}-gcc-ar-posix)
find_program(CMAKE_RANLIB ${_vyo_triple}-gcc-ranlib-posix)
find_program(CMAKE_NM ${_vyo_triple}-gcc-nm-posix)
find_program(CMAKE_OBJCOPY ${_vyo_triple}-objcopy)
find_program(CMAKE_OBJDUMP ${_vyo_triple}-objdump)
find_program(CMAKE_STRIP ${_vyo_triple}-strip)

# Libraries, headers and CMake packages come from the prefix and the mingw
# system root only; programs (moc, rcc, python3, 7z) from the build machine.
set(CMAKE_FIND_ROOT_PATH "${VYO_WINDOWS_PREFIX}" /usr/${_vyo_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
list(PREPEND CMAKE_PREFIX_PATH "${VYO_WINDOWS_PREFIX}")

# No libstdc++, libgcc or winpthread DLLs: the C and C++ runtimes go into
# every program.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Qt's moc, rcc and uic run on the build machine: Debian's qt6-base-dev.
set(QT_HOST_PATH /usr CACHE PATH "Qt of the build machine, for its tools")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH
  "CMake packages of the build machine's Qt")

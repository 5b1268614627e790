# Cross build for a big-endian host (s390x), run under user-mode emulation.
# scripts/bigendian-test.sh fills the sysroot with Debian's s390x libraries
# and uses this file; by hand:
#   cmake -S . -B build-be -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-toolchain.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_LIBRARY_ARCHITECTURE s390x-linux-gnu)
set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)

# Libraries beyond the C and C++ runtimes (SDL, libpng, zlib, GoogleTest and
# what they need) are unpacked from Debian's s390x packages into this folder.
if(NOT TARVIK_BE_SYSROOT)
  if(DEFINED ENV{TARVIK_BE_SYSROOT})
    set(TARVIK_BE_SYSROOT "$ENV{TARVIK_BE_SYSROOT}")
  else()
    get_filename_component(TARVIK_BE_SYSROOT "${CMAKE_CURRENT_LIST_DIR}/../build-be/sysroot" ABSOLUTE)
  endif()
endif()
set(TARVIK_BE_SYSROOT "${TARVIK_BE_SYSROOT}" CACHE PATH "Unpacked s390x libraries")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TARVIK_BE_SYSROOT)

set(CMAKE_FIND_ROOT_PATH "${TARVIK_BE_SYSROOT}" /usr/s390x-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(_be_libs "${TARVIK_BE_SYSROOT}/lib/s390x-linux-gnu" "${TARVIK_BE_SYSROOT}/usr/lib/s390x-linux-gnu"
    "${TARVIK_BE_SYSROOT}/usr/lib/s390x-linux-gnu/pulseaudio")
set(_be_flags "")
foreach(d ${_be_libs})
  string(APPEND _be_flags " -L${d} -Wl,-rpath-link,${d}")
endforeach()
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_be_flags}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_be_flags}")
set(CMAKE_CXX_FLAGS_INIT "-isystem ${TARVIK_BE_SYSROOT}/usr/include/s390x-linux-gnu")

# Test programs (and test discovery) run under qemu; the sysroot is its
# library prefix, with the host's /usr/s390x-linux-gnu runtime behind it.
find_program(TARVIK_QEMU qemu-s390x REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${TARVIK_QEMU};-L;${TARVIK_BE_SYSROOT}")

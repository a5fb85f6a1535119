# 64-bit Windows with the posix-threads MinGW-w64 compilers (std::thread and std::mutex need the
# winpthreads flavour; the win32-threads one has neither in g++ 12).
#
# ZEK_WINDOWS_DEPS names the folder scripts/build-windows.sh prepares: the header-only
# libraries and a cross-built GoogleTest, with CMake package files. Only that folder and the
# MinGW sysroot are searched; the host's /usr/include never is, since its zlib.h and C library
# headers would shadow MinGW's.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZEK_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZEK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZEK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ZEK_MINGW_TRIPLE}-windres)

if(DEFINED ENV{ZEK_WINDOWS_DEPS} AND NOT ZEK_WINDOWS_DEPS)
  set(ZEK_WINDOWS_DEPS $ENV{ZEK_WINDOWS_DEPS})
endif()
# try_compile projects re-read this file; hand them the folder too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZEK_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${ZEK_MINGW_TRIPLE} ${ZEK_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)  # host tools (ccache, bash) run on the host
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained .exe: no libstdc++, libgcc, winpthread or zlib DLL to ship beside it.
set(ZLIB_USE_STATIC_LIBS ON)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test binaries run under Wine, one process per binary (scripts/test-windows.sh); listing the
# tests of each at build time would start Wine for every link.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

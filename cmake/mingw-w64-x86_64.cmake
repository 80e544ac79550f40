# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (package g++-mingw-w64-x86-64-posix).
# The posix flavour brings std::thread and std::mutex. Without Qt the runtime is linked in statically,
# so a built program runs on a bare Windows (or wine) without the compiler's DLLs beside it. Chain-loaded
# by Qt's toolchain file (the window's build), every program takes the shared runtime that Qt's DLLs
# use, so the installer ships one C++ runtime (libstdc++-6.dll) for the window and qxr-flash alike.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QXR_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QXR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QXR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QXR_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QXR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT DEFINED QT_CHAINLOAD_TOOLCHAIN_FILE)
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
endif()

# Test discovery and ctest run the programs through wine.
find_program(QXR_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(QXR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QXR_WINE})
endif()

# Cross build for Windows x86-64 with mingw-w64 (Debian: g++-mingw-w64-x86-64).
#
# The -posix compilers are used because GoogleTest needs std::thread and std::mutex. Every
# binary links the GCC, C++ and threads runtimes statically (-static), so the module needs
# nothing at run time beyond the system DLLs and the host library. Programs run under wine
# (CMAKE_CROSSCOMPILING_EMULATOR), so ctest can execute the test programs from Linux.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SERIX_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SERIX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SERIX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${SERIX_MINGW_TRIPLE}-windres)
find_program(SERIX_DLLTOOL ${SERIX_MINGW_TRIPLE}-dlltool REQUIRED)
find_program(SERIX_OBJDUMP ${SERIX_MINGW_TRIPLE}-objdump REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${SERIX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static runtimes for every executable and DLL: libgcc, libstdc++ and winpthread come from
# their archives; system DLLs (KERNEL32, msvcrt) are still reached through import libraries.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# wine runs the programs, through a wrapper that keeps it quiet and its server warm.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)

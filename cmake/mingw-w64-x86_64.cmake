# Cross-building for Windows x86-64 with Debian's mingw-w64 compilers.
#
# The -posix compilers: with the win32 thread model GCC 12's libstdc++ has no
# std::thread or std::mutex. Programs link statically (libgcc, libstdc++,
# winpthreads), so a test or the tool runs under Wine, or on Windows, with no
# DLLs beside it but the system's.
#
# The static dependencies built by scripts/windows.sh are found through
# CMAKE_PREFIX_PATH (that script passes their prefixes) or
# DUSK_MINGW_PREFIXES (a list of prefixes, for a build configured by hand).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DUSK_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${DUSK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DUSK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${DUSK_MINGW_TRIPLET}-windres)
set(CMAKE_ASM_NASM_COMPILER nasm)

set(CMAKE_FIND_ROOT_PATH /usr/${DUSK_MINGW_TRIPLET} ${DUSK_MINGW_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The prefixes given in CMAKE_PREFIX_PATH are searched as they are, not under
# the root path.
list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH})

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# The mingw zlib package carries an import library beside the static one.
set(ZLIB_USE_STATIC_LIBS ON)

# Tests and generators run under Wine when this machine is not Windows.
if(NOT CMAKE_HOST_WIN32)
  find_program(DUSK_WINE64 NAMES wine64 wine HINTS /usr/lib/wine)
  if(DUSK_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${DUSK_WINE64})
  endif()
endif()

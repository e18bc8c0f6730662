# Cross-builds Astrel for 64-bit Windows with Debian's MinGW-w64, the variant with POSIX threads
# that JUCE's threading needs. Programs are linked statically, so that they need nothing but
# Windows' own libraries, and run here under Wine (tests and test discovery alike).
set (CMAKE_SYSTEM_NAME Windows)
set (CMAKE_SYSTEM_PROCESSOR x86_64)

set (CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set (CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set (CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set (CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set (CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# JUCE's larger units hold more sections than the default object format allows.
set (CMAKE_C_FLAGS_INIT "-Wa,-mbig-obj")
set (CMAKE_CXX_FLAGS_INIT "-Wa,-mbig-obj")

foreach (kind EXE SHARED MODULE)
    set (CMAKE_${kind}_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
endforeach ()

find_program (ASTREL_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if (ASTREL_WINE)
    set (CMAKE_CROSSCOMPILING_EMULATOR "${ASTREL_WINE}")
endif ()

# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-building VA Vozavi for 64-bit Windows on Debian with MinGW-w64 and a Qt built for it
# (scripts/windows-kit.sh makes or unpacks one):
#   cmake -S . -B build-windows -G Ninja --toolchain cmake/mingw-w64.cmake -DVOZAVI_WINDOWS_KIT=<kit>
# <kit> is the Qt folder (the one holding bin/Qt5Core.dll and lib/cmake). The posix-thread
# compilers are named, because Qt's std::thread users need them and the default alternative of
# Debian's MinGW packages is the win32-thread one. Programs built here (the tests, the firmware
# sample generator) run under Wine, in a Wine prefix of the build's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)

# The kit: from the cache variable, or from the environment in CMake's own compile checks, which
# read this file again in a project of their own.
if(NOT VOZAVI_WINDOWS_KIT AND DEFINED ENV{VOZAVI_WINDOWS_KIT_DIR})
    set(VOZAVI_WINDOWS_KIT $ENV{VOZAVI_WINDOWS_KIT_DIR})
endif()
if(NOT VOZAVI_WINDOWS_KIT OR NOT EXISTS "${VOZAVI_WINDOWS_KIT}/lib/cmake/Qt5/Qt5Config.cmake")
    message(FATAL_ERROR "VOZAVI_WINDOWS_KIT must name a Qt built for ${mingw_triple} "
                        "(scripts/windows-kit.sh makes one); got '${VOZAVI_WINDOWS_KIT}'")
endif()
set(ENV{VOZAVI_WINDOWS_KIT_DIR} ${VOZAVI_WINDOWS_KIT})
set(VOZAVI_WINDOWS_KIT ${VOZAVI_WINDOWS_KIT} CACHE PATH "Qt built for ${mingw_triple}")

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple} ${VOZAVI_WINDOWS_KIT})
set(CMAKE_PREFIX_PATH ${VOZAVI_WINDOWS_KIT})
# Libraries, headers and packages for Windows; the programs that run during the build (Qt's moc,
# uic and rcc in the kit, Qt's translation tools, Wine) are the build machine's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Qt's translation tools are not part of a Windows Qt kit; the build machine's (Debian's
# qttools5-dev-tools) make the same .qm files.
if(NOT Qt5LinguistTools_DIR AND EXISTS /usr/lib/x86_64-linux-gnu/cmake/Qt5LinguistTools)
    set(Qt5LinguistTools_DIR /usr/lib/x86_64-linux-gnu/cmake/Qt5LinguistTools)
endif()

# Windows programs built here run under Wine: quietly, and in a prefix in the build folder, so
# that the tests touch nothing of the user's own Wine and two builds do not share one.
find_program(VOZAVI_WINE NAMES wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR}/wine)

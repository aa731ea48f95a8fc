# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows-only parts, each tested where it runs: under Wine, in the Windows build.
#   winsdk     the SDK loader (core/sdk/libraryloader_win.cpp) and the file version probe
#              (core/sdk/fileversion_win.cpp)
#   keepawake  keeping the computer awake during an update (system/systemsleep_win.cpp)
#   wincli     vozavi-cli.exe: exit codes, an update end to end, the history where Windows keeps
#              it, the camera lock held by another Windows process
#   winconsole vozavi-cli.exe on a Windows console: the question answered by typed keys, Ctrl+C
#              (GenerateConsoleCtrlEvent) during the question and during an update; under Xvfb,
#              since Wine's console takes no typed keys without a display
#   shutdownblock  the window's hold on a logout during an update
#              (gui/mainwindow/shutdownblock_win.cpp): WM_QUERYENDSESSION answered, on Qt's
#              windows platform under Xvfb
#   winsettings  the settings in the registry (HKEY_CURRENT_USER\Software\Korvane\VAVozavi):
#              written there by VAVozavi.exe, read from there by both programs
#   user-folders  the same programs for a user whose name holds a space and non-ASCII letters,
#              in a Wine prefix of that user's own
get_target_property(kvapi_version kvapi VOZAVI_FILE_VERSION)
set(windows_tests winsdk keepawake wincli winconsole shutdownblock winsettings)
# With a display of their own (Xvfb): Wine's console takes typed keys and passes Ctrl+C on only
# where it has one (as a Windows console always has its window), and a window of Qt's windows
# platform needs one.
set(display_tests winconsole shutdownblock)
foreach(name ${windows_tests})
    add_executable(tst_${name} ${CMAKE_CURRENT_LIST_DIR}/tst_${name}.cpp)
    target_link_libraries(tst_${name} PRIVATE testsupport)
    target_compile_definitions(tst_${name} PRIVATE
        VOZAVI_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
        KVAPI_VERSION="${kvapi_version}"
        PROGRAM_VERSION="${PROJECT_VERSION}")
    add_dependencies(tst_${name} vozavi-cli VAVozavi kvapi firmware-samples)
    if(NOT name IN_LIST display_tests)
        add_test(NAME ${name} COMMAND tst_${name})
        set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 600)
    endif()
endforeach()
target_link_libraries(tst_keepawake PRIVATE vozavisystem)

find_program(XVFB_RUN xvfb-run)
foreach(name ${display_tests})
    if(CMAKE_CROSSCOMPILING)
        if(NOT XVFB_RUN)
            message(FATAL_ERROR "xvfb-run is needed for the test ${name} (Debian's xvfb)")
        endif()
        # A Wine prefix of its own, started on the display: Wine's desktop process, which the
        # console's and Qt's windows live on, takes the display of the first program of its
        # prefix, and the suite's shared prefix has none. One Xvfb at a time: two `xvfb-run -a`
        # starting together may pick the same display.
        add_test(NAME ${name} COMMAND ${XVFB_RUN} -a ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh
                                      ${CMAKE_BINARY_DIR}/wine-${name} $<TARGET_FILE:tst_${name}>)
        set_tests_properties(${name} PROPERTIES RESOURCE_LOCK xvfb)
    else()
        add_test(NAME ${name} COMMAND tst_${name})
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endforeach()
set_tests_properties(winconsole PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
# The settings store is the prefix user's: the tests that start the programs do not change it
# under each other.
set_property(TEST wincli winconsole winsettings APPEND PROPERTY RESOURCE_LOCK settings-store)
set_tests_properties(shutdownblock PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=windows")

# Run on the build machine, with a Wine prefix of its own.
if(NOT CMAKE_CROSSCOMPILING)
    return()
endif()
add_test(NAME user-folders
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/user-folders.sh ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
            ${CMAKE_CURRENT_BINARY_DIR}/user-folders)
set_tests_properties(user-folders PROPERTIES TIMEOUT 600)

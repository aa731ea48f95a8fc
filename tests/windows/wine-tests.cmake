# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows-only parts, each tested where it runs: under Wine, in the Windows build.
#   winsdk     the SDK loader (core/sdk/libraryloader_win.cpp) and the file version probe
#              (core/sdk/fileversion_win.cpp)
#   keepawake  keeping the computer awake during an update (system/systemsleep_win.cpp)
#   wincli     vozavi-cli.exe: exit codes, an update end to end, the history where Windows keeps
#              it, the camera lock held by another Windows process
#   user-folders  the same programs for a user whose name holds a space and non-ASCII letters,
#              in a Wine prefix of that user's own
get_target_property(kvapi_version kvapi VOZAVI_FILE_VERSION)
set(windows_tests winsdk keepawake wincli)
foreach(name ${windows_tests})
    add_executable(tst_${name} ${CMAKE_CURRENT_LIST_DIR}/tst_${name}.cpp)
    target_link_libraries(tst_${name} PRIVATE testsupport)
    target_compile_definitions(tst_${name} PRIVATE
        VOZAVI_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
        KVAPI_VERSION="${kvapi_version}"
        PROGRAM_VERSION="${PROJECT_VERSION}")
    add_dependencies(tst_${name} vozavi-cli VAVozavi kvapi firmware-samples)
    add_test(NAME ${name} COMMAND tst_${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 600)
endforeach()
target_link_libraries(tst_keepawake PRIVATE vozavisystem)

# Run on the build machine, with a Wine prefix of its own.
if(NOT CMAKE_CROSSCOMPILING)
    return()
endif()
add_test(NAME user-folders
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/user-folders.sh ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
            ${CMAKE_CURRENT_BINARY_DIR}/user-folders)
set_tests_properties(user-folders PROPERTIES TIMEOUT 600)

# SPDX-License-Identifier: GPL-3.0-or-later
# Compiles the Windows-only files with the MinGW cross-compiler, warnings as errors, and the
# version resource with its resource compiler (see CMakeLists.txt beside this file).
string(REPLACE "|" ";" qt_includes "${QT_INCLUDES}")
set(includes -I${SOURCE_DIR}/core)
foreach(folder ${qt_includes})
    list(APPEND includes -isystem ${folder})
endforeach()
file(REMOVE_RECURSE ${OUTPUT_DIR})
file(MAKE_DIRECTORY ${OUTPUT_DIR})

# Each Windows-only source with the folders its includes need beyond the SDK's: the SDK's three
# (the loader, the file version probe, the module that holds an SDK object's type records),
# the camera lock's mutex, the system library's twin that keeps the computer awake, and the
# window's shutdown block.
set(windows_sources
    "core/sdk/libraryloader_win.cpp"
    "core/sdk/fileversion_win.cpp"
    "core/sdk/moduleimage_win.cpp"
    "core/firmware/cameralock_win.cpp"
    "system/systemsleep_win.cpp|system"
    "gui/mainwindow/shutdownblock_win.cpp|gui/mainwindow")
set(compiled)
foreach(entry ${windows_sources})
    string(REPLACE "|" ";" entry "${entry}")
    list(POP_FRONT entry source)
    set(folders)
    foreach(folder ${entry})
        list(APPEND folders -I${SOURCE_DIR}/${folder})
    endforeach()
    get_filename_component(name ${source} NAME_WE)
    execute_process(
        COMMAND ${CXX} -std=c++17 -Wall -Wextra -Werror ${folders} ${includes}
                -c ${SOURCE_DIR}/${source} -o ${OUTPUT_DIR}/${name}.o
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${source} does not compile for Windows")
    endif()
    list(APPEND compiled ${source})
endforeach()

execute_process(
    COMMAND ${WINDRES} -O coff -i ${RESOURCE} -o ${OUTPUT_DIR}/VAVozavi.res.o
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the version resource (gui/VAVozavi.rc.in) does not compile")
endif()
# The compiled resource read back as text: it must carry the project's version, in numbers and as
# text, and the program's identity, which is where Windows shows them and the program reads its
# version from.
execute_process(
    COMMAND ${WINDRES} -J coff -O rc -i ${OUTPUT_DIR}/VAVozavi.res.o
    OUTPUT_VARIABLE resource
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the compiled version resource cannot be read back")
endif()
string(REPLACE "." ", " version_numbers "${VERSION}")
foreach(expected
        "FILEVERSION ${version_numbers}\n"
        "PRODUCTVERSION ${version_numbers}\n"
        "VALUE \"FileVersion\", \"${VERSION}\""
        "VALUE \"ProductVersion\", \"${VERSION}\""
        "VALUE \"ProductName\", \"VA Vozavi\""
        "VALUE \"CompanyName\", \"Korvane\""
        "VALUE \"FileDescription\", \"Detect & Configure KV Imaging Cameras\""
        "VALUE \"OriginalFilename\", \"VAVozavi.exe\"")
    string(FIND "${resource}" "${expected}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the version resource lacks: ${expected}\nIt reads:\n${resource}")
    endif()
endforeach()
list(JOIN compiled ", " compiled)
message(STATUS "${compiled} and the version resource compile for Windows")

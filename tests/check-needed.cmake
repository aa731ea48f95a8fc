# SPDX-License-Identifier: GPL-3.0-or-later
# The libraries a program needs at load time, as the dynamic section of the built file names them
# (readelf -d): the terminal program names Qt Core and neither Qt Gui nor Qt Widgets. The window
# is read the same way and must name Qt Widgets, so that a reading that finds nothing fails.
function(needed_libraries program out)
    execute_process(COMMAND ${READELF} -d ${program}
                    OUTPUT_VARIABLE dynamic RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "readelf -d ${program} failed")
    endif()
    string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" entries "${dynamic}")
    set(names)
    foreach(entry ${entries})
        string(REGEX REPLACE ".*\\[([^]]+)\\]$" "\\1" name "${entry}")
        list(APPEND names ${name})
    endforeach()
    set(${out} ${names} PARENT_SCOPE)
endfunction()

needed_libraries(${CLI} cli)
needed_libraries(${WINDOW} window)
message(STATUS "vozavi-cli needs: ${cli}")

if(NOT window MATCHES "libQt5Widgets")
    message(FATAL_ERROR "the window's NEEDED entries were not read: ${window}")
endif()
if(NOT cli MATCHES "libQt5Core")
    message(FATAL_ERROR "vozavi-cli does not name Qt Core: ${cli}")
endif()
if(cli MATCHES "libQt5(Widgets|Gui)")
    message(FATAL_ERROR "vozavi-cli needs a GUI library: ${cli}")
endif()

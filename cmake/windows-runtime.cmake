# SPDX-License-Identifier: GPL-3.0-or-later
# The job of Qt's windeployqt for a MinGW cross build, whose Qt kit has no windeployqt that runs
# here: the Qt libraries, plugins and translations and the compiler's run-time libraries the
# programs need, copied beside them into the build's bin/ (so that bin/ runs as it is, under Wine
# or on Windows) and installed beside the installed programs.
#
# Plugins: the `windows` platform plugin and Qt's Windows styles for the window, the offscreen
# platform for the tests, and the image and icon plugins that read the window's SVG and ICO files.

get_target_property(qt_core_dll Qt5::Core IMPORTED_LOCATION_RELEASE)
if(NOT qt_core_dll)
    get_target_property(qt_core_dll Qt5::Core IMPORTED_LOCATION)
endif()
get_filename_component(qt_bin ${qt_core_dll} DIRECTORY)
get_filename_component(qt_prefix ${qt_bin} DIRECTORY)

set(windows_runtime_qt_libraries Core Gui Widgets Svg)
set(windows_runtime_plugins
    platforms/qwindows platforms/qoffscreen platforms/qminimal
    styles/qwindowsvistastyle
    imageformats/qsvg imageformats/qico
    iconengines/qsvgicon)
# The compiler's run-time: the C++ library and the unwinder of the posix-thread compilers, and
# their threads library.
set(compiler_runtime)
foreach(name libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
                    OUTPUT_VARIABLE file OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND compiler_runtime ${file})
endforeach()
foreach(file ${compiler_runtime})
    if(NOT IS_ABSOLUTE ${file} OR NOT EXISTS ${file})
        message(FATAL_ERROR "The compiler's run-time library ${file} was not found")
    endif()
endforeach()

# Qt's own translations (the buttons of its dialogs) are the same files on every platform: from
# the kit when it has them, else from the build machine's Qt (Debian's qttranslations5-l10n).
set(qt_translations)
foreach(folder ${qt_prefix}/translations /usr/share/qt5/translations)
    file(GLOB qt_translations ${folder}/qtbase_*.qm)
    if(qt_translations)
        break()
    endif()
endforeach()
if(NOT qt_translations)
    message(WARNING "No qtbase_*.qm found: Qt's dialogs stay in English")
endif()

set(copies)        # pairs of source;destination relative to bin/
foreach(library ${windows_runtime_qt_libraries})
    list(APPEND copies ${qt_bin}/Qt5${library}.dll .)
endforeach()
foreach(plugin ${windows_runtime_plugins})
    get_filename_component(folder ${plugin} DIRECTORY)
    list(APPEND copies ${qt_prefix}/plugins/${plugin}.dll ${folder})
endforeach()
foreach(file ${compiler_runtime})
    list(APPEND copies ${file} .)
endforeach()
foreach(file ${qt_translations})
    list(APPEND copies ${file} translations)
endforeach()

# Into the build's bin/ at build time, and beside the programs when installed. Qt Test goes into
# bin/ for the test programs only.
set(outputs)
set(commands)
set(bin ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
if(BUILD_TESTING)
    list(APPEND copies ${qt_bin}/Qt5Test.dll .)
endif()
list(LENGTH copies count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET copies ${i} source)
    list(GET copies ${j} folder)
    if(NOT EXISTS ${source})
        message(FATAL_ERROR "${source} is missing from the Qt kit or the compiler")
    endif()
    get_filename_component(name ${source} NAME)
    list(APPEND outputs ${bin}/${folder}/${name})
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E make_directory ${bin}/${folder}
                         COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source} ${bin}/${folder}/)
    if(NOT name STREQUAL "Qt5Test.dll" AND NOT name STREQUAL "qoffscreen.dll"
       AND NOT name STREQUAL "qminimal.dll")
        if(folder STREQUAL ".")
            install(FILES ${source} DESTINATION ${CMAKE_INSTALL_BINDIR})
        else()
            install(FILES ${source} DESTINATION ${CMAKE_INSTALL_BINDIR}/${folder})
        endif()
    endif()
endforeach()
add_custom_command(OUTPUT ${outputs} ${commands} COMMENT "Copying the Qt and MinGW run-time beside the programs" VERBATIM)
add_custom_target(windows-runtime ALL DEPENDS ${outputs})

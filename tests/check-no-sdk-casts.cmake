# SPDX-License-Identifier: GPL-3.0-or-later
# No compiler cast reaches an SDK object: the library's objects carry Microsoft's type records,
# which a GCC or Clang dynamic_cast cannot read (it crashes or finds nothing); kv::interfaceCast
# is the one way to another interface of an SDK object.
file(GLOB_RECURSE sources ${SOURCE_DIR}/core/*.cpp ${SOURCE_DIR}/core/*.h ${SOURCE_DIR}/cli/*.cpp
     ${SOURCE_DIR}/cli/*.h ${SOURCE_DIR}/gui/*.cpp ${SOURCE_DIR}/gui/*.h ${SOURCE_DIR}/system/*.cpp
     ${SOURCE_DIR}/sim/*.cpp ${SOURCE_DIR}/sim/*.h ${SOURCE_DIR}/tests/*.cpp ${SOURCE_DIR}/tests/*.h)
set(found)
foreach(source ${sources})
    file(STRINGS ${source} lines REGEX "dynamic_cast<[ ]*(const[ ]+)?kv::")
    foreach(line ${lines})
        list(APPEND found "${source}: ${line}")
    endforeach()
endforeach()
if(found)
    string(REPLACE ";" "\n" found "${found}")
    message(FATAL_ERROR "dynamic_cast on an SDK object (use kv::interfaceCast):\n${found}")
endif()

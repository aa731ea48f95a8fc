# SPDX-License-Identifier: GPL-3.0-or-later
# The reference library's file holds the decorated names of the interfaces in its type records,
# and its two exports.
file(STRINGS ${LIBRARY} strings REGEX "^[.?A-Za-z@0-9_]+$")
foreach(expected
        ".?AVICamera@kv@@" ".?AVISensor@kv@@" ".?AVIFW@kv@@" ".?AVIFWExtended@kv@@"
        ".?AVIGateway@kv@@" ".?AVIDebugControl@kv@@" ".?AVIResult@kv@@"
        ".?AVIConnectionManager@V2@kv@@" ".?AVIFactoryCamera@Factory@kv@@"
        "getGateway" "deleteGateway")
    list(FIND strings "${expected}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${LIBRARY} lacks ${expected}")
    endif()
endforeach()
message(STATUS "${LIBRARY} carries the records of every interface and both exports")

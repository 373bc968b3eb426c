# Checks every include of the product's rooms against the arrows they may
# follow, and that each include is written from the project root.
#   cmake -DROOT=<source dir> [-DPLANT=<room file>=<file>] -P Check_Layers.cmake
# PLANT checks one more file as if it lay at the given place (the test that
# proves the check still bites).

cmake_policy(VERSION 3.25)

# room | rooms it may include (besides itself)
set(arrows
    "platform/text|"
    "platform/loader|platform/files platform/text"
    "platform/files|platform/text"
    "platform/gates|"
    "platform/toolkit|platform/gates platform/text"
    "platform/comm|platform/files platform/gates platform/text"
    "check|platform/comm platform/gates platform/toolkit platform/text"
    "readings|check platform/comm platform/gates platform/toolkit platform/files platform/text"
    "find|readings check platform/comm platform/gates platform/toolkit platform/files platform/text"
    "operator|find readings check platform/comm platform/gates platform/toolkit platform/files platform/loader platform/text convlib"
    "convlib|"
    "tools/sim|platform/text"
    "tools/harness|operator find readings check platform/comm platform/gates platform/toolkit platform/files platform/loader platform/text convlib"
    "tools/soak|tools/harness operator find readings check platform/comm platform/gates platform/toolkit platform/files platform/loader platform/text convlib"
    "tools/screenshot|tools/harness operator find readings check platform/comm platform/gates platform/toolkit platform/files platform/loader platform/text convlib"
)
# Folders whose code may use every room: they test or measure the product.
set(unchecked tests bench fuzz)

set(rooms)
foreach(a IN LISTS arrows)
    string(REPLACE "|" ";" parts "${a}")
    list(GET parts 0 room)
    list(APPEND rooms ${room})
    list(LENGTH parts n)
    set(allowed_${room} "")
    if(n GREATER 1)
        list(GET parts 1 targets)
        string(REPLACE " " ";" allowed_${room} "${targets}")
    endif()
endforeach()

# The room a root-relative path lies in: the longest room that prefixes it.
function(room_of path out)
    set(best "")
    foreach(r IN LISTS rooms)
        string(LENGTH "${r}" len)
        string(SUBSTRING "${path}/" 0 ${len} head)
        if(head STREQUAL r)
            string(SUBSTRING "${path}" ${len} 1 next)
            string(LENGTH "${best}" best_len)
            if(next STREQUAL "/" AND len GREATER best_len)
                set(best "${r}")
            endif()
        endif()
    endforeach()
    set(${out} "${best}" PARENT_SCOPE)
endfunction()

set(problems "")
function(check_file rel abs)
    room_of("${rel}" room)
    if(room STREQUAL "")
        string(APPEND problems "${rel}: lies in no room of the list; add its room and arrows\n")
        set(problems "${problems}" PARENT_SCOPE)
        return()
    endif()
    file(STRINGS "${abs}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" inc "${line}")
        if(NOT EXISTS "${ROOT}/${inc}")
            string(APPEND problems "${rel}: include \"${inc}\" is not written from the project root\n")
            continue()
        endif()
        room_of("${inc}" target)
        if(target STREQUAL room)
            continue()
        endif()
        if(NOT target IN_LIST allowed_${room})
            if(target STREQUAL "")
                set(target "a folder that is no room")
            endif()
            string(APPEND problems "${rel} includes ${inc}: ${room} may not use ${target}\n")
        endif()
    endforeach()
    set(problems "${problems}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE "${ROOT}"
    "${ROOT}/*.h" "${ROOT}/*.hpp" "${ROOT}/*.cpp" "${ROOT}/*.c")
foreach(rel IN LISTS sources)
    string(REGEX MATCH "^[^/]+" top "${rel}")
    if(top IN_LIST unchecked OR rel MATCHES "^build" OR NOT rel MATCHES "/")
        continue()
    endif()
    check_file("${rel}" "${ROOT}/${rel}")
endforeach()
if(DEFINED PLANT)
    string(REGEX REPLACE "=.*" "" plant_rel "${PLANT}")
    string(REGEX REPLACE "^[^=]*=" "" plant_abs "${PLANT}")
    check_file("${plant_rel}" "${plant_abs}")
endif()

if(problems STREQUAL "")
    message(STATUS "every include follows an allowed arrow")
else()
    # Unwrapped, one problem a line, so each can be read and matched whole.
    message(NOTICE "${problems}")
    message(FATAL_ERROR "includes against the layers (above)")
endif()

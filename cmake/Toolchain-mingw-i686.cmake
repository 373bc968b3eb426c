# Cross build for Windows with Debian's mingw-w64 toolchain (i686); only C is
# needed, the Tindral-only build has no C++.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(kelmora_mingw_triplet i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/Mingw-w64.cmake)

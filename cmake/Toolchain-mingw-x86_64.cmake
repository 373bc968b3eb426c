# Cross build for Windows with Debian's mingw-w64 toolchain (x86_64); only C is
# needed, the Tindral-only build has no C++.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(kelmora_mingw_triplet x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/Mingw-w64.cmake)

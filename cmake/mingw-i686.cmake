# Cross build for 32-bit Windows hosts, the product's primary target. Nothing built here can run
# on these machines, so no emulator is set.
set(TESSALY_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)

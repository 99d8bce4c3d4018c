# Cross-build for 64-bit Windows: the same source, for machines that cannot run 32-bit code, and
# a check for what a 32-bit build hides (pointer-sized values cut to 32 bits).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MINGW_TRIPLE x86_64-w64-mingw32)
# The kind of Wine prefix its programs run in (scripts/wine-exec reads it from the cache).
set(MTE_WINE_ARCH win64 CACHE INTERNAL "")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
